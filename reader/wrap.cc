#include "reader/wrap.h"

#include <algorithm>

#include "reader/text.h"

namespace draftsrt {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;

bool isCjk(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF)      // Hangul Jamo
         || (c >= 0x2E80 && c <= 0x9FFF)   // radicals, CJK punctuation, kana, bopomofo, Hangul, Han
         || (c >= 0xA960 && c <= 0xA97F)   // Hangul Jamo Extended-A
         || (c >= 0xAC00 && c <= 0xD7FF)   // Hangul syllables and Jamo Extended-B
         || (c >= 0xF900 && c <= 0xFAFF)   // Han compatibility ideographs
         || (c >= 0xFE30 && c <= 0xFE4F)   // CJK compatibility forms
         || (c >= 0xFF00 && c <= 0xFFEF)   // halfwidth and fullwidth forms
         || (c >= 0x1B000 && c <= 0x1B16F) // kana supplement and extended
         || (c >= 0x20000 && c <= 0x3FFFF);// Han extensions
}

// Half font sizes a character takes. The dashes, quotes and ellipses that
// Chinese text uses are as wide as a Han character in Chinese fonts, though
// Unicode leaves their width to the font.
std::size_t halves(char32_t c) {
  switch (c) {
    case U'—': case U'―': case U'‘': case U'’': case U'“': case U'”': case U'‥': case U'…':
      return 2;
    default:
      return static_cast<std::size_t>(text::columns(c));
  }
}

bool isClosing(char32_t c) {
  switch (c) {
    case U'，': case U'。': case U'、': case U'；': case U'：': case U'？': case U'！': case U'）':
    case U'」': case U'』': case U'】': case U'》': case U'〉': case U'…': case U'”': case U'’':
    case ',': case '.': case ';': case ':': case '?': case '!': case ')': case ']':
      return true;
    default:
      return false;
  }
}

bool isOpening(char32_t c) {
  switch (c) {
    case U'（': case U'「': case U'『': case U'【': case U'《': case U'〈': case U'“': case U'‘': case '(': case '[':
      return true;
    default:
      return false;
  }
}

// How readily a line may break before a character.
enum Level : unsigned char {
  kNever,      // inside a character's cluster, or before a space
  kAnywhere,   // against the punctuation rules: only for a run that fits no other way
  kInsideWord, // between characters of a word: only for a word too wide for a line
  kBreak,      // after spaces, or next to Chinese, Japanese or Korean
};

struct CodePoint {
  std::size_t offset;  // in text
  char32_t value;
  bool space;
};

class Wrapper {
 public:
  Wrapper(std::string_view text, std::int64_t capacity) : text_(text), capacity_(capacity) {
    for (std::size_t i = 0; i < text.size();) {
      char32_t c = 0xFFFD;
      std::size_t length = text::decodeUtf8(text.substr(i), c);
      if (length == 0) length = 1;
      points_.push_back({i, c, c == ' '});
      i += length;
    }
    std::size_t n = points_.size();
    prefix_.assign(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) prefix_[i + 1] = prefix_[i] + halves(points_[i].value);
    // A break after spaces ends its line where the spaces begin.
    contentEnd_.resize(n + 1);
    std::size_t spacesFrom = 0;
    for (std::size_t i = 0; i <= n; ++i) {
      bool afterSpace = i > 0 && points_[i - 1].space;
      if (afterSpace && (i == 1 || !points_[i - 2].space)) spacesFrom = i - 1;
      contentEnd_[i] = afterSpace && i < n ? spacesFrom : i;
    }
  }

