// The one pass over a draft document: every value is visited and checked
// (strings' escapes, numbers, literals, the structure and its depth, after
// the parser's own check of the UTF-8 and of the characters strings must
// escape), and the values on the paths the decoder reads are kept.
#include "reader/draft_model.h"

#include <cstring>
#include <utility>
#include <type_traits>

namespace draftsrt::model {

namespace od = simdjson::ondemand;

namespace {

// Where a value stands, which says what of it is kept. Skip keeps nothing;
// Leaf keeps the value and, for an object or an array, its type and count;
// Speed keeps a value's JSON text as well, which its errors quote. The others
// are objects or arrays whose listed members or every element are kept.
enum class Place : std::uint8_t {
  Skip,
  Leaf,
  Speed,
  Draft,
  Materials,
  TextList,
  Text,
  TemplateList,
  Template,
  ResourceList,
  Resource,
  ClipList,
  Clip,
  TrackList,
  Track,
  SegmentList,
  Segment,
  Range,
  RefList,
};

struct Member {
  std::string_view name;
  Key key;
  Place place;
};

constexpr Member kDraftMembers[] = {{"materials", Key::Materials, Place::Materials},
                                    {"tracks", Key::Tracks, Place::TrackList}};
constexpr Member kMaterialsMembers[] = {{"texts", Key::Texts, Place::TextList},
                                        {"text_templates", Key::TextTemplates, Place::TemplateList},
                                        {"drafts", Key::Drafts, Place::ClipList}};
constexpr Member kTextMembers[] = {
    {"content", Key::Content, Place::Leaf}, {"id", Key::Id, Place::Leaf}, {"type", Key::TextType, Place::Leaf}};
constexpr Member kTemplateMembers[] = {{"id", Key::Id, Place::Leaf},
                                       {"text_info_resources", Key::TextInfoResources, Place::ResourceList}};
constexpr Member kResourceMembers[] = {{"text_material_id", Key::TextMaterialId, Place::Leaf}};
constexpr Member kClipMembers[] = {{"id", Key::Id, Place::Leaf}, {"draft", Key::Draft, Place::Draft}};
constexpr Member kTrackMembers[] = {{"segments", Key::Segments, Place::SegmentList}};
constexpr Member kSegmentMembers[] = {{"material_id", Key::MaterialId, Place::Leaf},
                                      {"target_timerange", Key::TargetTimerange, Place::Range},
                                      {"extra_material_refs", Key::ExtraMaterialRefs, Place::RefList},
                                      {"source_timerange", Key::SourceTimerange, Place::Range},
                                      {"speed", Key::Speed, Place::Speed}};
constexpr Member kRangeMembers[] = {{"start", Key::Start, Place::Leaf}, {"duration", Key::Duration, Place::Leaf}};

struct Members {
  const Member* begin;
  const Member* end;
};

template <std::size_t N>
constexpr Members of(const Member (&members)[N]) {
  return {members, members + N};
}

// The kept members of an object at place; none when it keeps no members.
Members objectMembers(Place place) {
  switch (place) {
    case Place::Draft: return of(kDraftMembers);
    case Place::Materials: return of(kMaterialsMembers);
    case Place::Text: return of(kTextMembers);
    case Place::Template: return of(kTemplateMembers);
    case Place::Resource: return of(kResourceMembers);
    case Place::Clip: return of(kClipMembers);
    case Place::Track: return of(kTrackMembers);
    case Place::Segment: return of(kSegmentMembers);
    case Place::Range: return of(kRangeMembers);
    default: return {nullptr, nullptr};
  }
}

// The place of an array's elements; Skip when it keeps none.
Place elementPlace(Place place) {
  switch (place) {
    case Place::TextList: return Place::Text;
    case Place::TemplateList: return Place::Template;
    case Place::ResourceList: return Place::Resource;
    case Place::ClipList: return Place::Clip;
    case Place::TrackList: return Place::Track;
    case Place::SegmentList: return Place::Segment;
    case Place::RefList: return Place::Leaf;
    default: return Place::Skip;
  }
}

// Thrown with the first fault; the pass stops there.
struct Refused {
  simdjson::error_code code;
};

void check(simdjson::error_code code) {
  if (code != simdjson::SUCCESS) throw Refused{code};
}

// A JSON value's text without the blanks after it.
std::string_view trimmed(std::string_view token) {
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
    token.remove_suffix(1);
  return token;
}

// As deep as a whole-document parse takes: simdjson's default depth.
constexpr int kDepthLimit = int(simdjson::DEFAULT_MAX_DEPTH);

class Pass {
 public:
  explicit Pass(std::vector<Node>& nodes) : nodes_(nodes) {}

