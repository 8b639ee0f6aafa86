// The bytes of an SRT file for one subtitle map.
#pragma once

#include <string>
#include <string_view>

#include "reader/ordered_map.h"

namespace draftsrt {

// Numbered entries in map order, from 1: the number, the time line, the text
// and a blank line, each line ended with lineEnd. An empty line would end the
// entry for strict readers, so the lines of a text that are empty or hold only
// spaces and tabs are left out, each with the line break that ends it, and so
// is a line break at the text's end; a text left empty still gives its entry
// with an empty line. So that no reader takes a line of a text for a time
// line, U+2060 WORD JOINER (invisible) goes between the "--" and the ">" of
// each "-->" in a text, and before a line after a text's first that begins
// like a time stamp (three numbers with ':', ',' or '.' between them), which
// lenient readers take for the next entry after a line that holds a number.
// A line break is LF or CR LF; a lone CR is text. With a
// CR LF line end each line break is written CR LF; with an LF line end the
// kept lines and breaks are copied byte for byte. UTF-8, no byte-order mark;
// an empty map gives no bytes.
std::string srtBytes(const SrtDict& subtitles, std::string_view lineEnd);

// text with its line breaks written as srtBytes writes them.
void appendWithLineEnds(std::string& out, std::string_view text, std::string_view lineEnd);

}  // namespace draftsrt
