// The draft decoder exactly as it was at commit 80ab5e9, before captions were
// told from titles, visible lines lost their outer blanks, styled texts got a
// parser of the decoder's own and a leading byte-order mark was skipped. It
// shares with today's reader only DraftError, SrtDict, TextForm, arraySize,
// discovery::JsonTextTest (on failures only) and platform::readFile; the
// fractions, the time helpers and the visible text are this file's own
// copies of what the decoder used then, so that later work on them leaves
// this decoder as it was. Do not bring it up to date: it is the yardstick
// the benchmark times today's decoder against.
#include "bench/previous_decoder.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <memory_resource>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <variant>

#include "reader/discovery.h"
#include "platform/platform.h"
#include "reader/json_count.h"

namespace draftsrt::bench::previous {

namespace dom = simdjson::dom;

namespace {

// --- Times (reader/timeline.*) -------------------------------------------

// These shadow draftsrt's own types of the same names inside this file.
using Microseconds = std::variant<std::int64_t, double>;

struct TimeRange {
  Microseconds start;
  Microseconds duration;
};

struct Span {
  std::int64_t startMs;
  std::int64_t endMs;
};

std::int64_t roundedMilliseconds(std::int64_t micros) {
  if (micros < 0) return 0;
  std::int64_t q = micros / 1000;
  std::int64_t r = micros % 1000;
  if (r > 500 || (r == 500 && (q & 1) != 0)) ++q;
  return q;
}

std::int64_t roundedMilliseconds(double micros) {
  // nearbyint rounds an exact half to even in the default rounding mode.
  double ms = std::nearbyint(micros / 1000.0);
  if (std::isnan(ms) || ms >= 9223372036854775807.0)
    throw std::range_error("the time does not fit in 64 bits");
  if (ms <= 0) return 0;
  return static_cast<std::int64_t>(ms);
}

void appendDigits(std::string& out, std::uint64_t value, int width) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += digits[--n];
}

void appendStamp(std::string& out, std::int64_t milliseconds) {
  auto t = static_cast<std::uint64_t>(milliseconds);
  appendDigits(out, t / 3600000, 2);
  out += ':';
  appendDigits(out, t / 60000 % 60, 2);
  out += ':';
  appendDigits(out, t / 1000 % 60, 2);
  out += ',';
  appendDigits(out, t % 1000, 3);
}

Span spanMilliseconds(const TimeRange& range) {
  std::int64_t startMs, endMs;
  const auto* startInt = std::get_if<std::int64_t>(&range.start);
  const auto* durationInt = std::get_if<std::int64_t>(&range.duration);
  if (startInt != nullptr && durationInt != nullptr) {
    std::int64_t end;
    if (__builtin_add_overflow(*startInt, *durationInt, &end))
      throw std::range_error("start + duration does not fit in 64 bits");
    startMs = roundedMilliseconds(*startInt);
    endMs = roundedMilliseconds(end);
  } else {
    auto asDouble = [](const Microseconds& m) {
      return std::visit([](auto v) { return static_cast<double>(v); }, m);
    };
    double start = asDouble(range.start);
    double end = start + asDouble(range.duration);
    startMs = startInt != nullptr ? roundedMilliseconds(*startInt) : roundedMilliseconds(start);
    endMs = roundedMilliseconds(end);
  }
  return {startMs, endMs};
}

std::string timeLine(Span span) {
  std::string line;
  line.reserve(29);
  appendStamp(line, span.startMs);
  line += " --> ";
  appendStamp(line, span.endMs);
  return line;
}

// --- Exact fractions (reader/fraction.*) -----------------------------------

struct FractionOverflow {};

class Fraction {
 public:
  using Int = __int128;

  Fraction() = default;
  explicit Fraction(std::int64_t whole) : n_(whole) {}
  static Fraction of(double value);
  static Fraction of(const Microseconds& value);