  template <class V>
  std::uint32_t visit(V& value, Place place, Key key, int depth) {
    od::json_type type;
    check(value.type().get(type));
    switch (type) {
      case od::json_type::object: return object(value, place, key, depth + 1);
      case od::json_type::array: return array(value, place, key, depth + 1);
      case od::json_type::string: return string(value, place, key);
      case od::json_type::number: return number(value, place, key);
      case od::json_type::boolean: {
        bool b;
        check(value.get_bool().get(b));
        if (place == Place::Skip) return 0;
        std::uint32_t n = add(Type::Bool, key);
        nodes_[n].number.b = b;
        return n;
      }
      case od::json_type::null: {
        bool isNull;
        check(value.is_null().get(isNull));
        if (!isNull) throw Refused{simdjson::N_ATOM_ERROR};
        return place == Place::Skip ? 0 : add(Type::Null, key);
      }
    }
    throw Refused{simdjson::TAPE_ERROR};
  }

 private:
  std::uint32_t add(Type type, Key key) {
    nodes_.emplace_back();
    nodes_.back().type = type;
    nodes_.back().key = key;
    return std::uint32_t(nodes_.size() - 1);
  }

  void link(std::uint32_t parent, std::uint32_t& last, std::uint32_t child) {
    if (child == 0) return;
    if (last == 0)
      nodes_[parent].first = child;
    else
      nodes_[last].next = child;
    last = child;
  }

  template <class V>
  std::uint32_t object(V& value, Place place, Key key, int depth) {
    if (depth > kDepthLimit) throw Refused{simdjson::DEPTH_ERROR};
    od::object object;
    check(value.get_object().get(object));
    std::uint32_t self = place == Place::Skip ? 0 : add(Type::Object, key);
    Members members = objectMembers(place);
    std::uint32_t count = 0, last = 0;
    for (auto result : object) {
      od::field field;
      check(std::move(result).get(field));
      ++count;
      const char* raw = field.key().raw();
      const char* end = raw;
      while (*end != '"' && *end != '\\') ++end;
      std::string_view name(raw, std::size_t(end - raw));
      // A key with escapes is checked, and compared as it reads.
      if (*end == '\\') check(field.unescaped_key().get(name));
      Place childPlace = Place::Skip;
      Key childKey = Key::None;
      for (const Member* m = members.begin; m != members.end; ++m) {
        if (m->name == name) {
          childPlace = m->place;
          childKey = m->key;
          break;
        }
      }
      od::value child = field.value();
      link(self, last, visit(child, childPlace, childKey, depth));
    }
    if (self != 0) nodes_[self].count = count;
    return self;
  }

  template <class V>
  std::uint32_t array(V& value, Place place, Key key, int depth) {
    if (depth > kDepthLimit) throw Refused{simdjson::DEPTH_ERROR};
    od::array array;
    check(value.get_array().get(array));
    std::uint32_t self = place == Place::Skip ? 0 : add(Type::Array, key);
    Place inner = elementPlace(place);
    std::uint32_t count = 0, last = 0;
    for (auto result : array) {
      od::value element;
      check(std::move(result).get(element));
      ++count;
      link(self, last, visit(element, inner, Key::None, depth));
    }
    if (self != 0) nodes_[self].count = count;
    return self;
  }

