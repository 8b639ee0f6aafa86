// UTF-8, display width, JSON strings, and the rows and JSON of list --long
// and --json; the platform's clock and file times they rest on.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "reader/listing.h"
#include "reader/text.h"
#include "test_util.h"

#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#else
#include <unistd.h>
#endif

namespace draftsrt {
namespace {

using testing::TempDir;

TEST(Utf8, DecodesValidAndRefusesInvalidSequences) {
  struct Case {
    std::string bytes;
    std::size_t length;
    char32_t codePoint;
  };
  for (const Case& c : std::vector<Case>{
           {"a", 1, 'a'}, {"\xC2\x80", 2, 0x80}, {"中", 3, 0x4E2D}, {"😀", 4, 0x1F600},
           {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF}, {"\xEF\xBF\xBD", 3, 0xFFFD},
           {"\xC0\xAF", 0, 0},          // overlong '/'
           {"\xE0\x80\xAF", 0, 0},      // overlong, three bytes
           {"\xED\xA0\x80", 0, 0},      // a surrogate
           {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
           {"\x80", 0, 0}, {"\xE4\xB8", 0, 0}, {"\xE4\x41\x41", 0, 0}, {"\xFF", 0, 0}, {"", 0, 0}}) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    char32_t cp = 0;
    EXPECT_EQ(text::decodeUtf8(c.bytes, cp), c.length);
    if (c.length) {
      EXPECT_EQ(cp, c.codePoint);
    }
  }
}

// What a JSON parser reads back from appendJsonString.
std::string jsonRoundTrip(const std::string& text) {
  std::string json;
  text::appendJsonString(json, text);
  simdjson::dom::parser parser;
  std::string_view value;
  EXPECT_EQ(parser.parse(json).get(value), simdjson::SUCCESS) << json;
  return std::string(value);
}

TEST(JsonString, ValidWhateverTheBytes) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  struct Case {
    std::string text;
    std::string read;
  };
  for (const Case& c : std::vector<Case>{
           {"普通 \"引号\" \\ /", "普通 \"引号\" \\ /"},
           {std::string("\0\x01\x1F\x7F\n\r\t", 7), std::string("\0\x01\x1F\x7F\n\r\t", 7)},
           {"bad \xFF byte \xE4\xB8 cut", "bad \xEF\xBF\xBD byte \xEF\xBF\xBD\xEF\xBF\xBD cut"},
           {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
           {"\u2028\U0001F600", "\u2028\U0001F600"}}) {
    EXPECT_EQ(jsonRoundTrip(c.text), c.read) << ::testing::PrintToString(c.text);
  }
  std::string read = jsonRoundTrip(all);
  EXPECT_EQ(read.substr(0, 128), all.substr(0, 128));
  EXPECT_EQ(read.size(), 128 + 128 * 3);  // each byte from 0x80 on is invalid alone
}

TEST(OneLine, BreaksTabsAndControls) {
  EXPECT_EQ(text::oneLine("上\r\n下\n左\r右\t中"), "上 下 左 右 中");
  EXPECT_EQ(text::oneLine("\x1B[31m红\x07\xC2\x9B"), "\xEF\xBF\xBD[31m红\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(text::oneLine("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(DisplayWidth, WideNarrowAndZero) {
  struct Case {
    std::string text;
    std::size_t width;
  };
  for (const Case& c : std::vector<Case>{{"", 0},
                                         {"abc", 3},
                                         {"中文", 4},
                                         {"，。", 4},           // fullwidth punctuation
                                         {"ＡＢ", 4},           // fullwidth Latin
                                         {"한국", 4},
                                         {"ｶﾀ", 2},             // halfwidth katakana
                                         {"😀", 2},
                                         {"e\xCC\x81", 1},      // e with a combining acute accent
                                         {"a\u200Bb", 2},       // zero-width space
                                         {"\xFF\xFE", 2},       // invalid bytes: one column each
                                         {"vlog视频", 8}}) {
    EXPECT_EQ(text::displayWidth(c.text), c.width) << c.text;
  }
}

TEST(CutToWidth, NeverInsideACharacter) {
  const std::string text = "大家好,e\xCC\x81😀x";
  struct Case {
    std::size_t width;
    std::string cut;
  };
  for (const Case& c : std::vector<Case>{{0, ""},
                                         {1, ""},
                                         {2, "大"},
                                         {3, "大"},
                                         {6, "大家好"},
                                         {7, "大家好,"},
                                         {8, "大家好,e\xCC\x81"},
                                         {9, "大家好,e\xCC\x81"},
                                         {10, "大家好,e\xCC\x81😀"},
                                         {11, text},
                                         {100, text}}) {
    EXPECT_EQ(text::cutToWidth(text, c.width), c.cut) << c.width;
  }
  // Every cut of every width is a whole-character start of the text.
  for (std::size_t w = 0; w <= 12; ++w) {
    std::string_view cut = text::cutToWidth(text, w);
    EXPECT_LE(text::displayWidth(cut), w);
    for (std::string_view rest = cut; !rest.empty();) {
      char32_t cp;
      std::size_t n = text::decodeUtf8(rest, cp);
      ASSERT_NE(n, 0u) << w;
      rest.remove_prefix(n);
    }
  }
}

TEST(Summary, CountLatestEndAndFirstText) {
  DraftFacts facts;
  summarise(SrtDict{{"00:00:05,000 --> 00:01:00,000", "后"},
                    {"00:00:00,000 --> 100:00:00,001", "最长"},
                    {"00:00:01,000 --> 00:00:02,000", "前"}},
            facts);
  EXPECT_EQ(facts.subtitles, 3u);
  EXPECT_EQ(facts.end, "100:00:00,001");
  EXPECT_EQ(facts.first, "后");

  DraftFacts none;
  summarise({}, none);
  EXPECT_EQ(none.subtitles, 0u);
  EXPECT_EQ(none.end, std::nullopt);
  EXPECT_EQ(none.first, std::nullopt);
}

TEST(Times, ShortAndIso) {
  platform::LocalTime t{2026, 3, 7, 9, 5, 2, 480};
  EXPECT_EQ(shortTime(t), "2026-03-07 09:05");
  EXPECT_EQ(isoTime(t), "2026-03-07T09:05:02+08:00");
  EXPECT_EQ(isoTime({1999, 12, 31, 23, 59, 59, -210}), "1999-12-31T23:59:59-03:30");
  EXPECT_EQ(isoTime({2026, 1, 1, 0, 0, 0, 0}), "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(isoTime({2026, 1, 1, 0, 0, 0, 345}), "2026-01-01T00:00:00+05:45");
}

std::vector<DraftFacts> sampleFacts() {
  platform::LocalTime when{2026, 12, 20, 14, 3, 9, 480};
  DraftFacts a{"/r/旅行vlog/draft.json", "旅行vlog", when, 12, "00:00:31,500", "大家好，欢迎来到\n我的频道", {}, "",
               "draft.json"};
  DraftFacts b{"/r/x/draft.json", "x", std::nullopt, 0, std::nullopt, std::nullopt, {}, "",
               "Timelines/时间线/draft_info.json"};
  DraftFacts c{"/r/坏\xFF/draft.json", "坏\xFF", when, 0, {}, {}, "not a valid JSON document: \"x\"", "parse",
               "draft_content.json"};
  return {a, b, c};
}

TEST(LongListing, AlignedRowsAndErrorRows) {
  EXPECT_EQ(longListing(sampleFacts(), std::nullopt),
            "旅行vlog  2026-12-20 14:03  draft.json                        12  00:00:31,500  大家好，欢迎来到 我的频道\n"
            "x         -                 Timelines/时间线/draft_info.json   0  -\n"
            "坏\xEF\xBF\xBD       2026-12-20 14:03  draft_content.json                error: not a valid JSON document: \"x\"\n");
  EXPECT_EQ(longListing({}, 80), "");
}

TEST(LongListing, CutToTheTerminal) {
  std::vector<DraftFacts> drafts = sampleFacts();
  drafts.resize(1);
  // The row up to the text takes 58 columns; one column stays free.
  struct Case {
    std::size_t width;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{200, "大家好，欢迎来到 我的频道"},
                                         {84, "大家好，欢迎来到 我的频道"},
                                         {83, "大家好，欢迎来到 我的..."},
                                         {82, "大家好，欢迎来到 我..."},
                                         {68, "大家好..."},
                                         {67, "大家..."},
                                         {65, "大..."},
                                         {62, ""}}) {
    std::string row = longListing(drafts, c.width);
    EXPECT_EQ(row, std::string("旅行vlog  2026-12-20 14:03  draft.json  12  00:00:31,500") + (c.text.empty() ? "" : "  ") +
                       c.text + "\n")
        << c.width;
    if (c.width > 62) {
      EXPECT_LT(text::displayWidth(row) - 1, c.width);
    }
  }
}

// Error rows, and rows whose project name alone is wider than the terminal,
// are cut as the others are.
TEST(LongListing, EveryRowIsCut) {
  std::vector<DraftFacts> drafts = sampleFacts();
  drafts[1].project = std::string(30, 'p') + "项目";
  struct Case {
    std::size_t width;
    std::vector<std::string> rows;
  };
  // The project column is 34 wide, the document column 32.
  std::string day = "  2026-12-20 14:03  ";
  std::string a = "旅行vlog" + std::string(26, ' ') + day + "draft.json" + std::string(22, ' ') + "  ";
  std::string b = std::string(30, 'p') + "项目  -" + std::string(17, ' ') + "Timelines/时间线/draft_info.json   0  -";
  std::string e = "坏\xEF\xBF\xBD" + std::string(31, ' ') + day + "draft_content.json" + std::string(14, ' ') + "  error: ";
  for (const Case& c : std::vector<Case>{
           {200, {a + "12  00:00:31,500  大家好，欢迎来到 我的频道", b, e + "not a valid JSON document: \"x\""}},
           {100, {a + "12  00:0...", b, e + "n..."}},
           {60,
            {"旅行vlog" + std::string(26, ' ') + day + "dr...", std::string(30, 'p') + "项目  -" + std::string(17, ' ') + "Ti...",
             "坏\xEF\xBF\xBD" + std::string(31, ' ') + day + "dr..."}},
           {30, {"旅行vlog" + std::string(18, ' ') + "...", std::string(26, 'p') + "...", "坏\xEF\xBF\xBD" + std::string(23, ' ') + "..."}},
           {4, {"旅", "ppp", "坏\xEF\xBF\xBD"}}}) {
    std::string expected;
    for (const std::string& row : c.rows) expected += row + "\n";
    std::string rows = longListing(drafts, c.width);
    EXPECT_EQ(rows, expected) << c.width;
    for (std::size_t from = 0, nl; (nl = rows.find('\n', from)) != std::string::npos; from = nl + 1)
      EXPECT_LT(text::displayWidth(std::string_view(rows).substr(from, nl - from)), c.width) << c.width;
  }
  // A row that the width cuts into its project name.
  drafts.resize(1);
  EXPECT_EQ(longListing(drafts, 10), "旅行vl...\n");
}

TEST(JsonListing, ParsesBackWithEveryMember) {
  std::string json = jsonListing(sampleFacts());
  simdjson::dom::parser parser;
  simdjson::dom::array drafts;
  ASSERT_EQ(parser.parse(json).get(drafts), simdjson::SUCCESS) << json;
  ASSERT_EQ(drafts.size(), 3u);
  simdjson::dom::element a = drafts.at(0).value();
  EXPECT_EQ(std::string_view(a["path"]), "/r/旅行vlog/draft.json");
  EXPECT_EQ(std::string_view(a["project"]), "旅行vlog");
  EXPECT_EQ(std::string_view(a["document"]), "draft.json");
  EXPECT_EQ(std::string_view(a["modified"]), "2026-12-20T14:03:09+08:00");
  EXPECT_EQ(std::int64_t(a["subtitles"]), 12);
  EXPECT_EQ(std::string_view(a["end"]), "00:00:31,500");
  EXPECT_EQ(std::string_view(a["first"]), "大家好，欢迎来到\n我的频道");
  EXPECT_EQ(a["error"].error(), simdjson::NO_SUCH_FIELD);
  simdjson::dom::element b = drafts.at(1).value();
  EXPECT_TRUE(b["modified"].is_null());
  EXPECT_EQ(std::int64_t(b["subtitles"]), 0);
  EXPECT_TRUE(b["end"].is_null());
  EXPECT_TRUE(b["first"].is_null());
  simdjson::dom::element c = drafts.at(2).value();
  EXPECT_EQ(std::string_view(c["project"]), "坏\xEF\xBF\xBD");
  EXPECT_EQ(std::string_view(c["error"]), "not a valid JSON document: \"x\"");
  EXPECT_EQ(std::string_view(c["kind"]), "parse");
  EXPECT_EQ(std::string_view(c["document"]), "draft_content.json");
  EXPECT_EQ(a["kind"].error(), simdjson::NO_SUCH_FIELD);
  EXPECT_EQ(c["subtitles"].error(), simdjson::NO_SUCH_FIELD);
  EXPECT_EQ(jsonListing({}), "[]\n");
}

TEST(PlatformTime, ModifiedTimeOfAFile) {
  TempDir dir;
  testing::writeFile(dir.path() / "f.json", "{}");
  std::optional<std::int64_t> modified = platform::modifiedTime(dir / "f.json");
  ASSERT_TRUE(modified.has_value());
  EXPECT_LE(std::abs(*modified - static_cast<std::int64_t>(std::time(nullptr))), 120);
  EXPECT_TRUE(platform::modifiedTime(dir.path().string()).has_value());
  EXPECT_EQ(platform::modifiedTime(dir / "missing.json"), std::nullopt);
}

TEST(PlatformTime, LocalTimeAgreesWithItsOffset) {
  // The local fields, read as a UTC time, less the offset give the moment back.
  for (std::int64_t t : {std::int64_t{0}, std::int64_t{1766000000}, std::int64_t{1751328000}}) {
    platform::LocalTime local = platform::localTime(t);
    struct tm fields {};
    fields.tm_year = local.year - 1900;
    fields.tm_mon = local.month - 1;
    fields.tm_mday = local.day;
    fields.tm_hour = local.hour;
    fields.tm_min = local.minute;
    fields.tm_sec = local.second;
#ifdef _WIN32
    std::int64_t asUtc = _mkgmtime64(&fields);
#else
    std::int64_t asUtc = timegm(&fields);
#endif
    EXPECT_EQ(asUtc - local.utcOffsetMinutes * 60, t);
    EXPECT_LE(std::abs(local.utcOffsetMinutes), 14 * 60);
  }
}

TEST(PlatformTerminal, OutputToAFileIsNoTerminal) {
  TempDir dir;
  std::fflush(stdout);
  int saved = dup(1);
  ASSERT_GE(saved, 0);
  std::FILE* file = std::fopen((dir.path() / "out.txt").string().c_str(), "w");
  ASSERT_NE(file, nullptr);
  dup2(fileno(file), 1);
  bool terminal = platform::standardOutputIsTerminal();
  std::size_t columns = 0, fallback = 0;
  {
    testing::ScopedEnv env;
    env.set("COLUMNS", "57");
    columns = platform::terminalColumns();
    env.set("COLUMNS", "wide");
    fallback = platform::terminalColumns();
  }
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::fclose(file);
  EXPECT_FALSE(terminal);
  EXPECT_EQ(columns, 57u);
  EXPECT_EQ(fallback, 80u);
}

}  // namespace
}  // namespace draftsrt
