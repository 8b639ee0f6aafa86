// The one pass over a draft document: every value is visited and checked
// (strings' escapes, numbers, literals, the structure and its depth, after
// the parser's own check of the UTF-8 and of the characters strings must
// escape), and the values on the paths the decoder reads are kept.
#include "reader/draft_model.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory_resource>
#include <utility>
#include <type_traits>

namespace draftsrt::model {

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
  Canvas,
};

struct Member {
  std::string_view name;
  Key key;
  Place place;
};

constexpr Member kDraftMembers[] = {{"materials", Key::Materials, Place::Materials},
                                    {"tracks", Key::Tracks, Place::TrackList},
                                    {"canvas_config", Key::CanvasConfig, Place::Canvas}};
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
constexpr Member kCanvasMembers[] = {{"width", Key::Width, Place::Leaf}, {"height", Key::Height, Place::Leaf}};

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
    case Place::Canvas: return of(kCanvasMembers);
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

[[noreturn]] void refuse(simdjson::error_code code) { throw Refused{code}; }

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// As deep as a whole-document parse takes: simdjson's default depth.
constexpr std::size_t kDepthLimit = simdjson::DEFAULT_MAX_DEPTH;

namespace impl = simdjson::SIMDJSON_BUILTIN_IMPLEMENTATION;

// Takes the value simdjson's number parser reads. The parser may write
// through a copy, so everything goes to the node.
struct NumberTaker {
  Node* node;
  void append_s64(std::int64_t v) {
    node->type = Type::Int64;
    node->number.i = v;
  }
  void append_u64(std::uint64_t v) {
    node->type = Type::Uint64;
    node->number.u = v;
  }
  void append_double(double v) {
    node->type = Type::Double;
    node->number.d = v;
  }
  void skip_double() {}
};

// Whether simdjson's number parser reads the number at p, with its value in
// node when there is one.
bool parsesAsNumber(const std::uint8_t* p, Node* node) {
  Node scratch;
  NumberTaker taker{node ? node : &scratch};
  return impl::numberparsing::parse_number(p, taker) == simdjson::SUCCESS;
}

bool digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Whether the number at p is one of the short ones drafts are full of: an
// integer or a decimal fraction, at most fifteen characters, then a blank or
// a structural character, checked eight bytes at a time. false says only
// that it is not plainly so; plainNumber() then looks closer.
bool shortNumber(const std::uint8_t* p) {
  // For each eight bytes, the high bit of each byte that is no digit.
  auto others = [](const std::uint8_t* eight) {
    std::uint64_t word;
    std::memcpy(&word, eight, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    std::uint64_t t = word ^ (kOnes * '0');  // digits become 0x00-0x09
    return (((t & (kOnes * 0x7F)) + kOnes * 0x76) | t) & (kOnes * 0x80);
  };
  const std::uint64_t low = others(p), high = others(p + 8);
  // The first byte from i on that is no digit; 16 when there is none.
  auto nextOther = [&](unsigned i) {
    if (i < 8) {
      std::uint64_t rest = low >> (8 * i) << (8 * i);
      if (rest != 0) return unsigned(std::countr_zero(rest)) / 8;
      i = 8;
    }
    std::uint64_t rest = i >= 16 ? 0 : high >> (8 * (i - 8)) << (8 * (i - 8));
    return rest == 0 ? 16u : 8 + unsigned(std::countr_zero(rest)) / 8;
  };
  unsigned s = p[0] == '-' ? 1 : 0;
  unsigned k = nextOther(s);
  if (k == s || k == 16 || (p[s] == '0' && k != s + 1)) return false;
  if (p[k] == '.') {
    unsigned f = nextOther(k + 1);
    if (f == k + 1 || f == 16) return false;
    k = f;
  }
  return !impl::jsoncharutils::is_not_structural_or_whitespace(p[k]);
}

// For the sixteen bytes at p, a bit for each that is no digit and one for
// each that is a point.
struct NumberBytes {
  std::uint32_t others, points;
};

NumberBytes numberBytes(const std::uint8_t* p) {
#if defined(__SSE2__)
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i digits = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(v, _mm_set1_epi8('0')), _mm_set1_epi8(9)),
                                  _mm_setzero_si128());
  return {~std::uint32_t(_mm_movemask_epi8(digits)) & 0xFFFFu,
          std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))))};