  template <class V>
  std::uint32_t string(V& value, Place place, Key key) {
    std::string_view text;
    std::string_view token;
    if constexpr (std::is_same_v<V, od::document>) {
      // A document that is one string: read as it is, for its type alone.
      check(value.get_string().get(text));
    } else {
      token = trimmed(value.raw_json_token());
      // The parser has checked the bytes; only escapes are left to check.
      std::string_view body = token.substr(1, token.size() - 2);
      if (std::memchr(body.data(), '\\', body.size()) != nullptr)
        check(value.get_string().get(text));
      else
        text = body;
    }
    if (place == Place::Skip) return 0;
    std::uint32_t n = add(Type::String, key);
    if (place == Place::Speed) text = token;
    nodes_[n].text = text.data();
    nodes_[n].size = std::uint32_t(text.size());
    return n;
  }

  template <class V>
  std::uint32_t number(V& value, Place place, Key key) {
    std::string_view token;
    if constexpr (std::is_same_v<V, od::document>) {
      check(value.raw_json_token().get(token));
    } else {
      token = value.raw_json_token();
    }
    od::number number;
    check(value.get_number().get(number));
    if (place == Place::Skip) return 0;
    std::uint32_t n;
    switch (number.get_number_type()) {
      case od::number_type::signed_integer:
        n = add(Type::Int64, key);
        nodes_[n].number.i = number.get_int64();
        break;
      case od::number_type::unsigned_integer:
        n = add(Type::Uint64, key);
        nodes_[n].number.u = number.get_uint64();
        break;
      default:
        n = add(Type::Double, key);
        nodes_[n].number.d = number.get_double();
        break;
    }
    token = trimmed(token);
    nodes_[n].text = token.data();
    nodes_[n].size = std::uint32_t(token.size());
    return n;
  }

  std::vector<Node>& nodes_;
};

}  // namespace

std::string_view keyName(Key key) {
  switch (key) {
    case Key::None: return "";
    case Key::Materials: return "materials";
    case Key::Tracks: return "tracks";
    case Key::Texts: return "texts";
    case Key::TextTemplates: return "text_templates";
    case Key::Drafts: return "drafts";
    case Key::Content: return "content";
    case Key::Id: return "id";
    case Key::TextType: return "type";
    case Key::TextInfoResources: return "text_info_resources";
    case Key::TextMaterialId: return "text_material_id";
    case Key::Draft: return "draft";
    case Key::Segments: return "segments";
    case Key::MaterialId: return "material_id";
    case Key::TargetTimerange: return "target_timerange";
    case Key::ExtraMaterialRefs: return "extra_material_refs";
    case Key::SourceTimerange: return "source_timerange";
    case Key::Speed: return "speed";
    case Key::Start: return "start";
    case Key::Duration: return "duration";
  }
  return "";
}

const Node* Tree::first(const Node& object, Key key) const {
  for (const Node& member : children(object))
    if (member.key == key) return &member;
  return nullptr;
}

const Node* Tree::last(const Node& object, Key key) const {
  const Node* found = nullptr;
  for (const Node& member : children(object))
    if (member.key == key) found = &member;
  return found;
}

simdjson::error_code Tree::read(od::parser& parser, const char* bytes, std::size_t size, std::size_t capacity) {
  nodes_.clear();
  nodes_.emplace_back();  // node 0 stands for none
  try {
    od::document document;
    check(parser.iterate(simdjson::padded_string_view(bytes, size, capacity)).get(document));
    Pass pass(nodes_);
    pass.visit(document, Place::Draft, Key::None, 0);
    // Nothing may follow the document's value.
    const char* after;
    if (document.current_location().get(after) == simdjson::SUCCESS) throw Refused{simdjson::TAPE_ERROR};
  } catch (const Refused& refused) {
    nodes_.clear();
    return refused.code;
  }
  return simdjson::SUCCESS;
}

}  // namespace draftsrt::model