  std::vector<std::string_view> lines() {
    std::size_t n = points_.size();
    if (width(0, n) <= capacity_) return {text_};
    std::vector<Level> levels(n + 1, kNever);
    for (std::size_t i = 1; i < n; ++i) levels[i] = level(i);
    // The places to break: the ready ones, and where a run between them is
    // too wide, the ones inside it, then any.
    std::vector<std::size_t> places = {0, n};
    for (Level allowed : {kBreak, kInsideWord, kAnywhere}) {
      std::vector<std::size_t> more;
      for (std::size_t k = 0; k + 1 < places.size(); ++k) {
        std::size_t from = places[k], to = places[k + 1];
        more.push_back(from);
        if (allowed != kBreak && width(from, to) <= capacity_) continue;
        for (std::size_t i = from + 1; i < to; ++i)
          if (levels[i] >= allowed) more.push_back(i);
      }
      more.push_back(n);
      places = std::move(more);
    }
    places_ = std::move(places);

    std::size_t fewest = breaks(capacity_).size();
    std::int64_t low = 0, high = capacity_;  // the longest line is at most high
    while (low < high) {
      std::int64_t mid = low + (high - low) / 2;
      if (breaks(mid).size() <= fewest)
        high = mid;
      else
        low = mid + 1;
    }
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t stop : breaks(high)) {
      out.push_back(slice(start, contentEnd_[stop]));
      start = stop;
    }
    out.push_back(slice(start, n));
    return out;
  }

 private:
  Level level(std::size_t i) const {
    const CodePoint& before = points_[i - 1];
    const CodePoint& after = points_[i];
    if (after.space || text::columns(after.value) == 0 || before.value == kZeroWidthJoiner ||
        (after.value >= 0x1F3FB && after.value <= 0x1F3FF))  // a skin tone stays with its emoji
      return kNever;
    std::size_t end = contentEnd_[i];
    if (end == 0) return kNever;  // nothing but spaces before
    bool rulesKept = !isClosing(after.value) && !isOpening(points_[end - 1].value);
    if (!rulesKept) return kAnywhere;
    if (before.space || isCjk(before.value) || isCjk(after.value)) return kBreak;
    return kInsideWord;
  }

  // The width of a line from the break at start to the break at stop, in
  // half font sizes.
  std::int64_t width(std::size_t start, std::size_t stop) const {
    return static_cast<std::int64_t>(prefix_[contentEnd_[stop]] - prefix_[start]);
  }

  // The breaks of lines filled as far as limit allows, each at least one
  // place long.
  std::vector<std::size_t> breaks(std::int64_t limit) const {
    std::vector<std::size_t> out;
    std::size_t start = 0, n = points_.size();
    std::size_t k = 0;  // index into places_ of start
    while (width(start, n) > limit) {
      std::size_t next = k + 1;
      while (next + 1 < places_.size() && width(start, places_[next + 1]) <= limit) ++next;
      if (places_[next] == n) break;
      out.push_back(places_[next]);
      start = places_[next];
      k = next;
    }
    return out;
  }

  std::string_view slice(std::size_t from, std::size_t to) const {
    std::size_t begin = from < points_.size() ? points_[from].offset : text_.size();
    std::size_t end = to < points_.size() ? points_[to].offset : text_.size();
    return text_.substr(begin, end - begin);
  }

  std::string_view text_;
  std::int64_t capacity_;
  std::vector<CodePoint> points_;
  std::vector<std::size_t> prefix_;      // half font sizes of the first i code points
  std::vector<std::size_t> contentEnd_;  // per boundary: where the line before it ends
  std::vector<std::size_t> places_;      // the boundaries a line may break at, 0 and the end included
};

}  // namespace

std::vector<std::string_view> wrapLine(std::string_view text, std::int64_t room, std::int64_t fontSize) {
  // Columns are half font sizes: a line of c columns is c * fontSize / 2 wide.
  std::int64_t capacity = 2 * std::max<std::int64_t>(room, 0) / std::max<std::int64_t>(fontSize, 1);
  std::int64_t total = 0;
  for (std::size_t i = 0; i < text.size() && total <= capacity;) {
    char32_t c = 0xFFFD;
    std::size_t length = text::decodeUtf8(text.substr(i), c);
    total += static_cast<std::int64_t>(halves(c));
    i += length == 0 ? 1 : length;
  }
  if (total <= capacity) return {text};

  // A very long line is wrapped a window of at least 256 KiB and 8 lines at
  // a time, so that what the wrapping keeps per character stays bounded: the
  // window's lines but its last, which the next window begins with. A window
  // that gives one line grows.
  std::vector<std::string_view> out;
  std::size_t from = 0;
  std::size_t window = std::max<std::size_t>(std::size_t(1) << 18, static_cast<std::size_t>(std::min<std::int64_t>(
                                                                       capacity, std::int64_t(1) << 40)) * 8);
  for (;;) {
    std::string_view rest = text.substr(from);
    if (rest.size() <= window) {
      for (std::string_view line : Wrapper(rest, capacity).lines()) out.push_back(line);
      return out;
    }
    std::size_t end = window;
    while (end > 0 && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80 && window - end < 3) --end;
    std::vector<std::string_view> lines = Wrapper(rest.substr(0, end), capacity).lines();
    if (lines.size() < 2) {
      window *= 2;
      continue;
    }
    out.insert(out.end(), lines.begin(), lines.end() - 1);
    from = static_cast<std::size_t>(lines.back().data() - text.data());
  }
}

}  // namespace draftsrt
