#include "reader/run.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <deque>
#include <memory_resource>
#include <unordered_map>

#include "platform/platform.h"
#include "reader/discovery.h"
#include "reader/json_count.h"
#include "reader/pathjoin.h"
#include "reader/settings.h"

namespace draftsrt {

namespace dom = simdjson::dom;

namespace {

constexpr std::string_view kRelativeRootWindows = "JianyingPro\\User Data\\Projects\\com.lveditor.draft";
constexpr std::string_view kRelativeRootPosix = "JianyingPro/User Data/Projects/com.lveditor.draft";

std::string joinNative(std::string_view left, std::string_view right) {
  return joinPath(left, right, platform::kPathSeparator);
}

bool onWindows() { return platform::kPathSeparator == '\\'; }

// The folder in which the editor keeps its per-user application data, and
// the Wine prefix it lies in when it was found through one.
struct AppData {
  std::string folder;
  std::optional<std::string> winePrefix;
};

// LOCALAPPDATA where it is set. Elsewhere than on Windows the editor runs only
// under Wine, so the matching folder inside the Wine prefix serves
// ($WINEPREFIX, else ~/.wine; drive_c/users/<user>/AppData/Local).
AppData localAppData() {
  if (auto value = platform::getEnv("LOCALAPPDATA")) return {*value, std::nullopt};
  if (onWindows())
    throw std::runtime_error("cannot find the drafts folder: the environment variable LOCALAPPDATA is not set");
  std::string prefix;
  if (auto wine = platform::getEnv("WINEPREFIX"); wine && !wine->empty()) {
    prefix = *wine;
  } else if (auto home = platform::homeFolder()) {
    prefix = joinNative(*home, ".wine");
  } else {
    throw std::runtime_error(
        "cannot find the drafts folder: LOCALAPPDATA is not set, and neither WINEPREFIX nor HOME "
        "is set to find a Wine prefix");
  }
  auto user = platform::userName();
  if (!user)
    throw std::runtime_error("cannot find the drafts folder: LOCALAPPDATA is not set and the user name is unknown");
  return {joinNative(joinNative(prefix, "drive_c/users"), *user + "/AppData/Local"), prefix};
}

std::string environmentRoot() {
  AppData appData = localAppData();
  if (auto named = settings::namedDraftsRoot(appData.folder, appData.winePrefix)) return *named;
  return joinNative(appData.folder, onWindows() ? kRelativeRootWindows : kRelativeRootPosix);
}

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

// Identifiers are compared as JSON values: a string never equals a number.
// Non-string keys carry a leading 0xFF byte, which no UTF-8 string holds.
constexpr char kScalarTag = '\xFF';

std::string inQuotes(std::string_view text) {
  std::string s = "\"";
  s += text;
  s += '"';
  return s;
}

std::string displayId(const std::string& key) {
  if (!key.empty() && key[0] == kScalarTag) return key.substr(1);
  return inQuotes(key);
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
  std::string identifier(dom::element e, Where where) const {
    switch (e.type()) {
      case dom::element_type::STRING: return std::string(std::string_view(e));
      case dom::element_type::OBJECT:
      case dom::element_type::ARRAY:
        fail(DraftError::Kind::Type, where(),
             std::string("is ") + typeName(e.type()) + ", which cannot serve as an identifier");
      default: return kScalarTag + simdjson::minify(e);
    }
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

std::string countText(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element" : " elements");
}

}  // namespace

DraftError::DraftError(Kind kind, std::string file, std::string member, std::string_view reason)
    : std::runtime_error(errorText(file, member, reason)),
      kind_(kind),
      file_(std::move(file)),
      member_(std::move(member)) {}

Run::Run() : SRTNAME("draft.json"), PATH(environmentRoot()) {}

Run::Run(std::string root) : SRTNAME("draft.json"), PATH(std::move(root)) {}

Run::Run(std::string root, std::string documentName)
    : SRTNAME(std::move(documentName)), PATH(std::move(root)), onlySrtName_(true) {}

std::string Run::defaultRoot() { return environmentRoot(); }

std::vector<std::string> Run::getJsonPath() const {
  std::vector<std::string> jsonpaths;
  for (DraftDocument& draft : findDrafts()) jsonpaths.push_back(std::move(draft.path));
  return jsonpaths;
}

std::vector<DraftDocument> Run::findDrafts() const {
  std::vector<std::string> objectdirs;
  for (std::string& name : platform::listDir(PATH))
    if (platform::isDir(joinNative(PATH, name))) objectdirs.push_back(std::move(name));

  std::vector<DraftDocument> drafts;
  for (std::string& name : objectdirs) {
    std::string folder = joinNative(PATH, name);
    std::vector<std::string> entries = platform::listDir(folder);
    std::vector<std::string> candidates;
    if (onlySrtName_) {
      if (std::find(entries.begin(), entries.end(), SRTNAME) != entries.end()) candidates.push_back(SRTNAME);
    } else {
      candidates = discovery::existingCandidates(folder, entries, platform::kPathSeparator);
    }
    if (auto document = discovery::chooseDocument(folder, candidates, platform::kPathSeparator)) {
      std::string path = joinNative(folder, *document);
      drafts.push_back(DraftDocument{std::move(name), std::move(path), std::move(*document)});
    }
  }
  return drafts;
}

std::optional<SrtDicts> Run::createSrt(const std::vector<std::string>& paths) const {
  if (paths.empty()) return std::nullopt;
  // The window lives on after a fetch, failed or not; it keeps the maps, not
  // the parse's memory.
  struct ReleaseAfterwards {
    ~ReleaseAfterwards() { platform::releaseCachedBlocks(); }
  } release;
  DraftDecoder decoder;
  SrtDicts srtDicts;
  srtDicts.reserve(paths.size());
  for (const std::string& path : paths) srtDicts.push_back(decoder.decodeFile(path));
  return srtDicts;
}

SrtReading Run::readSrt(const std::vector<DraftDocument>& drafts) const {
  struct ReleaseAfterwards {
    ~ReleaseAfterwards() { platform::releaseCachedBlocks(); }
  } release;
  DraftDecoder decoder;
  SrtReading reading;
  reading.srtDicts.reserve(drafts.size());
  for (const DraftDocument& draft : drafts) {
    try {
      reading.srtDicts.push_back(decoder.decodeFile(draft.path));
      reading.read.push_back(draft);
    } catch (const std::exception&) {
      reading.unread.push_back(UnreadDraft{draft, std::current_exception()});
    }
  }
  return reading;
}

SrtDict Run::decodeJson(const std::string& path) { return DraftDecoder().decodeFile(path); }

std::string Run::strfTime(const TimeRange& times) { return timeLine(times); }

struct DraftDecoder::State {
  dom::parser parser;
  platform::PageBuffer buffer;
};

DraftDecoder::DraftDecoder() : state_(std::make_unique<State>()) {}
DraftDecoder::~DraftDecoder() = default;

SrtDict DraftDecoder::decodeFile(const std::string& path) {
  std::size_t size = platform::readFile(path, state_->buffer, simdjson::SIMDJSON_PADDING);
  return decodeBytes(std::string_view(state_->buffer.data(), size), path);
}

SrtDict DraftDecoder::decodeBytes(std::string_view bytes, const std::string& path) {
  using Kind = DraftError::Kind;
  Walker walk(path);

  if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
    walk.fail(Kind::Parse, "",
              "the document begins with a UTF-8 byte-order mark; a draft document is UTF-8 without one");

  // Bytes read by decodeFile carry simdjson's padding; others are copied once.
  bool padded = bytes.data() == state_->buffer.data() &&
                state_->buffer.capacity() >= bytes.size() + simdjson::SIMDJSON_PADDING;
  dom::element data;
  if (auto error = state_->parser.parse(bytes.data(), bytes.size(), !padded).get(data))
  {
    std::string reason = std::string("not a valid JSON document: ") + simdjson::error_message(error);
    if (error == simdjson::NUMBER_ERROR)
      reason += " (a number is malformed or does not fit in 64 bits)";
    walk.fail(Kind::Parse, "", reason);
  }

  // Identifiers and texts are views into the parsed document; an identifier
  // that is not a string gets a tagged text of its own in otherIds.
  std::deque<std::string> otherIds;
  auto idKey = [&](dom::element e, auto where) -> std::string_view {
    std::string_view id;
    if (e.get(id) == simdjson::SUCCESS) return id;
    return otherIds.emplace_back(walk.identifier(e, where));
  };
  // One entry per identifier serves as both contentDict (the text of the
  // material with that id) and the index of timeDict (where the segments that
  // place it are), so that each identifier is looked up once.
  constexpr std::size_t kNone = std::size_t(-1);
  struct Material {
    std::string_view content;
    bool hasContent = false;
    std::size_t placed = kNone;
  };
  // Its nodes come from one arena, freed at once.
  std::pmr::monotonic_buffer_resource arena;
  std::pmr::unordered_map<std::string_view, Material> contentDict(&arena);
  struct Placed {
    std::string_view materialId;
    const Material* material;  // its entry in contentDict; entries stay where they are
    std::string timeLine;
    std::size_t segment;
  };
  std::vector<Placed> timeDict;

  dom::object root = walk.asObject(data, named(""));
  dom::object materials = walk.asObject(walk.member(root, "materials", named("")), named("materials"));
  dom::array texts =
      walk.asArray(walk.member(materials, "texts", named("materials")), named("materials.texts"));
  std::size_t n = arraySize(texts);

  // Arrays are walked with iterators: indexing a DOM array is linear.
  dom::array segments;
  dom::array::iterator nextSegment;
  std::size_t segmentCount = 0;
  contentDict.reserve(n);
  timeDict.reserve(n);
  dom::array::iterator nextText = texts.begin();
  for (std::size_t i = 0; i < n; ++i, ++nextText) {
    auto textAt = [i](const char* suffix = "") { return indexed("materials.texts", i) + suffix; };
    auto segmentAt = [i](const char* suffix = "") { return indexed("tracks[1].segments", i) + suffix; };

    dom::object text = walk.asObject(*nextText, textAt);
    auto [contentValue, idValue] = walk.members<2>(text, {"content", "id"}, textAt);
    std::string_view content = walk.text(contentValue, [&] { return textAt(".content"); });
    Material& described = contentDict[idKey(idValue, [&] { return textAt(".id"); })];
    described.content = content;
    described.hasContent = true;

    if (i == 0) {
      dom::array tracks = walk.asArray(walk.member(root, "tracks", named("")), named("tracks"));
      std::size_t trackCount = arraySize(tracks);
      if (trackCount < 2)
        walk.fail(Kind::Missing, "tracks", "has " + countText(trackCount) + ", so there is no second track");
      dom::object track = walk.asObject(tracks.at(1).value_unsafe(), named("tracks[1]"));
      segments = walk.asArray(walk.member(track, "segments", named("tracks[1]")), named("tracks[1].segments"));
      segmentCount = arraySize(segments);
      nextSegment = segments.begin();
    }
    if (i >= segmentCount)
      walk.fail(Kind::Missing, "tracks[1].segments",
                "has " + countText(segmentCount) + ", fewer than the " + std::to_string(n) +
                    " text materials; there is no segment " + std::to_string(i));
    dom::object segment = walk.asObject(*nextSegment, segmentAt);
    ++nextSegment;
    // The time range is looked up before the material id.
    auto [rangeValue, materialIdValue] = walk.members<2>(segment, {"target_timerange", "material_id"}, segmentAt);
    auto rangeAt = [&](const char* suffix = "") { return segmentAt(".target_timerange") + suffix; };
    dom::object range = walk.asObject(rangeValue, rangeAt);
    auto [start, duration] = walk.members<2>(range, {"start", "duration"}, rangeAt);
    TimeRange times{walk.microseconds(start, [&] { return rangeAt(".start"); }),
                    walk.microseconds(duration, [&] { return rangeAt(".duration"); })};
    std::string line;
    try {
      line = Run::strfTime(times);
    } catch (const std::range_error& e) {
      walk.fail(Kind::Range, rangeAt(), e.what());
    }
    std::string_view materialId = idKey(materialIdValue, [&] { return segmentAt(".material_id"); });
    Material& shown = contentDict[materialId];
    if (shown.placed == kNone) {
      shown.placed = timeDict.size();
      timeDict.push_back(Placed{materialId, &shown, std::move(line), i});
    } else {
      timeDict[shown.placed].timeLine = std::move(line);
      timeDict[shown.placed].segment = i;
    }
  }

  SrtDict srtDict;
  srtDict.reserve(timeDict.size());
  for (Placed& placed : timeDict) {
    const Material& material = *placed.material;
    if (!material.hasContent)
      walk.fail(Kind::UnknownId, indexed("tracks[1].segments", placed.segment) + ".material_id",
                "no text material has the id " + displayId(std::string(placed.materialId)));
    srtDict.assign(std::move(placed.timeLine), std::string(material.content));
  }
  return srtDict;
}

}  // namespace draftsrt
