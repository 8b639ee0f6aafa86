// The draft document decoder: one pass over the document (reader/draft_model.h)
// that checks every value and keeps what a subtitle map can need, then a walk
// of its materials (texts, text templates, compound clips' nested drafts) and
// tracks into subtitles, compound clips mapped into the time of the segment
// that shows them, all within the clip budget (ClipBudget) and nesting limit.
#include "reader/decoder.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <memory_resource>
#include <type_traits>
#include <unordered_map>

#include "platform/platform.h"
#include "reader/discovery.h"
#include "reader/draft_model.h"
#include "reader/fraction.h"
#include "reader/plaintext.h"

namespace draftsrt {

namespace dom = simdjson::dom;
using model::Key;
using model::Node;
using model::Tree;
using model::Type;

namespace {

std::string errorText(std::string_view file, std::string_view member, std::string_view reason) {
  std::string s(file);
  s += ": ";
  if (!member.empty()) {
    s += member;
    s += ": ";
  }
  s += reason;
  return s;
}

const char* typeName(Type type) {
  switch (type) {
    case Type::Array: return "an array";
    case Type::Object: return "an object";
    case Type::Int64:
    case Type::Uint64:
    case Type::Double: return "a number";
    case Type::String: return "a string";
    case Type::Bool: return "a boolean";
    case Type::Null: return "null";
  }
  return "a value";
}

std::string inQuotes(std::string_view text) {
  std::string s = "\"";
  s += text;
  s += '"';
  return s;
}

// A short form of a kept value for an error message: its JSON text written
// anew, in the one form every draft's same value takes.
std::string minified(const Node& e) {
  if (e.type == Type::Object) return "an object";
  if (e.type == Type::Array) return "an array";
  if (e.type == Type::Bool) return e.number.b ? "true" : "false";
  if (e.type == Type::Null) return "null";
  dom::parser parser;
  dom::element element;
  if (parser.parse(e.text, e.size).get(element) != simdjson::SUCCESS) return std::string(e.string());
  return simdjson::minify(element);
}

// What reading an object or an array costs: its members or elements, and
// itself. The count is taken as a whole-document parse keeps it, stopping at
// 0xFFFFFF, which still charges a large object as large.
std::size_t readCost(const Node& node) { return std::min<std::size_t>(node.count, 0xFFFFFF) + 1; }

// Walks one read draft document; every error names the file and the member.
// A member's name is a callable that builds it, so that names cost nothing
// unless there is an error to report.
class Walker {
 public:
  Walker(const std::string& file, const Tree& tree) : file_(file), tree_(tree) {}

  [[noreturn]] void fail(DraftError::Kind kind, std::string member, std::string_view reason) const {
    throw DraftError(kind, file_, std::move(member), reason);
  }

  const Tree& tree() const { return tree_; }

  // The members named by keys, found in one pass; when a key is repeated, the
  // last one counts. Some may be missing.
  template <std::size_t N>
  std::array<const Node*, N> findMembers(const Node& object, const std::array<Key, N>& keys) const {
    std::array<const Node*, N> found{};
    for (const Node& member : tree_.children(object)) {
      for (std::size_t k = 0; k < N; ++k) {
        if (member.key == keys[k]) {
          found[k] = &member;
          break;
        }
      }
    }
    return found;
  }

  // The members named by keys; a missing key fails, the first of keys first.
  template <std::size_t N, class Where>
  std::array<const Node*, N> members(const Node& object, const std::array<Key, N>& keys, Where where) const {
    std::array<const Node*, N> found = findMembers(object, keys);
    for (std::size_t k = 0; k < N; ++k)
      if (!found[k]) fail(DraftError::Kind::Missing, where(), "missing " + inQuotes(model::keyName(keys[k])));
    return found;
  }

  template <class Where>
  const Node& member(const Node& object, Key key, Where where) const {
    return *members<1>(object, {key}, where)[0];
  }

  template <class Where>
  const Node& asObject(const Node& e, Where where) const {
    if (e.type != Type::Object)
      fail(DraftError::Kind::Type, where(), std::string("is ") + typeName(e.type) + ", expected an object");
    return e;
  }

  template <class Where>
  const Node& asArray(const Node& e, Where where) const {
    if (e.type != Type::Array)
      fail(DraftError::Kind::Type, where(), std::string("is ") + typeName(e.type) + ", expected an array");
    return e;
  }

