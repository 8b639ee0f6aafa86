#include "reader/run.h"

#include <simdjson.h>

#include <charconv>

#include "platform/platform.h"
#include "reader/pathjoin.h"

namespace draftsrt {

namespace dom = simdjson::dom;

namespace {

constexpr std::string_view kRelativeRootWindows = "JianyingPro\\User Data\\Projects\\com.lveditor.draft";
constexpr std::string_view kRelativeRootPosix = "JianyingPro/User Data/Projects/com.lveditor.draft";

std::string joinNative(std::string_view left, std::string_view right) {
  return joinPath(left, right, platform::kPathSeparator);
}

std::string defaultRoot() {
  return joinNative(platform::localAppData(),
                    platform::kPathSeparator == '\\' ? kRelativeRootWindows : kRelativeRootPosix);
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
class Walker {
 public:
  explicit Walker(const std::string& file) : file_(file) {}

  [[noreturn]] void fail(DraftError::Kind kind, std::string member, std::string_view reason) const {
    throw DraftError(kind, file_, std::move(member), reason);
  }

  // The member named key; when a key is repeated, the last one counts.
  dom::element member(dom::object object, std::string_view key, const std::string& where) const {
    dom::element found;
    bool seen = false;
    for (dom::key_value_pair field : object) {
      if (field.key == key) {
        found = field.value;
        seen = true;
      }
    }
    if (!seen) fail(DraftError::Kind::Missing, where, "missing " + inQuotes(key));
    return found;
  }

  dom::object asObject(dom::element e, const std::string& where) const {
    dom::object object;
    if (e.get(object) != simdjson::SUCCESS)
      fail(DraftError::Kind::Type, where, std::string("is ") + typeName(e.type()) + ", expected an object");
    return object;
  }

  dom::array asArray(dom::element e, const std::string& where) const {
    dom::array array;
    if (e.get(array) != simdjson::SUCCESS)
      fail(DraftError::Kind::Type, where, std::string("is ") + typeName(e.type()) + ", expected an array");
    return array;
  }

  std::string identifier(dom::element e, const std::string& where) const {
    switch (e.type()) {
      case dom::element_type::STRING: return std::string(std::string_view(e));
      case dom::element_type::OBJECT:
      case dom::element_type::ARRAY:
        fail(DraftError::Kind::Type, where,
             std::string("is ") + typeName(e.type()) + ", which cannot serve as an identifier");
      default: return kScalarTag + simdjson::minify(e);
    }
  }

  Microseconds microseconds(dom::element e, const std::string& where) const {
    switch (e.type()) {
      case dom::element_type::INT64: return std::int64_t(e);
      case dom::element_type::DOUBLE: return double(e);
      case dom::element_type::UINT64:
        fail(DraftError::Kind::Range, where,
             "is " + std::to_string(std::uint64_t(e)) + ", which does not fit in a signed 64-bit integer");
      default:
        fail(DraftError::Kind::Type, where,
             std::string("is ") + typeName(e.type()) + ", expected a number of microseconds");
    }
  }

 private:
  const std::string& file_;
};

std::string indexed(std::string_view base, std::size_t i) {
  std::string s(base);
  s += '[';
  s += std::to_string(i);
  s += ']';
  return s;
}

std::string elementCount(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element" : " elements");
}

}  // namespace

DraftError::DraftError(Kind kind, std::string file, std::string member, std::string_view reason)
    : std::runtime_error(errorText(file, member, reason)),
      kind_(kind),
      file_(std::move(file)),
      member_(std::move(member)) {}

Run::Run() : SRTNAME("draft.json"), PATH(defaultRoot()) {}

Run::Run(std::string root) : SRTNAME("draft.json"), PATH(std::move(root)) {}

std::vector<std::string> Run::getJsonPath() const {
  std::vector<std::string> objectdirs;
  for (std::string& name : platform::listDir(PATH))
    if (platform::isDir(joinNative(PATH, name))) objectdirs.push_back(std::move(name));

  std::vector<std::string> jsonpaths;
  for (const std::string& name : objectdirs) {
    std::string folder = joinNative(PATH, name);
    for (const std::string& entry : platform::listDir(folder)) {
      if (entry == SRTNAME) {
        jsonpaths.push_back(joinNative(folder, SRTNAME));
        break;
      }
    }
  }
  return jsonpaths;
}

std::optional<SrtDicts> Run::createSrt(const std::vector<std::string>& paths) const {
  if (paths.empty()) return std::nullopt;
  DraftDecoder decoder;
  SrtDicts srtDicts;
  srtDicts.reserve(paths.size());
  for (const std::string& path : paths) srtDicts.push_back(decoder.decodeFile(path));
  return srtDicts;
}

SrtDict Run::decodeJson(const std::string& path) { return DraftDecoder().decodeFile(path); }

std::string Run::strfTime(const TimeRange& times) { return timeLine(times); }

struct DraftDecoder::State {
  dom::parser parser;
  std::string buffer;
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
                state_->buffer.size() >= bytes.size() + simdjson::SIMDJSON_PADDING;
  dom::element data;
  if (auto error = state_->parser.parse(bytes.data(), bytes.size(), !padded).get(data))
  {
    std::string reason = std::string("not a valid JSON document: ") + simdjson::error_message(error);
    if (error == simdjson::NUMBER_ERROR || error == simdjson::BIGINT_ERROR)
      reason += " (a number is malformed or does not fit in 64 bits)";
    walk.fail(Kind::Parse, "", reason);
  }

