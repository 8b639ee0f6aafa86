// The bytes of an SRT file for one subtitle map.
#pragma once

#include <string>
#include <string_view>

#include "reader/ordered_map.h"

namespace draftsrt {

// Numbered entries in map order, from 1: the number, the time line, the text
// and a blank line, each line ended with lineEnd. With a CR LF line end each
// LF inside a text becomes CR LF too, and a CR LF already there stays as it
// is; with an LF line end texts are copied byte for byte. UTF-8, no byte-order
// mark; an empty map gives no bytes.
std::string srtBytes(const SrtDict& subtitles, std::string_view lineEnd);

// text with its line breaks written as srtBytes writes them.
void appendWithLineEnds(std::string& out, std::string_view text, std::string_view lineEnd);

}  // namespace draftsrt