  template <class Where>
  std::string_view text(const Node& e, Where where) const {
    if (e.type != Type::String)
      fail(DraftError::Kind::Type, where(),
           std::string("is ") + typeName(e.type) + ", expected a string (the subtitle text)");
    return e.string();
  }

  template <class Where>
  std::string_view identifier(const Node& e, Where where) const {
    if (e.type != Type::String)
      fail(DraftError::Kind::Type, where(),
           std::string("is ") + typeName(e.type) + ", which cannot serve as an identifier");
    return e.string();
  }

  template <class Where>
  Microseconds microseconds(const Node& e, Where where) const {
    switch (e.type) {
      case Type::Int64: return e.number.i;
      case Type::Double: return e.number.d;
      case Type::Uint64:
        fail(DraftError::Kind::Range, where(),
             "is " + std::to_string(e.number.u) + ", which does not fit in a signed 64-bit integer");
      default:
        fail(DraftError::Kind::Type, where(),
             std::string("is ") + typeName(e.type) + ", expected a number of microseconds");
    }
  }

  // A compound clip's speed: a number above 0, as the draft writes it (1.1
  // is 11/10, exactly).
  template <class Where>
  Fraction speed(const Node& e, Where where) const {
    switch (e.type) {
      case Type::Int64:
        if (e.number.i > 0) return Fraction(e.number.i);
        break;
      case Type::Uint64: return Fraction(e.number.u);
      case Type::Double:
        if (e.number.d > 0) return Fraction::of(e.number.d);
        break;
      default: break;
    }
    fail(DraftError::Kind::Type, where(), "is " + minified(e) + ", expected a number above 0");
  }

 private:
  const std::string& file_;
  const Tree& tree_;
};

auto named(const char* name) {
  return [name] { return std::string(name); };
}

std::string indexed(std::string_view base, std::size_t i) {
  std::string s(base);
  s += '[';
  s += std::to_string(i);
  s += ']';
  return s;
}

}  // namespace

DraftError::DraftError(Kind kind, std::string file, std::string member, std::string_view reason)
    : std::runtime_error(errorText(file, member, reason)),
      kind_(kind),
      file_(std::move(file)),
      member_(std::move(member)) {}

namespace {

// Compound clips deeper than this are refused.
constexpr int kNestingLimit = 32;

// Compound clips may show one another, or one large nested draft, over and
// over, and segments may show one text or template over and over. Everything
// read or copied for a clip, and every text copied or joined at any level, is
// charged to one budget (ClipBudget): an element or a member read is 1, a byte
// of text read or copied is 1, and what a subtitle or an id takes in memory is
// charged as its bytes, so a draft costs at most a small multiple of its size
// in time and memory; past it the draft is refused.
// What one entry of a nested draft's id maps takes, about, and what looking
// an id up costs against reading a member.
constexpr std::size_t kIdEntryCost = 64;
constexpr std::size_t kLookupCost = 16;
constexpr std::size_t kArithmeticCost = 1;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

template <class Value>
using IdMap = std::pmr::unordered_map<std::string_view, Value>;

struct TextMaterial {
  std::string_view content;
  bool caption = false;
  std::string visible;
  bool visibleReady = false;
};

struct TextTemplate {
  const Node* resources = nullptr;
  bool hasResources = false;
  std::string text;
  bool caption = false;  // whether a text it shows is a caption
  bool ready = false;
};

struct ClipEntry {
  const Node* entry;
  std::size_t index;  // in its materials.drafts
};

// The materials of one draft: the document itself or a compound clip's
// nested draft inside it.
struct Level {
  Level(const Level* parent, std::string prefix, std::pmr::memory_resource* memory)
      : parent(parent), prefix(std::move(prefix)), texts(memory), templates(memory), clips(memory) {}

  // The member path of name inside this draft.
  std::string at(std::string_view name) const {
    if (prefix.empty()) return std::string(name);
    std::string s = prefix;
    s += '.';
    s += name;
    return s;
  }

  bool nested() const { return parent != nullptr; }