  friend Fraction operator+(const Fraction& a, const Fraction& b);
  friend Fraction operator-(const Fraction& a, const Fraction& b);
  friend Fraction operator*(const Fraction& a, const Fraction& b);
  friend Fraction operator/(const Fraction& a, const Fraction& b);
  friend bool operator==(const Fraction& a, const Fraction& b) { return a.n_ == b.n_ && a.d_ == b.d_; }
  friend bool operator<(const Fraction& a, const Fraction& b);
  friend bool operator<=(const Fraction& a, const Fraction& b) { return !(b < a); }

  std::int64_t roundedMilliseconds() const;

 private:
  static Fraction make(Int n, Int d);
  Int n_ = 0;
  Int d_ = 1;  // > 0, and shares no factor with n_
};

using Int = Fraction::Int;
using UInt = unsigned __int128;

UInt magnitude(Int v) { return v < 0 ? UInt(0) - UInt(v) : UInt(v); }

Int gcd(Int a, Int b) {
  UInt x = magnitude(a), y = magnitude(b);
  while (y != 0) {
    UInt t = x % y;
    x = y;
    y = t;
  }
  if (x > UInt(std::numeric_limits<Int>::max())) throw FractionOverflow{};
  return Int(x);
}

Int mul(Int a, Int b) {
  Int r;
  if (__builtin_mul_overflow(a, b, &r)) throw FractionOverflow{};
  return r;
}

Int add(Int a, Int b) {
  Int r;
  if (__builtin_add_overflow(a, b, &r)) throw FractionOverflow{};
  return r;
}

constexpr Int kMin = Int(UInt(1) << 127);

Fraction Fraction::make(Int n, Int d) {
  if (n == kMin || d == kMin) throw FractionOverflow{};
  if (d < 0) {
    n = -n;
    d = -d;
  }
  Fraction f;
  Int g = gcd(n, d);
  f.n_ = g > 1 ? n / g : n;
  f.d_ = g > 1 ? d / g : d;
  return f;
}

Fraction Fraction::of(double value) {
  if (!std::isfinite(value)) throw FractionOverflow{};
  if (value == 0) return Fraction();
  int exponent = 0;
  double mantissa = std::frexp(value, &exponent);
  // value = m * 2^e with m a whole number below 2^53.
  auto m = static_cast<std::int64_t>(std::ldexp(mantissa, 53));
  int e = exponent - 53;
  while (e < 0 && (m & 1) == 0) {
    m /= 2;
    ++e;
  }
  if (e >= 0) {
    if (e > 126 - 53) throw FractionOverflow{};
    return make(Int(m) * (Int(1) << e), 1);
  }
  if (-e > 126) throw FractionOverflow{};
  return make(Int(m), Int(1) << -e);
}

Fraction Fraction::of(const Microseconds& value) {
  if (const auto* whole = std::get_if<std::int64_t>(&value)) return Fraction(*whole);
  return of(std::get<double>(value));
}

Fraction operator+(const Fraction& a, const Fraction& b) {
  Int g = gcd(a.d_, b.d_);
  Int n = add(mul(a.n_, b.d_ / g), mul(b.n_, a.d_ / g));
  return Fraction::make(n, mul(a.d_, b.d_ / g));
}

Fraction operator-(const Fraction& a, const Fraction& b) {
  Fraction negated = b;
  if (negated.n_ == kMin) throw FractionOverflow{};
  negated.n_ = -negated.n_;
  return a + negated;
}

Fraction operator*(const Fraction& a, const Fraction& b) {
  Int g1 = gcd(a.n_, b.d_), g2 = gcd(b.n_, a.d_);
  if (g1 == 0) g1 = 1;
  if (g2 == 0) g2 = 1;
  return Fraction::make(mul(a.n_ / g1, b.n_ / g2), mul(a.d_ / g2, b.d_ / g1));
}

Fraction operator/(const Fraction& a, const Fraction& b) {
  Fraction reciprocal = Fraction::make(b.d_, b.n_);
  return a * reciprocal;
}

bool operator<(const Fraction& a, const Fraction& b) { return (a - b).n_ < 0; }

std::int64_t Fraction::roundedMilliseconds() const {
  if (n_ <= 0) return 0;
  Int d = mul(d_, 1000);
  Int q = n_ / d;
  Int r = n_ % d;
  if (r > d - r || (r == d - r && (q & 1) != 0)) ++q;
  if (q > std::numeric_limits<std::int64_t>::max()) throw FractionOverflow{};
  return static_cast<std::int64_t>(q);
}

// --- Visible text (reader/plaintext.cc) ------------------------------------

std::optional<std::string> jsonText(std::string_view content) {
  std::size_t first = content.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || content[first] != '{') return std::nullopt;
  // One parser per thread: parsing is the costly part, and workers may call
  // this side by side.
  thread_local simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(content.data(), content.size(), true).get(root) != simdjson::SUCCESS) return std::nullopt;
  simdjson::dom::object object;
  if (root.get(object) != simdjson::SUCCESS) return std::nullopt;
  std::optional<std::string> text;
  for (simdjson::dom::key_value_pair field : object) {
    if (field.key != "text") continue;
    std::string_view value;
    if (field.value.get(value) == simdjson::SUCCESS)
      text = std::string(value);
    else
      text.reset();
  }
  return text;
}

