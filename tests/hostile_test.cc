// Hostile drafts, hostile draft folders and failing saves: each is a clear
// error or a correct result, never a crash, a hang or lost bytes.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "reader/json_count.h"
#include "reader/run.h"
#include "reader/settings.h"
#include "reader/srt.h"
#include "reader/timeline.h"
#include "test_util.h"
#include "tools/draftgen.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace draftsrt {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::u8;
using testing::writeFile;
using Kind = DraftError::Kind;

std::string oneSubtitle(const std::string& extraMember, const std::string& start = "0",
                        const std::string& duration = "1000") {
  return R"({"materials":{"texts":[{"id":"A","content":"x")" + extraMember +
         R"(}]},"tracks":[{"segments":[]},{"segments":[{"material_id":"A","target_timerange":{"start":)" + start +
         R"(,"duration":)" + duration + "}}]}]}";
}

DraftError::Kind failureKind(const std::string& json, std::string* message = nullptr) {
  DraftDecoder decoder;
  try {
    decoder.decodeBytes(json, "hostile.json");
  } catch (const DraftError& e) {
    if (message) *message = e.what();
    return e.kind();
  }
  ADD_FAILURE() << "decoded without error";
  return Kind::Parse;
}

TEST(HostileDraft, NestingDeeperThanTheParserAllows) {
  std::string deep = std::string(5000, '[') + std::string(5000, ']');
  std::string message;
  EXPECT_EQ(failureKind(oneSubtitle(",\"deep\":" + deep), &message), Kind::Parse);
  EXPECT_NE(message.find("hostile.json: not a valid JSON document"), std::string::npos) << message;
}

TEST(HostileDraft, NumbersOutOfRange) {
  std::string message;
  EXPECT_EQ(failureKind(oneSubtitle("", "1e400"), &message), Kind::Parse);
  EXPECT_NE(message.find("does not fit in 64 bits"), std::string::npos) << message;
  EXPECT_EQ(failureKind(oneSubtitle("", "18446744073709551616")), Kind::Parse);
  EXPECT_EQ(failureKind(oneSubtitle("", "18446744073709551615")), Kind::Range);
  EXPECT_EQ(failureKind(oneSubtitle("", "-9223372036854775808", "-1")), Kind::Range);
  EXPECT_EQ(failureKind(oneSubtitle("", "1.7e308", "1.7e308")), Kind::Range);

  DraftDecoder decoder;
  SrtDict limits = decoder.decodeBytes(oneSubtitle("", "-9223372036854775808", "9223372036854775807"), "x");
  EXPECT_EQ(limits.front().first, "00:00:00,000 --> 00:00:00,000");
  SrtDict top = decoder.decodeBytes(oneSubtitle("", "9223372036854775807", "0"), "x");
  EXPECT_EQ(top.front().first, "2562047788:00:54,776 --> 2562047788:00:54,776");
}

std::string clipSegmentJson(const std::string& id, const std::string& more = "") {
  return R"({"material_id":"v","extra_material_refs":[")" + id + R"("],"target_timerange":{"start":0,"duration":1000000})" +
         more + "}";
}

