// Where a line of subtitle text breaks to fit a width, as Chinese, Japanese
// and Korean text breaks: between characters as well as after spaces.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace draftsrt {

// The lines one line of text (no line breaks inside) becomes when it must
// fit room pixels at fontSize pixels per full-width character. An East Asian
// wide or fullwidth character counts fontSize, and so do the dashes, quotes
// and ellipses of Chinese text (— ― ‘ ’ “ ” ‥ …), which Chinese fonts draw
// that wide; a zero-width character counts nothing, any other half of
// fontSize. A line that fits is returned as it is. Otherwise it breaks after
// a space (the run of spaces is dropped), or between two characters of which
// at least one is Chinese, Japanese or Korean (Han, kana, Hangul, fullwidth
// forms and CJK punctuation); never before closing punctuation
// (，。、；：？！）」』】》〉…”’ , . ; : ? ! ) ]) nor after opening punctuation
// (（「『【《〈“‘ ( [), never before a zero-width character or a skin tone nor
// after a zero-width joiner. A run too wide for room without such a place (a
// long Latin word, a URL) breaks between any two of its characters, still
// keeping to the punctuation rules where it can. Of the ways with the fewest
// lines, the one whose longest line is shortest is taken, each line filled
// as far as that length allows (for a line of more than 256 KiB, a part of
// it at a time). The results view into text.
std::vector<std::string_view> wrapLine(std::string_view text, std::int64_t room, std::int64_t fontSize);

}  // namespace draftsrt