// The length of the <...> tag at the start of s, or 0. A tag holds no '<' or
// '>' of its own.
std::size_t tagAt(std::string_view s) {
  if (s.size() < 3 || s[0] != '<') return 0;
  std::size_t close = s.find_first_of("<>", 1);
  if (close == std::string_view::npos || s[close] != '>' || close == 1) return 0;
  return close + 1;
}

std::optional<std::string> taggedText(std::string_view content) {
  std::size_t open = 0;
  while (std::size_t n = tagAt(content.substr(open))) open += n;
  if (open == 0 || open >= content.size()) return std::nullopt;

  // Closing tags are peeled off the end, the outermost first, never into the
  // leading tags.
  std::size_t end = content.size();
  std::size_t closing = 0;
  while (end > open && content[end - 1] == '>') {
    std::size_t lt = content.rfind('<', end - 1);
    if (lt == std::string_view::npos || lt < open) break;
    std::string_view tag = content.substr(lt, end - lt);
    if (tag.size() < 4 || tag[1] != '/' || tagAt(tag) != tag.size()) break;
    end = lt;
    ++closing;
  }
  // The text between brackets, or without brackets between the tags.
  if (content[open] == '[' && end >= open + 2 && content[end - 1] == ']')
    return std::string(content.substr(open + 1, end - 2 - open));
  if (closing > 0) return std::string(content.substr(open, end - open));
  return std::nullopt;
}

std::string plainText(std::string_view content) {
  if (auto text = jsonText(content)) return *text;
  if (auto text = taggedText(content)) return *text;
  return std::string(content);
}

// --- The decoder (reader/run.cc) -------------------------------------------

const char* typeName(dom::element_type type) {
  switch (type) {
    case dom::element_type::ARRAY: return "an array";
    case dom::element_type::OBJECT: return "an object";
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE: return "a number";
    case dom::element_type::STRING: return "a string";
    case dom::element_type::BOOL: return "a boolean";
    case dom::element_type::NULL_VALUE: return "null";
  }
  return "a value";
}

std::string inQuotes(std::string_view text) {
  std::string s = "\"";
  s += text;
  s += '"';
  return s;
}

// Walks one parsed draft document; every error names the file and the member.
// A member's name is a callable that builds it, so that names cost nothing
// unless there is an error to report.
class Walker {
 public:
  explicit Walker(const std::string& file) : file_(file) {}

  [[noreturn]] void fail(DraftError::Kind kind, std::string member, std::string_view reason) const {
    throw DraftError(kind, file_, std::move(member), reason);
  }