#else
  NumberBytes bytes{0, 0};
  for (unsigned i = 0; i < 16; ++i) {
    bytes.others |= std::uint32_t(!digit(p[i])) << i;
    bytes.points |= std::uint32_t(p[i] == '.') << i;
  }
  return bytes;
#endif
}

// Whether the number at p, size bytes up to the next token, is one of the
// short ones a compact document is full of: an integer or a decimal fraction
// of at most sixteen characters, right before a comma or a closing bracket.
// false says only that it is not plainly so.
bool compactNumber(const std::uint8_t* p, std::uint32_t size) {
  if (size > 16) return false;
  const std::uint32_t within = (1u << size) - 1, sign = p[0] == '-';
  const NumberBytes bytes = numberBytes(p);
  const std::uint32_t point = bytes.points & within;
  // The integer part ends at the point, or at the end.
  const std::uint32_t ends = point | (1u << size), intEnd = ends & (0u - ends);
  const std::uint8_t after = p[size];
  return (bytes.others & within) == (sign | point) && (point & (point - 1)) == 0 && (point >> (size - 1)) == 0 &&
         intEnd > (1u << sign) && (p[sign] != '0' || intEnd == (2u << sign)) && (after == ',' || (after | 0x20) == '}');
}

// Whether the number at p is plainly one that simdjson's number parser
// reads: JSON's grammar, at most 18 digits, an exponent of at most two
// digits, then a blank or a structural character. Any other is left to the
// parser itself.
bool plainNumber(const std::uint8_t* p) {
  if (*p == '-') ++p;
  int digits = 0;
  if (*p == '0') {
    ++p;
    ++digits;
  } else {
    if (!digit(*p)) return false;
    while (digit(*p)) ++p, ++digits;
  }
  if (*p == '.') {
    ++p;
    if (!digit(*p)) return false;
    while (digit(*p)) ++p, ++digits;
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    int exponent = 0;
    if (!digit(*p)) return false;
    while (digit(*p)) ++p, ++exponent;
    if (exponent > 2) return false;
  }
  return digits <= 18 && !impl::jsoncharutils::is_not_structural_or_whitespace(*p);
}

// The walk over the structural characters that simdjson's first stage found
// (it has checked the UTF-8, that strings end and that they escape what they
// must): the grammar, the depth, literals, numbers and escapes are checked
// here, as simdjson's own second stage checks them.
class Pass {
 public:
  // A document in memory whole: size bytes, followed by simdjson's padding.
  Pass(NodeStore& nodes, std::unique_ptr<simdjson::internal::dom_parser_implementation>& stage1,
       const std::uint8_t* bytes, std::size_t size, std::size_t window, std::pmr::memory_resource& strings,
       std::vector<std::uint8_t>& scratch)
      : nodes_(nodes),
        stage1_(stage1),
        buffer_(bytes),
        filled_(size),
        atEnd_(true),
        window_(std::max<std::size_t>(window, 1)),
        end_(reinterpret_cast<const char*>(bytes) + size),
        strings_(strings),
        scratch_(scratch) {}

  // A document read from source a piece at a time into pieces, which holds
  // the window being read and what follows it; the kept strings and numbers
  // are copied out, as the pieces' bytes do not stay.
  Pass(NodeStore& nodes, std::unique_ptr<simdjson::internal::dom_parser_implementation>& stage1, Source& source,
       platform::PageBuffer& pieces, std::size_t window, std::pmr::memory_resource& strings,
       std::vector<std::uint8_t>& scratch)
      : nodes_(nodes),
        stage1_(stage1),
        source_(&source),
        pieces_(&pieces),
        window_(std::max<std::size_t>(window, 1)),
        strings_(strings),
        scratch_(scratch) {
    take(0, 0);
  }

