// The WebVTT, text, ASS and LRC writers, the file options and the visible
// text of styled subtitles.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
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
  for (const Case& c : {Case{"srt", Format::Srt, ".srt"}, Case{"vtt", Format::Vtt, ".vtt"}, Case{"txt", Format::Txt, ".txt"},
                        Case{"ass", Format::Ass, ".ass"}, Case{"lrc", Format::Lrc, ".lrc"}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(formatNamed(c.name), c.format);
    EXPECT_EQ(extension(c.format), c.extension);
  }
  EXPECT_EQ(subtitleBytes(map, Format::Srt, "\r\n"), srtBytes(map, "\r\n"));
  EXPECT_EQ(subtitleBytes(map, Format::Vtt, "\n"), vttBytes(map, "\n"));
  EXPECT_EQ(subtitleBytes(map, Format::Txt, "\n"), "x<y\n");
  EXPECT_EQ(subtitleBytes(map, Format::Ass, "\n"), assBytes(map, "\n"));
  EXPECT_EQ(subtitleBytes(map, Format::Lrc, "\n"), lrcBytes(map, "\n"));
  for (const char* bad : {"", "SRT", "vtt ", "webvtt", "srt\n", "ASS", "ssa", "lrc "})
    EXPECT_EQ(formatNamed(bad), std::nullopt) << bad;
}

const std::string kWj = "\u2060";  // WORD JOINER

const std::string kAssHeader =
    "\xEF\xBB\xBF[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\nWrapStyle: 0\n"
    "ScaledBorderAndShadow: yes\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, "
    "MarginV, Encoding\n"
    "Style: Default,Microsoft YaHei,60,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,3,0,2,40,40,50,1\n"
    "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