  // The members named by keys, found in one pass; when a key is repeated, the
  // last one counts. A missing key fails, the first of keys first.
  template <std::size_t N, class Where>
  std::array<dom::element, N> members(dom::object object, const std::array<std::string_view, N>& keys,
                                      Where where) const {
    std::array<dom::element, N> found;
    std::array<bool, N> seen{};
    for (dom::key_value_pair field : object) {
      for (std::size_t k = 0; k < N; ++k) {
        if (field.key == keys[k]) {
          found[k] = field.value;
          seen[k] = true;
          break;
        }
      }
    }
    for (std::size_t k = 0; k < N; ++k)
      if (!seen[k]) fail(DraftError::Kind::Missing, where(), "missing " + inQuotes(keys[k]));
    return found;
  }

  template <class Where>
  dom::element member(dom::object object, std::string_view key, Where where) const {
    return members<1>(object, {key}, where)[0];
  }

  template <class Where>
  dom::object asObject(dom::element e, Where where) const {
    dom::object object;
    if (e.get(object) != simdjson::SUCCESS)
      fail(DraftError::Kind::Type, where(), std::string("is ") + typeName(e.type()) + ", expected an object");
    return object;
  }

  template <class Where>
  dom::array asArray(dom::element e, Where where) const {
    dom::array array;
    if (e.get(array) != simdjson::SUCCESS)
      fail(DraftError::Kind::Type, where(), std::string("is ") + typeName(e.type()) + ", expected an array");
    return array;
  }

  template <class Where>
  std::string_view text(dom::element e, Where where) const {
    std::string_view value;
    if (e.get(value) != simdjson::SUCCESS)
      fail(DraftError::Kind::Type, where(),
           std::string("is ") + typeName(e.type()) + ", expected a string (the subtitle text)");
    return value;
  }

  template <class Where>
  std::string_view identifier(dom::element e, Where where) const {
    std::string_view value;
    if (e.get(value) != simdjson::SUCCESS)
      fail(DraftError::Kind::Type, where(),
           std::string("is ") + typeName(e.type()) + ", which cannot serve as an identifier");
    return value;
  }

  template <class Where>
  Microseconds microseconds(dom::element e, Where where) const {
    switch (e.type()) {
      case dom::element_type::INT64: return std::int64_t(e);
      case dom::element_type::DOUBLE: return double(e);
      case dom::element_type::UINT64:
        fail(DraftError::Kind::Range, where(),
             "is " + std::to_string(std::uint64_t(e)) + ", which does not fit in a signed 64-bit integer");
      default:
        fail(DraftError::Kind::Type, where(),
             std::string("is ") + typeName(e.type()) + ", expected a number of microseconds");
    }
  }

 private:
  const std::string& file_;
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

// Compound clips deeper than this are refused.
constexpr int kNestingLimit = 32;
// Compound clips may show one another over and over; past this many elements
// read inside them the draft is refused rather than read for ever.
constexpr std::size_t kNestedReadLimit = std::size_t(1) << 20;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

template <class Value>
using IdMap = std::pmr::unordered_map<std::string_view, Value>;

struct TextMaterial {
  std::string_view content;
  std::string visible;
  bool visibleReady = false;
};

struct TextTemplate {
  dom::array resources;
  bool hasResources = false;
  std::string text;
  bool ready = false;
};

struct ClipEntry {
  dom::object entry;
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
};

// A subtitle of the document.
struct Shown {
  Span span;
  std::string_view text;
};

// The members of a segment that tell what it shows.
struct SegmentFields {
  dom::element materialId, range, refs, source, speed;
  bool hasMaterialId = false, hasRange = false, hasRefs = false, hasSource = false, hasSpeed = false;
};

SegmentFields segmentFields(dom::object segment) {
  SegmentFields f;
  for (dom::key_value_pair field : segment) {
    std::string_view key = field.key;
    if (key == "material_id") {
      f.materialId = field.value;
      f.hasMaterialId = true;
    } else if (key == "target_timerange") {
      f.range = field.value;
      f.hasRange = true;
    } else if (key == "extra_material_refs") {
      f.refs = field.value;
      f.hasRefs = true;
    } else if (key == "source_timerange") {
      f.source = field.value;
      f.hasSource = true;
    } else if (key == "speed") {
      f.speed = field.value;
      f.hasSpeed = true;
    }
  }
  return f;
}

// Collects the subtitles of one parsed draft document, compound clips
// included, in document order.
class Collector {
 public:
  Collector(const Walker& walk, TextForm form, std::pmr::memory_resource* arena)
      : walk_(walk), form_(form), top_(nullptr, "", arena) {}