  // The document's value, an object or an array; then nothing may follow.
  // Its bytes start at start.
  void document(std::size_t start) {
    scan(start);
    value(Place::Draft, Key::None, 0);
    if (pos_ < count_ || more()) refuse(simdjson::TAPE_ERROR);
  }

  // How many bytes from start on the document has; with want, reads until
  // there are at least want of them or the document ends (a document in
  // memory has them all).
  std::size_t have(std::size_t start, std::size_t want) {
    if (source_ != nullptr && !atEnd_ && filled_ - (start - base_) < want) take(start, want);
    return filled_ - (start - base_);
  }

  const std::uint8_t* bytesAt(std::size_t offset) const { return buffer_ + (offset - base_); }
  // The document's size, once it has been read to its end.
  std::size_t size() const { return base_ + filled_; }

 private:
  // The document is indexed a window at a time, so that the index stays
  // small. Each window but the last ends just before a string (where no
  // string is open, so that the first stage reads it as it reads the whole
  // document) and is read up to its last structural character ({}[]:,),
  // where the next window starts, outside any string as the first did. A
  // window without such places is taken twice as long.
  void scan(std::size_t start) {
    for (;;) {
      // One byte past the window tells whether the document ends in it.
      std::size_t available = have(start, window_ + 1);
      final_ = available <= window_;
      std::size_t end = start + (final_ ? available : window_);
      if (!final_) end = stringStart(start, end, true);
      if (end == 0) {
        window_ *= 2;
        continue;
      }
      if (!stage1_ || stage1_->capacity() < end - start) {
        stage1_.reset();
        if (auto error = simdjson::get_active_implementation()->create_dom_parser_implementation(
                std::max(end - start, std::min(window_, available)), simdjson::DEFAULT_MAX_DEPTH, stage1_))
          refuse(error);
      }
      simdjson::error_code error = stage1_->stage1(bytesAt(start), end - start, simdjson::stage1_mode::regular);
      if (!final_ && error == simdjson::UNCLOSED_STRING) {
        // The quote taken for a string's start ended one: the string left
        // open starts at the last quote.
        end = stringStart(start, end, false);
        if (end == 0) {
          window_ *= 2;
          continue;
        }
        error = stage1_->stage1(bytesAt(start), end - start, simdjson::stage1_mode::regular);
      }
      index_ = stage1_->structural_indexes.get();
      bytes_ = bytesAt(start);
      windowStart_ = start;
      pos_ = 0;
      if (final_) {
        if (error == simdjson::EMPTY && start != 0)
          error = simdjson::SUCCESS, count_ = 0;
        else
          count_ = stage1_->n_structural_indexes;
        if (error) refuse(error);
        return;
      }
      if (error) refuse(error);
      std::uint32_t k = stage1_->n_structural_indexes;
      while (k > 1 && !structural(char(bytes_[index_[k - 1]]))) --k;
      if (k > 1) {
        count_ = k - 1;
        return;
      }
      window_ *= 2;
    }
  }

