// The bytes of a subtitle file in each format the companion writes: SubRip
// (srtBytes, reader/srt.h), WebVTT, plain text, Advanced SubStation Alpha and
// LRC lyrics; and the file options that apply to all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reader/canvas.h"
#include "reader/ordered_map.h"

namespace draftsrt {

enum class Format { Srt, Vtt, Txt, Ass, Lrc };

// "srt", "vtt", "txt", "ass" or "lrc" to a format; nullopt for anything else.
std::optional<Format> formatNamed(std::string_view name);
// The file name extension of a format, dot included: ".srt", ".vtt", ".txt",
// ".ass", ".lrc".
std::string_view extension(Format format);

// The UTF-8 byte-order mark.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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

// Advanced SubStation Alpha (v4+) as libass reads it, for a video of
// canvas's size (1920x1080 when there is none, or it is not made of positive
// 32-bit sizes): a byte-order mark, the [Script Info] of a script of that
// size, one style "Default" (the font assFont gives for conversion, white
// with a black outline of 3, no shadow, bottom centre; font size 60 and
// margins 40/40/50 at a shorter side of 1080, scaled with the shorter side,
// rounded, the font size at least 1), and [Events] with one Dialogue per
// entry in map order. Times are H:MM:SS.cc, each stamp rounded to the
// nearest centisecond (a half upwards); an end that would come before its
// start is its start. In a text, each line break (CR LF, LF or a lone CR) is
// \N; empty lines and lines of only spaces and tabs are left out, and so are
// spaces and tabs at the text's two ends, which readers drop. Each line wider
// than the canvas less both side margins is broken with \N as wrapLine
// breaks it (reader/wrap.h), since libass breaks lines only at spaces. What
// would be markup is written to show as typed:
//   - '{' becomes "\{" when a '}' follows anywhere later in the text (libass
//     would take the two and what stands between them for an override block);
//   - a backslash before N, n, h, '{' or '}' (an escape to libass), and a
//     '{' before a backslash (the start of an override block to ffmpeg), get
//     U+2060 WORD JOINER after them, which libass skips when it draws.
std::string assBytes(const SrtDict& subtitles, std::string_view lineEnd, std::optional<Canvas> canvas = std::nullopt,
                     std::string_view conversion = {});

// The font of the ASS style for texts converted with conversion (an OpenCC
// conversion's name, empty for none): "Microsoft JhengHei" for the ones to
// Traditional Chinese (s2t, s2tw, s2twp, s2hk, t2tw, t2hk), else
// "Microsoft YaHei".
std::string_view assFont(std::string_view conversion);

// LRC lyrics: per entry in map order a line "[mm:ss.xx]text" (minutes keep
// counting past 99: [100:00.00]), its start rounded to centiseconds as in
// assBytes; the lines of a text are joined by a space, empty ones left out,
// and spaces and tabs at both ends dropped. A text that begins with '[' gets
// U+2060 WORD JOINER before it, so that no reader takes it for another time
// tag. After an entry whose end comes before the next entry's start, and
// after the last entry, an empty "[mm:ss.xx]" line at its end clears it. UTF-8
// without a byte-order mark.
std::string lrcBytes(const SrtDict& subtitles, std::string_view lineEnd);

// The bytes of subtitles in format.
std::string subtitleBytes(const SrtDict& subtitles, Format format, std::string_view lineEnd);

// How a file is written beyond its format.
struct FileOptions {
  // A byte-order mark at the start of SRT, WebVTT and text files; ASS files
  // always have one, LRC files never.
  bool byteOrderMark = false;
  // Milliseconds added to every time line (see shifted).
  std::int64_t offsetMs = 0;
};

// subtitleBytes of the subtitles shifted by options.offsetMs, with the
// byte-order mark options asks for; ASS for canvas and conversion (as
// assBytes).
std::string subtitleBytes(const SrtDict& subtitles, Format format, std::string_view lineEnd, const FileOptions& options,
                          std::optional<Canvas> canvas = std::nullopt, std::string_view conversion = {});

// The subtitles with offsetMs added to both stamps of every time line: an
// entry that then ends at or before 0 is left out, one that starts before 0
// starts at 0, and entries whose time lines become equal are one entry, their
// texts joined by a line break in map order as the reader joins them. The
// entries are in the order of their starts, then their ends, as the reader
// orders them (equal ones in map order), so that one cut to start at 0 comes
// before those it now starts before. An offset of 0 changes nothing. Throws std::invalid_argument for a key that is
// not a time line, std::range_error for a time beyond 64 bits.
SrtDict shifted(const SrtDict& subtitles, std::int64_t offsetMs);

// A signed decimal number of seconds ("-1.5", "+12", "0.001": an optional
// sign, digits, and at most three decimals after a '.') as milliseconds;
// nullopt for anything else, more decimals included, and for more than
// 1,000,000,000,000 seconds either way.
std::optional<std::int64_t> offsetMilliseconds(std::string_view seconds);

}  // namespace draftsrt
