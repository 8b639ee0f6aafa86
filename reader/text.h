// Texts as a terminal shows them and as JSON carries them. Everything here
// takes any bytes: what is not valid UTF-8 is shown as U+FFFD, one per
// offending byte, so nothing downstream ever sees a broken sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace draftsrt::text {

// The length of the valid UTF-8 sequence at the start of bytes (1 to 4), or 0
// when there is none (an overlong form, a surrogate, a value past U+10FFFF, a
// stray continuation byte or a sequence cut short). Sets codePoint when valid.
std::size_t decodeUtf8(std::string_view bytes, char32_t& codePoint);

// Appends the UTF-8 form of a code point (at most U+10FFFF, no surrogate).
void appendUtf8(std::string& out, char32_t codePoint);

// text as a JSON string literal, quotes included: '"', '\' and control
// characters escaped, invalid bytes replaced, so that the result is valid
// UTF-8 JSON whatever text holds.
void appendJsonString(std::string& out, std::string_view text);

// text on one line for a terminal: each line break (CR LF, LF or CR) and each
// tab becomes one space; other control characters and invalid bytes become
// U+FFFD, so that nothing in a text can move the cursor or change colours.
std::string oneLine(std::string_view text);

// Columns a terminal gives one code point: 2 for East Asian wide and
// fullwidth characters, 0 for combining marks and format characters, else 1.
int columns(char32_t codePoint);

// Columns of a text (invalid bytes count one column each, as U+FFFD).
std::size_t displayWidth(std::string_view text);

// The longest start of text that takes at most width columns and ends on a
// character boundary. A zero-width character stays with the one before it.
std::string_view cutToWidth(std::string_view text, std::size_t width);

}  // namespace draftsrt::text