  // Reads on from the source until the pieces hold want bytes from start on
  // or the document ends; what comes before start is no longer needed. The
  // padding after the bytes read is zeros, as simdjson wants after a
  // document's end.
  void take(std::size_t start, std::size_t want) {
    constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;
    std::size_t keep = filled_ - (start - base_);
    if (keep != 0 && start != base_) std::memmove(pieces_->data(), buffer() + (start - base_), keep);
    base_ = start;
    filled_ = keep;
    // Room for what is wanted or for the rest of the file as its size says,
    // whichever is less, so that a small draft takes little memory; whole
    // pages, so that the kernel copies them straight.
    auto pages = [](std::size_t bytes) { return (bytes + 4095) / 4096 * 4096; };
    std::uint64_t hint = source_->sizeHint();
    std::size_t expected = hint > start ? std::size_t(std::min<std::uint64_t>(hint - start, SIZE_MAX / 4)) + 1 : 1;
    std::size_t room = pages(std::max(keep + 1, std::min(want, expected)));
    for (;;) {
      if (pieces_->capacity() < room + kPadding) pieces_->reserve(room + kPadding, filled_);
      while (filled_ < room && filled_ < want && !atEnd_) {
        std::size_t got = source_->read(pieces_->data() + filled_, room - filled_);
        if (got == 0) atEnd_ = true;
        filled_ += got;
      }
      if (filled_ >= want || atEnd_) break;
      // The file is longer than its size said.
      room = pages(std::min(want, room * 2));
    }
    buffer_ = reinterpret_cast<const std::uint8_t*>(pieces_->data());
    std::memset(pieces_->data() + filled_, 0, kPadding);
    end_ = pieces_->data() + filled_;
    nextBackslash_ = nullptr;
  }
  const char* buffer() const { return reinterpret_cast<const char*>(buffer_); }

  static bool structural(char c) {
    return c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ',';
  }

  // The last quote in (start, end) that no backslash escapes; with
  // afterStructural, only one after a structural character (and blanks),
  // which starts a string in any JSON text. 0 when there is none.
  std::size_t stringStart(std::size_t start, std::size_t end, bool afterStructural) const {
    auto at = [w = bytesAt(start), start](std::size_t offset) { return char(w[offset - start]); };
    for (std::size_t q = end; q-- > start + 1;) {
      if (at(q) != '"') continue;
      std::size_t b = q;
      while (b > start && at(b - 1) == '\\') --b;
      if ((q - b) % 2 != 0) continue;
      if (!afterStructural) return q;
      std::size_t before = q;
      while (before > start && blank(at(before - 1))) --before;
      if (before > start && structural(at(before - 1))) return q;
    }
    return 0;
  }

  // Moves to the next window; false at the end of the document.
  bool more() {
    if (final_) return false;
    scan(windowStart_ + index_[count_]);
    return pos_ < count_;
  }

  char peek() {
    if (pos_ >= count_ && !more()) return '\0';
    return char(bytes_[index_[pos_]]);
  }
  const std::uint8_t* at() const { return bytes_ + index_[pos_]; }
  // The bytes from the current token to the next one, without the blanks after it.
  std::string_view token() const {
    const char* start = reinterpret_cast<const char*>(at());
    const char* end = reinterpret_cast<const char*>(bytes_ + index_[pos_ + 1]);
    while (end > start && blank(end[-1])) --end;
    return {start, std::size_t(end - start)};
  }

  // Whether text, a part of the document after every part asked about
  // before, holds a backslash. The document is searched once, from one
  // backslash to the next.
  bool holdsBackslash(std::string_view text) {
    if (nextBackslash_ >= text.data() + text.size()) [[likely]] return false;
    if (nextBackslash_ < text.data()) {
      const void* found = std::memchr(text.data(), '\\', std::size_t(end_ - text.data()));
      nextBackslash_ = found ? static_cast<const char*>(found) : end_;
    }
    return nextBackslash_ < text.data() + text.size();
  }