TEST(Ass, HeaderStyleAndOneDialoguePerEntry) {
  SrtDict map{{kA, "一"}, {kB, "二"}};
  EXPECT_EQ(assBytes(map, "\n"), kAssHeader +
                                     "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,一\n"
                                     "Dialogue: 0,100:00:00.00,100:00:01.01,Default,,0,0,0,,二\n");
  EXPECT_EQ(assBytes({}, "\n"), kAssHeader);
  std::string crlf = assBytes(map, "\r\n");
  std::string lf;
  for (std::size_t i = 0; i < crlf.size(); ++i)
    if (!(crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n')) lf += crlf[i];
  EXPECT_EQ(lf, assBytes(map, "\n"));
  EXPECT_EQ(crlf.find('\n'), crlf.find("\r\n") + 1);
}

TEST(Ass, TimesInCentiseconds) {
  struct Case {
    std::string line, times;
  };
  for (const Case& c : std::vector<Case>{
           {"00:00:01,234 --> 00:00:01,235", "0:00:01.23,0:00:01.24"},
           {"00:00:00,004 --> 00:00:00,005", "0:00:00.00,0:00:00.01"},
           {"00:00:59,995 --> 00:59:59,996", "0:01:00.00,1:00:00.00"},
           // Rounding never puts the end before the start, nor does a draft's
           // end that stands before its start.
           {"00:00:01,004 --> 00:00:01,004", "0:00:01.00,0:00:01.00"},
           {"00:00:05,000 --> 00:00:01,000", "0:00:05.00,0:00:05.00"},
           {"09:59:59,999 --> 123:04:05,678", "10:00:00.00,123:04:05.68"}}) {
    SCOPED_TRACE(c.line);
    std::string bytes = assBytes({{c.line, "x"}}, "\n");
    EXPECT_EQ(bytes.substr(kAssHeader.size()), "Dialogue: 0," + c.times + ",Default,,0,0,0,,x\n");
  }
  EXPECT_THROW(assBytes({{"00:00:01.000 --> 00:00:02.000", "x"}}, "\n"), std::invalid_argument);
}

struct AssTextCase {
  const char* name;
  std::string text;
  std::string dialogue;  // the Dialogue line's text
};

class AssTextTest : public ::testing::TestWithParam<AssTextCase> {};

TEST_P(AssTextTest, ShowsAsTyped) {
  std::string bytes = assBytes({{kA, GetParam().text}}, "\n");
  EXPECT_EQ(bytes.substr(kAssHeader.size()), "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,," + GetParam().dialogue + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AssTextTest,
    ::testing::Values(
        AssTextCase{"Plain", "你好, 世界", "你好, 世界"},
        AssTextCase{"LineBreaks", "一\n二\r\n三\r四", "一\\N二\\N三\\N四"},
        AssTextCase{"EmptyAndBlankLinesLeftOut", "\n上\n\n \t\n下\n", "上\\N下"},
        AssTextCase{"EndsTrimmed", " \t前 后\t \n 中 ", "前 后\t \\N 中"},
        AssTextCase{"Empty", "", ""},
        AssTextCase{"OnlyBlanks", " \n\t", ""},
        AssTextCase{"OverrideBlock", "{\\b1}粗{\\b0}", "\\{" + kWj + "\\b1}粗\\{" + kWj + "\\b0}"},
        AssTextCase{"Comment", "{笑}", "\\{笑}"},
        AssTextCase{"CloseOnALaterLine", "{上\n下}", "\\{上\\N下}"},
        AssTextCase{"OpenWithoutClose", "}{ 笑", "}{ 笑"},
        AssTextCase{"OpenBeforeABackslash", "{\\n", "{" + kWj + "\\" + kWj + "n"},
        AssTextCase{"OpenBeforeALineBreak", "{\n下", "{" + kWj + "\\N下"},
        AssTextCase{"OpenBeforeAnEscapedOpen", "{{}", "\\{" + kWj + "\\{}"},
        AssTextCase{"Escapes", "\\N \\n \\h \\} \\b", "\\" + kWj + "N \\" + kWj + "n \\" + kWj + "h \\" + kWj + "} \\b"},
        AssTextCase{"BackslashBeforeAnOpen", "\\{x}", "\\\\{x}"},
        AssTextCase{"BackslashBeforeAnOpenThatStays", "\\{x", "\\" + kWj + "{x"},
        AssTextCase{"BackslashesInARow", "c:\\\\new", "c:\\\\" + kWj + "new"},
        AssTextCase{"BackslashAtALineEnd", "a\\\nb\\", "a\\\\Nb\\"},
        AssTextCase{"SrtAndHtmlLookalikes", "<i>x</i> &amp; a --> b", "<i>x</i> &amp; a --> b"}),
    [](const auto& info) { return std::string(info.param.name); });

// The header's sizes and the style's font follow the canvas and the
// conversion; everything else in it stays.
TEST(Ass, CanvasSizesAndFont) {
  struct Case {
    std::optional<Canvas> canvas;
    std::string conversion, playRes, font, sizes;  // sizes: font size, then margins
  };
  const std::string yaHei = "Microsoft YaHei", jhengHei = "Microsoft JhengHei";
  for (const Case& c : std::vector<Case>{
           {std::nullopt, "", "1920 1080", yaHei, "60,40,40,50"},
           {Canvas{1920, 1080}, "", "1920 1080", yaHei, "60,40,40,50"},
           {Canvas{1080, 1920}, "", "1080 1920", yaHei, "60,40,40,50"},
           {Canvas{1280, 720}, "", "1280 720", yaHei, "40,27,27,33"},
           {Canvas{1920, 1013}, "", "1920 1013", yaHei, "56,38,38,47"},
           {Canvas{3840, 2160}, "", "3840 2160", yaHei, "120,80,80,100"},
           {Canvas{1, 1}, "", "1 1", yaHei, "1,0,0,0"},
           {Canvas{0, 1080}, "", "1920 1080", yaHei, "60,40,40,50"},
           {Canvas{1080, -1}, "", "1920 1080", yaHei, "60,40,40,50"},
           {Canvas{std::int64_t(1) << 31, 1080}, "", "1920 1080", yaHei, "60,40,40,50"},
           {std::nullopt, "s2t", "1920 1080", jhengHei, "60,40,40,50"},
           {std::nullopt, "s2tw", "1920 1080", jhengHei, "60,40,40,50"},
           {Canvas{1080, 1920}, "s2twp", "1080 1920", jhengHei, "60,40,40,50"},
           {std::nullopt, "s2hk", "1920 1080", jhengHei, "60,40,40,50"},
           {std::nullopt, "t2tw", "1920 1080", jhengHei, "60,40,40,50"},
           {std::nullopt, "t2hk", "1920 1080", jhengHei, "60,40,40,50"},
           {std::nullopt, "t2s", "1920 1080", yaHei, "60,40,40,50"},
           {std::nullopt, "tw2s", "1920 1080", yaHei, "60,40,40,50"},
           {std::nullopt, "hk2s", "1920 1080", yaHei, "60,40,40,50"},
       }) {
    std::string x = c.playRes.substr(0, c.playRes.find(' ')), y = c.playRes.substr(c.playRes.find(' ') + 1);
    std::string header = kAssHeader;
    auto put = [&](const std::string& from, const std::string& to) { header.replace(header.find(from), from.size(), to); };
    put("PlayResX: 1920\nPlayResY: 1080", "PlayResX: " + x + "\nPlayResY: " + y);
    put("Microsoft YaHei,60", c.font + "," + c.sizes.substr(0, c.sizes.find(',')));
    put("40,40,50,1", c.sizes.substr(c.sizes.find(',') + 1) + ",1");
    EXPECT_EQ(assBytes({}, "\n", c.canvas, c.conversion), header) << c.playRes << " " << c.conversion;
    EXPECT_EQ(subtitleBytes({}, Format::Ass, "\n", {}, c.canvas, c.conversion), header);
  }
  EXPECT_EQ(assFont("s2twp"), "Microsoft JhengHei");
  EXPECT_EQ(assFont(""), "Microsoft YaHei");
}

// Long lines are broken to fit the canvas less its margins; what is typed
// still shows as typed across the breaks.
TEST(Ass, WrapsLinesToTheCanvas) {
  struct Case {
    Canvas canvas;
    std::string text, dialogue;
  };
  const std::string twenty = "一二三四五六七八九十一二三四五六七八九十";
  for (const Case& c : std::vector<Case>{
           // 1840 pixels hold 30 characters of 60.
           {{1920, 1080}, twenty, twenty},
           {{1920, 1080}, twenty + twenty, twenty + "\\N" + twenty},
           // 1000 pixels hold 16.
           {{1080, 1920}, twenty, "一二三四五六七八九十\\N一二三四五六七八九十"},
           {{1080, 1920}, "一二三四五六七八九十一二三四五六\n七", "一二三四五六七八九十一二三四五六\\N七"},
           {{1080, 1920}, "一二三四五六七八九十一二三四五六七", "一二三四五六七八九\\N十一二三四五六七"},
           {{1080, 1920}, "一二三四五六七八九，十一二三四五六", "一二三四五六七八\\N九，十一二三四五六"},
           // 1226 pixels at 40 hold 30 again.
           {{1280, 720}, twenty + twenty, twenty + "\\N" + twenty},
           {{1080, 1920}, "{一二三四五六七八九十一二三四五六七八}", "\\{一二三四五六七八九\\N十一二三四五六七八}"},
           {{1080, 1920}, "一二三四五六七八九十一二三四五六七{\\b1}", "一二三四五六七八九十\\N一二三四五六七\\{" + kWj + "\\b1}"},
           {{1080, 1920}, "some english words that are too long for one line",
            "some english words that\\Nare too long for one line"},
       }) {
    std::string bytes = assBytes({{kA, c.text}}, "\n", c.canvas);
    std::string last = bytes.substr(bytes.rfind("Dialogue: "));
    EXPECT_EQ(last, "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,," + c.dialogue + "\n") << c.text;
  }
}

TEST(Lrc, LinesAndClearingLines) {
  SrtDict map{{"00:00:01,000 --> 00:00:02,000", "一\n二"},
              {"00:00:02,000 --> 00:00:03,004", "三"},          // the next starts where it ends
              {"00:00:03,000 --> 00:00:04,000", " [音乐] "},    // overlaps the next: replaced, not cleared
              {"00:00:03,500 --> 00:00:05,000", ""},
              {"01:39:59,995 --> 02:00:00,000", "  \n末\r\n\n尾  "}};
  EXPECT_EQ(lrcBytes(map, "\n"),
            "[00:01.00]一 二\n"
            "[00:02.00]三\n"
            "[00:03.00]" + kWj + "[音乐]\n"
            "[00:03.50]\n[00:05.00]\n"
            "[100:00.00]末 尾\n[120:00.00]\n");
  EXPECT_EQ(lrcBytes({{kA, "x"}}, "\r\n"), "[00:01.00]x\r\n[00:02.50]\r\n");
  EXPECT_EQ(lrcBytes({}, "\n"), "");
}

TEST(FileOptions, ByteOrderMarkAndOffset) {
  SrtDict map{{kA, "x"}};
  const std::string bom = "\xEF\xBB\xBF";
  for (Format f : {Format::Srt, Format::Vtt, Format::Txt}) {
    EXPECT_EQ(subtitleBytes(map, f, "\n", {}), subtitleBytes(map, f, "\n"));
    EXPECT_EQ(subtitleBytes(map, f, "\n", {true, 0}), bom + subtitleBytes(map, f, "\n"));
    EXPECT_EQ(subtitleBytes({}, f, "\n", {true, 0}), bom + subtitleBytes({}, f, "\n"));
  }
  // ASS has its one mark either way; LRC never has one.
  EXPECT_EQ(subtitleBytes(map, Format::Ass, "\n", {true, 0}), assBytes(map, "\n"));
  EXPECT_EQ(subtitleBytes(map, Format::Lrc, "\n", {true, 0}), lrcBytes(map, "\n"));
  EXPECT_EQ(subtitleBytes(map, Format::Srt, "\n", {true, -1500}),
            bom + "1\n00:00:00,000 --> 00:00:01,000\nx\n\n");
  EXPECT_EQ(subtitleBytes(map, Format::Lrc, "\n", {false, 250}), "[00:01.25]x\n[00:02.75]\n");
}

struct ShiftCase {
  const char* name;
  std::int64_t offsetMs;
  SrtDict before, after;
};

class ShiftTest : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftTest, MovesEveryTimeLine) { EXPECT_EQ(shifted(GetParam().before, GetParam().offsetMs), GetParam().after); }

INSTANTIATE_TEST_SUITE_P(
    Offsets, ShiftTest,
    ::testing::Values(
        ShiftCase{"Later", 12001, {{kA, "a"}, {kB, "b"}},
                  {{"00:00:13,001 --> 00:00:14,501", "a"}, {"100:00:12,001 --> 100:00:13,006", "b"}}},
        ShiftCase{"Earlier", -999, {{kA, "a"}}, {{"00:00:00,001 --> 00:00:01,501", "a"}}},
        ShiftCase{"StartCutToZero", -1500, {{kA, "a"}}, {{"00:00:00,000 --> 00:00:01,000", "a"}}},
        ShiftCase{"EndingAtZeroLeftOut", -2500, {{kA, "a"}, {kB, "b"}}, {{"99:59:57,500 --> 99:59:58,505", "b"}}},
        ShiftCase{"AllLeftOut", -360001005, {{kA, "a"}, {kB, "b"}}, {}},
        ShiftCase{"CutToOneTimeLineJoined", -3000,
                  {{"00:00:01,000 --> 00:00:05,000", "上"}, {"00:00:02,000 --> 00:00:04,000", "中"},
                   {"00:00:02,500 --> 00:00:05,000", "下"}},
                  {{"00:00:00,000 --> 00:00:01,000", "中"}, {"00:00:00,000 --> 00:00:02,000", "上\n下"}}},
        // Cut to start at 0, an entry comes before the shorter one it began before.
        ShiftCase{"CutEntriesInOrderAgain", -1000,
                  {{"00:00:00,500 --> 00:00:05,000", "A"}, {"00:00:00,800 --> 00:00:02,000", "B"},
                   {"00:00:01,000 --> 00:00:01,500", "C"}, {"00:00:03,000 --> 00:00:04,000", "D"}},
                  {{"00:00:00,000 --> 00:00:00,500", "C"}, {"00:00:00,000 --> 00:00:01,000", "B"},
                   {"00:00:00,000 --> 00:00:04,000", "A"}, {"00:00:02,000 --> 00:00:03,000", "D"}}},
        ShiftCase{"ZeroChangesNothing", 0, {{"00:00:00,000 --> 00:00:00,000", "a"}, {kA, "b"}},
                  {{"00:00:00,000 --> 00:00:00,000", "a"}, {kA, "b"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The files of a shifted map follow the new order: in LRC, the entry that
// now lasts longest comes last and stays shown until its end.
TEST(Shift, FilesInTheNewOrder) {
  SrtDict map{{"00:00:00,500 --> 00:00:05,000", "A"}, {"00:00:00,800 --> 00:00:02,000", "B"}};
  EXPECT_EQ(subtitleBytes(map, Format::Srt, "\n", {false, -1000}),
            "1\n00:00:00,000 --> 00:00:01,000\nB\n\n2\n00:00:00,000 --> 00:00:04,000\nA\n\n");
  EXPECT_EQ(subtitleBytes(map, Format::Lrc, "\n", {false, -1000}), "[00:00.00]B\n[00:00.00]A\n[00:04.00]\n");
}

TEST(Shift, ATimeLineThatIsNotOneIsAnError) {
  EXPECT_THROW(shifted({{"00:00:01,000 -> 00:00:02,000", "x"}}, 1), std::invalid_argument);
  EXPECT_NO_THROW(shifted({{"garbage", "x"}}, 0));
}

TEST(Offset, SecondsAsMilliseconds) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  };
  for (const Case& c : std::vector<Case>{{"0", 0},
                                         {"12", 12000},
                                         {"+12", 12000},
                                         {"-1.5", -1500},
                                         {"0.001", 1},
                                         {"-0.001", -1},
                                         {"1.25", 1250},
                                         {"007.100", 7100},
                                         {"-0", 0},
                                         {"1000000000000", 1000000000000000},
                                         {"-1000000000000", -1000000000000000},
                                         {"1000000000000.001", std::nullopt},
                                         {"99999999999999999999999", std::nullopt},
                                         {"0.0001", std::nullopt},
                                         {"1.2500", std::nullopt},
                                         {"", std::nullopt},
                                         {"-", std::nullopt},
                                         {"+-1", std::nullopt},
                                         {".5", std::nullopt},
                                         {"1.", std::nullopt},
                                         {"1,5", std::nullopt},
                                         {"1e3", std::nullopt},
                                         {" 1", std::nullopt},
                                         {"1s", std::nullopt},
                                         {"0x10", std::nullopt}}) {
    EXPECT_EQ(offsetMilliseconds(c.text), c.ms) << c.text;
  }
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
        PlainCase{"CrThatBlanksKeptFromItsLf", "a \r\t\n b", "a\r\nb"},
        PlainCase{"CrAtTheEndIsText", "a \r", "a \r"},
        PlainCase{"EmptyLinesStay", "a\n \n\tb", "a\n\nb"},
        PlainCase{"OtherSpacesStay", "\xC2\xA0" "a\xE3\x80\x80" "b\xC2\xA0", "\xC2\xA0" "a\xE3\x80\x80" "b\xC2\xA0"},
        // U+3000 IDEOGRAPHIC SPACE goes where spaces and tabs go, mixed with
        // them too; inside a line it stays.
        PlainCase{"IdeographicSpacesIndent", "\xE3\x80\x80\xE3\x80\x80私が", "私が"},
        PlainCase{"IdeographicSpacesCentre", "\xE3\x80\x80" "爱的储蓄罐\xE3\x80\x80", "爱的储蓄罐"},
        PlainCase{"IdeographicSpacesAtLineBreaks", "上\xE3\x80\x80 \n\t\xE3\x80\x80下", "上\n下"},
        PlainCase{"IdeographicSpacesBeforeCrLf", "上\xE3\x80\x80\r\n\xE3\x80\x80下", "上\r\n下"},
        PlainCase{"IdeographicSpaceThatBlanksKeptFromItsLf", "a\r\xE3\x80\x80\nb", "a\r\nb"},
        PlainCase{"IdeographicSpacesInsideTags", "<b>[\xE3\x80\x80x\xE3\x80\x80]</b>", "x"},
        PlainCase{"IdeographicSpacesInJsonText", R"({"text":"\u3000\u3000x\u3000"})", "x"},
        PlainCase{"OnlyIdeographicSpaces", "\xE3\x80\x80 \xE3\x80\x80\n\xE3\x80\x80", "\n"},
        // Bytes that only look like part of one are no ideographic space.
        PlainCase{"IdeographicSpaceCutShort", "\xE3\x80x\x80\x80", "\xE3\x80x\x80\x80"},
        PlainCase{"CharacterEndingLikeOne", "a\xE4\x80\x80", "a\xE4\x80\x80"},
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