  const Level* parent;  // the draft whose segment shows this one
  std::string prefix;   // where this draft stands in the document; empty for the document
  IdMap<TextMaterial> texts;
  IdMap<TextTemplate> templates;
  IdMap<ClipEntry> clips;
  bool anyClips = false;  // here or in an enclosing draft
};

// A subtitle of a nested draft, in that draft's time, in microseconds.
struct Timed {
  Fraction start;
  Fraction end;
  std::string text;
  bool caption;
};

// A subtitle of the document.
struct Shown {
  Span span;
  std::string_view text;
  bool caption;
};

// What a subtitle of the document takes beyond its text, about: itself, and
// its entry in the subtitle map (the time line and the text's string).
constexpr std::size_t kShownCost = sizeof(Shown) + 2 * sizeof(std::string) + 32;

// The members of a segment that tell what it shows; when one is repeated, the
// last one counts.
struct SegmentFields {
  const Node* materialId = nullptr;
  const Node* range = nullptr;
  const Node* refs = nullptr;
  const Node* source = nullptr;
  const Node* speed = nullptr;
};

SegmentFields segmentFields(const Tree& tree, const Node& segment) {
  SegmentFields f;
  for (const Node& field : tree.children(segment)) {
    switch (field.key) {
      case Key::MaterialId: f.materialId = &field; break;
      case Key::TargetTimerange: f.range = &field; break;
      case Key::ExtraMaterialRefs: f.refs = &field; break;
      case Key::SourceTimerange: f.source = &field; break;
      case Key::Speed: f.speed = &field; break;
      default: break;
    }
  }
  return f;
}

// What mapping a subtitle's exact times costs, about, when the largest
// numerator or denominator involved takes this many bytes: a product, a
// quotient or a common divisor takes about the square of its machine words.
// Times that keep growing through many clips are charged as they grow.
std::size_t arithmeticCost(std::size_t bytes) {
  std::size_t words = bytes / 8 + 2;
  return kArithmeticCost * words * words;
}

// Thrown when compound clips use up the budget; the outermost clip that is
// being read names itself in the draft's error.
struct ClipBudgetSpent {};

// Collects the subtitles of one read draft document, compound clips
// included, in document order. The document's own tracks give Shown
// subtitles, their time lines rounded; a compound clip's nested draft gives
// Timed ones, exact, which the segment that shows the clip maps into its own
// time. Both walks share the reading of tracks and segments; they differ in
// what they keep (add and addMapped).
class Collector {
 public:
  Collector(const Walker& walk, TextForm form, std::pmr::memory_resource* arena, StyledTextParser& styled,
            ClipBudget budget, std::size_t documentBytes)
      : walk_(walk),
        form_(form),
        top_(nullptr, "", arena),
        perByte_(budget.perByte),
        floor_(budget.floor),
        styled_(styled) {
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    budget_ = budget.perByte != 0 && documentBytes > (most - budget.floor) / budget.perByte
                  ? most
                  : documentBytes * budget.perByte + budget.floor;
    left_ = budget_;
  }

  // The subtitles' texts are views into the document, into this collector
  // and into the texts it keeps; they live as long as both.
  std::vector<Shown> collect(const Node& root) {
    std::vector<Shown> shown;
    if (readMaterials(top_, root)) walkTracks(top_, root, 0, shown);
    return shown;
  }

 private:
  using Kind = DraftError::Kind;

  // The budget, as an error message tells it.
  std::string budgetText() const {
    return std::to_string(budget_) + " elements' and bytes' worth, " + std::to_string(perByte_) +
           " for each byte of the document, and " + std::to_string(floor_) + " more";
  }

  // Charges work or memory to the budget.
  void charge(std::size_t units) {
    if (units > left_) throw ClipBudgetSpent{};
    left_ -= units;
  }
  void chargeIf(bool when, std::size_t units) {
    if (when) charge(units);
  }

