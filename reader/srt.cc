#include "reader/srt.h"

#include <charconv>

namespace draftsrt {

void appendWithLineEnds(std::string& out, std::string_view text, std::string_view lineEnd) {
  if (lineEnd == "\n") {
    out += text;
    return;
  }
  std::size_t from = 0;
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', from)) {
    bool hasCr = lf > 0 && text[lf - 1] == '\r';
    out.append(text, from, lf - from - (hasCr ? 1 : 0));
    out += lineEnd;
    from = lf + 1;
  }
  out.append(text, from);
}

std::string srtBytes(const SrtDict& subtitles, std::string_view lineEnd) {
  std::size_t size = 0;
  for (const auto& [key, value] : subtitles) size += key.size() + value.size() + 12 + 4 * lineEnd.size();
  std::string out;
  out.reserve(size);
  std::size_t number = 1;
  for (const auto& [key, value] : subtitles) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, number++).ptr;
    out.append(digits, end);
    out += lineEnd;
    appendWithLineEnds(out, key, lineEnd);
    out += lineEnd;
    appendWithLineEnds(out, value, lineEnd);
    out += lineEnd;
    out += lineEnd;
  }
  return out;
}

}  // namespace draftsrt
