// The WebVTT and text writers and the visible text of styled subtitles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/formats.h"
#include "reader/plaintext.h"
#include "reader/srt.h"

namespace draftsrt {
namespace {

const std::string kA = "00:00:01,000 --> 00:00:02,500";
const std::string kB = "100:00:00,000 --> 100:00:01,005";

TEST(Vtt, HeaderCuesAndLineEnds) {
  SrtDict map{{kA, "第一行\n第二行"}, {kB, "二"}};
  EXPECT_EQ(vttBytes(map, "\n"),
            "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\n第一行\n第二行\n\n100:00:00.000 --> 100:00:01.005\n二\n\n");
  EXPECT_EQ(vttBytes(map, "\r\n"),
            "WEBVTT\r\n\r\n00:00:01.000 --> 00:00:02.500\r\n第一行\r\n第二行\r\n\r\n"
            "100:00:00.000 --> 100:00:01.005\r\n二\r\n\r\n");
  EXPECT_EQ(vttBytes({}, "\n"), "WEBVTT\n\n");
  EXPECT_EQ(vttBytes({}, "\r\n"), "WEBVTT\r\n\r\n");
}

// Each text alone as one cue, written with LF line ends.
struct CueCase {
  const char* name;
  std::string text;
  std::string cue;  // what follows the timings line, up to the blank line
};

class VttTextTest : public ::testing::TestWithParam<CueCase> {};

TEST_P(VttTextTest, SafeForm) {
  SrtDict map{{kA, GetParam().text}};
  EXPECT_EQ(vttBytes(map, "\n"), "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\n" + GetParam().cue + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, VttTextTest,
    ::testing::Values(
        CueCase{"Plain", "你好", "你好\n"},
        CueCase{"MarkupEscaped", "A & B <i>x</i> &amp;", "A &amp; B &lt;i&gt;x&lt;/i&gt; &amp;amp;\n"},
        CueCase{"ArrowCannotStartACue", "a --> b\n00:00:05.000 --> 00:00:06.000", "a --&gt; b\n00:00:05.000 --&gt; 00:00:06.000\n"},
        CueCase{"BlankLineInside", "上\n\n下", "上\n下\n"},
        CueCase{"BlankLinesOfEveryKind", "a\r\n\r\nb\r\rc\n\r\nd", "a\nb\nc\nd\n"},
        CueCase{"LoneCarriageReturnIsALineBreak", "a\rb", "a\nb\n"},
        CueCase{"BreaksAtTheEnds", "\n\n中\n", "中\n"},
        CueCase{"SpacesStay", "  两边  \n \t", "  两边  \n \t\n"},
        CueCase{"Empty", "", ""},
        CueCase{"OnlyBreaks", "\r\n\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Vtt, WindowsLineEndsInsideTexts) {
  SrtDict map{{kA, "a\r\n\r\nb\nc"}};
  EXPECT_EQ(vttBytes(map, "\r\n"), "WEBVTT\r\n\r\n00:00:01.000 --> 00:00:02.500\r\na\r\nb\r\nc\r\n\r\n");
}

TEST(Txt, OneTextPerLineEnd) {
  SrtDict map{{kA, "第一行\n第二行"}, {kB, ""}, {"00:00:03,000 --> 00:00:04,000", "三\r\n"}};
  EXPECT_EQ(txtBytes(map, "\n"), "第一行\n第二行\n\n三\r\n\n");
  EXPECT_EQ(txtBytes(map, "\r\n"), "第一行\r\n第二行\r\n\r\n三\r\n\r\n");
  EXPECT_EQ(txtBytes({}, "\r\n"), "");
}

TEST(Formats, NamesExtensionsAndBytes) {
  SrtDict map{{kA, "x<y"}};
  struct Case {
    const char* name;
    Format format;
    const char* extension;
  };
  for (const Case& c : {Case{"srt", Format::Srt, ".srt"}, Case{"vtt", Format::Vtt, ".vtt"}, Case{"txt", Format::Txt, ".txt"}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(formatNamed(c.name), c.format);
    EXPECT_EQ(extension(c.format), c.extension);
  }
  EXPECT_EQ(subtitleBytes(map, Format::Srt, "\r\n"), srtBytes(map, "\r\n"));
  EXPECT_EQ(subtitleBytes(map, Format::Vtt, "\n"), vttBytes(map, "\n"));
  EXPECT_EQ(subtitleBytes(map, Format::Txt, "\n"), "x<y\n");
  for (const char* bad : {"", "SRT", "vtt ", "webvtt", "srt\n"}) EXPECT_EQ(formatNamed(bad), std::nullopt) << bad;
}

struct PlainCase {
  const char* name;
  std::string content;
  std::string text;
};

class PlainTextTest : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainTextTest, VisibleText) { EXPECT_EQ(plainText(GetParam().content), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Contents, PlainTextTest,
    ::testing::Values(
        // The JSON form.
        PlainCase{"JsonObject", R"({"styles":[{"range":[0,2],"size":5}],"text":"你好"})", "你好"},
        PlainCase{"JsonEscapes", R"({"text":"a\nb \"q\" \u4e2d\ud83d\ude00"})", "a\nb \"q\" 中😀"},
        PlainCase{"JsonWhitespaceAround", " \n{\"text\" : \"x\"}\t", "x"},
        PlainCase{"JsonTextLastWins", R"({"text":"a","text":"b"})", "b"},
        PlainCase{"JsonEmptyText", R"({"text":""})", ""},
        PlainCase{"JsonTextNotAString", R"({"text":5})", R"({"text":5})"},
        PlainCase{"JsonWithoutText", R"({"styles":[]})", R"({"styles":[]})"},
        PlainCase{"JsonNestedTextOnly", R"({"a":{"text":"x"}})", R"({"a":{"text":"x"}})"},
        PlainCase{"JsonArray", R"([{"text":"x"}])", R"([{"text":"x"}])"},
        PlainCase{"JsonBroken", R"({"text":"x")", R"({"text":"x")"},
        PlainCase{"JsonTrailingText", R"({"text":"x"} and more)", R"({"text":"x"} and more)"},
        PlainCase{"BracesInPlainText", "{笑}", "{笑}"},
        // The tag form.
        PlainCase{"Tags", "<font id=\"\" path=\"C:/f.ttf\"><color=(1,1,1,1)><size=5>[大家好]</size></color></font>", "大家好"},
        PlainCase{"OneTagNoClosing", "<size=5>[x]", "x"},
        PlainCase{"BracketsInside", "<b>[[音乐] 你好]</b>", "[音乐] 你好"},
        PlainCase{"ClosingTagInsideText", "<b>[a</i>]</b>", "a</i>"},
        PlainCase{"EmptyBrackets", "<b>[]</b>", ""},
        PlainCase{"SeveralRunsAreOne", "<b>[一]</b><i>[二]</i>", "一]</b><i>[二"},
        PlainCase{"LineBreakInside", "<b>[上\n下]</b>", "上\n下"},
        PlainCase{"NoTags", "[音乐]", "[音乐]"},
        PlainCase{"TextAfterTags", "<b>[x]y</b>", "[x]y"},
        PlainCase{"TextBeforeBracket", "<b>x[y]</b>", "x[y]"},
        PlainCase{"OpeningTagAtTheEnd", "<b>[x]<i>", "<b>[x]<i>"},
        PlainCase{"NoClosingBracket", "<b>[x</b>", "[x"},
        PlainCase{"OnlyTheOpeningBracket", "<b>[", "<b>["},
        PlainCase{"EmptyTag", "<>[x]", "<>[x]"},
        PlainCase{"UnclosedTag", "<b[x]", "<b[x]"},
        // The tag form without brackets.
        PlainCase{"PlainTags", "<i>斜体</i>", "斜体"},
        PlainCase{"NoBracketsAsTheEditorWrites", "<font id=\"\" face=\"\">这个四十岁的老太要离二婚</font>",
                  "这个四十岁的老太要离二婚"},
        PlainCase{"NoBracketsSeveralTags", "<font><color=(1,1,1,1)>x y</color></font>", "x y"},
        PlainCase{"NoBracketsOpeningTagInsideStays", "<b>a<i>b</b>", "a<i>b"},
        PlainCase{"NoBracketsNeedAClosingTag", "<b>x", "<b>x"},
        PlainCase{"NoBracketsClosingTagNeedsAName", "<b>x</>", "<b>x</>"},
        PlainCase{"OnlyTagsAreAllLeading", "<b></b>", "<b></b>"},
        PlainCase{"JsonFormFirst", R"({"text":"<b>x</b>"})", "<b>x</b>"},
        // Everything else.
        PlainCase{"Plain", "普通字幕", "普通字幕"},
        PlainCase{"Empty", "", ""},
        PlainCase{"Whitespace", " \n ", "\n"},
        // Spaces and tabs go at the ends of every line, the CR of a CR LF
        // stays; a lone CR is no line break, and other spaces stay.
        PlainCase{"TrimmedLines", "  a  \n  b\t", "a\nb"},
        PlainCase{"TrimmedCrLf", " a \r\n b ", "a\r\nb"},
        PlainCase{"TrimmedInsideTags", "<b>[ x \n y ]</b>", "x\ny"},
        PlainCase{"TrimmedJsonText", R"({"text":"\t\t  爱的储蓄罐 "})", "爱的储蓄罐"},
        PlainCase{"LoneCrIsText", "a \r b", "a \r b"},
        PlainCase{"EmptyLinesStay", "a\n \n\tb", "a\n\nb"},
        PlainCase{"OtherSpacesStay", "\xE3\x80\x80" "a b\xC2\xA0", "\xE3\x80\x80" "a b\xC2\xA0"},
        PlainCase{"OnlyBlanks", " \t ", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlainText, OnlyTheTextsChange) {
  SrtDict map{{kB, "<b>[二]</b>"}, {kA, R"({"text":"一"})"}, {"00:00:03,000 --> 00:00:04,000", "三"}};
  SrtDict plain = plainTexts(map);
  SrtDict expected{{kB, "二"}, {kA, "一"}, {"00:00:03,000 --> 00:00:04,000", "三"}};
  EXPECT_EQ(plain, expected);
}

}  // namespace
}  // namespace draftsrt