  // Reads the materials of one draft; returns whether its tracks can show
  // anything.
  bool readMaterials(Level& level, const Node& root) {
    const bool nested = level.nested();
    const Tree& tree = walk_.tree();
    chargeIf(nested, readCost(root) + level.prefix.size());
    const Node& materials = walk_.asObject(walk_.member(root, Key::Materials, [&] { return level.prefix; }),
                                           [&] { return level.at("materials"); });
    chargeIf(nested, readCost(materials));
    auto [textsValue, templatesValue, draftsValue] =
        walk_.findMembers<3>(materials, {Key::Texts, Key::TextTemplates, Key::Drafts});
    if (!textsValue) walk_.fail(Kind::Missing, level.at("materials"), "missing \"texts\"");
    const Node& texts = walk_.asArray(*textsValue, [&] { return level.at("materials.texts"); });
    std::size_t i = 0;
    level.texts.reserve(nested ? 0 : texts.count);
    for (const Node& value : tree.children(texts)) {
      auto textAt = [&](const char* suffix = "") { return level.at(indexed("materials.texts", i)) + suffix; };
      const Node& text = walk_.asObject(value, textAt);
      chargeIf(nested, readCost(text) + kIdEntryCost);
      auto [contentValue, idValue, typeValue] = walk_.findMembers<3>(text, {Key::Content, Key::Id, Key::TextType});
      if (!contentValue) walk_.fail(Kind::Missing, textAt(), "missing \"content\"");
      if (!idValue) walk_.fail(Kind::Missing, textAt(), "missing \"id\"");
      std::string_view content = walk_.text(*contentValue, [&] { return textAt(".content"); });
      std::string_view id = walk_.identifier(*idValue, [&] { return textAt(".id"); });
      // A caption is a text whose type is a string other than "text".
      bool caption = typeValue && typeValue->type == Type::String && typeValue->string() != "text";
      level.texts[id] = TextMaterial{content, caption, {}, false};
      ++i;
    }

    if (templatesValue && templatesValue->type == Type::Array) {
      chargeIf(nested, readCost(*templatesValue));
      for (const Node& entry : tree.children(*templatesValue)) {
        if (entry.type != Type::Object) continue;
        chargeIf(nested, readCost(entry) + kIdEntryCost);
        std::string_view id;
        TextTemplate textTemplate;
        bool hasId = false;
        for (const Node& field : tree.children(entry)) {
          if (field.key == Key::Id) {
            hasId = field.type == Type::String;
            if (hasId) id = field.string();
          } else if (field.key == Key::TextInfoResources) {
            textTemplate.hasResources = field.type == Type::Array;
            if (textTemplate.hasResources) textTemplate.resources = &field;
          }
        }
        if (hasId) level.templates[id] = std::move(textTemplate);
      }
    }
    if (draftsValue && draftsValue->type == Type::Array) {
      chargeIf(nested, readCost(*draftsValue));
      std::size_t index = 0;
      for (const Node& entry : tree.children(*draftsValue)) {
        if (entry.type == Type::Object) {
          chargeIf(nested, readCost(entry) + kIdEntryCost);
          const Node* id = tree.first(entry, Key::Id);
          if (id && id->type == Type::String) level.clips[id->string()] = ClipEntry{&entry, index};
        }
        ++index;
      }
    }
    level.anyClips = !level.clips.empty() || (level.parent != nullptr && level.parent->anyClips);
    return !level.texts.empty() || level.anyClips;
  }

  // A text material's text. Its visible text is made once for each draft that
  // holds it; in a nested draft, reading its content for each showing pays
  // for it.
  std::string_view textOf(TextMaterial& material, bool nested) {
    if (form_ == TextForm::Stored) return material.content;
    if (!material.visibleReady) {
      chargeIf(!nested, material.content.size());
      material.visible = plainText(material.content, styled_);
      material.visibleReady = true;
    }
    return material.visible;
  }

  // The texts a template shows, in the order of its resources, joined by a
  // line break; a resource that names no text material adds nothing. The
  // join is charged at every level, the document's too: resources may name
  // one long text many times over.
  std::string_view templateText(Level& level, TextTemplate& textTemplate) {
    if (textTemplate.ready) return textTemplate.text;
    textTemplate.ready = true;
    if (!textTemplate.hasResources) return textTemplate.text;
    const bool nested = level.nested();
    charge(readCost(*textTemplate.resources));
    bool first = true;
    for (const Node& resource : walk_.tree().children(*textTemplate.resources)) {
      if (resource.type != Type::Object) continue;
      charge(readCost(resource) + kLookupCost);
      const Node* id = walk_.tree().first(resource, Key::TextMaterialId);
      if (!id || id->type != Type::String) continue;
      auto it = level.texts.find(id->string());
      if (it == level.texts.end()) continue;
      // The content is read, and its visible text copied in.
      charge(2 * it->second.content.size() + 1);
      if (!first) textTemplate.text += '\n';
      textTemplate.text += textOf(it->second, nested);
      textTemplate.caption = textTemplate.caption || it->second.caption;
      first = false;
    }
    return textTemplate.text;
  }

