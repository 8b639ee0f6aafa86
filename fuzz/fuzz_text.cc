// Arbitrary subtitle texts through the visible-text extraction, the WebVTT
// writer, the ASS line wrapping and the terminal and JSON text helpers.
#include <simdjson.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reader/formats.h"
#include "reader/plaintext.h"
#include "reader/text.h"
#include "reader/wrap.h"

namespace {

using namespace draftsrt;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The cue of a one-entry WebVTT file: the header, a blank line, the timings,
// then text lines none of which is empty, holds "-->" or a bare '<', '>' or
// '&', then a blank line.
void checkVtt(const std::string& text, std::string_view lineEnd) {
  SrtDict map{{"00:00:01,000 --> 00:00:02,000", text}};
  std::string vtt = vttBytes(map, lineEnd);
  std::string head = "WEBVTT" + std::string(lineEnd) + std::string(lineEnd) + "00:00:01.000 --> 00:00:02.000" +
                     std::string(lineEnd);
  check(vtt.rfind(head, 0) == 0);
  std::string tail = std::string(lineEnd);
  check(vtt.size() >= head.size() + tail.size());
  std::string_view body = std::string_view(vtt).substr(head.size(), vtt.size() - head.size() - tail.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (lineEnd == "\r\n" && c == '\r') check(i + 1 < body.size() && body[i + 1] == '\n');
    if (lineEnd == "\n") check(c != '\r');
    check(c != '<' && c != '>');
    if (c == '&') check(body.substr(i, 5) == "&amp;" || body.substr(i, 4) == "&lt;" || body.substr(i, 4) == "&gt;");
  }
  check(body.find("-->") == std::string_view::npos);
  if (body.empty()) return;
  // Every line, the last included, ends with a line end and is not empty.
  check(body.size() >= lineEnd.size() && body.substr(body.size() - lineEnd.size()) == lineEnd);
  std::string blank = std::string(lineEnd) + std::string(lineEnd);
  check(body.find(blank) == std::string_view::npos);
  check(body.rfind(lineEnd, 0) != 0);
}

// The lines of a wrapped line are its pieces in order, none empty, with
// nothing but spaces between them; a line that fits stays whole.
void checkWrap(std::string_view line, std::int64_t room) {
  std::vector<std::string_view> lines = wrapLine(line, room, 2);
  check(!lines.empty());
  // No character takes more half font sizes than it has bytes.
  if (line.size() <= static_cast<std::size_t>(room)) check(lines.size() == 1);
  std::size_t at = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t from = static_cast<std::size_t>(lines[i].data() - line.data());
    check(from >= at && from + lines[i].size() <= line.size());
    if (i == 0) check(from == 0);
    else check(!lines[i].empty() && line.substr(at, from - at).find_first_not_of(' ') == std::string_view::npos);
    at = from + lines[i].size();
  }
  check(at == line.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);

  std::string plain = plainText(input);
  // The visible text has no blanks left at its lines' ends, and never grows.
  std::string again = plain;
  trimLines(again);
  check(again == plain);
  check(plain.size() <= input.size());
  std::string trimmed = input;
  trimLines(trimmed);
  std::size_t first = input.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || (input[first] != '{' && input[0] != '<')) check(plain == trimmed);
  // A tagged text's visible text is a trimmed run of the content's.
  if (input[0] == '<' && plain != trimmed && (first == std::string::npos || input[first] != '{') &&
      plain.find('\n') == std::string::npos)
    check(input.find(plain) != std::string::npos);

  // The writer takes whatever the draft holds; a draft holds valid UTF-8.
  if (simdjson::validate_utf8(input.data(), input.size())) {
    checkVtt(input, "\n");
    checkVtt(input, "\r\n");
  }

  // Wrapped at the first byte's room, the text's lines one by one.
  if (!input.empty()) {
    std::string_view rest = std::string_view(input).substr(1);
    for (std::size_t from = 0; from <= rest.size();) {
      std::size_t stop = std::min(rest.find_first_of("\r\n", from), rest.size());
      checkWrap(rest.substr(from, stop - from), static_cast<unsigned char>(input[0]) % 64);
      from = stop + 1;
    }
  }

  std::string json;
  text::appendJsonString(json, input);
  simdjson::dom::parser parser;
  std::string_view back;
  check(parser.parse(json).get(back) == simdjson::SUCCESS);
  if (simdjson::validate_utf8(input.data(), input.size())) check(back == input);

  std::string line = text::oneLine(input);
  check(simdjson::validate_utf8(line.data(), line.size()));
  for (unsigned char c : line) check(c >= 0x20 && c != 0x7F);

  for (std::size_t width = 0; width <= 24; ++width) {
    std::string_view cut = text::cutToWidth(input, width);
    check(std::string_view(input).substr(0, cut.size()) == cut);
    check(text::displayWidth(cut) <= width);
    // The cut falls where a walk over whole characters (or single bad bytes) stops.
    std::size_t at = 0;
    while (at < cut.size()) {
      char32_t cp;
      std::size_t n = text::decodeUtf8(std::string_view(input).substr(at), cp);
      at += n == 0 ? 1 : n;
    }
    check(at == cut.size());
  }
  return 0;
}