  // The subtitles' texts are views into the document, into this collector
  // and into the texts it keeps; they live as long as both.
  std::vector<Shown> collect(dom::object root) {
    std::vector<Shown> shown;
    if (readMaterials(top_, root, 0)) walkTracks(top_, root, 0, &shown, nullptr);
    return shown;
  }

 private:
  using Kind = DraftError::Kind;

  // Counts one element read inside a compound clip.
  template <class Where>
  void countNested(int depth, Where where) {
    if (depth > 0 && ++nestedReads_ > kNestedReadLimit)
      walk_.fail(Kind::Range, where(),
                 "the compound clips show one another more than " + std::to_string(kNestedReadLimit) +
                     " elements' worth; the draft is not read");
  }

  // Reads the materials of one draft; returns whether its tracks can show
  // anything.
  bool readMaterials(Level& level, dom::object root, int depth) {
    dom::object materials = walk_.asObject(walk_.member(root, "materials", [&] { return level.prefix; }),
                                           [&] { return level.at("materials"); });
    dom::element textsValue, templatesValue, draftsValue;
    bool hasTexts = false, hasTemplates = false, hasDrafts = false;
    for (dom::key_value_pair field : materials) {
      if (field.key == "texts") {
        textsValue = field.value;
        hasTexts = true;
      } else if (field.key == "text_templates") {
        templatesValue = field.value;
        hasTemplates = true;
      } else if (field.key == "drafts") {
        draftsValue = field.value;
        hasDrafts = true;
      }
    }
    if (!hasTexts) walk_.fail(Kind::Missing, level.at("materials"), "missing \"texts\"");
    dom::array texts = walk_.asArray(textsValue, [&] { return level.at("materials.texts"); });
    std::size_t i = 0;
    level.texts.reserve(depth == 0 ? arraySize(texts) : 0);
    for (dom::element value : texts) {
      auto textAt = [&](const char* suffix = "") { return level.at(indexed("materials.texts", i)) + suffix; };
      countNested(depth, textAt);
      dom::object text = walk_.asObject(value, textAt);
      auto [contentValue, idValue] = walk_.members<2>(text, {"content", "id"}, textAt);
      std::string_view content = walk_.text(contentValue, [&] { return textAt(".content"); });
      std::string_view id = walk_.identifier(idValue, [&] { return textAt(".id"); });
      level.texts[id] = TextMaterial{content, {}, false};
      ++i;
    }

    dom::array list;
    if (hasTemplates && templatesValue.get(list) == simdjson::SUCCESS) {
      for (dom::element value : list) {
        countNested(depth, [&] { return level.at("materials.text_templates"); });
        dom::object entry;
        if (value.get(entry) != simdjson::SUCCESS) continue;
        std::string_view id;
        TextTemplate textTemplate;
        bool hasId = false;
        for (dom::key_value_pair field : entry) {
          if (field.key == "id") {
            hasId = field.value.get(id) == simdjson::SUCCESS;
          } else if (field.key == "text_info_resources") {
            textTemplate.hasResources = field.value.get(textTemplate.resources) == simdjson::SUCCESS;
          }
        }
        if (hasId) level.templates[id] = std::move(textTemplate);
      }
    }
    if (hasDrafts && draftsValue.get(list) == simdjson::SUCCESS) {
      std::size_t index = 0;
      for (dom::element value : list) {
        countNested(depth, [&] { return level.at("materials.drafts"); });
        dom::object entry;
        std::string_view id;
        if (value.get(entry) == simdjson::SUCCESS && entry["id"].get(id) == simdjson::SUCCESS)
          level.clips[id] = ClipEntry{entry, index};
        ++index;
      }
    }
    level.anyClips = !level.clips.empty() || (level.parent != nullptr && level.parent->anyClips);
    return !level.texts.empty() || level.anyClips;
  }

