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

// U+2060 WORD JOINER: no width, drawn as nothing.
constexpr std::string_view kWordJoiner = "\xE2\x81\xA0";

// Whether line begins with three runs of digits joined by ':', ',' or '.' (or
// the full-width '，', '．', '。', '：'): a time stamp to lenient readers, which
// after a line that holds a number take it for the start of the next entry.
bool beginsLikeAStamp(std::string_view line) {
  auto digits = [&line] {
    std::size_t n = 0;
    while (n < line.size() && line[n] >= '0' && line[n] <= '9') ++n;
    line.remove_prefix(n);
    return n > 0;
  };
  auto delimiter = [&line] {
    if (!line.empty() && (line.front() == ':' || line.front() == ',' || line.front() == '.')) {
      line.remove_prefix(1);
      return true;
    }
    for (std::string_view wide : {"\xEF\xBC\x8C", "\xEF\xBC\x8E", "\xE3\x80\x82", "\xEF\xBC\x9A"})
      if (line.starts_with(wide)) {
        line.remove_prefix(wide.size());
        return true;
      }
    return false;
  };
  return digits() && delimiter() && digits() && delimiter() && digits();
}

// One line of a text, so that no reader takes it for a time line: a word
// joiner between the "--" and the ">" of each "-->", and one before a line
// after the first that begins like a time stamp.
void appendTextLine(std::string& out, std::string_view line, bool first) {
  if (!first && beginsLikeAStamp(line)) out += kWordJoiner;
  for (std::size_t arrow = line.find("-->"); arrow != std::string_view::npos; arrow = line.find("-->")) {
    out.append(line.substr(0, arrow + 2));
    out += kWordJoiner;
    line.remove_prefix(arrow + 2);
  }
  out += line;
}

// text without its lines that are empty or hold only spaces and tabs, each
// with the line break that ends it, and without a line break at its end. A
// line break is LF or CR LF; a lone CR is part of its line. Each line is
// written by appendTextLine.
void appendSubtitleText(std::string& out, std::string_view text, std::string_view lineEnd) {
  std::size_t from = 0;
  bool pendingBreak = false;  // the break after the last line written
  bool first = true;
  std::string_view pending;
  while (from <= text.size()) {
    std::size_t lf = text.find('\n', from);
    std::size_t stop = lf == std::string_view::npos ? text.size() : lf;
    std::size_t lineEndsAt = stop > from && lf != std::string_view::npos && text[stop - 1] == '\r' ? stop - 1 : stop;
    std::string_view line = text.substr(from, lineEndsAt - from);
    if (!blankLine(line)) {
      if (pendingBreak) appendWithLineEnds(out, pending, lineEnd);
      appendTextLine(out, line, first);
      first = false;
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