  // A segment's target_timerange: start (0 when left out) and duration.
  template <class Where>
  TimeRange timeRange(const SegmentFields& f, bool nested, Where segmentAt) {
    if (!f.range) walk_.fail(Kind::Missing, segmentAt(), "missing \"target_timerange\"");
    auto rangeAt = [&](const char* suffix = "") { return segmentAt(".target_timerange") + suffix; };
    const Node& range = walk_.asObject(*f.range, rangeAt);
    chargeIf(nested, readCost(range));
    auto [start, duration] = walk_.findMembers<2>(range, {Key::Start, Key::Duration});
    if (!duration) walk_.fail(Kind::Missing, rangeAt(), "missing \"duration\"");
    TimeRange times{std::int64_t{0}, std::int64_t{0}};
    if (start) times.start = walk_.microseconds(*start, [&] { return rangeAt(".start"); });
    times.duration = walk_.microseconds(*duration, [&] { return rangeAt(".duration"); });
    return times;
  }

  // Walks one draft's tracks: the document's into Shown subtitles (depth 0),
  // a compound clip's nested draft into Timed ones.
  template <class Out>
  void walkTracks(Level& level, const Node& root, int depth, std::vector<Out>& out) {
    constexpr bool nested = std::is_same_v<Out, Timed>;
    const Tree& tree = walk_.tree();
    if constexpr (nested) charge(readCost(root));
    const Node& tracks = walk_.asArray(walk_.member(root, Key::Tracks, [&] { return level.prefix; }),
                                       [&] { return level.at("tracks"); });
    std::size_t t = 0;
    for (const Node& trackValue : tree.children(tracks)) {
      auto trackAt = [&](const char* suffix = "") { return level.at(indexed("tracks", t)) + suffix; };
      const Node& track = walk_.asObject(trackValue, trackAt);
      if constexpr (nested) charge(readCost(track));
      const Node& segments =
          walk_.asArray(walk_.member(track, Key::Segments, trackAt), [&] { return trackAt(".segments"); });
      std::size_t j = 0;
      for (const Node& segmentValue : tree.children(segments)) {
        auto segmentAt = [&](const char* suffix = "") { return trackAt(indexed(".segments", j).c_str()) + suffix; };
        const Node& segment = walk_.asObject(segmentValue, segmentAt);
        if constexpr (nested) charge(readCost(segment));
        SegmentFields f = segmentFields(tree, segment);
        if constexpr (nested) {
          showSegment(level, f, segmentAt, depth, out);
        } else {
          try {
            showSegment(level, f, segmentAt, depth, out);
          } catch (const ClipBudgetSpent&) {
            walk_.fail(Kind::Range, segmentAt(),
                       "the draft shows its texts too many times over (its subtitles would take more than " +
                           budgetText() + "); the draft is not read");
          }
        }
        ++j;
      }
      ++t;
    }
  }

  template <class Where, class Out>
  void showSegment(Level& level, const SegmentFields& f, Where segmentAt, int depth, std::vector<Out>& out) {
    constexpr bool nested = std::is_same_v<Out, Timed>;
    if (f.materialId && f.materialId->type == Type::String) {
      std::string_view id = f.materialId->string();
      std::string_view text;
      bool subtitle = false, caption = false;
      if constexpr (nested) charge(2 * kLookupCost + id.size());
      if (auto it = level.texts.find(id); it != level.texts.end()) {
        if constexpr (nested) charge(it->second.content.size());
        text = textOf(it->second, nested);
        caption = it->second.caption;
        subtitle = true;
      } else if (!level.templates.empty()) {
        if (auto tt = level.templates.find(id); tt != level.templates.end()) {
          text = templateText(level, tt->second);
          caption = tt->second.caption;
          subtitle = true;
        }
      }
      if (subtitle) {
        add(out, timeRange(f, nested, segmentAt), text, caption, [&] { return segmentAt(".target_timerange"); });
        return;
      }
    }
    if (!f.refs || !level.anyClips) return;
    if (f.refs->type != Type::Array) return;
    if constexpr (nested) charge(readCost(*f.refs));
    for (const Node& ref : walk_.tree().children(*f.refs)) {
      if (ref.type != Type::String) continue;
      std::string_view refId = ref.string();
      // Nearest first: this draft's own clips, then the enclosing drafts'.
      for (const Level* owner = &level; owner != nullptr; owner = owner->parent) {
        if constexpr (nested) charge(kLookupCost + refId.size());
        auto it = owner->clips.find(refId);
        if (it == owner->clips.end()) continue;
        showClip(level, *owner, it->second, f, segmentAt, depth, out);
        return;
      }
    }
  }

