// The visible text of a subtitle that the editor keeps in one of its styled
// forms.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "reader/ordered_map.h"

namespace draftsrt {

// The text a viewer sees for content:
// - a JSON object as a string, {"styles":[...],"text":"..."}: when content
//   parses as one JSON object whose "text" member is a string, that string
//   (the last "text" when it is repeated);
// - tag markup, <font ...><color=(...)><size=...>[...]</size></color></font>:
//   one or more leading <...> tags, then '[', the text, ']', then nothing but
//   closing </...> tags, gives the text between the brackets; the brackets
//   are the outermost ones, so brackets inside the text stay;
// - the same tags without brackets, <font ...>text</font>: one or more leading
//   tags, the text, then at least one closing tag and nothing else, gives the
//   text between the tags;
// - anything else, "[音乐]" without tags included, is content byte for byte.
// Neither form is looked for inside the other's text. The text then loses
// the spaces, tabs and ideographic spaces (U+3000) at its start and end and
// on both sides of each line break (LF, or CR LF, whose CR stays), which only
// push a caption off centre.
// A parser made for this call parses the JSON form; its memory goes with it.
std::string plainText(std::string_view content);

// text without the spaces, tabs and ideographic spaces at its start and end
// and on both sides of each line break, as plainText leaves it.
void trimLines(std::string& text);

// The parser of the JSON form, kept across many texts: its memory grows to
// fit the largest text it has parsed and goes when it goes. One thread at a
// time uses it.
class StyledTextParser {
 public:
  StyledTextParser();
  ~StyledTextParser();
  StyledTextParser(const StyledTextParser&) = delete;
  StyledTextParser& operator=(const StyledTextParser&) = delete;

 private:
  friend std::string plainText(std::string_view content, StyledTextParser& parser);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// plainText(content), parsing with parser.
std::string plainText(std::string_view content, StyledTextParser& parser);

// subtitles with every text replaced by its plainText, one parser serving all
// of them; the time lines and the order stay.
SrtDict plainTexts(const SrtDict& subtitles);

}  // namespace draftsrt