  // text, to be kept: when it is bytes of a piece, which the next piece read
  // moves, a copy.
  std::string_view kept(std::string_view text) {
    if (source_ == nullptr || text.empty()) return text;
    auto begin = reinterpret_cast<std::uintptr_t>(pieces_->data());
    auto at = reinterpret_cast<std::uintptr_t>(text.data());
    if (at < begin || at >= begin + pieces_->capacity()) return text;
    char* copy = static_cast<char*>(strings_.allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return {copy, text.size()};
  }

  std::uint32_t add(Type type, Key key) {
    std::uint32_t n = nodes_.add();
    nodes_[n].type = type;
    nodes_[n].key = key;
    return n;
  }

  void link(std::uint32_t parent, std::uint32_t& last, std::uint32_t child) {
    if (child == 0) return;
    if (last == 0)
      nodes_[parent].first = child;
    else
      nodes_[last].next = child;
    last = child;
  }

  // A string at the current token: its text, escapes checked (and, for a
  // kept one, resolved); the token is consumed.
  std::string_view string(bool keep) {
    std::string_view raw = token();
    if (raw.size() < 2 || raw.back() != '"') refuse(simdjson::STRING_ERROR);
    std::string_view body = raw.substr(1, raw.size() - 2);
    const std::uint8_t* start = at() + 1;
    ++pos_;
    if (!holdsBackslash(body)) return body;
    // simdjson's string parser writes whole blocks past the end.
    std::size_t room = body.size() + simdjson::SIMDJSON_PADDING;
    std::uint8_t* out;
    if (keep) {
      out = static_cast<std::uint8_t*>(strings_.allocate(room, 1));
    } else {
      if (scratch_.size() < room) scratch_.resize(room);
      out = scratch_.data();
    }
    std::uint8_t* end = stage1_->parse_string(start, out);
    if (end == nullptr) refuse(simdjson::STRING_ERROR);
    return {reinterpret_cast<const char*>(out), std::size_t(end - out)};
  }

  // A string that nothing keeps: only its escapes are checked. What lies
  // between it and the next token is blanks.
  void skipString() {
    const char* start = reinterpret_cast<const char*>(at()) + 1;
    const char* next = reinterpret_cast<const char*>(bytes_ + index_[pos_ + 1]);
    if (holdsBackslash(std::string_view(start, std::size_t(next - start)))) [[unlikely]]
      checkEscapes(start, next);
    ++pos_;
  }

  // A value that nothing keeps, inside a container at depth: checked as
  // value() checks a value, with no nodes and no recursion. The place in the
  // window is kept in locals, which stay in registers, and written back
  // before anything else reads or moves it.
  [[gnu::noinline]] void skip(std::size_t depth) {
    const std::size_t base = depth;
    const std::uint8_t* bytes = bytes_;
    const std::uint32_t* index = index_;
    std::uint32_t pos = pos_, count = count_;
    // The character at pos, from the next window when this one is read; '\0'
    // at the end of the document.
    auto next = [&]() -> char {
      if (pos >= count) [[unlikely]] {
        pos_ = pos;
        bool more = this->more();
        bytes = bytes_, index = index_, pos = pos_, count = count_;
        if (!more) return '\0';
      }
      return char(bytes[index[pos]]);
    };
    // The token at pos is a string; what lies between it and the next token
    // is blanks.
    auto string = [&] {
      const char* start = reinterpret_cast<const char*>(bytes + index[pos]) + 1;
      const char* end = reinterpret_cast<const char*>(bytes + index[pos + 1]);
      if (holdsBackslash(std::string_view(start, std::size_t(end - start)))) [[unlikely]]
        checkEscapes(start, end);
      ++pos;
    };
    char c;
  value:
    c = next();
  dispatch:
    if (c == '"') [[likely]] {
      string();
      goto after;
    }
    if (unsigned(c - '0') < 10 || c == '-') {
      const std::uint8_t* p = bytes + index[pos];
      if (!compactNumber(p, index[pos + 1] - index[pos]) && !shortNumber(p) && !plainNumber(p) &&
          !parsesAsNumber(p, nullptr)) [[unlikely]]
        refuse(simdjson::NUMBER_ERROR);
      ++pos;
      goto after;
    }
    if (c == '{' || c == '[') {
      if (++depth > kDepthLimit) refuse(simdjson::DEPTH_ERROR);
      const char closer = char(c + 2);  // '}' and ']'
      closers_[depth] = closer;
      ++pos;
      if (next() == closer) {
        ++pos;
        goto close;
      }
      if (c == '{') goto key;
      goto value;
    }
    pos_ = pos;
    skipScalar(c);
    pos = pos_;
  after:
    // After a value: the end of its container, or a comma and the next.
    if (depth == base) {
      pos_ = pos;
      return;
    }
    c = next();
    ++pos;
    if (c == ',') [[likely]] {
      if (closers_[depth] == '}') goto key;
      goto value;
    }
    if (c != closers_[depth]) refuse(simdjson::TAPE_ERROR);
  close:
    --depth;
    goto after;
  key:
    // A key, its colon and the start of its value, when all lie in this
    // window.
    if (pos + 2 < count) [[likely]] {
      if (bytes[index[pos]] != '"') refuse(simdjson::TAPE_ERROR);
      string();
      if (bytes[index[pos]] != ':') refuse(simdjson::TAPE_ERROR);
      ++pos;
      c = char(bytes[index[pos]]);
      goto dispatch;
    }
    pos_ = pos;
    skipKey();
    bytes = bytes_, index = index_, pos = pos_, count = count_;
    goto value;
  }

  // A member's value that nothing keeps, in an object that keeps others: the
  // strings most such members hold are checked here, anything else by skip().
  void skipMember(std::size_t depth) {
    if (pos_ < count_ && bytes_[index_[pos_]] == '"') [[likely]] {
      skipString();
      return;
    }
    skip(depth);
  }

  // The escapes of a string that nothing keeps, from after its opening quote
  // up to the next token.
  [[gnu::noinline]] void checkEscapes(const char* start, const char* next) {
    std::size_t room = std::size_t(next - start) + simdjson::SIMDJSON_PADDING;
    if (scratch_.size() < room) scratch_.resize(room);
    if (stage1_->parse_string(reinterpret_cast<const std::uint8_t*>(start), scratch_.data()) == nullptr)
      refuse(simdjson::STRING_ERROR);
  }

  void skipKey() {
    if (peek() != '"') refuse(simdjson::TAPE_ERROR);
    skipString();
    if (peek() != ':') refuse(simdjson::TAPE_ERROR);
    ++pos_;
  }

  void skipScalar(char c) {
    switch (c) {
      case '"': skipString(); return;
      case 't':
        if (!impl::atomparsing::is_valid_true_atom(at())) refuse(simdjson::T_ATOM_ERROR);
        break;
      case 'f':
        if (!impl::atomparsing::is_valid_false_atom(at())) refuse(simdjson::F_ATOM_ERROR);
        break;
      case 'n':
        if (!impl::atomparsing::is_valid_null_atom(at())) refuse(simdjson::N_ATOM_ERROR);
        break;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        if (!shortNumber(at()) && !plainNumber(at()) && !parsesAsNumber(at(), nullptr))
          refuse(simdjson::NUMBER_ERROR);
        break;
      default: refuse(simdjson::TAPE_ERROR);
    }
    ++pos_;
  }

  std::uint32_t value(Place place, Key key, std::size_t depth) {
    if (place == Place::Skip) {
      skip(depth);
      return 0;
    }
    switch (peek()) {
      case '{': return object(place, key, depth + 1);
      case '[': return array(place, key, depth + 1);
      case '"': {
        std::string_view raw = place == Place::Speed ? token() : std::string_view();
        std::string_view text = string(true);
        if (place == Place::Speed) text = raw;
        text = kept(text);
        std::uint32_t n = add(Type::String, key);
        nodes_[n].text = text.data();
        nodes_[n].size = std::uint32_t(text.size());
        return n;
      }
      case 't':
      case 'f': {
        bool truth = peek() == 't';
        if (truth ? !impl::atomparsing::is_valid_true_atom(at()) : !impl::atomparsing::is_valid_false_atom(at()))
          refuse(simdjson::T_ATOM_ERROR);
        ++pos_;
        std::uint32_t n = add(Type::Bool, key);
        nodes_[n].number.b = truth;
        return n;
      }
      case 'n':
        if (!impl::atomparsing::is_valid_null_atom(at())) refuse(simdjson::N_ATOM_ERROR);
        ++pos_;
        return add(Type::Null, key);
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        Node scratch;
        if (!parsesAsNumber(at(), &scratch)) refuse(simdjson::NUMBER_ERROR);
        std::string_view raw = kept(token());
        ++pos_;
        std::uint32_t n = add(scratch.type, key);
        nodes_[n].number = scratch.number;
        nodes_[n].text = raw.data();
        nodes_[n].size = std::uint32_t(raw.size());
        return n;
      }
      default: refuse(simdjson::TAPE_ERROR);
    }
  }