  // A subtitle of the document: its time line, rounded once.
  template <class Where>
  void add(std::vector<Shown>& out, const TimeRange& times, std::string_view text, bool caption, Where rangeAt) {
    // The subtitle map copies its text: a text shown by many segments is
    // charged for each of them.
    charge(kShownCost + text.size());
    Span span;
    try {
      span = spanMilliseconds(times);
    } catch (const std::range_error& e) {
      walk_.fail(Kind::Range, rangeAt(), e.what());
    }
    out.push_back(Shown{span, text, caption});
  }

  // A subtitle of a nested draft: its times exact, its text its own (the
  // nested draft's materials go when the clip has been read).
  template <class Where>
  void add(std::vector<Timed>& out, const TimeRange& times, std::string_view text, bool caption, Where) {
    charge(sizeof(Timed) + text.size());
    Fraction start = Fraction::of(times.start);
    Fraction end = start + Fraction::of(times.duration);
    charge(start.bytes() + end.bytes());
    out.push_back(Timed{std::move(start), std::move(end), std::string(text), caption});
  }

  // A compound clip's subtitle, from, to in the time of the draft that
  // shows the clip: in the document, its time line is rounded here, once.
  template <class Where>
  void addMapped(std::vector<Shown>& out, const Fraction& from, const Fraction& to, Timed& sub, Where segmentAt) {
    Span span;
    try {
      span = Span{from.roundedMilliseconds(), to.roundedMilliseconds()};
    } catch (const FractionOverflow&) {
      walk_.fail(Kind::Range, segmentAt(), "the time of a compound clip's subtitle does not fit in 64 bits");
    }
    charge(kShownCost + sub.text.size());
    owned_.push_back(std::move(sub.text));
    out.push_back(Shown{span, owned_.back(), sub.caption});
  }

  // In a nested draft it stays exact for the draft that shows this one.
  template <class Where>
  void addMapped(std::vector<Timed>& out, const Fraction& from, const Fraction& to, Timed& sub, Where) {
    charge(from.bytes() + to.bytes());
    out.push_back(Timed{from, to, std::move(sub.text), sub.caption});
  }

  template <class Where, class Out>
  void showClip(Level& level, const Level& owner, const ClipEntry& clip, const SegmentFields& f, Where segmentAt,
                int depth, std::vector<Out>& out) {
    constexpr bool nested = std::is_same_v<Out, Timed>;
    if (depth >= kNestingLimit)
      walk_.fail(Kind::Range, segmentAt(),
                 "compound clips are nested more than " + std::to_string(kNestingLimit) + " levels deep");
    auto entryAt = [&](const char* suffix = "") { return owner.at(indexed("materials.drafts", clip.index)) + suffix; };
    if constexpr (nested) {
      readClip(level, clip, f, segmentAt, entryAt, depth, out);
    } else {
      try {
        readClip(level, clip, f, segmentAt, entryAt, depth, out);
      } catch (const ClipBudgetSpent&) {
        walk_.fail(Kind::Range, segmentAt(),
                   "the compound clip " + entryAt() +
                       " cannot be read: compound clips show one another, or the same contents, too many times over "
                       "(reading them would take more than " + budgetText() + "); the draft is not read");
      }
    }
  }

