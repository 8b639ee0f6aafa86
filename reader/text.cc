#include "reader/text.h"

#include <algorithm>
#include <iterator>

namespace draftsrt::text {

namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "reader/width_table.inc"

template <std::size_t N>
bool inRanges(const CodeRange (&ranges)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                             [](char32_t value, const CodeRange& r) { return value < r.first; });
  return it != std::begin(ranges) && c <= std::prev(it)->last;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Calls f(codePoint, shown) for each character of text, shown being its
// UTF-8 bytes; each byte that starts no valid sequence comes as U+FFFD,
// shown as the replacement character's own bytes.
template <class F>
void forEachCharacter(std::string_view text, F&& f) {
  while (!text.empty()) {
    char32_t c;
    std::size_t n = decodeUtf8(text, c);
    if (n == 0) {
      f(char32_t(0xFFFD), kReplacement);
      text.remove_prefix(1);
    } else {
      f(c, text.substr(0, n));
      text.remove_prefix(n);
    }
  }
}

}  // namespace

std::size_t decodeUtf8(std::string_view bytes, char32_t& codePoint) {
  if (bytes.empty()) return 0;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  std::size_t length;
  char32_t value, minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(i) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  codePoint = value;
  return length;
}

void appendJsonString(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  forEachCharacter(text, [&](char32_t c, std::string_view shown) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += shown;
        }
    }
  });
  out += '"';
}

std::string oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool afterCr = false;
  forEachCharacter(text, [&](char32_t c, std::string_view shown) {
    // CR LF is one line break, so one space.
    if (c == '\n' && afterCr) {
      afterCr = false;
      return;
    }
    afterCr = c == '\r';
    if (c == '\r' || c == '\n' || c == '\t')
      out += ' ';
    else if (c < 0x20 || (c >= 0x7F && c < 0xA0))
      out += kReplacement;
    else
      out += shown;
  });
  return out;
}

int columns(char32_t c) {
  if (c < 0x300) return 1;
  if (inRanges(kZeroWidth, c)) return 0;
  return inRanges(kWide, c) ? 2 : 1;
}

std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  forEachCharacter(text, [&](char32_t c, std::string_view) { width += columns(c); });
  return width;
}

std::string_view cutToWidth(std::string_view text, std::size_t width) {
  std::size_t used = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t c;
    std::size_t n = decodeUtf8(text.substr(at), c);
    int w = n == 0 ? 1 : columns(c);
    if (used + w > width) break;
    used += w;
    at += n == 0 ? 1 : n;
  }
  return text.substr(0, at);
}

void appendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace draftsrt::text