  OrderedMap<std::string, std::string_view> contentDict;
  struct Placed {
    std::string timeLine;
    std::size_t segment;
  };
  OrderedMap<std::string, Placed> timeDict;

  dom::object root = walk.asObject(data, "");
  dom::object materials = walk.asObject(walk.member(root, "materials", ""), "materials");
  dom::array texts = walk.asArray(walk.member(materials, "texts", "materials"), "materials.texts");
  std::size_t n = texts.size();

  dom::array segments;
  std::size_t segmentCount = 0;
  contentDict.reserve(n);
  timeDict.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string textWhere = indexed("materials.texts", i);
    dom::object text = walk.asObject(texts.at(i).value_unsafe(), textWhere);
    dom::element contentValue = walk.member(text, "content", textWhere);
    std::string_view content;
    if (contentValue.get(content) != simdjson::SUCCESS)
      walk.fail(Kind::Type, textWhere + ".content",
                std::string("is ") + typeName(contentValue.type()) + ", expected a string (the subtitle text)");
    std::string id = walk.identifier(walk.member(text, "id", textWhere), textWhere + ".id");
    contentDict.assign(id, content);

    if (i == 0) {
      dom::array tracks = walk.asArray(walk.member(root, "tracks", ""), "tracks");
      if (tracks.size() < 2)
        walk.fail(Kind::Missing, "tracks", "has " + elementCount(tracks.size()) + ", so there is no second track");
      dom::object track = walk.asObject(tracks.at(1).value_unsafe(), "tracks[1]");
      segments = walk.asArray(walk.member(track, "segments", "tracks[1]"), "tracks[1].segments");
      segmentCount = segments.size();
    }
    if (i >= segmentCount)
      walk.fail(Kind::Missing, "tracks[1].segments",
                "has " + elementCount(segmentCount) + ", fewer than the " + std::to_string(n) +
                    " text materials; there is no segment " + std::to_string(i));
    std::string segWhere = indexed("tracks[1].segments", i);
    dom::object segment = walk.asObject(segments.at(i).value_unsafe(), segWhere);
    std::string rangeWhere = segWhere + ".target_timerange";
    dom::object range = walk.asObject(walk.member(segment, "target_timerange", segWhere), rangeWhere);
    dom::element start = walk.member(range, "start", rangeWhere);
    dom::element duration = walk.member(range, "duration", rangeWhere);
    TimeRange times{walk.microseconds(start, rangeWhere + ".start"),
                    walk.microseconds(duration, rangeWhere + ".duration")};
    std::string line;
    try {
      line = Run::strfTime(times);
    } catch (const std::range_error& e) {
      walk.fail(Kind::Range, rangeWhere, e.what());
    }
    std::string materialId = walk.identifier(walk.member(segment, "material_id", segWhere), segWhere + ".material_id");
    timeDict.assign(materialId, Placed{std::move(line), i});
  }

  SrtDict srtDict;
  srtDict.reserve(timeDict.size());
  for (const auto& [materialId, placed] : timeDict) {
    const std::string_view* content = contentDict.find(materialId);
    if (content == nullptr)
      walk.fail(Kind::UnknownId, indexed("tracks[1].segments", placed.segment) + ".material_id",
                "no text material has the id " + displayId(materialId));
    srtDict.assign(placed.timeLine, std::string(*content));
  }
  return srtDict;
}

}  // namespace draftsrt