  template <class Where, class EntryAt, class Out>
  void readClip(Level& level, const ClipEntry& clip, const SegmentFields& f, Where segmentAt,
                EntryAt entryAt, int depth, std::vector<Out>& out) {
    constexpr bool nested = std::is_same_v<Out, Timed>;
    TimeRange outer = timeRange(f, nested, segmentAt);
    Microseconds sourceStart = std::int64_t{0};
    if (f.source && f.source->type != Type::Null) {
      auto sourceAt = [&](const char* suffix = "") { return segmentAt(".source_timerange") + suffix; };
      const Node& source = walk_.asObject(*f.source, sourceAt);
      if constexpr (nested) charge(readCost(source));
      const Node* start = walk_.tree().first(source, Key::Start);
      if (start && start->type != Type::Null)
        sourceStart = walk_.microseconds(*start, [&] { return sourceAt(".start"); });
    }
    Fraction rate(std::int64_t{1});
    if (f.speed) rate = walk_.speed(*f.speed, [&] { return segmentAt(".speed"); });

    charge(readCost(*clip.entry));
    const Node& draft =
        walk_.asObject(walk_.member(*clip.entry, Key::Draft, entryAt), [&] { return entryAt(".draft"); });
    std::vector<Timed> inner;
    {
      Level nestedLevel(&level, entryAt(".draft"), std::pmr::get_default_resource());
      if (readMaterials(nestedLevel, draft)) walkTracks(nestedLevel, draft, depth + 1, inner);
    }

    Fraction targetStart = Fraction::of(outer.start);
    Fraction targetEnd = targetStart + Fraction::of(outer.duration);
    Fraction offset = Fraction::of(sourceStart);
    std::size_t largest = std::max({targetStart.bytes(), targetEnd.bytes(), offset.bytes(), rate.bytes()});
    for (Timed& sub : inner) {
      charge(sizeof(Timed) + arithmeticCost(std::max({largest, sub.start.bytes(), sub.end.bytes()})));
      Fraction start = targetStart + (sub.start - offset) / rate;
      Fraction end = targetStart + (sub.end - offset) / rate;
      // Cut to the segment's range; what only touches it is left out, and
      // an instant is kept where it lies inside.
      Fraction from = targetStart < start ? start : targetStart;
      Fraction to = end < targetEnd ? end : targetEnd;
      bool kept = start == end ? (targetStart <= start && start < targetEnd) : from < to;
      if (kept) addMapped(out, from, to, sub, segmentAt);
    }
  }

  const Walker& walk_;
  TextForm form_;
  Level top_;
  // What compound clips may cost, and what is left of it.
  std::size_t perByte_, floor_;
  std::size_t budget_ = 0;
  std::size_t left_ = 0;
  // The texts of compound clips' subtitles, which outlive their nested drafts.
  std::deque<std::string> owned_;
  // The decoder's parser of styled texts.
  StyledTextParser& styled_;
};

// Whether a document that does not parse is text the editor encrypted: its
// first byte that is not a blank begins no JSON object or array.
bool encrypted(std::string_view bytes) {
  discovery::JsonTextTest test;
  test.take(bytes);
  std::optional<char> first = test.firstByte();
  return first && *first != '{' && *first != '[';
}

// The top-level canvas_config's width and height, when both are integers
// from 1 to 2147483647; when a member is repeated, the last one counts.
std::optional<Canvas> canvasOf(const Tree& tree) {
  const Node& draft = tree.root();
  if (draft.type != Type::Object) return std::nullopt;
  const Node* config = tree.last(draft, Key::CanvasConfig);
  if (!config || config->type != Type::Object) return std::nullopt;
  auto size = [](const Node* e) -> std::optional<std::int64_t> {
    if (!e || e->type != Type::Int64 || e->number.i < 1 || e->number.i > 2147483647) return std::nullopt;
    return e->number.i;
  };
  std::optional<std::int64_t> w = size(tree.last(*config, Key::Width)), h = size(tree.last(*config, Key::Height));
  if (!w || !h) return std::nullopt;
  return Canvas{*w, *h};
}

}  // namespace

struct DraftDecoder::State {
  Tree tree;
  platform::PageBuffer buffer;
  // Its memory, as large as the largest styled text parsed, goes with the
  // decoder, as the document parser's does.
  StyledTextParser styled;
};

DraftDecoder::DraftDecoder() : state_(std::make_unique<State>()) {}
DraftDecoder::~DraftDecoder() = default;

namespace {

// A draft document's file, as the pass reads it: a piece at a time.
class FileSource : public model::Source {
 public:
  explicit FileSource(platform::FileReader& file) : file_(file) {}
  std::size_t read(char* into, std::size_t room) override { return file_.read(into, room); }
  std::uint64_t sizeHint() const override { return file_.sizeHint(); }

