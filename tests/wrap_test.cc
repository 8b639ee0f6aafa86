// Where a line of subtitle text breaks to fit a width.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reader/wrap.h"

namespace draftsrt {
namespace {

// At font size 2 a full-width character is 2 pixels and any other 1, so room
// counts columns. lines: the result joined by '|'.
struct WrapCase {
  const char* name;
  std::string text;
  int room;
  std::string lines;
};

class WrapTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapTest, BreaksWhereTheTextAllows) {
  std::string joined;
  for (std::string_view line : wrapLine(GetParam().text, GetParam().room, 2)) {
    if (!joined.empty() || line.data() != GetParam().text.data()) joined += '|';
    joined += line;
  }
  EXPECT_EQ(joined, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WrapTest,
    ::testing::Values(
        WrapCase{"Fits", "一二三四", 8, "一二三四"},
        WrapCase{"FitsExactlyWithLatin", "中文abc", 7, "中文abc"},
        WrapCase{"OneTooWideBecomesTwoHalves", "一二三四五六七八九", 16, "一二三四五|六七八九"},
        WrapCase{"ThreeEvenLines", "一二三四五六七八九", 8, "一二三|四五六|七八九"},
        WrapCase{"AfterSpacesWhichAreDropped", "hello   world again", 12, "hello|world again"},
        WrapCase{"LatinWordsStayWhole", "我们用Python写代码", 10, "我们用|Python|写代码"},
        WrapCase{"NotBeforeClosing", "一二三四，五六七", 10, "一二三四，|五六七"},
        WrapCase{"NotBeforeAsciiClosing", "一二三四!五六七", 9, "一二三四!|五六七"},
        WrapCase{"NotBeforeEllipsis", "一二三四…五六七", 10, "一二三四…|五六七"},
        WrapCase{"QuotesAreFullWidthAndStayWithTheirText", "说“好”了", 9, "说“好”|了"},
        WrapCase{"EllipsesAreFullWidth", "一二三……", 9, "一二|三……"},
        WrapCase{"NotAfterOpening", "一二三（四五六七", 10, "一二三（四|五六七"},
        WrapCase{"NotAfterSpacesAfterOpening", "ab ( cd", 4, "ab|( cd"},
        WrapCase{"NotBeforeClosingAfterSpaces", "ab , cd", 4, "ab ,|cd"},
        WrapCase{"UrlWhereItMust", "https://example.com/a/b", 10, "https://|example.|com/a/b"},
        WrapCase{"LongWordInChinese", "看abcdefghij吧", 8, "看abcde|fghij吧"},
        WrapCase{"Japanese", "これは日本語の文章です。", 14, "これは日本語|の文章です。"},
        WrapCase{"Korean", "안녕하세요 반갑습니다", 12, "안녕하세요|반갑습니다"},
        WrapCase{"OnlyClosingPunctuation", "！！！！！！！！", 6, "！！！|！！！|！！"},
        WrapCase{"CombiningMarksStay", "e\u0301e\u0301e\u0301e\u0301", 2, "e\u0301e\u0301|e\u0301e\u0301"},
        WrapCase{"JoinedEmojiStay", "👨‍👩‍👧👨‍👩‍👧", 6, "👨‍👩‍👧|👨‍👩‍👧"},
        WrapCase{"SkinToneStays", "👍🏽👍🏽👍🏽", 4, "👍🏽|👍🏽|👍🏽"},
        WrapCase{"LeadingSpacesAreNoBreak", "  abc def", 5, "  abc|def"},
        WrapCase{"OneCharacterWiderThanTheRoom", "一", 1, "一"},
        WrapCase{"InvalidBytes", "\xFF\xFF\xFF\xFF", 2, "\xFF\xFF|\xFF\xFF"}),
    [](const auto& info) { return std::string(info.param.name); });

// A long line: 16 characters fit a line, one that would begin with '，'
// has 15; all of it kept.
TEST(Wrap, LongLine) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += i % 7 == 6 ? "，" : "字";
  std::vector<std::string_view> lines = wrapLine(text, 1000, 60);
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t characters = lines[i].size() / 3;
    EXPECT_LE(characters, 16u);
    if (i + 1 < lines.size()) EXPECT_GE(characters, 15u) << i;
    EXPECT_NE(lines[i].substr(0, 3), "，");
    joined += lines[i];
  }
  EXPECT_EQ(joined, text);
}

}  // namespace
}  // namespace draftsrt

namespace draftsrt {
namespace {

// Lines longer than the part wrapped at a time: the same lines across the
// seams, spaces dropped only at breaks.
TEST(Wrap, LinesLongerThanAWindow) {
  std::string words;
  for (int i = 0; i < 100000; ++i) words += i % 3 ? "word " : "longer ";
  words.pop_back();
  std::vector<std::string_view> lines = wrapLine(words, 40, 2);
  std::string joined;
  for (std::string_view line : lines) {
    EXPECT_LE(line.size(), 40u);
    EXPECT_NE(line.front(), ' ');
    EXPECT_NE(line.back(), ' ');
    joined += (joined.empty() ? "" : " ") + std::string(line);
  }
  EXPECT_EQ(joined, words);
  // The fewest lines, as filling each line in turn gives them, or at most
  // one more per part.
  std::size_t fewest = 0, used = 0;
  for (std::size_t at = 0; at < words.size();) {
    std::size_t space = std::min(words.find(' ', at), words.size());
    std::size_t word = space - at;
    if (used == 0 || used + 1 + word > 40) {
      ++fewest;
      used = word;
    } else {
      used += 1 + word;
    }
    at = space + 1;
  }
  EXPECT_GE(lines.size(), fewest);
  EXPECT_LE(lines.size(), fewest + words.size() / (1 << 18) + 1);
  // Lines as long as a part: still the fewest.
  std::string letters(600000, 'a');
  EXPECT_EQ(wrapLine(letters, 300000, 2).size(), 2u);
}

}  // namespace
}  // namespace draftsrt