  std::uint32_t object(Place place, Key key, std::size_t depth) {
    if (depth > kDepthLimit) refuse(simdjson::DEPTH_ERROR);
    ++pos_;
    std::uint32_t self = place == Place::Skip ? 0 : add(Type::Object, key);
    Members members = objectMembers(place);
    std::uint32_t count = 0, last = 0;
    if (peek() == '}') {
      ++pos_;
    } else {
      for (;;) {
        if (peek() != '"') refuse(simdjson::TAPE_ERROR);
        // Keys are always checked; only the kept places compare them.
        Place childPlace = Place::Skip;
        Key childKey = Key::None;
        if (members.begin == members.end) {
          skipString();
        } else {
          // A key right before its colon, with no escapes, is the bytes between its quotes.
          const char* quote = reinterpret_cast<const char*>(at());
          const char* next = reinterpret_cast<const char*>(bytes_ + index_[pos_ + 1]);
          std::string_view name;
          if (next - quote >= 2 && next[-1] == '"' &&
              !holdsBackslash(name = std::string_view(quote + 1, std::size_t(next - quote - 2)))) [[likely]]
            ++pos_;
          else
            name = string(false);
          for (const Member* m = members.begin; m != members.end; ++m) {
            if (m->name == name) {
              childPlace = m->place;
              childKey = m->key;
              break;
            }
          }
        }
        if (peek() != ':') refuse(simdjson::TAPE_ERROR);
        ++pos_;
        ++count;
        if (childPlace == Place::Skip)
          skipMember(depth);
        else
          link(self, last, value(childPlace, childKey, depth));
        char c = peek();
        ++pos_;
        if (c == '}') break;
        if (c != ',') refuse(simdjson::TAPE_ERROR);
      }
    }
    if (self != 0) nodes_[self].count = count;
    return self;
  }