 private:
  platform::FileReader& file_;
};

}  // namespace

SrtDict DraftDecoder::decodeFile(const std::string& path, TextForm form, TextSet texts) {
  // The parser takes documents of up to 4 GiB; a larger one fails before
  // any memory is taken for it.
  constexpr std::uint64_t kLimit = simdjson::SIMDJSON_MAXSIZE_BYTES;
  {
    // Read a window at a time, the document never needs memory of its size,
    // nor its bytes to be copied anywhere the processor's caches do not
    // hold them. A document the pass refuses is read whole below, for the
    // exact reason.
    platform::FileReader file(path, kLimit);
    FileSource source(file);
    if (std::optional<SrtDict> map = decodeFrom(source, path, form, texts)) return std::move(*map);
  }
  std::size_t size = platform::readFile(path, state_->buffer, simdjson::SIMDJSON_PADDING, kLimit);
  return decodeBytes(std::string_view(state_->buffer.data(), size), path, form, texts);
}

std::optional<SrtDict> DraftDecoder::decodeFrom(model::Source& source, const std::string& path, TextForm form,
                                                TextSet texts) {
  titlesLeftOut_ = 0;
  canvas_.reset();
  std::size_t size = 0;
  if (state_->tree.read(source, indexWindow_, size) != simdjson::SUCCESS) return std::nullopt;
  return decodeTree(path, size, form, texts);
}

SrtDict DraftDecoder::decodeBytes(std::string_view bytes, const std::string& path, TextForm form, TextSet texts) {
  using Kind = DraftError::Kind;
  titlesLeftOut_ = 0;
  canvas_.reset();

  // Bytes read by decodeFile carry simdjson's padding; others are copied once.
  bool padded = bytes.data() == state_->buffer.data() &&
                state_->buffer.capacity() >= bytes.size() + simdjson::SIMDJSON_PADDING;
  if (!padded) {
    state_->buffer.reserve(bytes.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(state_->buffer.data(), bytes.data(), bytes.size());
    std::memset(state_->buffer.data() + bytes.size(), 0, simdjson::SIMDJSON_PADDING);
    bytes = std::string_view(state_->buffer.data(), bytes.size());
  }
  // A UTF-8 byte-order mark at the start is no part of the JSON text, as it
  // is none when the project's document is chosen. Dropping it keeps the
  // padding after the end.
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) bytes.remove_prefix(kByteOrderMark.size());

  Tree& tree = state_->tree;
  Walker walk(path, tree);
  auto failUnreadable = [&](std::string reason) {
    if (encrypted(bytes))
      walk.fail(Kind::Encrypted, "", "the editor has encrypted this draft document; it cannot be read");
    walk.fail(Kind::Parse, "", reason);
  };
  if (auto error = tree.read(bytes.data(), bytes.size(), indexWindow_)) {
    // A document the pass refuses is parsed whole once more, so that the
    // message is the whole-document parser's own.
    dom::parser whole;
    dom::element ignored;
    if (auto wholeError = whole.parse(bytes.data(), bytes.size(), false).get(ignored)) error = wholeError;
    std::string reason = std::string("not a valid JSON document: ") + simdjson::error_message(error);
    if (error == simdjson::NUMBER_ERROR) reason += " (a number is malformed or does not fit in 64 bits)";
    failUnreadable(reason);
  }
  return decodeTree(path, bytes.size(), form, texts);
}

SrtDict DraftDecoder::decodeTree(const std::string& path, std::size_t size, TextForm form, TextSet texts) {
  Tree& tree = state_->tree;
  Walker walk(path, tree);
  // Identifiers and texts are views into the document, the parser's strings
  // and the kept values; the maps' nodes come from one arena, freed at once.
  std::pmr::monotonic_buffer_resource arena;
  Collector collector(walk, form, &arena, state_->styled, clipBudget_, size);
  std::vector<Shown> shown = collector.collect(walk.asObject(tree.root(), named("")));
  canvas_ = canvasOf(tree);
  // Titles are left out before equal time lines are joined, so that a title
  // never joins a caption.
  if (texts == TextSet::Captions &&
      std::any_of(shown.begin(), shown.end(), [](const Shown& s) { return s.caption; }))
    titlesLeftOut_ = std::erase_if(shown, [](const Shown& s) { return !s.caption; });

  auto earlier = [](const Shown& a, const Shown& b) {
    return a.span.startMs != b.span.startMs ? a.span.startMs < b.span.startMs : a.span.endMs < b.span.endMs;
  };
  if (!std::is_sorted(shown.begin(), shown.end(), earlier)) std::stable_sort(shown.begin(), shown.end(), earlier);

  SrtDict srtDict;
  srtDict.reserve(shown.size());
  for (std::size_t i = 0; i < shown.size();) {
    std::string text(shown[i].text);
    std::size_t next = i + 1;
    // Subtitles of one time line become one entry, their texts in document order.
    for (; next < shown.size() && !earlier(shown[i], shown[next]); ++next) {
      text += '\n';
      text += shown[next].text;
    }
    srtDict.assign(timeLine(shown[i].span), std::move(text));
    i = next;
  }
  return srtDict;
}

}  // namespace draftsrt