  std::string_view textOf(TextMaterial& material) {
    if (form_ == TextForm::Stored) return material.content;
    if (!material.visibleReady) {
      material.visible = plainText(material.content);
      material.visibleReady = true;
    }
    return material.visible;
  }

  // The texts a template shows, in the order of its resources, joined by a
  // line break; a resource that names no text material adds nothing.
  std::string_view templateText(Level& level, TextTemplate& textTemplate) {
    if (textTemplate.ready) return textTemplate.text;
    textTemplate.ready = true;
    if (!textTemplate.hasResources) return textTemplate.text;
    bool first = true;
    for (dom::element value : textTemplate.resources) {
      dom::object resource;
      std::string_view id;
      if (value.get(resource) != simdjson::SUCCESS) continue;
      if (resource["text_material_id"].get(id) != simdjson::SUCCESS) continue;
      auto it = level.texts.find(id);
      if (it == level.texts.end()) continue;
      if (!first) textTemplate.text += '\n';
      textTemplate.text += textOf(it->second);
      first = false;
    }
    return textTemplate.text;
  }

  // A segment's target_timerange: start (0 when left out) and duration.
  template <class Where>
  TimeRange timeRange(const SegmentFields& f, Where segmentAt) {
    if (!f.hasRange) walk_.fail(Kind::Missing, segmentAt(), "missing \"target_timerange\"");
    auto rangeAt = [&](const char* suffix = "") { return segmentAt(".target_timerange") + suffix; };
    dom::object range = walk_.asObject(f.range, rangeAt);
    dom::element start, duration;
    bool hasStart = false, hasDuration = false;
    for (dom::key_value_pair field : range) {
      if (field.key == "start") {
        start = field.value;
        hasStart = true;
      } else if (field.key == "duration") {
        duration = field.value;
        hasDuration = true;
      }
    }
    if (!hasDuration) walk_.fail(Kind::Missing, rangeAt(), "missing \"duration\"");
    TimeRange times{std::int64_t{0}, std::int64_t{0}};
    if (hasStart) times.start = walk_.microseconds(start, [&] { return rangeAt(".start"); });
    times.duration = walk_.microseconds(duration, [&] { return rangeAt(".duration"); });
    return times;
  }

  void walkTracks(Level& level, dom::object root, int depth, std::vector<Shown>* shown, std::vector<Timed>* timed) {
    dom::array tracks =
        walk_.asArray(walk_.member(root, "tracks", [&] { return level.prefix; }), [&] { return level.at("tracks"); });
    std::size_t t = 0;
    for (dom::element trackValue : tracks) {
      auto trackAt = [&](const char* suffix = "") { return level.at(indexed("tracks", t)) + suffix; };
      countNested(depth, trackAt);
      dom::object track = walk_.asObject(trackValue, trackAt);
      dom::array segments = walk_.asArray(walk_.member(track, "segments", trackAt), [&] { return trackAt(".segments"); });
      std::size_t j = 0;
      for (dom::element segmentValue : segments) {
        auto segmentAt = [&](const char* suffix = "") { return trackAt(indexed(".segments", j).c_str()) + suffix; };
        countNested(depth, segmentAt);
        dom::object segment = walk_.asObject(segmentValue, segmentAt);
        SegmentFields f = segmentFields(segment);
        showSegment(level, f, segmentAt, depth, shown, timed);
        ++j;
      }
      ++t;
    }
  }