// Compound clips that show themselves, each other in a long chain, or each
// other twice at every level end in a Range error, quickly, without filling
// the stack or the memory.
TEST(HostileDraft, CompoundClipsWithoutEnd) {
  std::string self = R"({"materials":{"texts":[],"drafts":[{"id":"c","draft":{"materials":{"texts":[]},"tracks":[{"segments":[)" +
                     clipSegmentJson("c") + R"(]}]}}]},"tracks":[{"segments":[)" + clipSegmentJson("c") + "]}]}";
  EXPECT_EQ(failureKind(self), Kind::Range);

  std::string chain = R"({"materials":{"texts":[],"drafts":[)";
  for (int i = 0; i < 100000; ++i)
    chain += (i ? "," : "") + std::string(R"({"id":"c)") + std::to_string(i) +
             R"(","draft":{"materials":{"texts":[]},"tracks":[{"segments":[)" + clipSegmentJson("c" + std::to_string(i + 1)) +
             "]}]}}";
  chain += R"(]},"tracks":[{"segments":[)" + clipSegmentJson("c0") + "]}]}";
  std::string message;
  EXPECT_EQ(failureKind(chain, &message), Kind::Range);
  EXPECT_NE(message.find("nested more than 32 levels deep"), std::string::npos) << message;

  std::string twice = R"({"materials":{"texts":[{"id":"a","content":"x"}],"drafts":[)";
  for (int i = 0; i < 32; ++i) {
    std::string next = clipSegmentJson("c" + std::to_string(i + 1));
    twice += (i ? "," : "") + std::string(R"({"id":"c)") + std::to_string(i) +
             R"(","draft":{"materials":{"texts":[{"id":"a","content":"x"}]},"tracks":[{"segments":[)" + next + "," +
             next + R"(,{"material_id":"a","target_timerange":{"start":0,"duration":1000}}]}]}})";
  }
  twice += R"(]},"tracks":[{"segments":[)" + clipSegmentJson("c0") + "]}]}";
  EXPECT_EQ(failureKind(twice, &message), Kind::Range);
  EXPECT_NE(message.find("compound clips show one another"), std::string::npos) << message;
}

// Speeds and offsets at the ends of what numbers hold: a result or a Range
// error, never a wrong time.
TEST(HostileDraft, CompoundClipNumbers) {
  auto clip = [](const std::string& more, const std::string& start = "0") {
    return R"({"materials":{"texts":[],"drafts":[{"id":"c","draft":{"materials":{"texts":[{"id":"a","content":"x"}]},
             "tracks":[{"segments":[{"material_id":"a","target_timerange":{"start":)" + start +
           R"(,"duration":1000}}]}]}}]},"tracks":[{"segments":[)" + clipSegmentJson("c", more) + "]}]}";
  };
  DraftDecoder decoder;
  // The smallest and largest speeds are exact too: 1 ms at 1e-300 lasts far
  // past the outer segment, which cuts it; at 1e300 it is shorter than any
  // millisecond.
  for (auto [more, line] : {std::pair{R"(,"speed":1e-300)", "00:00:00,000 --> 00:00:01,000"},
                            std::pair{R"(,"speed":5e-324)", "00:00:00,000 --> 00:00:01,000"},
                            std::pair{R"(,"speed":1e300)", "00:00:00,000 --> 00:00:00,000"},
                            std::pair{R"(,"speed":1.7976931348623157e308,"source_timerange":{"start":-1e300})",
                                      "00:00:00,000 --> 00:00:00,000"}}) {
    SCOPED_TRACE(more);
    EXPECT_EQ(decoder.decodeBytes(clip(more), "x"), (SrtDict{{line, "x"}}));
  }
  EXPECT_EQ(decoder.decodeBytes(clip(R"(,"speed":1.1,"source_timerange":{"start":0.1})"), "x"),
            (SrtDict{{"00:00:00,000 --> 00:00:00,001", "x"}}));
  EXPECT_EQ(decoder.decodeBytes(clip(R"(,"speed":1.1)"), "x"), (SrtDict{{"00:00:00,000 --> 00:00:00,001", "x"}}));
  // Far past the outer segment: left out.
  EXPECT_TRUE(decoder.decodeBytes(clip("", "9223372036854775807"), "x").empty());
  EXPECT_TRUE(decoder.decodeBytes(clip(R"(,"source_timerange":{"start":-9223372036854775808})"), "x").empty());
}

// Compound clips that make a small draft cost far more than its size: one
// nested segment of many members shown by many outer segments, a template of
// many resources shown over and over, and clips that show the next level twice
// over, at 14 levels over a 30 KB text and at 17 levels over a 1 MB one. Each
// is a Range error naming the outer segment and the clip it shows, reached
// within a small multiple of the draft's size; the same shapes on a small
// scale give their whole map.
std::string clipDocument(const std::string& topTexts, const std::string& entries, const std::string& segments) {
  return R"({"materials":{"texts":[)" + topTexts + R"(],"drafts":[)" + entries + R"(]},"tracks":[{"segments":[)" +
         segments + "]}]}";
}

std::string clipEntryJson(const std::string& id, const std::string& materials, const std::string& segments) {
  return R"({"id":")" + id + R"(","draft":{"materials":{)" + materials + R"(},"tracks":[{"segments":[)" + segments +
         "]}]}}";
}

std::string repeated(const std::string& item, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + item;
  return s;
}

const std::string kShortText = R"({"material_id":"a","target_timerange":{"start":0,"duration":1000}})";

// One nested segment with `members` members, shown by `showings` outer segments.
std::string wideSegmentShownOften(int members, int showings) {
  std::string segment = "{";
  for (int i = 0; i < members; ++i) segment += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  segment += "}";
  return clipDocument("", clipEntryJson("c", R"("texts":[])", segment), repeated(clipSegmentJson("c"), showings));
}

// A template of `resources` resources inside a clip shown `showings` times.
std::string largeTemplateShownOften(int resources, int showings) {
  std::string materials = R"("texts":[{"id":"a","content":"x"}],"text_templates":[{"id":"t","text_info_resources":[)" +
                          repeated(R"({"text_material_id":"a"})", resources) + "]}]";
  std::string segment = R"({"material_id":"t","target_timerange":{"start":0,"duration":1000}})";
  return clipDocument("", clipEntryJson("c", materials, segment), repeated(clipSegmentJson("c"), showings));
}

// Clips c0 .. c(levels - 1), each showing the next twice; the last shows a
// text of textBytes bytes.
std::string doublingLevels(int levels, std::size_t textBytes) {
  std::string entries;
  for (int i = 0; i < levels; ++i) {
    bool last = i == levels - 1;
    std::string next = clipSegmentJson("c" + std::to_string(i + 1));
    entries += (i ? "," : "") +
               clipEntryJson("c" + std::to_string(i),
                             last ? R"("texts":[{"id":"a","content":")" + std::string(textBytes, 'x') + "\"}]"
                                  : R"("texts":[])",
                             last ? kShortText : next + "," + next);
  }
  return clipDocument("", entries, clipSegmentJson("c0"));
}

// Clips c0 .. c(levels - 1), each showing the next at a speed of about
// 1e-300 from a source start of about 1e-299, the last `subtitles` texts at
// times of about 1e-200: each level's times take some thousand bits more.
std::string tinySpeedsEveryLevel(int levels, int subtitles) {
  const std::string more = R"(,"speed":1.2345678901234567e-300,"source_timerange":{"start":1.3456789012345678e-299})";
  auto showing = [&](const std::string& id) {
    return R"({"material_id":"v","extra_material_refs":[")" + id +
           R"("],"target_timerange":{"start":1.2345678901234567e-290,"duration":1e300})" + more + "}";
  };
  std::string texts, segments;
  for (int k = 0; k < subtitles; ++k) {
    std::string id = "a" + std::to_string(k);
    texts += std::string(k ? "," : "") + R"({"id":")" + id + R"(","content":"x"})";
    segments += std::string(k ? "," : "") + R"({"material_id":")" + id + R"(","target_timerange":{"start":)" +
                std::to_string(k + 1) + R"(.2345678901234567e-200,"duration":1.1e-250}})";
  }
  std::string entries;
  for (int i = 0; i < levels; ++i) {
    bool last = i == levels - 1;
    entries += (i ? "," : "") + clipEntryJson("c" + std::to_string(i), last ? R"("texts":[)" + texts + "]" : R"("texts":[])",
                                              last ? segments : showing("c" + std::to_string(i + 1)));
  }
  return clipDocument("", entries, showing("c0"));
}

struct CostlyClipCase {
  const char* name;
  std::string (*json)();  // made when the case runs
  std::string member;  // of the outer segment whose clip runs out; empty: the map below
  SrtDict map;
};

class CostlyClipTest : public ::testing::TestWithParam<CostlyClipCase> {};

void PrintTo(const CostlyClipCase& c, std::ostream* os) { *os << c.name; }

TEST_P(CostlyClipTest, RefusedWithinASmallMultipleOfTheDraftsSize) {
  const CostlyClipCase& c = GetParam();
  DraftDecoder decoder;
  std::string json = c.json();
  if (c.member.empty()) {
    EXPECT_EQ(decoder.decodeBytes(json, "clips.json"), c.map);
    return;
  }
  try {
    decoder.decodeBytes(json, "clips.json");
    ADD_FAILURE() << "decoded";
  } catch (const DraftError& e) {
    EXPECT_EQ(e.kind(), Kind::Range) << e.what();
    EXPECT_EQ(e.member().substr(0, c.member.size()), c.member) << e.what();
    std::string message = e.what();
    EXPECT_NE(message.find("the compound clip materials.drafts[0] cannot be read: compound clips show one another"),
              std::string::npos)
        << message;
  }
  // The decoder is whole afterwards.
  EXPECT_EQ(decoder.decodeBytes(oneSubtitle(""), "x").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    HostileDraft, CostlyClipTest,
    ::testing::Values(
        CostlyClipCase{"WideSegmentShownOften", [] { return wideSegmentShownOften(4000, 600); }, "tracks[0].segments[", {}},
        CostlyClipCase{"LargeTemplateShownOften", [] { return largeTemplateShownOften(5000, 1000); },
                       "tracks[0].segments[", {}},
        CostlyClipCase{"FourteenLevelsTwiceOverThirtyKilobytes", [] { return doublingLevels(14, 30000); },
                       "tracks[0].segments[0]", {}},
        CostlyClipCase{"SeventeenLevelsTwiceOverAMegabyte", [] { return doublingLevels(17, 1u << 20); },
                       "tracks[0].segments[0]", {}},
        // Exact times that grow through every level cost as they grow.
        CostlyClipCase{"TinySpeedsThirtyTwoLevelsDeep", [] { return tinySpeedsEveryLevel(32, 200); },
                       "tracks[0].segments[0]", {}},
        CostlyClipCase{"TinySpeedsTwoLevelsDeep", [] { return tinySpeedsEveryLevel(2, 5000); },
                       "tracks[0].segments[0]", {}},
        // Within the budget: every subtitle is there.
        CostlyClipCase{"WideSegmentShownTwice", [] { return wideSegmentShownOften(4000, 2); }, "", {}},
        CostlyClipCase{"TemplateShownTwice", [] { return largeTemplateShownOften(3, 2); }, "",
                       {{"00:00:00,000 --> 00:00:00,001", "x\nx\nx\nx\nx\nx"}}},
        CostlyClipCase{"ThreeLevelsTwiceOver", [] { return doublingLevels(3, 2); }, "",
                       {{"00:00:00,000 --> 00:00:00,001", "xx\nxx\nxx\nxx"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Speeds are taken as the draft writes them: 1.1 is 11/10, so two clips at
// 1.1 map a subtitle through 100/121 exactly, and a time that falls on half
// a millisecond there goes to the even neighbour. A time that is fractional
// is rounded alike at the top level and in a clip.
TEST(HostileDraft, CompoundClipSpeedsAsWritten) {
  std::string inner = clipEntryJson(
      "b", R"("texts":[{"id":"a","content":"one"},{"id":"h","content":"half"}])",
      R"({"material_id":"a","target_timerange":{"start":1210000,"duration":1210000}},)"
      R"({"material_id":"h","target_timerange":{"start":605,"duration":1210}})");
  std::string speedSegment =
      R"({"material_id":"v","extra_material_refs":["%"],"target_timerange":{"start":0,"duration":10000000},"speed":1.1})";
  auto showing = [&](const std::string& id) {
    std::string s = speedSegment;
    return s.replace(s.find('%'), 1, id);
  };
  std::string json = clipDocument("", clipEntryJson("a", R"("texts":[])", showing("b")) + "," + inner, showing("a"));
  DraftDecoder decoder;
  EXPECT_EQ(decoder.decodeBytes(json, "speed.json"),
            (SrtDict{{"00:00:00,000 --> 00:00:00,002", "half"}, {"00:00:01,000 --> 00:00:02,000", "one"}}));

  // 0.1 + 2499.9 is 2500 us, half a millisecond: 2 ms, in the document and
  // in a clip alike.
  std::string fractional = R"({"material_id":"a","target_timerange":{"start":0.1,"duration":2499.9}})";
  std::string both = clipDocument(R"({"id":"a","content":"top"})",
                                  clipEntryJson("c", R"("texts":[{"id":"a","content":"clip"}])", fractional),
                                  fractional + "," + clipSegmentJson("c"));
  EXPECT_EQ(decoder.decodeBytes(both, "both.json"), (SrtDict{{"00:00:00,000 --> 00:00:00,002", "top\nclip"}}));
}

// Top-level text templates and texts shown over and over: one text of
// textBytes bytes, a template whose `resources` resources all name it (none
// when 0), and `segments` segments that show the template (or the text), one
// second each.
std::string textShownOften(std::size_t textBytes, int resources, int segments) {
  std::string json = R"({"materials":{"texts":[{"id":"a","content":")" + std::string(textBytes, 'x') + "\"}]";
  if (resources > 0)
    json += R"(,"text_templates":[{"id":"t","text_info_resources":[)" +
            repeated(R"({"text_material_id":"a"})", resources) + "]}]";
  json += R"(},"tracks":[{"segments":[)";
  for (int i = 0; i < segments; ++i)
    json += std::string(i ? "," : "") + R"({"material_id":")" + (resources > 0 ? "t" : "a") +
            R"(","target_timerange":{"start":)" + std::to_string(i * 1000000ll) + R"(,"duration":1000000}})";
  return json + "]}]}";
}

#ifndef _WIN32
// The most memory a child process took to decode json, in bytes, and
// whether it failed with a Range error.
std::size_t peakMemoryDecoding(const std::string& json, bool& rangeError) {
  int result[2];
  if (::pipe(result) != 0) return 0;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(result[0]);
    char kind = 'n';
    try {
      DraftDecoder().decodeBytes(json, "copies.json");
    } catch (const DraftError& e) {
      kind = e.kind() == Kind::Range ? 'r' : 'o';
    } catch (...) {
      kind = 'o';
    }
    ::_exit(::write(result[1], &kind, 1) == 1 ? 0 : 1);
  }
  ::close(result[1]);
  char kind = 0;
  bool read = ::read(result[0], &kind, 1) == 1;
  ::close(result[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  rangeError = read && kind == 'r';
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}
#endif

struct CopiesCase {
  const char* name;
  std::size_t textBytes;
  int resources;
  int segments;
  bool refused;
};

class TopLevelCopiesTest : public ::testing::TestWithParam<CopiesCase> {};

void PrintTo(const CopiesCase& c, std::ostream* os) { *os << c.name; }

// A segment's text is copied into the subtitle map and a template's texts
// are joined, as often as the draft asks: both are charged to the draft's
// budget (8 per byte of the document plus 1 MiB) at the top level too. Past
// it the draft is refused while it has taken little memory; just within it,
// every subtitle is there.
TEST_P(TopLevelCopiesTest, RefusedPastTheBudgetWholeWithinIt) {
  const CopiesCase& c = GetParam();
  std::string json = textShownOften(c.textBytes, c.resources, c.segments);
  DraftDecoder decoder;
  if (!c.refused) {
    SrtDict map = decoder.decodeBytes(json, "copies.json");
    ASSERT_EQ(map.size(), static_cast<std::size_t>(c.segments));
    std::size_t shown = c.resources > 0 ? c.resources * (c.textBytes + 1) - 1 : c.textBytes;
    for (const auto& [line, text] : map) ASSERT_EQ(text.size(), shown) << line;
    EXPECT_EQ((map.end() - 1)->first, timeLine(Span{(c.segments - 1) * 1000ll, c.segments * 1000ll}));
    return;
  }
  try {
    decoder.decodeBytes(json, "copies.json");
    ADD_FAILURE() << "decoded";
  } catch (const DraftError& e) {
    EXPECT_EQ(e.kind(), Kind::Range) << e.what();
    EXPECT_EQ(e.member().substr(0, 19), "tracks[0].segments[") << e.what();
    EXPECT_NE(std::string(e.what()).find(": the draft shows its texts too many times over ("), std::string::npos)
        << e.what();
  }
#ifndef _WIN32
  bool rangeError = false;
  std::size_t peak = peakMemoryDecoding(json, rangeError);
  EXPECT_TRUE(rangeError);
  EXPECT_LT(peak, std::size_t(200) << 20) << json.size() << "-byte draft";
#endif
}

INSTANTIATE_TEST_SUITE_P(
    HostileDraft, TopLevelCopiesTest,
    ::testing::Values(
        // 28 KB, 600 KB and 3.4 MB drafts whose maps would take 200 MB, 70 GB
        // and 2 TB.
        CopiesCase{"TemplateOf100ShownBy200", 10000, 100, 200, true},
        CopiesCase{"TemplateOf1000ShownBy7000", 10000, 1000, 7000, true},
        CopiesCase{"TemplateOf5000ShownBy42000", 10000, 5000, 42000, true},
        // Just within the budget, and twice as much past it.
        CopiesCase{"TemplateOf34ShownOnce", 10000, 34, 1, false},
        CopiesCase{"TemplateOf68ShownOnce", 10000, 68, 1, true},
        CopiesCase{"TemplateOf10ShownBy95", 1000, 10, 95, false},
        CopiesCase{"TemplateOf10ShownBy190", 1000, 10, 190, true},
        CopiesCase{"TextShownBy100", 10000, 0, 100, false},
        CopiesCase{"TextShownBy200", 10000, 0, 200, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Many subtitles on one time line become one entry, in linear time.
TEST(HostileDraft, ManyEqualTimeLines) {
  constexpr int n = 200000;
  std::string segments;
  for (int i = 0; i < n; ++i)
    segments += std::string(i ? "," : "") + R"({"material_id":"a","target_timerange":{"start":0,"duration":1000}})";
  std::string json = R"({"materials":{"texts":[{"id":"a","content":"x"}],"text_templates":[{"id":"t",
      "text_info_resources":[{"text_material_id":"a"},{"text_material_id":"a"}]}]},"tracks":[{"segments":[)" + segments +
                     R"(,{"material_id":"t","target_timerange":{"start":0,"duration":1000}}]}]})";
  DraftDecoder decoder;
  SrtDict map = decoder.decodeBytes(json, "same.json");
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.front().second.size(), 2u * n + 3);
  EXPECT_EQ(map.front().second.substr(map.front().second.size() - 5), "x\nx\nx");
}

TEST(LargeDraft, AMillionSubtitles) {
  constexpr std::size_t n = 1000000;
  std::string json = R"({"materials":{"texts":[)";
  std::string segments;
  json.reserve(n * 40);
  segments.reserve(n * 90);
  for (std::size_t i = 0; i < n; ++i) {
    std::string id = std::to_string(i);
    json += (i ? ",{\"id\":\"" : "{\"id\":\"") + id + "\",\"content\":\"s" + id + "\"}";
    segments += (i ? ",{\"material_id\":\"" : "{\"material_id\":\"") + id +
                "\",\"target_timerange\":{\"start\":" + std::to_string(i * 1000) + ",\"duration\":1000}}";
  }
  json += R"(]},"tracks":[{"segments":[]},{"segments":[)" + segments + "]}]}";
  DraftDecoder decoder;
  SrtDict map = decoder.decodeBytes(json, "million.json");
  ASSERT_EQ(map.size(), n);
  EXPECT_EQ(map.front().second, "s0");
  const auto& last = *(map.end() - 1);
  EXPECT_EQ(last.first, "00:16:39,999 --> 00:16:40,000");
  EXPECT_EQ(last.second, "s999999");
}

// simdjson keeps an array's count in 24 bits; a longer array is counted by
// walking it, so that no draft is read in part.
TEST(LargeDraft, ArrayLongerThanTheParsersCount) {
  constexpr std::size_t n = 0xFFFFFF + 2;
  std::string json;
  json.reserve(n * 5 + simdjson::SIMDJSON_PADDING);
  json += "[null";
  for (std::size_t i = 1; i < n; ++i) json += ",null";
  json += "]";
  simdjson::dom::parser parser;
  simdjson::dom::array array;
  ASSERT_EQ(parser.parse(json).get(array), simdjson::SUCCESS);
  EXPECT_EQ(array.size(), 0xFFFFFFu);
  EXPECT_EQ(arraySize(array), n);
}

TEST(LargeDraft, OneFiftyMegabyteSubtitle) {
  std::string text(50u << 20, 'a');
  for (std::size_t i = 0; i < text.size(); i += 4096) text[i] = '\n';
  TempDir dir;
  writeFile(dir.path() / "draft.json", oneSubtitle("").replace(oneSubtitle("").find("\"x\""), 3, gen::jsonString(text)));
  SrtDict map = draftsrt::Run::decodeJson(dir / "draft.json");
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.front().second, text);
}

TEST(LargeDraft, TwoHundredMegabyteDraft) {
  gen::DraftShape shape;
  shape.subtitles = gen::sampleSubtitles(50, 3);
  shape.minimumBytes = 200u << 20;
  std::string json = gen::makeDraft(shape);
  ASSERT_GE(json.size(), 200u << 20);
  TempDir dir;
  writeFile(dir.path() / "draft.json", json);
  json.clear();
  json.shrink_to_fit();
  SrtDict map = draftsrt::Run::decodeJson(dir / "draft.json");
  EXPECT_EQ(map.size(), 50u);
  EXPECT_EQ(map.front().second, shape.subtitles.front().text);
}

// Every file error says what kind it is, so that the window can tell the
// user in words of its own whatever the message's text.
TEST(HostileFiles, EachFileErrorSaysItsReason) {
  using Reason = platform::FileError::Reason;
  TempDir dir;
  writeFile(dir.path() / "eleven.json", "eleven byte");
  writeFile(dir.path() / "huge.json", "");
  fs::resize_file(dir.path() / "huge.json", (std::uintmax_t(4) << 30) + 1);
  fs::create_directories(dir.path() / "folder.json");
  writeFile(dir.path() / "file", "");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  fs::create_symlink("nowhere/x.srt", dir.path() / "lost.srt");
  fs::create_symlink("gone/..", dir.path() / "no file.srt");
#endif
  platform::PageBuffer buffer;
  struct Case {
    const char* what;
    std::function<void()> call;
    Reason reason;
  } cases[] = {
      {"read a folder", [&] { platform::readFile(dir / "folder.json", buffer); }, Reason::Folder},
      {"scan a folder", [&] { platform::scanFile(dir / "folder.json", 16, [](std::string_view) { return true; }); },
       Reason::Folder},
      {"read past the limit", [&] { platform::readFile(dir / "eleven.json", buffer, 0, 10); }, Reason::TooLarge},
      {"read past what the parser takes", [&] { Run::decodeJson(dir / "huge.json"); }, Reason::TooLarge},
      {"read a missing file", [&] { platform::readFile(dir / "missing.json", buffer); }, Reason::System},
      {"save over a folder", [&] { platform::writeFileAtomic(dir / "folder.json", "x"); }, Reason::Folder},
#ifdef _WIN32
      {"make a folder where a file is", [&] { platform::createDirectories(dir / "file/sub"); }, Reason::FileOnTheWay},
      {"read a device", [&] { platform::readFile("NUL", buffer); }, Reason::NotRegular},
#else
      {"make a folder where a file is", [&] { platform::createDirectories(dir / "file/sub"); }, Reason::System},
      {"read a FIFO", [&] { platform::readFile(dir / "fifo.json", buffer); }, Reason::NotRegular},
      {"scan a device", [&] { platform::scanFile("/dev/zero", 16, [](std::string_view) { return false; }); },
       Reason::NotRegular},
      {"save through a link whose folder is missing", [&] { platform::writeFileAtomic(dir / "lost.srt", "x"); },
       Reason::LinkNoFolder},
      {"save through a link to no file", [&] { platform::writeFileAtomic(dir / "no file.srt", "x"); },
       Reason::LinkNoFile},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const platform::FileError& e) {
      EXPECT_EQ(e.reason(), c.reason) << e.what();
      EXPECT_EQ(e.reason() == Reason::System, bool(e.code())) << e.what();
    }
  }
}

#ifndef _WIN32
TEST(HostileFiles, OnlyRegularFilesAreRead) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  // Opening a FIFO for reading would wait for a writer forever; it is refused.
  try {
    draftsrt::Run::decodeJson(dir / "fifo.json");
    FAIL();
  } catch (const platform::FileError& e) {
    EXPECT_EQ(std::string(e.what()), (dir / "fifo.json") + ": cannot read: it is a FIFO");
  }
  fs::create_symlink("/dev/null", dir.path() / "device.json");
  try {
    draftsrt::Run::decodeJson(dir / "device.json");
    FAIL();
  } catch (const platform::FileError& e) {
    EXPECT_EQ(std::string(e.what()), (dir / "device.json") + ": cannot read: it is a device");
  }
}
// Discovery reads the first bytes of candidates, Timelines/project.json and
// the editor's settings file: none of them can make it wait or fail.
TEST(HostileFiles, DiscoveryNeverWaitsOnWhatIsNotAFile) {
  TempDir root, appData;
  fs::path p = root.path() / "P";
  fs::create_directories(p / "Timelines" / "T1");
  ASSERT_EQ(::mkfifo(u8(p / "draft.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(u8(p / "Timelines" / "project.json").c_str(), 0600), 0);
  writeFile(p / "Timelines" / "T1" / "draft_info.json", "{}");
  fs::create_symlink("/dev/zero", p / "draft_content.json");
  writeFile(p / "draft_info.json", oneSubtitle(""));
  fs::path config = appData.path() / "JianyingPro" / "User Data" / "Config";
  fs::create_directories(config);
  ASSERT_EQ(::mkfifo(u8(config / "globalSetting").c_str(), 0600), 0);

  std::vector<DraftDocument> found = draftsrt::Run(u8(root.path())).findDrafts().drafts;
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].document, "draft_info.json");
  EXPECT_EQ(settings::namedDraftsRoot(u8(appData.path()), std::nullopt), std::nullopt);
}
#endif

TEST(HostileFiles, HugeSettingsAndProjectFilesAreNotRead) {
  TempDir root, appData, drafts;
  std::string folder;
  for (char c : u8(drafts.path())) folder += c == '\\' ? std::string("\\\\") : std::string(1, c);
  // Larger than any the editor writes: each is ignored, whatever it says.
  std::string filler(17u << 20, '\n');
  writeFile(appData.path() / "JianyingPro" / "User Data" / "Config" / "globalSetting",
            "[General]\ncurrentCustomDraftPath=" + folder + filler);
  EXPECT_EQ(settings::namedDraftsRoot(u8(appData.path()), std::nullopt), std::nullopt);
  writeFile(appData.path() / "JianyingPro" / "User Data" / "Config" / "globalSetting",
            "[General]\ncurrentCustomDraftPath=" + folder + "\n");
  EXPECT_EQ(settings::namedDraftsRoot(u8(appData.path()), std::nullopt), u8(drafts.path()));

  writeFile(root.path() / "P" / "Timelines" / "project.json",
            R"({"main_timeline_id":"T1","padding":")" + std::string(2u << 20, 'x') + "\"}");
  writeFile(root.path() / "P" / "Timelines" / "T1" / "draft_info.json", "{}");
  EXPECT_TRUE(draftsrt::Run(u8(root.path())).findDrafts().drafts.empty());
}

TEST(HostileFiles, DeepProjectFileIsNoTimeline) {
  TempDir root;
  writeFile(root.path() / "P" / "Timelines" / "project.json",
            std::string(100000, '[') + std::string(100000, ']'));
  writeFile(root.path() / "P" / "Timelines" / "T1" / "draft_info.json", "{}");
  writeFile(root.path() / "P" / "draft_info.json", "{}");
  std::vector<DraftDocument> found = draftsrt::Run(u8(root.path())).findDrafts().drafts;
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].document, "draft_info.json");
}

TEST(HostileFolders, TenThousandProjects) {
  TempDir root;
#ifdef _WIN32
  constexpr int n = 1000;  // creating files under Wine is slow; the Linux run makes 10,000
#else
  constexpr int n = 10000;
#endif
  const std::string draft = oneSubtitle("");
  for (int i = 0; i < n; ++i) writeFile(root.path() / std::to_string(i) / "draft.json", draft);
  draftsrt::Run run(u8(root.path()));
  std::vector<std::string> paths = run.getJsonPath();
  ASSERT_EQ(paths.size(), static_cast<std::size_t>(n));
  std::optional<SrtDicts> maps = run.createSrt(paths);
  ASSERT_TRUE(maps.has_value());
  EXPECT_EQ(maps->size(), static_cast<std::size_t>(n));
}

TEST(HostileFolders, ProjectVanishesBetweenListingAndReading) {
  TempDir root;
  writeFile(root.path() / "A" / "draft.json", oneSubtitle(""));
  writeFile(root.path() / "B" / "draft.json", oneSubtitle(""));
  draftsrt::Run run(u8(root.path()));
  std::vector<std::string> paths = run.getJsonPath();
  ASSERT_EQ(paths.size(), 2u);
  fs::remove_all(root.path() / "B");
  try {
    run.createSrt(paths);
    FAIL();
  } catch (const platform::FileError& e) {
    EXPECT_EQ(e.path(), root / "B/draft.json");
    EXPECT_NE(std::string(e.what()).find(": cannot open for reading: "), std::string::npos) << e.what();
  }
  // The reader stays usable: the next fetch sees what is there now.
  EXPECT_EQ(run.createSrt(run.getJsonPath())->size(), 1u);
}

// Fails creating the temporary file, as a read-only folder does.
class ReadOnlyFolder : public platform::FileSystem {
 public:
  std::error_code create(const std::string&, platform::TempFile&) override {
    return std::make_error_code(std::errc::read_only_file_system);
  }
};

TEST(SaveFaults, ReadOnlyFolderKeepsTheTarget) {
  TempDir dir;
  writeFile(dir.path() / "out.srt", "old");
  ReadOnlyFolder readOnly;
  try {
    platform::writeFileAtomic(dir / "out.srt", "new", readOnly);
    FAIL();
  } catch (const platform::FileError& e) {
    EXPECT_NE(std::string(e.what()).find(": cannot create a file in its folder: "), std::string::npos) << e.what();
  }
  EXPECT_EQ(readFile(dir.path() / "out.srt"), "old");
}

#ifndef _WIN32
TEST(SaveFaults, RealReadOnlyFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "file modes do not keep root out";
  TempDir dir;
  writeFile(dir.path() / "ro" / "out.srt", "old");
  fs::permissions(dir.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_THROW(platform::writeFileAtomic(dir / "ro/out.srt", "new"), platform::FileError);
  fs::permissions(dir.path() / "ro", fs::perms::owner_all);
  EXPECT_EQ(readFile(dir.path() / "ro" / "out.srt"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "ro"), fs::directory_iterator()), 1);
}

// Writes slowly and tells the parent once the write is under way.
class SlowFileSystem : public platform::FileSystem {
 public:
  explicit SlowFileSystem(int signalFd) : signalFd_(signalFd) {}
  std::error_code write(platform::TempFile& file, const char* data, std::size_t size, std::size_t& written) override {
    std::error_code error = platform::FileSystem::write(file, data, std::min<std::size_t>(size, 4096), written);
    if (!signalled_) {
      signalled_ = true;
      char c = 1;
      if (::write(signalFd_, &c, 1) != 1) ::_exit(3);
    }
    ::usleep(1000);
    return error;
  }

 private:
  int signalFd_;
  bool signalled_ = false;
};

TEST(SaveFaults, KilledInTheMiddleOfASave) {
  TempDir dir;
  std::string target = dir / "out.srt";
  writeFile(target, "precious bytes");
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    SlowFileSystem slow(pipeFds[1]);
    try {
      platform::writeFileAtomic(target, std::string(64u << 20, 'x'), slow);
    } catch (...) {
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  char c;
  ASSERT_EQ(::read(pipeFds[0], &c, 1), 1);
  ::usleep(20000);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(pipeFds[0]);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(readFile(target), "precious bytes");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "a temporary file was left behind";
}
#else
// Writes slowly and creates the file started once the write is under way.
class SlowFileSystem : public platform::FileSystem {
 public:
  explicit SlowFileSystem(std::string started) : started_(std::move(started)) {}
  std::error_code write(platform::TempFile& file, const char* data, std::size_t size, std::size_t& written) override {
    std::error_code error = platform::FileSystem::write(file, data, std::min<std::size_t>(size, 4096), written);
    if (!signalled_) {
      signalled_ = true;
      writeFile(started_, "1");
    }
    ::Sleep(1);
    return error;
  }

 private:
  std::string started_;
  bool signalled_ = false;
};

// The save runs in a child process, this test binary started again for this
// one test with the target in its environment, and is killed part-way.
TEST(SaveFaults, KilledInTheMiddleOfASave) {
  if (const char* target = std::getenv("DRAFTSRT_SLOW_SAVE")) {
    SlowFileSystem slow(std::getenv("DRAFTSRT_SLOW_SAVE_STARTED"));
    try {
      platform::writeFileAtomic(target, std::string(64u << 20, 'x'), slow);
    } catch (...) {
    }
    ::ExitProcess(0);
  }
  TempDir dir, signals;
  std::string target = dir / "out.srt";
  std::string started = signals / "started";
  writeFile(target, "precious bytes");

  std::wstring self(MAX_PATH * 4, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  std::wstring commandLine = L"\"" + self + L"\" --gtest_filter=SaveFaults.KilledInTheMiddleOfASave";
  ::SetEnvironmentVariableW(L"DRAFTSRT_SLOW_SAVE", testing::fromU8(target).c_str());
  ::SetEnvironmentVariableW(L"DRAFTSRT_SLOW_SAVE_STARTED", testing::fromU8(started).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  BOOL created = ::CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &startup, &child);
  ::SetEnvironmentVariableW(L"DRAFTSRT_SLOW_SAVE", nullptr);
  ::SetEnvironmentVariableW(L"DRAFTSRT_SLOW_SAVE_STARTED", nullptr);
  ASSERT_TRUE(created);
  for (int i = 0; i < 400 && !fs::exists(testing::fromU8(started)); ++i) ::Sleep(50);
  EXPECT_TRUE(fs::exists(testing::fromU8(started))) << "the child never started writing";
  ::Sleep(20);
  ::TerminateProcess(child.hProcess, 9);
  ::WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(child.hProcess, &status);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  EXPECT_EQ(status, 9u) << "the child ended before it was killed";
  EXPECT_EQ(readFile(target), "precious bytes");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(u8(entry.path().filename()));
  EXPECT_EQ(left, std::vector<std::string>{"out.srt"}) << "a temporary file was left behind";
}
#endif

}  // namespace
}  // namespace draftsrt
