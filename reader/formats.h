// The bytes of a subtitle file in each format the companion writes: SubRip
// (srtBytes, reader/srt.h), WebVTT and plain text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "reader/ordered_map.h"

namespace draftsrt {

enum class Format { Srt, Vtt, Txt };

// "srt", "vtt" or "txt" to a format; nullopt for anything else.
std::optional<Format> formatNamed(std::string_view name);
// The file name extension of a format, dot included: ".srt", ".vtt", ".txt".
std::string_view extension(Format format);

// WebVTT: "WEBVTT", a blank line, then one cue per entry in map order: the
// timings "HH:MM:SS.mmm --> HH:MM:SS.mmm" (the entry's time line with '.'
// before the milliseconds), the text, a blank line. In a text, '&', '<' and
// '>' become "&amp;", "&lt;" and "&gt;" (so "-->" becomes "--&gt;"); each
// line break (CR LF, LF or a lone CR, all of which end a line in WebVTT)
// becomes lineEnd; and because a blank line would end the cue, empty lines
// are left out, those at the start and the end of a text included. UTF-8, no
// byte-order mark.
std::string vttBytes(const SrtDict& subtitles, std::string_view lineEnd);

// The texts alone in map order, each followed by lineEnd; line breaks inside
// a text as in srtBytes.
std::string txtBytes(const SrtDict& subtitles, std::string_view lineEnd);

// The bytes of subtitles in format.
std::string subtitleBytes(const SrtDict& subtitles, Format format, std::string_view lineEnd);

}  // namespace draftsrt