  template <class Where>
  void showSegment(Level& level, const SegmentFields& f, Where segmentAt, int depth, std::vector<Shown>* shown,
                std::vector<Timed>* timed) {
    std::string_view id;
    if (f.hasMaterialId && f.materialId.get(id) == simdjson::SUCCESS) {
      std::string_view text;
      bool subtitle = false;
      if (auto it = level.texts.find(id); it != level.texts.end()) {
        text = textOf(it->second);
        subtitle = true;
      } else if (!level.templates.empty()) {
        if (auto tt = level.templates.find(id); tt != level.templates.end()) {
          text = templateText(level, tt->second);
          subtitle = true;
        }
      }
      if (subtitle) {
        TimeRange times = timeRange(f, segmentAt);
        auto rangeAt = [&] { return segmentAt(".target_timerange"); };
        if (shown != nullptr) {
          Span span;
          try {
            span = spanMilliseconds(times);
          } catch (const std::range_error& e) {
            walk_.fail(Kind::Range, rangeAt(), e.what());
          }
          shown->push_back(Shown{span, text});
        } else {
          try {
            Fraction start = Fraction::of(times.start);
            timed->push_back(Timed{start, start + Fraction::of(times.duration), std::string(text)});
          } catch (const FractionOverflow&) {
            walk_.fail(Kind::Range, rangeAt(), "the time cannot be computed exactly in a compound clip");
          }
        }
        return;
      }
    }
    if (!f.hasRefs || !level.anyClips) return;
    dom::array refs;
    if (f.refs.get(refs) != simdjson::SUCCESS) return;
    for (dom::element ref : refs) {
      std::string_view refId;
      if (ref.get(refId) != simdjson::SUCCESS) continue;
      // Nearest first: this draft's own clips, then the enclosing drafts'.
      for (const Level* owner = &level; owner != nullptr; owner = owner->parent) {
        auto it = owner->clips.find(refId);
        if (it == owner->clips.end()) continue;
        showClip(level, *owner, it->second, f, segmentAt, depth, shown, timed);
        return;
      }
    }
  }

  template <class Where>
  void showClip(Level& level, const Level& owner, const ClipEntry& clip, const SegmentFields& f, Where segmentAt,
                int depth, std::vector<Shown>* shown, std::vector<Timed>* timed) {
    if (depth >= kNestingLimit)
      walk_.fail(Kind::Range, segmentAt(),
                 "compound clips are nested more than " + std::to_string(kNestingLimit) + " levels deep");
    TimeRange outer = timeRange(f, segmentAt);
    Microseconds sourceStart = std::int64_t{0};
    if (f.hasSource && f.source.type() != dom::element_type::NULL_VALUE) {
      auto sourceAt = [&](const char* suffix = "") { return segmentAt(".source_timerange") + suffix; };
      dom::object source = walk_.asObject(f.source, sourceAt);
      dom::element start;
      if (source["start"].get(start) == simdjson::SUCCESS && start.type() != dom::element_type::NULL_VALUE)
        sourceStart = walk_.microseconds(start, [&] { return sourceAt(".start"); });
    }
    Microseconds speed = std::int64_t{1};
    if (f.hasSpeed) {
      auto speedAt = [&] { return segmentAt(".speed"); };
      bool positive = false;
      switch (f.speed.type()) {
        case dom::element_type::INT64: positive = std::int64_t(f.speed) > 0; break;
        case dom::element_type::DOUBLE: positive = double(f.speed) > 0; break;
        case dom::element_type::UINT64: positive = true; break;
        default: break;
      }
      if (!positive)
        walk_.fail(Kind::Type, speedAt(), "is " + minified(f.speed) + ", expected a number above 0");
      speed = walk_.microseconds(f.speed, speedAt);
    }

    auto entryAt = [&](const char* suffix = "") { return owner.at(indexed("materials.drafts", clip.index)) + suffix; };
    dom::object draft = walk_.asObject(walk_.member(clip.entry, "draft", entryAt), [&] { return entryAt(".draft"); });
    std::vector<Timed> inner;
    {
      Level nested(&level, entryAt(".draft"), std::pmr::get_default_resource());
      if (readMaterials(nested, draft, depth + 1)) walkTracks(nested, draft, depth + 1, nullptr, &inner);
    }

    try {
      Fraction targetStart = Fraction::of(outer.start);
      Fraction targetEnd = targetStart + Fraction::of(outer.duration);
      Fraction offset = Fraction::of(sourceStart);
      Fraction rate = Fraction::of(speed);
      for (Timed& sub : inner) {
        Fraction start = targetStart + (sub.start - offset) / rate;
        Fraction end = targetStart + (sub.end - offset) / rate;
        // Cut to the segment's range; what only touches it is left out, and
        // an instant is kept where it lies inside.
        Fraction from = targetStart < start ? start : targetStart;
        Fraction to = end < targetEnd ? end : targetEnd;
        bool kept = start == end ? (targetStart <= start && start < targetEnd) : from < to;
        if (!kept) continue;
        if (shown != nullptr) {
          owned_.push_back(std::move(sub.text));
          shown->push_back(Shown{Span{from.roundedMilliseconds(), to.roundedMilliseconds()}, owned_.back()});
        } else {
          timed->push_back(Timed{from, to, std::move(sub.text)});
        }
      }
    } catch (const FractionOverflow&) {
      walk_.fail(Kind::Range, segmentAt(),
                 "the times of the compound clip's subtitles cannot be computed exactly (they need more than "
                 "127 bits)");
    }
  }