  std::uint32_t array(Place place, Key key, std::size_t depth) {
    if (depth > kDepthLimit) refuse(simdjson::DEPTH_ERROR);
    ++pos_;
    std::uint32_t self = place == Place::Skip ? 0 : add(Type::Array, key);
    Place inner = elementPlace(place);
    std::uint32_t count = 0, last = 0;
    if (peek() == ']') {
      ++pos_;
    } else {
      for (;;) {
        ++count;
        link(self, last, value(inner, Key::None, depth));
        char c = peek();
        ++pos_;
        if (c == ']') break;
        if (c != ',') refuse(simdjson::TAPE_ERROR);
      }
    }
    if (self != 0) nodes_[self].count = count;
    return self;
  }

  NodeStore& nodes_;
  std::unique_ptr<simdjson::internal::dom_parser_implementation>& stage1_;
  Source* source_ = nullptr;
  platform::PageBuffer* pieces_ = nullptr;
  // The bytes at hand: filled_ of them from the document's byte base_ on.
  const std::uint8_t* buffer_ = nullptr;
  std::size_t base_ = 0;
  std::size_t filled_ = 0;
  bool atEnd_ = false;
  std::size_t window_;
  // The current window: its bytes, index, and how much of it is read.
  const std::uint8_t* bytes_ = nullptr;
  const std::uint32_t* index_ = nullptr;
  std::size_t windowStart_ = 0;
  std::uint32_t count_ = 0;
  bool final_ = false;
  std::uint32_t pos_ = 0;
  const char* end_ = nullptr;
  const char* nextBackslash_ = nullptr;
  std::pmr::memory_resource& strings_;
  std::vector<std::uint8_t>& scratch_;
  // What closes each open container that skip() is inside, by depth.
  std::array<char, kDepthLimit + 2> closers_;
};

