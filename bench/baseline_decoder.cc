// The decoder as it stood before every track was read: the texts paired with
// the second track's segments. The benchmarks measure the decoder against it
// in the same run.
#include "bench/baseline_decoder.h"

#include <array>
#include <deque>
#include <memory_resource>
#include <unordered_map>

#include "reader/json_count.h"

namespace draftsrt::bench {

namespace dom = simdjson::dom;

namespace {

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

SrtDict BaselineDecoder::decodeFile(const std::string& path) {
  std::size_t size = platform::readFile(path, buffer_, simdjson::SIMDJSON_PADDING);
  return decodeBytes(std::string_view(buffer_.data(), size), path);
}

SrtDict BaselineDecoder::decodeBytes(std::string_view bytes, const std::string& path) {
  using Kind = DraftError::Kind;
  Walker walk(path);

  if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
    walk.fail(Kind::Parse, "",
              "the document begins with a UTF-8 byte-order mark; a draft document is UTF-8 without one");

  // Bytes read by decodeFile carry simdjson's padding; others are copied once.
  bool padded = bytes.data() == buffer_.data() &&
                buffer_.capacity() >= bytes.size() + simdjson::SIMDJSON_PADDING;
  dom::element data;
  if (auto error = parser_.parse(bytes.data(), bytes.size(), !padded).get(data))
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
      walk.fail(Kind::Missing, indexed("tracks[1].segments", placed.segment) + ".material_id",
                "no text material has the id " + displayId(std::string(placed.materialId)));
    srtDict.assign(std::move(placed.timeLine), std::string(material.content));
  }
  return srtDict;
}

}  // namespace draftsrt::bench
