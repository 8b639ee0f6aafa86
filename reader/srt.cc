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

namespace {

bool blankLine(std::string_view line) {
  for (char c : line)
    if (c != ' ' && c != '\t') return false;
  return true;
}

// text without its lines that are empty or hold only spaces and tabs, each
// with the line break that ends it, and without a line break at its end. A
// line break is LF or CR LF; a lone CR is part of its line.
void appendSubtitleText(std::string& out, std::string_view text, std::string_view lineEnd) {
  std::size_t from = 0;
  bool pendingBreak = false;  // the break after the last line written
  std::string_view pending;
  while (from <= text.size()) {
    std::size_t lf = text.find('\n', from);
    std::size_t stop = lf == std::string_view::npos ? text.size() : lf;
    std::size_t lineEndsAt = stop > from && lf != std::string_view::npos && text[stop - 1] == '\r' ? stop - 1 : stop;
    std::string_view line = text.substr(from, lineEndsAt - from);
    if (!blankLine(line)) {
      if (pendingBreak) appendWithLineEnds(out, pending, lineEnd);
      out += line;
      pending = text.substr(lineEndsAt, stop - lineEndsAt + (lf == std::string_view::npos ? 0 : 1));
      pendingBreak = lf != std::string_view::npos;
    }
    if (lf == std::string_view::npos) break;
    from = lf + 1;
  }
}

}  // namespace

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
    appendSubtitleText(out, value, lineEnd);
    out += lineEnd;
    out += lineEnd;
  }
  return out;
}

}  // namespace draftsrt