Type typeOf(simdjson::dom::element_type type) {
  switch (type) {
    case simdjson::dom::element_type::ARRAY: return Type::Array;
    case simdjson::dom::element_type::OBJECT: return Type::Object;
    case simdjson::dom::element_type::INT64: return Type::Int64;
    case simdjson::dom::element_type::UINT64: return Type::Uint64;
    case simdjson::dom::element_type::DOUBLE: return Type::Double;
    case simdjson::dom::element_type::STRING: return Type::String;
    case simdjson::dom::element_type::BOOL: return Type::Bool;
    case simdjson::dom::element_type::NULL_VALUE: return Type::Null;
  }
  return Type::Null;
}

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
    case Key::CanvasConfig: return "canvas_config";
    case Key::Width: return "width";
    case Key::Height: return "height";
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

Tree::Tree() = default;
Tree::~Tree() = default;

simdjson::error_code Tree::read(const char* bytes, std::size_t size, std::size_t window) {
  nodes_.clear();
  nodes_.add();  // node 0 stands for none
  strings_.release();
  try {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes);
    std::size_t first = 0;
    while (first < size && blank(bytes[first])) ++first;
    if (first == size || (bytes[first] != '{' && bytes[first] != '[')) {
      // A document that is one value and no object: read whole, for its type.
      simdjson::dom::parser whole;
      simdjson::dom::element element;
      if (auto error = whole.parse(bytes, size, false).get(element)) refuse(error);
      nodes_[nodes_.add()].type = typeOf(element.type());
      return simdjson::SUCCESS;
    }
    Pass pass(nodes_, stage1_, data, size, window, strings_, scratch_);
    pass.document(0);
  } catch (const Refused& refused) {
    nodes_.clear();
    return refused.code;
  }
  return simdjson::SUCCESS;
}

simdjson::error_code Tree::read(Source& source, std::size_t window, std::size_t& size) {
  nodes_.clear();
  nodes_.add();
  strings_.release();
  size = 0;
  try {
    Pass pass(nodes_, stage1_, source, pieces_, window, strings_, scratch_);
    // A UTF-8 byte-order mark at the start is no part of the JSON text.
    std::size_t start = 0;
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    if (pass.have(0, kMark.size()) >= kMark.size() &&
        std::memcmp(pass.bytesAt(0), kMark.data(), kMark.size()) == 0)
      start = kMark.size();
    // The first of the document's own bytes says whether it is an object or
    // an array; any other is for the caller to read whole.
    std::size_t first = start;
    for (;;) {
      std::size_t n = pass.have(first, 1);
      if (n == 0) refuse(simdjson::EMPTY);
      const std::uint8_t* p = pass.bytesAt(first);
      std::size_t i = 0;
      while (i < n && blank(char(p[i]))) ++i;
      if (i == n) {
        first += n;
        continue;
      }
      if (p[i] != '{' && p[i] != '[') refuse(simdjson::TAPE_ERROR);
      break;
    }
    pass.document(first);
    size = pass.size() - start;
  } catch (const Refused& refused) {
    nodes_.clear();
    return refused.code;
  }
  return simdjson::SUCCESS;
}

}  // namespace draftsrt::model