  static std::string minified(dom::element e) {
    if (e.type() == dom::element_type::OBJECT) return "an object";
    if (e.type() == dom::element_type::ARRAY) return "an array";
    return simdjson::minify(e);
  }

  const Walker& walk_;
  TextForm form_;
  Level top_;
  std::size_t nestedReads_ = 0;
  // The texts of compound clips' subtitles, which outlive their nested drafts.
  std::deque<std::string> owned_;
};

// Whether a document that does not parse is text the editor encrypted: its
// first byte that is not a blank, after a byte-order mark at the start,
// begins no JSON object or array.
bool encrypted(std::string_view bytes) {
  discovery::JsonTextTest test;
  test.take(bytes);
  std::optional<char> first = test.firstByte();
  return first && *first != '{' && *first != '[';
}

}  // namespace

struct DraftDecoder::State {
  dom::parser parser;
  platform::PageBuffer buffer;
};

DraftDecoder::DraftDecoder() : state_(std::make_unique<State>()) {}
DraftDecoder::~DraftDecoder() = default;

SrtDict DraftDecoder::decodeFile(const std::string& path, TextForm form) {
  // The parser takes documents of up to 4 GiB; a larger one fails before
  // any memory is taken for it.
  std::size_t size =
      platform::readFile(path, state_->buffer, simdjson::SIMDJSON_PADDING, simdjson::SIMDJSON_MAXSIZE_BYTES);
  return decodeBytes(std::string_view(state_->buffer.data(), size), path, form);
}

SrtDict DraftDecoder::decodeBytes(std::string_view bytes, const std::string& path, TextForm form) {
  using Kind = DraftError::Kind;
  Walker walk(path);

  auto failUnreadable = [&](std::string reason) {
    if (encrypted(bytes))
      walk.fail(Kind::Encrypted, "", "the editor has encrypted this draft document; it cannot be read");
    walk.fail(Kind::Parse, "", reason);
  };
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    failUnreadable("the document begins with a UTF-8 byte-order mark; a draft document is UTF-8 without one");

  // Bytes read by decodeFile carry simdjson's padding; others are copied once.
  bool padded = bytes.data() == state_->buffer.data() &&
                state_->buffer.capacity() >= bytes.size() + simdjson::SIMDJSON_PADDING;
  dom::element data;
  if (auto error = state_->parser.parse(bytes.data(), bytes.size(), !padded).get(data)) {
    std::string reason = std::string("not a valid JSON document: ") + simdjson::error_message(error);
    if (error == simdjson::NUMBER_ERROR) reason += " (a number is malformed or does not fit in 64 bits)";
    failUnreadable(reason);
  }

  // Identifiers and texts are views into the parsed document; the maps'
  // nodes come from one arena, freed at once.
  std::pmr::monotonic_buffer_resource arena;
  Collector collector(walk, form, &arena);
  std::vector<Shown> shown = collector.collect(walk.asObject(data, named("")));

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

}  // namespace draftsrt::bench::previous
