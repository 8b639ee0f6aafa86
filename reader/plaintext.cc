#include "reader/plaintext.h"

#include <simdjson.h>

#include <cstring>
#include <optional>

namespace draftsrt {

namespace {

std::optional<std::string> jsonText(std::string_view content, simdjson::dom::parser& parser) {
  std::size_t first = content.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || content[first] != '{') return std::nullopt;
  simdjson::dom::element root;
  if (parser.parse(content.data(), content.size(), true).get(root) != simdjson::SUCCESS) return std::nullopt;
  simdjson::dom::object object;
  if (root.get(object) != simdjson::SUCCESS) return std::nullopt;
  std::optional<std::string> text;
  for (simdjson::dom::key_value_pair field : object) {
    if (field.key != "text") continue;
    std::string_view value;
    if (field.value.get(value) == simdjson::SUCCESS)
      text = std::string(value);
    else
      text.reset();
  }
  return text;
}

// The length of the <...> tag at the start of s, or 0. A tag holds no '<' or
// '>' of its own.
std::size_t tagAt(std::string_view s) {
  if (s.size() < 3 || s[0] != '<') return 0;
  std::size_t close = s.find_first_of("<>", 1);
  if (close == std::string_view::npos || s[close] != '>' || close == 1) return 0;
  return close + 1;
}

std::optional<std::string> taggedText(std::string_view content) {
  std::size_t open = 0;
  while (std::size_t n = tagAt(content.substr(open))) open += n;
  if (open == 0 || open >= content.size()) return std::nullopt;

  // Closing tags are peeled off the end, the outermost first, never into the
  // leading tags.
  std::size_t end = content.size();
  std::size_t closing = 0;
  while (end > open && content[end - 1] == '>') {
    std::size_t lt = content.rfind('<', end - 1);
    if (lt == std::string_view::npos || lt < open) break;
    std::string_view tag = content.substr(lt, end - lt);
    if (tag.size() < 4 || tag[1] != '/' || tagAt(tag) != tag.size()) break;
    end = lt;
    ++closing;
  }
  // The text between brackets, or without brackets between the tags.
  if (content[open] == '[' && end >= open + 2 && content[end - 1] == ']')
    return std::string(content.substr(open + 1, end - 2 - open));
  if (closing > 0) return std::string(content.substr(open, end - open));
  return std::nullopt;
}

// U+3000 IDEOGRAPHIC SPACE, with which creators centre and indent lines of
// Chinese and Japanese text.
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

// The length of the blank (space, tab, U+3000) that starts at pos, or 0.
std::size_t blankAt(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  if (text[pos] == ' ' || text[pos] == '\t') return 1;
  return text.substr(pos, kIdeographicSpace.size()) == kIdeographicSpace ? kIdeographicSpace.size() : 0;
}

// The length of the blank that ends at end, or 0. U+3000's first byte is
// never a continuation byte, so its three bytes before end are that
// character and not the tail of another.
std::size_t blankBefore(std::string_view text, std::size_t end) {
  if (end == 0 || end > text.size()) return 0;
  if (text[end - 1] == ' ' || text[end - 1] == '\t') return 1;
  std::size_t n = kIdeographicSpace.size();
  return end >= n && text.substr(end - n, n) == kIdeographicSpace ? n : 0;
}

}  // namespace

void trimLines(std::string& text) {
  std::string_view view = text;
  // Most texts have nothing to trim.
  bool clean = blankAt(view, 0) == 0 && blankBefore(view, view.size()) == 0;
  for (std::size_t nl = view.find('\n'); clean && nl != std::string::npos; nl = view.find('\n', nl + 1)) {
    std::size_t before = nl > 0 && view[nl - 1] == '\r' ? nl - 1 : nl;
    clean = blankBefore(view, before) == 0 && blankAt(view, nl + 1) == 0;
  }
  if (clean) return;

  // Compacted in place: each line is copied down without its outer blanks.
  // Nothing is written past what has been read, so the view's bytes from pos
  // on are still the text's own.
  std::size_t out = 0, pos = 0;
  while (true) {
    std::size_t nl = view.find('\n', pos);
    std::size_t end = nl == std::string::npos ? view.size() : nl;
    while (std::size_t n = pos < end ? blankAt(view.substr(0, end), pos) : 0) pos += n;
    while (std::size_t n = end > pos ? blankBefore(view.substr(pos), end - pos) : 0) end -= n;
    // The CR before an LF stays, the blanks before it go: also a CR that
    // only blanks kept from its LF, which would read as CR LF once they go.
    bool cr = nl != std::string::npos && end > pos && view[end - 1] == '\r';
    if (cr) --end;
    while (std::size_t n = end > pos ? blankBefore(view.substr(pos), end - pos) : 0) end -= n;
    std::memmove(text.data() + out, text.data() + pos, end - pos);
    out += end - pos;
    if (cr) text[out++] = '\r';
    if (nl == std::string::npos) break;
    text[out++] = '\n';
    pos = nl + 1;
  }
  text.resize(out);
}

namespace {

std::string visibleText(std::string_view content, simdjson::dom::parser& parser) {
  std::string text;
  if (auto json = jsonText(content, parser))
    text = std::move(*json);
  else if (auto tagged = taggedText(content))
    text = std::move(*tagged);
  else
    text = content;
  trimLines(text);
  return text;
}

}  // namespace

struct StyledTextParser::Impl {
  simdjson::dom::parser parser;
};

StyledTextParser::StyledTextParser() : impl_(std::make_unique<Impl>()) {}
StyledTextParser::~StyledTextParser() = default;

std::string plainText(std::string_view content, StyledTextParser& parser) {
  return visibleText(content, parser.impl_->parser);
}

// A parser takes no memory until it parses a text, and gives it back here.
std::string plainText(std::string_view content) {
  simdjson::dom::parser parser;
  return visibleText(content, parser);
}

SrtDict plainTexts(const SrtDict& subtitles) {
  StyledTextParser parser;
  SrtDict plain;
  plain.reserve(subtitles.size());
  for (const auto& [timeLine, content] : subtitles) plain.assign(timeLine, plainText(content, parser));
  return plain;
}

}  // namespace draftsrt
