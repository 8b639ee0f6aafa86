#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "reader/draft_model.h"
#include "reader/run.h"
#include "reader/srt.h"
#include "test_util.h"
#include "tools/draftgen.h"

namespace draftsrt {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using Kind = DraftError::Kind;

// A draft document with the given text materials and second-track segments,
// each a JSON object's members; the first track is always there.
std::string draft(const std::vector<std::string>& texts, const std::vector<std::string>& segments) {
  std::string json = R"({"materials":{"videos":[],"texts":[)";
  for (std::size_t i = 0; i < texts.size(); ++i) json += (i ? ",{" : "{") + texts[i] + "}";
  json += R"(]},"tracks":[{"type":"video","segments":[]},{"type":"text","segments":[)";
  for (std::size_t i = 0; i < segments.size(); ++i) json += (i ? ",{" : "{") + segments[i] + "}";
  return json + "]}]}";
}

std::string text(const std::string& id, const std::string& content) {
  return R"("id":")" + id + R"(","content":")" + content + '"';
}

std::string segment(const std::string& id, long long start, long long duration) {
  return R"("material_id":")" + id + R"(","target_timerange":{"start":)" + std::to_string(start) +
         R"(,"duration":)" + std::to_string(duration) + "}";
}

SrtDict decode(const std::string& json) {
  TempDir dir;
  writeFile(dir.path() / "draft.json", json);
  return draftsrt::Run::decodeJson(dir / "draft.json");
}

struct DecodeCase {
  const char* name;
  std::string json;
  SrtDict expected;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesTheSubtitleMap) {
  SrtDict got = decode(GetParam().json);
  EXPECT_EQ(got, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Drafts, DecodeTest,
    ::testing::Values(
        // Map order follows the times, not the segments or the texts.
        DecodeCase{"TimeOrderWins",
                   draft({text("T1", "Hello"), text("T2", "World")},
                         {segment("T2", 3000000, 1500000), segment("T1", 1000000, 2000000)}),
                   {{"00:00:01,000 --> 00:00:03,000", "Hello"}, {"00:00:03,000 --> 00:00:04,500", "World"}}},
        DecodeCase{"ExtraSegmentsAreIgnored",
                   draft({text("a", "A"), text("b", "B")},
                         {segment("a", 0, 1000000), segment("b", 1000000, 1000000), segment("zz", 9, 9)}),
                   {{"00:00:00,000 --> 00:00:01,000", "A"}, {"00:00:01,000 --> 00:00:02,000", "B"}}},
        // A text placed twice appears twice.
        DecodeCase{"SharedMaterialId",
                   draft({text("A", "a"), text("B", "b"), text("C", "c")},
                         {segment("A", 0, 1000000), segment("B", 1000000, 1000000), segment("A", 5000000, 1000000)}),
                   {{"00:00:00,000 --> 00:00:01,000", "a"},
                    {"00:00:01,000 --> 00:00:02,000", "b"},
                    {"00:00:05,000 --> 00:00:06,000", "a"}}},
        DecodeCase{"EqualTimeLinesJoinTheTexts",
                   draft({text("a", "first"), text("b", "second")},
                         {segment("a", 1000000, 1000000), segment("b", 1000000, 1000000)}),
                   {{"00:00:01,000 --> 00:00:02,000", "first\nsecond"}}},
        DecodeCase{"NoTextsNeedNoTracks", R"({"materials":{"texts":[]}})", {}},
        DecodeCase{"TextsVerbatim",
                   draft({text("a", R"(  line one\nline two \"quoted\" \\ [exec x] $env(HOME) {)"),
                          text("b", R"(\u5b57\u5e55 \ud83c\udfac)")},
                         {segment("a", 0, 1000), segment("b", 1000, 1000)}),
                   {{"00:00:00,000 --> 00:00:00,001", "line one\nline two \"quoted\" \\ [exec x] $env(HOME) {"},
                    {"00:00:00,001 --> 00:00:00,002", "字幕 \xF0\x9F\x8E\xAC"}}},
        DecodeCase{"FractionalTimes",
                   R"({"materials":{"texts":[{"content":"x","id":"a"}]},"tracks":[{"segments":[]},{"segments":[
                      {"target_timerange":{"start":1.2345e6,"duration":1000.0},"material_id":"a"}]}]})",
                   {{"00:00:01,234 --> 00:00:01,236", "x"}}},
        // A repeated member counts with its last value, as in common JSON readers.
        DecodeCase{"RepeatedMemberLastWins",
                   R"({"materials":{"texts":[{"content":"old","content":"new","id":"a"}]},"tracks":[{"segments":[]},{"segments":[
                      {"target_timerange":{"start":0,"duration":1000},"material_id":"a"}]}]})",
                   {{"00:00:00,000 --> 00:00:00,001", "new"}}},
        // A UTF-8 byte-order mark at the start is skipped, blanks after it too.
        DecodeCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBF" + draft({text("a", "A")}, {segment("a", 0, 1000)}),
                   {{"00:00:00,000 --> 00:00:00,001", "A"}}},
        DecodeCase{"ByteOrderMarkAndBlanksSkipped", "\xEF\xBB\xBF \r\n" R"({"materials":{"texts":[]}})", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A draft document of the given tracks, each a list of segments' members,
// and materials' members besides "texts".
std::string tracksDraft(const std::vector<std::string>& texts, const std::vector<std::vector<std::string>>& tracks,
                        const std::string& otherMaterials = "") {
  std::string json = R"({"materials":{"texts":[)";
  for (std::size_t i = 0; i < texts.size(); ++i) json += (i ? ",{" : "{") + texts[i] + "}";
  json += "]" + otherMaterials + R"(},"tracks":[)";
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    json += (t ? "," : "") + std::string(R"({"segments":[)");
    for (std::size_t i = 0; i < tracks[t].size(); ++i) json += (i ? ",{" : "{") + tracks[t][i] + "}";
    json += "]}";
  }
  return json + "]}";
}

const std::string kVideo = R"("material_id":"v1","target_timerange":{"start":0,"duration":90000000})";

INSTANTIATE_TEST_SUITE_P(
    Tracks, DecodeTest,
    ::testing::Values(
        DecodeCase{"OneTrackOnly", tracksDraft({text("a", "A")}, {{segment("a", 0, 1000000)}}),
                   {{"00:00:00,000 --> 00:00:01,000", "A"}}},
        // Text on any track, a video track first; the map in time order.
        DecodeCase{"EveryTrackIsRead",
                   tracksDraft({text("a", "A"), text("b", "B"), text("c", "C")},
                               {{kVideo}, {segment("b", 2000000, 1000000)}, {}, {segment("c", 1000000, 1000000),
                                                                                 segment("a", 0, 1000000)}}),
                   {{"00:00:00,000 --> 00:00:01,000", "A"},
                    {"00:00:01,000 --> 00:00:02,000", "C"},
                    {"00:00:02,000 --> 00:00:03,000", "B"}}},
        // Equal starts are ordered by their ends, equal time lines keep
        // document order and become one entry; what counts is the
        // milliseconds shown.
        DecodeCase{"EqualTimeLinesAcrossTracks",
                   tracksDraft({text("en", "Hello"), text("zh", "你好"), text("x", "X"), text("y", "Y")},
                               {{segment("x", 0, 2000000), segment("en", 1000, 999000)},
                                {segment("zh", 1400, 998700), segment("y", 0, 1999900)}}),
                   {{"00:00:00,000 --> 00:00:02,000", "X\nY"}, {"00:00:00,001 --> 00:00:01,000", "Hello\n你好"}}},
        DecodeCase{"FewerSegmentsThanTexts",
                   draft({text("a", "A"), text("b", "B"), text("c", "C")}, {segment("a", 0, 1000), segment("b", 0, 1)}),
                   {{"00:00:00,000 --> 00:00:00,000", "B"}, {"00:00:00,000 --> 00:00:00,001", "A"}}},
        // A segment whose material_id is not a string naming a text is no
        // subtitle, and nothing else of it is read.
        DecodeCase{"SegmentsThatAreNoSubtitles",
                   R"({"materials":{"texts":[{"content":"x","id":"7"},{"content":"a","id":"a"}]},"tracks":[
                      {"segments":[{"material_id":7,"target_timerange":{"start":0,"duration":1}},
                                   {"material_id":[],"target_timerange":{}},
                                   {"material_id":"nope"},
                                   {"target_timerange":{"start":0,"duration":1}},
                                   {"material_id":"a","target_timerange":{"start":0,"duration":1000}}]}]})",
                   {{"00:00:00,000 --> 00:00:00,001", "a"}}},
        DecodeCase{"MissingStartCountsAsZero",
                   draft({text("a", "A")}, {R"("material_id":"a","target_timerange":{"duration":1500})"}),
                   {{"00:00:00,000 --> 00:00:00,002", "A"}}},
        // A template shows its resources' texts in order; one that names no
        // text adds nothing. A text material's id wins over a template's.
        DecodeCase{"TextTemplates",
                   tracksDraft({text("a", "A"), text("b", "B"), text("T2", "text wins")},
                               {{segment("T1", 0, 1000000), segment("T2", 1000000, 1000000),
                                 segment("T3", 2000000, 1000000)}},
                               R"(,"text_templates":[
                                  {"id":"T1","text_info_resources":[{"text_material_id":"b"},
                                   {"text_material_id":"gone"},{"text_material_id":7},{"text_material_id":"a"}]},
                                  {"id":"T2","text_info_resources":[{"text_material_id":"a"}]},
                                  {"id":"T3","text_info_resources":[]},
                                  {"text_info_resources":[]},5])"),
                   {{"00:00:00,000 --> 00:00:01,000", "B\nA"},
                    {"00:00:01,000 --> 00:00:02,000", "text wins"},
                    {"00:00:02,000 --> 00:00:03,000", ""}}},
        // Visible text by default, joined after it is made visible.
        DecodeCase{"VisibleText",
                   tracksDraft({text("j", R"({\"styles\":[],\"text\":\"第一\"})"),
                                text("t", R"(<font id=\"\"><size=5>[第二]</size></font>)"),
                                text("n", R"(<font id=\"\" face=\"\">第三</font>)"),
                                text("p", "<b>plain")},
                               {{segment("j", 0, 1000), segment("t", 1000, 1000)},
                                {segment("n", 0, 1000), segment("p", 2000, 1000)}}),
                   {{"00:00:00,000 --> 00:00:00,001", "第一\n第三"},
                    {"00:00:00,001 --> 00:00:00,002", "第二"},
                    {"00:00:00,002 --> 00:00:00,003", "<b>plain"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A compound clip: a segment on the outer timeline whose extra_material_refs
// name a materials.drafts entry holding a nested draft.
std::string clipEntry(const std::string& id, const std::string& nestedDraft) {
  return R"({"id":")" + id + R"(","type":"combination","draft":)" + nestedDraft + "}";
}

std::string clipSegment(const std::string& id, long long start, long long duration, const std::string& more = "") {
  return R"("material_id":"video-of-)" + id + R"(","extra_material_refs":["speed-1",")" + id +
         R"("],"target_timerange":{"start":)" + std::to_string(start) + R"(,"duration":)" +
         std::to_string(duration) + "}" + more;
}

std::string drafts(const std::vector<std::string>& entries) {
  std::string s = R"(,"drafts":[)";
  for (std::size_t i = 0; i < entries.size(); ++i) s += (i ? "," : "") + entries[i];
  return s + "]";
}

const std::string kNested = tracksDraft(
    {text("n1", "before"), text("n2", "inside"), text("n3", "cut"), text("n4", "instant"), text("n5", "after"),
     text("n6", "touches the start")},
    {{segment("n1", 0, 1000000), segment("n2", 1000000, 2000000), segment("n3", 3000000, 17000000),
      segment("n4", 5000000, 0), segment("n5", 9000000, 2000000)},
     {segment("n6", 500000, 500000)}});

INSTANTIATE_TEST_SUITE_P(
    CompoundClips, DecodeTest,
    ::testing::Values(
        // Shown at T + (s - S) / v, cut to the outer segment's range: here
        // T = 10 s, S = 1 s, v = 2, the range 10 s to 14 s.
        DecodeCase{"TimeMapping",
                   tracksDraft({text("o", "outer")},
                               {{clipSegment("C", 10000000, 4000000,
                                             R"(,"source_timerange":{"start":1000000,"duration":8000000},"speed":2.0)")},
                                {segment("o", 11000000, 500000)}},
                               drafts({clipEntry("C", kNested)})),
                   {{"00:00:10,000 --> 00:00:11,000", "inside"},
                    {"00:00:11,000 --> 00:00:11,500", "outer"},
                    {"00:00:11,000 --> 00:00:14,000", "cut"},
                    {"00:00:12,000 --> 00:00:12,000", "instant"}}},
        // Without source range and speed: S = 0, v = 1; null counts as absent.
        DecodeCase{"DefaultsAndNoTextsOutside",
                   tracksDraft({}, {{clipSegment("C", 1000000, 2500000, R"(,"source_timerange":null)")}},
                               drafts({clipEntry("C", kNested)})),
                   {{"00:00:01,000 --> 00:00:02,000", "before"},
                    {"00:00:01,500 --> 00:00:02,000", "touches the start"},
                    {"00:00:02,000 --> 00:00:03,500", "inside"}}},
        // Exact: 150 us at speed 0.3 (3/10, as the draft writes it, not the
        // binary fraction a little below it) is 500 us; half a millisecond
        // exactly goes to the even neighbour, down or up.
        DecodeCase{"ExactFractionsRoundHalfToEven",
                   tracksDraft({}, {{clipSegment("A", 0, 10000000, R"(,"speed":0.3)"),
                                     clipSegment("B", 20000000, 10000000, R"(,"speed":2)")}},
                               drafts({clipEntry("A", tracksDraft({text("a", "a")}, {{segment("a", 150, 150)}})),
                                       clipEntry("B", tracksDraft({text("b", "b")}, {{segment("b", 1000, 2000)}}))})),
                   {{"00:00:00,000 --> 00:00:00,001", "a"}, {"00:00:20,000 --> 00:00:20,002", "b"}}},
        // Ids are looked up in the nested draft's own clips first, then in
        // the enclosing ones'; the texts are the nested draft's own.
        DecodeCase{"NestedClipsNearestFirst",
                   tracksDraft({text("t", "top text")}, {{clipSegment("C1", 0, 10000000)}},
                               drafts({clipEntry("C1", tracksDraft({text("t", "C1 text")},
                                                                   {{clipSegment("C2", 0, 5000000),
                                                                     clipSegment("C3", 5000000, 5000000),
                                                                     segment("t", 0, 1000000)}},
                                                                   drafts({clipEntry("C2", tracksDraft(
                                                                       {text("x", "own C2")}, {{segment("x", 0, 1000000)}}))}))),
                                       clipEntry("C2", tracksDraft({text("x", "top C2")}, {{segment("x", 0, 1000000)}})),
                                       clipEntry("C3", tracksDraft({text("y", "top C3")}, {{segment("y", 0, 1000000)}}))})),
                   {{"00:00:00,000 --> 00:00:01,000", "own C2\nC1 text"}, {"00:00:05,000 --> 00:00:06,000", "top C3"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A caption outside the clips, and clip A at speed `outside` that shows clip
// B at speed `inside`, which shows six subtitles; b0 starts before B's source
// range. Each speed is the shortest decimal of a double, whose fraction has a
// denominator near 10^16 or 10^17.
std::string speedsOnTwoLevels(const std::string& outside, const std::string& inside) {
  std::string inner = tracksDraft(
      {text("b0", "b0"), text("b1", "b1"), text("b2", "b2"), text("b3", "b3"), text("b4", "b4"), text("b5", "b5")},
      {{segment("b0", 0, 1000001), segment("b1", 1234567, 2345679), segment("b2", 10000000, 999999),
        segment("b3", 33333333, 4444444), segment("b4", 50000830, 1000000), segment("b5", 50000273, 1000000)}});
  std::string a = tracksDraft(
      {}, {{clipSegment("B", 1234567, 1000000000, R"(,"source_timerange":{"start":7},"speed":)" + inside)}},
      drafts({clipEntry("B", inner)}));
  return tracksDraft(
      {text("o", "outside")},
      {{segment("o", 0, 1000000),
        clipSegment("A", 2000000, 1000000000, R"(,"source_timerange":{"start":333333},"speed":)" + outside)}},
      drafts({clipEntry("A", a)}));
}

// Each time is exact through both clips and rounded once: the expected time
// lines were computed apart from the reader, with Python's fractions.Fraction
// (t' = T + (t - S) / v on each level, cut to the segment, then t' / 1000
// rounded half to even). b4 and b5 fall within a microsecond of half a
// millisecond, where rounding on each level as well would give another
// millisecond.
INSTANTIATE_TEST_SUITE_P(
    ExactSpeeds, DecodeTest,
    ::testing::Values(
        DecodeCase{"EverydaySpeedsOnTwoLevels", speedsOnTwoLevels("1.2345678901234567", "1.3333333333333333"),
                   {{"00:00:00,000 --> 00:00:01,000", "outside"},
                    {"00:00:02,730 --> 00:00:03,337", "b0"},
                    {"00:00:03,480 --> 00:00:04,905", "b1"},
                    {"00:00:08,805 --> 00:00:09,412", "b2"},
                    {"00:00:22,980 --> 00:00:25,680", "b3"},
                    {"00:00:33,105 --> 00:00:33,713", "b4\nb5"}}},
        DecodeCase{"JustAboveOneSpeedsOnTwoLevels", speedsOnTwoLevels("1.0000000000000002", "1.0000000000000002"),
                   {{"00:00:00,000 --> 00:00:01,000", "outside"},
                    {"00:00:02,901 --> 00:00:03,901", "b0"},
                    {"00:00:04,136 --> 00:00:06,481", "b1"},
                    {"00:00:12,901 --> 00:00:13,901", "b2"},
                    {"00:00:36,235 --> 00:00:40,679", "b3"},
                    {"00:00:52,901 --> 00:00:53,901", "b5"},
                    {"00:00:52,902 --> 00:00:53,902", "b4"}}},
        DecodeCase{"JustAboveThreeTenthsSpeedsOnTwoLevels", speedsOnTwoLevels("0.30000000000000004", "0.30000000000000004"),
                   {{"00:00:00,000 --> 00:00:01,000", "outside"},
                    {"00:00:05,004 --> 00:00:16,115", "b0"},
                    {"00:00:18,721 --> 00:00:44,785", "b1"},
                    {"00:01:56,115 --> 00:02:07,226", "b2"},
                    {"00:06:15,374 --> 00:07:04,757", "b3"},
                    {"00:09:20,563 --> 00:09:31,674", "b5"},
                    {"00:09:20,569 --> 00:09:31,680", "b4"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Compound clips c1 .. cN, each showing the next; the last shows a text.
std::string clipChain(int n) {
  std::vector<std::string> entries;
  for (int i = 1; i <= n; ++i) {
    std::string nested = i == n ? tracksDraft({text("a", "deep")}, {{segment("a", 0, 1000000)}})
                                : tracksDraft({}, {{clipSegment("c" + std::to_string(i + 1), 0, 1000000)}});
    entries.push_back(clipEntry("c" + std::to_string(i), nested));
  }
  return tracksDraft({}, {{clipSegment("c1", 0, 1000000)}}, drafts(entries));
}

TEST(CompoundClips, NestingUpTo32Levels) {
  EXPECT_EQ(decode(clipChain(32)), (SrtDict{{"00:00:00,000 --> 00:00:01,000", "deep"}}));
  DraftDecoder decoder;
  for (const std::string& json :
       {clipChain(33),
        // A clip that shows itself.
        tracksDraft({}, {{clipSegment("c", 0, 1000000)}},
                    drafts({clipEntry("c", tracksDraft({}, {{clipSegment("c", 0, 1000000)}}))}))}) {
    try {
      decoder.decodeBytes(json, "d.json");
      ADD_FAILURE() << "decoded";
    } catch (const DraftError& e) {
      EXPECT_EQ(e.kind(), Kind::Range);
      EXPECT_NE(std::string(e.what()).find("compound clips are nested more than 32 levels deep"), std::string::npos)
          << e.what();
    }
  }
}

// Clips that show one another many times over are refused, not read for ever.
TEST(CompoundClips, RepeatedShowingIsBounded) {
  std::vector<std::string> entries;
  for (int i = 1; i <= 30; ++i) {
    std::string next = "c" + std::to_string(i + 1);
    std::string nested = i == 30 ? tracksDraft({text("a", "x")}, {{segment("a", 0, 1000)}})
                                 : tracksDraft({}, {{clipSegment(next, 0, 1000), clipSegment(next, 0, 1000)}});
    entries.push_back(clipEntry("c" + std::to_string(i), nested));
  }
  DraftDecoder decoder;
  try {
    decoder.decodeBytes(tracksDraft({}, {{clipSegment("c1", 0, 1000)}}, drafts(entries)), "d.json");
    FAIL() << "decoded";
  } catch (const DraftError& e) {
    EXPECT_EQ(e.kind(), Kind::Range) << e.what();
  }
}

// A caption as the editor types it, and a title.
std::string caption(const std::string& id, const std::string& content) {
  return text(id, content) + R"(,"type":"subtitle")";
}
std::string title(const std::string& id, const std::string& content) {
  return text(id, content) + R"(,"type":"text")";
}

struct CaptionCase {
  const char* name;
  std::string json;
  TextSet texts;
  SrtDict expected;
  std::size_t titlesLeftOut;
};

class CaptionTest : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(CaptionTest, LeavesOutTitlesWhereThereAreCaptions) {
  DraftDecoder decoder;
  EXPECT_EQ(decoder.decodeBytes(GetParam().json, "d.json", TextForm::Visible, GetParam().texts),
            GetParam().expected);
  EXPECT_EQ(decoder.titlesLeftOut(), GetParam().titlesLeftOut);
}

const std::string kCaptionsAndTitles =
    tracksDraft({title("t", "Title for the whole video"), caption("c1", "one"), caption("c2", "two"),
                 title("s", "slide"), title("same", "same time as two")},
                {{segment("t", 0, 10000000)},
                 {segment("c1", 0, 1000000), segment("c2", 2000000, 1000000)},
                 {segment("s", 1000000, 500000), segment("same", 2000000, 1000000)}});

INSTANTIATE_TEST_SUITE_P(
    Captions, CaptionTest,
    ::testing::Values(
        // Titles on other tracks and one with a caption's time line: left
        // out before equal time lines are joined.
        CaptionCase{"TitlesLeftOut", kCaptionsAndTitles, TextSet::Captions,
                    {{"00:00:00,000 --> 00:00:01,000", "one"}, {"00:00:02,000 --> 00:00:03,000", "two"}}, 3},
        CaptionCase{"AllTexts", kCaptionsAndTitles, TextSet::All,
                    {{"00:00:00,000 --> 00:00:01,000", "one"},
                     {"00:00:00,000 --> 00:00:10,000", "Title for the whole video"},
                     {"00:00:01,000 --> 00:00:01,500", "slide"},
                     {"00:00:02,000 --> 00:00:03,000", "two\nsame time as two"}},
                    0},
        // A title and a caption on one track.
        CaptionCase{"SameTrack",
                    tracksDraft({caption("c", "cap"), title("t", "label")},
                                {{segment("t", 0, 500000), segment("c", 500000, 500000)}}),
                    TextSet::Captions, {{"00:00:00,500 --> 00:00:01,000", "cap"}}, 1},
        CaptionCase{"TitlesOnlyKeepEveryText",
                    tracksDraft({title("a", "A"), title("b", "B")}, {{segment("a", 0, 1000), segment("b", 0, 1000)}}),
                    TextSet::Captions, {{"00:00:00,000 --> 00:00:00,001", "A\nB"}}, 0},
        // A type that is not a string, or none, is a title; any other
        // string is a caption.
        CaptionCase{"UntypedWithoutCaptions",
                    tracksDraft({text("a", "A"), text("b", "B") + R"(,"type":5)"},
                                {{segment("a", 0, 1000), segment("b", 1000, 1000)}}),
                    TextSet::Captions,
                    {{"00:00:00,000 --> 00:00:00,001", "A"}, {"00:00:00,001 --> 00:00:00,002", "B"}}, 0},
        CaptionCase{"UntypedWithCaptions",
                    tracksDraft({text("a", "A"), text("b", "B") + R"(,"type":null)",
                                 text("c", "C") + R"(,"type":"lyrics")"},
                                {{segment("a", 0, 1000), segment("b", 1000, 1000), segment("c", 2000, 1000)}}),
                    TextSet::Captions, {{"00:00:00,002 --> 00:00:00,003", "C"}}, 2},
        // A caption that only a compound clip shows counts.
        CaptionCase{"CaptionInsideACompoundClip",
                    tracksDraft({title("t", "top title")},
                                {{segment("t", 0, 1000000), clipSegment("C", 0, 2000000)}},
                                drafts({clipEntry("C", tracksDraft({caption("n", "nested caption"), title("m", "nested title")},
                                                                   {{segment("n", 500000, 500000),
                                                                     segment("m", 0, 2000000)}}))})),
                    TextSet::Captions, {{"00:00:00,500 --> 00:00:01,000", "nested caption"}}, 2},
        // A template is a caption when a text it shows is one.
        CaptionCase{"Templates",
                    tracksDraft({caption("c", "cap"), title("t", "tit"), title("u", "only title")},
                                {{segment("T1", 0, 1000), segment("T2", 1000, 1000)}},
                                R"(,"text_templates":[
                                   {"id":"T1","text_info_resources":[{"text_material_id":"t"},{"text_material_id":"c"}]},
                                   {"id":"T2","text_info_resources":[{"text_material_id":"u"}]}])"),
                    TextSet::Captions, {{"00:00:00,000 --> 00:00:00,001", "tit\ncap"}}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The rule holds for the stored texts too, and leading and trailing blanks
// are trimmed only from the visible text.
TEST(Captions, StoredTextsAndTrimming) {
  std::string json = tracksDraft({caption("c", R"( <b>[ cap ]</b>\t)"), title("t", "  title  ")},
                                 {{segment("c", 0, 1000), segment("t", 2000, 1000)}});
  DraftDecoder decoder;
  EXPECT_EQ(decoder.decodeBytes(json, "d.json", TextForm::Stored),
            (SrtDict{{"00:00:00,000 --> 00:00:00,001", " <b>[ cap ]</b>\t"}}));
  EXPECT_EQ(decoder.decodeBytes(json, "d.json", TextForm::Stored, TextSet::All),
            (SrtDict{{"00:00:00,000 --> 00:00:00,001", " <b>[ cap ]</b>\t"}, {"00:00:00,002 --> 00:00:00,003", "  title  "}}));
  EXPECT_EQ(decoder.decodeBytes(json, "d.json", TextForm::Visible, TextSet::All),
            (SrtDict{{"00:00:00,000 --> 00:00:00,001", "<b>[ cap ]</b>"}, {"00:00:00,002 --> 00:00:00,003", "title"}}));
}

TEST(VisibleText, StoredFormKeepsTheContent) {
  TempDir dir;
  writeFile(dir.path() / "draft.json",
            tracksDraft({text("t", R"(<font>[a]</font>)"), text("u", R"(<b>b</b>)")},
                        {{segment("t", 0, 1000)}, {segment("u", 0, 1000)}}));
  EXPECT_EQ(Run::decodeJson(dir / "draft.json", TextForm::Stored),
            (SrtDict{{"00:00:00,000 --> 00:00:00,001", "<font>[a]</font>\n<b>b</b>"}}));
  EXPECT_EQ(Run::decodeJson(dir / "draft.json"), (SrtDict{{"00:00:00,000 --> 00:00:00,001", "a\nb"}}));
}

// Bytes in memory, without decodeFile's padding, skip the mark the same way.
TEST(DecodeBytes, ByteOrderMarkSkippedAsInAFile) {
  std::string json = draft({text("a", "<b>A</b>")}, {segment("a", 0, 1000)});
  DraftDecoder decoder;
  SrtDict expected{{"00:00:00,000 --> 00:00:00,001", "A"}};
  EXPECT_EQ(decoder.decodeBytes("\xEF\xBB\xBF" + json, "d.json"), expected);
  EXPECT_EQ(decoder.decodeBytes(json, "d.json"), expected);
}

// The draft's canvas: the top-level canvas_config's positive integer width
// and height, never a compound clip's; anything else gives none.
TEST(DraftCanvas, TopLevelCanvasConfig) {
  // A draft with members before its own, and a compound clip whose draft has
  // another canvas.
  auto withCanvas = [](const std::string& config) {
    std::string json = tracksDraft({}, {{clipSegment("C", 0, 1000000)}},
                                   drafts({clipEntry("C", R"({"canvas_config":{"width":640,"height":480},)" +
                                                              tracksDraft({text("a", "a")}, {{segment("a", 0, 1000000)}})
                                                                  .substr(1))}));
    return config.empty() ? json : R"({"color_space":0,"canvas_config":)" + config + "," + json.substr(1);
  };
  struct Case {
    std::string config;
    std::optional<Canvas> canvas;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"height":1920,"ratio":"9:16","width":1080})", Canvas{1080, 1920}},
           {R"({"width":1280,"height":720})", Canvas{1280, 720}},
           {R"({"width":1,"height":2147483647})", Canvas{1, 2147483647}},
           {"", std::nullopt},
           {"null", std::nullopt},
           {"[1920,1080]", std::nullopt},
           {R"({"width":1920})", std::nullopt},
           {R"({"width":0,"height":1080})", std::nullopt},
           {R"({"width":-1920,"height":1080})", std::nullopt},
           {R"({"width":1920.5,"height":1080})", std::nullopt},
           {R"({"width":1920.0,"height":1080})", std::nullopt},
           {R"({"width":"1920","height":1080})", std::nullopt},
           {R"({"width":1920,"height":2147483648})", std::nullopt},
           {R"({"width":1920,"height":18446744073709551615})", std::nullopt},
       }) {
    DraftDecoder decoder;
    EXPECT_EQ(decoder.decodeBytes(withCanvas(c.config), "d.json"), (SrtDict{{"00:00:00,000 --> 00:00:01,000", "a"}}));
    EXPECT_EQ(decoder.canvas(), c.canvas) << c.config;
  }
  // The next decode has its own, or none: also when it fails.
  DraftDecoder decoder;
  decoder.decodeBytes(withCanvas(R"({"width":1080,"height":1920})"), "d.json");
  EXPECT_THROW(decoder.decodeBytes(R"({"canvas_config":{"width":1080,"height":1920}})", "d.json"), DraftError);
  EXPECT_EQ(decoder.canvas(), std::nullopt);
}

struct FailCase {
  const char* name;
  std::string json;
  Kind kind;
  std::string message;  // what() after "<file>: "
};

class DecodeFailTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(DecodeFailTest, NamesFileAndMember) {
  const FailCase& c = GetParam();
  TempDir dir;
  std::string path = dir / "draft.json";
  writeFile(path, c.json);
  try {
    draftsrt::Run::decodeJson(path);
    FAIL() << "decoded without error";
  } catch (const DraftError& e) {
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.file(), path);
    EXPECT_EQ(std::string(e.what()), path + ": " + c.message);
  }
}

const std::string kOk = segment("a", 0, 1000);

INSTANTIATE_TEST_SUITE_P(
    Drafts, DecodeFailTest,
    ::testing::Values(
        FailCase{"MissingMaterials", R"({"tracks":[]})", Kind::Missing, R"(missing "materials")"},
        FailCase{"MissingTexts", R"({"materials":{"videos":[]}})", Kind::Missing, R"(materials: missing "texts")"},
        FailCase{"MaterialsNotAnObject", R"({"materials":[]})", Kind::Type,
                 "materials: is an array, expected an object"},
        FailCase{"DocumentNotAnObject", "[1,2]", Kind::Type, "is an array, expected an object"},
        FailCase{"ContentLookedUpFirst", draft({R"("x":1)"}, {kOk}), Kind::Missing,
                 R"(materials.texts[0]: missing "content")"},
        FailCase{"MissingId", draft({R"("content":"c")"}, {kOk}), Kind::Missing,
                 R"(materials.texts[0]: missing "id")"},
        FailCase{"ContentNotText", draft({R"("content":5,"id":"a")"}, {kOk}), Kind::Type,
                 "materials.texts[0].content: is a number, expected a string (the subtitle text)"},
        FailCase{"IdIsAnObject", draft({R"("content":"c","id":{})"}, {kOk}), Kind::Type,
                 "materials.texts[0].id: is an object, which cannot serve as an identifier"},
        FailCase{"NoTracks", R"({"materials":{"texts":[{"id":"a","content":"c"}]}})", Kind::Missing,
                 R"(missing "tracks")"},
        // The first text is read before the tracks are looked at.
        FailCase{"TextBeforeTracks", R"({"materials":{"texts":[{"id":"a"}]}})", Kind::Missing,
                 R"(materials.texts[0]: missing "content")"},
        // Every track is read: the first one without segments fails.
        FailCase{"NoSegments", R"({"materials":{"texts":[{"id":"a","content":"c"}]},"tracks":[{},{}]})",
                 Kind::Missing, R"(tracks[0]: missing "segments")"},
        FailCase{"SubtitleWithoutTimeRange", draft({text("a", "A")}, {R"("material_id":"a")"}), Kind::Missing,
                 R"(tracks[1].segments[0]: missing "target_timerange")"},
        FailCase{"MissingDuration", draft({text("a", "A")}, {R"("material_id":"a","target_timerange":{"start":1})"}),
                 Kind::Missing, R"(tracks[1].segments[0].target_timerange: missing "duration")"},
        FailCase{"StartIsText",
                 draft({text("a", "A")}, {R"("material_id":"a","target_timerange":{"start":"0","duration":1})"}),
                 Kind::Type, "tracks[1].segments[0].target_timerange.start: is a string, expected a number of microseconds"},
        FailCase{"DurationIsBoolean",
                 draft({text("a", "A")}, {R"("material_id":"a","target_timerange":{"start":0,"duration":true})"}),
                 Kind::Type,
                 "tracks[1].segments[0].target_timerange.duration: is a boolean, expected a number of microseconds"},
        FailCase{"StartPastSignedRange",
                 draft({text("a", "A")},
                       {R"("material_id":"a","target_timerange":{"start":9223372036854775808,"duration":0})"}),
                 Kind::Range,
                 "tracks[1].segments[0].target_timerange.start: is 9223372036854775808, which does not fit in a "
                 "signed 64-bit integer"},
        FailCase{"EndOverflows",
                 draft({text("a", "A")},
                       {R"("material_id":"a","target_timerange":{"start":9223372036854775807,"duration":1})"}),
                 Kind::Range, "tracks[1].segments[0].target_timerange: start + duration does not fit in 64 bits"},
        FailCase{"TextIdNotAString", draft({R"("content":"c","id":7)"}, {kOk}), Kind::Type,
                 "materials.texts[0].id: is a number, which cannot serve as an identifier"},
        FailCase{"NullStart", draft({text("a", "A")}, {R"("material_id":"a","target_timerange":{"start":null,"duration":1})"}),
                 Kind::Type, "tracks[1].segments[0].target_timerange.start: is null, expected a number of microseconds"},
        FailCase{"TrackNotAnObject", R"({"materials":{"texts":[{"id":"a","content":"c"}]},"tracks":[{"segments":[]},5]})",
                 Kind::Type, "tracks[1]: is a number, expected an object"},
        FailCase{"SegmentsNotAnArray", R"({"materials":{"texts":[{"id":"a","content":"c"}]},"tracks":[{"segments":{}}]})",
                 Kind::Type, "tracks[0].segments: is an object, expected an array"},
        FailCase{"SegmentNotAnObject",
                 R"({"materials":{"texts":[{"id":"a","content":"c"}]},"tracks":[{"segments":[]},{"segments":[{},[]]}]})",
                 Kind::Type, "tracks[1].segments[1]: is an array, expected an object"},
        // Compound clips: the outer segment's members, the entry, and the
        // nested draft's errors named by their place in the document.
        FailCase{"ClipSpeedZero", tracksDraft({}, {{clipSegment("C", 0, 1, R"(,"speed":0)")}}, drafts({clipEntry("C", kNested)})),
                 Kind::Type, "tracks[0].segments[0].speed: is 0, expected a number above 0"},
        FailCase{"ClipSpeedText", tracksDraft({}, {{clipSegment("C", 0, 1, R"(,"speed":"2")")}}, drafts({clipEntry("C", kNested)})),
                 Kind::Type, R"(tracks[0].segments[0].speed: is "2", expected a number above 0)"},
        FailCase{"ClipSpeedNull", tracksDraft({}, {{clipSegment("C", 0, 1, R"(,"speed":null)")}}, drafts({clipEntry("C", kNested)})),
                 Kind::Type, "tracks[0].segments[0].speed: is null, expected a number above 0"},
        FailCase{"ClipSourceStartText",
                 tracksDraft({}, {{clipSegment("C", 0, 1, R"(,"source_timerange":{"start":"1"})")}}, drafts({clipEntry("C", kNested)})),
                 Kind::Type, "tracks[0].segments[0].source_timerange.start: is a string, expected a number of microseconds"},
        FailCase{"ClipWithoutTimeRange",
                 tracksDraft({}, {{R"("material_id":"v","extra_material_refs":["C"])"}}, drafts({clipEntry("C", kNested)})),
                 Kind::Missing, R"(tracks[0].segments[0]: missing "target_timerange")"},
        FailCase{"ClipEntryWithoutDraft", tracksDraft({}, {{clipSegment("C", 0, 1)}}, R"(,"drafts":[{"id":"C"}])"),
                 Kind::Missing, R"(materials.drafts[0]: missing "draft")"},
        FailCase{"NestedDraftErrorNamed",
                 tracksDraft({}, {{clipSegment("C", 0, 1)}},
                             drafts({R"({"id":"other"})", clipEntry("C", tracksDraft({R"("id":"x")"}, {}))})),
                 Kind::Missing, R"(materials.drafts[1].draft.materials.texts[0]: missing "content")"},
        FailCase{"ByteOrderMarkThenNoMaterials", "\xEF\xBB\xBF" R"({"tracks":[]})", Kind::Missing,
                 R"(missing "materials")"},
        // Only one mark is skipped.
        FailCase{"TwoByteOrderMarks", "\xEF\xBB\xBF\xEF\xBB\xBF" R"({"materials":{"texts":[]}})", Kind::Parse,
                 "not a valid JSON document: The JSON document has an improper structure: missing or superfluous "
                 "commas, braces, missing keys, etc."},
        FailCase{"InvalidUtf8", "{\"materials\":{\"texts\":[]},\"x\":\"\xC3\x28\"}", Kind::Parse,
                 "not a valid JSON document: The input is not valid UTF-8"},
        FailCase{"Truncated", R"({"materials":{"texts":[)", Kind::Parse,
                 "not a valid JSON document: The JSON document has an improper structure: missing or superfluous "
                 "commas, braces, missing keys, etc."},
        FailCase{"Empty", "", Kind::Parse, "not a valid JSON document: Empty: no JSON found"},
        FailCase{"Blank", " \t\r\n", Kind::Parse, "not a valid JSON document: Empty: no JSON found"},
        FailCase{"BrokenArray", "  [1,", Kind::Parse,
                 "not a valid JSON document: The JSON document has an improper structure: missing or superfluous "
                 "commas, braces, missing keys, etc."},
        FailCase{"ByteOrderMarkThenBlank", "\xEF\xBB\xBF \n", Kind::Parse, "not a valid JSON document: Empty: no JSON found"},
        // Text that is not JSON: what the editor writes when it encrypts a draft.
        FailCase{"Encrypted", "Rjk2QjYxNjE0NjM0MjM0NTZGNzI2RjcyN0I=", Kind::Encrypted,
                 "the editor has encrypted this draft document; it cannot be read"},
        FailCase{"EncryptedAfterBlanks", " \r\n\t+/Yx", Kind::Encrypted,
                 "the editor has encrypted this draft document; it cannot be read"},
        FailCase{"EncryptedAfterByteOrderMark", "\xEF\xBB\xBF\nQUJD", Kind::Encrypted,
                 "the editor has encrypted this draft document; it cannot be read"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeFile, FileErrorsNameThePath) {
  TempDir dir;
  EXPECT_THROW(draftsrt::Run::decodeJson(dir / "missing.json"), platform::FileError);
  std::filesystem::create_directory(dir.path() / "draft.json");
  try {
    draftsrt::Run::decodeJson(dir / "draft.json");
    FAIL();
  } catch (const platform::FileError& e) {
    EXPECT_EQ(std::string(e.what()), (dir / "draft.json") + ": cannot read: it is a folder");
  }
}

// A big, realistic draft decodes to exactly the subtitles it was made from.
TEST(DecodeFile, LargeGeneratedDraft) {
  TempDir dir;
  std::string json = R"({"materials":{"texts":[)";
  std::string segments;
  SrtDict expected;
  for (int i = 0; i < 3000; ++i) {
    std::string id = "ID-" + std::to_string(i);
    json += std::string(i ? "," : "") + "{" + text(id, "字幕 " + std::to_string(i)) + ",\"pad\":[1,2,3,{\"k\":\"v\"}]}";
    segments += std::string(i ? "," : "") + "{" + segment(id, i * 1000000LL, 999500) + "}";
    expected.assign(draftsrt::Run::strfTime({std::int64_t{i * 1000000LL}, std::int64_t{999500}}), "字幕 " + std::to_string(i));
  }
  json += R"(]},"tracks":[{"segments":[]},{"segments":[)" + segments + "]}]}";
  writeFile(dir.path() / "draft.json", json);
  EXPECT_EQ(draftsrt::Run::decodeJson(dir / "draft.json"), expected);
}

// Whether bytes, after a byte-order mark and blanks, begin with anything but
// a JSON object or array.
bool encryptedLooking(std::string bytes) {
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  std::size_t first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string::npos && bytes[first] != '{' && bytes[first] != '[';
}

// Every document the JSON test suite calls invalid fails to parse (as
// encrypted when it begins with neither an object nor an array); every one
// it calls valid gets past parsing and fails later for want of "materials".
TEST(JsonConformance, ParseErrorsAreExactlyTheInvalidDocuments) {
  const char* location = std::getenv("DRAFTSRT_JSON_TEST_SUITE");
  std::filesystem::path suite = testing::fromU8(location ? location : DRAFTSRT_JSON_TEST_SUITE) / "test_parsing";
  if (!std::filesystem::is_directory(suite)) {
    // A CI run must not pass without the data; a run by hand may lack it.
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "no JSON test suite at " << suite;
    GTEST_SKIP() << "no JSON test suite at " << suite;
  }
  int invalid = 0, valid = 0;
  for (const auto& entry : std::filesystem::directory_iterator(suite)) {
    std::string name = testing::u8(entry.path().filename());
    bool expectInvalid = name.rfind("n_", 0) == 0;
    if (!expectInvalid && name.rfind("y_", 0) != 0) continue;
    (expectInvalid ? invalid : valid)++;
    try {
      draftsrt::Run::decodeJson(testing::u8(entry.path()));
      ADD_FAILURE() << name << ": decoded";
    } catch (const DraftError& e) {
      if (expectInvalid)
        EXPECT_EQ(e.kind(), encryptedLooking(readFile(entry.path())) ? Kind::Encrypted : Kind::Parse)
            << name << ": " << e.what();
      else
        EXPECT_NE(e.kind(), Kind::Parse) << name << ": " << e.what();
    }
  }
  EXPECT_GT(invalid, 100);
  EXPECT_GT(valid, 50);
}

// A value anywhere in a draft is checked as a whole-document parse checks
// it: each document of the JSON test suite (valid, invalid and those a
// parser may take or refuse), placed where the decoder reads nothing, where
// it keeps the value and inside a compound clip, is refused as not JSON
// exactly when simdjson's whole-document parse refuses the same bytes, and
// with that parser's message.
TEST(JsonConformance, EveryValueOfADraftIsCheckedAsTheWholeDocumentParseChecksIt) {
  const char* location = std::getenv("DRAFTSRT_JSON_TEST_SUITE");
  std::filesystem::path suite = testing::fromU8(location ? location : DRAFTSRT_JSON_TEST_SUITE) / "test_parsing";
  if (!std::filesystem::is_directory(suite)) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "no JSON test suite at " << suite;
    GTEST_SKIP() << "no JSON test suite at " << suite;
  }
  // Each place holds the value at @.
  const std::vector<std::string> places = {
      R"({"materials":{"texts":[]},"canvas":@})",
      R"({"materials":{"texts":[{"id":"t","content":"a","type":@,"words":@}]},"tracks":[]})",
      R"({"materials":{"texts":[{"id":"t","content":"a"}]},"tracks":[{"segments":[{"material_id":"v","speed":@,)"
      R"("extra_material_refs":[@],"target_timerange":{"start":0,"duration":1,"x":@}}]}]})",
      R"({"materials":{"texts":[],"drafts":[{"id":"c","draft":{"materials":{"texts":[],"x":[@]},"tracks":[]}}]},)"
      R"("tracks":[{"segments":[{"material_id":"v","extra_material_refs":["c"],"source_timerange":@,)"
      R"("target_timerange":{"duration":1}}]}]})",
  };
  simdjson::dom::parser whole;
  DraftDecoder decoder;
  int documents = 0;
  for (const auto& entry : std::filesystem::directory_iterator(suite)) {
    std::string name = testing::u8(entry.path().filename());
    if (name.size() < 2 || name[1] != '_') continue;
    ++documents;
    std::string value = readFile(entry.path());
    for (const std::string& place : places) {
      std::string bytes;
      for (char c : place) c == '@' ? bytes += value : bytes += c;
      simdjson::dom::element ignored;
      simdjson::error_code wholeError = whole.parse(bytes).get(ignored);
      try {
        decoder.decodeBytes(bytes, "x.json");
        EXPECT_EQ(wholeError, simdjson::SUCCESS) << name << " in " << place << ": decoded";
      } catch (const DraftError& e) {
        bool refused = e.kind() == Kind::Parse;
        EXPECT_EQ(refused, wholeError != simdjson::SUCCESS) << name << " in " << place << ": " << e.what();
        if (refused && wholeError != simdjson::SUCCESS) {
          EXPECT_NE(std::string_view(e.what()).find(simdjson::error_message(wholeError)), std::string_view::npos)
              << name << ": " << e.what();
        }
      }
    }
  }
  EXPECT_GT(documents, 300);
}

// Numbers where nothing keeps them, in a member that is kept whole and in one
// whose value is kept, are refused exactly when the whole-document parse
// refuses them: every short run of digits, signs, points and another letter,
// and the longer edges, before each kind of character that may end a number.
TEST(JsonConformance, EveryShortNumberIsCheckedAsTheWholeDocumentParseChecksIt) {
  std::vector<std::string> numbers;
  const std::string letters = "01-.x";
  for (std::size_t length = 1, total = 5; length <= 5; ++length, total *= 5) {
    for (std::size_t n = 0; n < total; ++n) {
      std::string number;
      for (std::size_t i = 0, k = n; i < length; ++i, k /= 5) number += letters[k % 5];
      numbers.push_back(number);
    }
  }
  for (const char* number : {"1234567", "12345678", "123456789", "-123456", "-1234567", "0.12345", "0.123456",
                             "-0.1234", "-0.12345", "9.99999", "1234.56", "12345.6", "0000000", "-000000",
                             "01234.5", "1.23e4", "1.5E+2", "1.0e", "-", "-0", "-0.0", "1.0f", "10.01.0", "0.981759",
                             "-0.98175", "0.1234567890123", "0.12345678901234", "-0.12345678901234",
                             "123456789012345", "1234567890123456", "-123456789012345", "12345678.123456",
                             "0.1234567.", "00.1234567", "1234567.", "1234567.x", "9223372036854775808"})
    numbers.push_back(number);
  simdjson::dom::parser whole;
  DraftDecoder decoder;
  for (const std::string& number : numbers) {
    for (const std::string& after : {",", " ,", "\t,", "]"}) {
      for (const std::string& bytes :
           {R"({"materials":{"texts":[{"id":"t","content":"a","x":[)" + number + after + "0]}]},\"tracks\":[]}",
            R"({"materials":{"texts":[]},"tracks":[{"segments":[{"material_id":"t","target_timerange":{"start":[)" +
                number + after + "0]}}]}]}",
            R"({"materials":{"texts":[]},"tracks":[{"segments":[{"material_id":"t","target_timerange":{"start":)" +
                number + (after == "]" ? "}" : after) + "\"duration\":1}}]}]}"}) {
      simdjson::dom::element ignored;
      bool refused = whole.parse(bytes).get(ignored) != simdjson::SUCCESS;
      try {
        decoder.decodeBytes(bytes, "x.json");
        EXPECT_FALSE(refused) << bytes;
      } catch (const DraftError& e) {
        if (e.kind() == Kind::Parse) EXPECT_TRUE(refused) << bytes;
        else EXPECT_FALSE(refused) << bytes << ": " << e.what();
      }
      }
    }
  }
}

// A document read a few bytes of its index at a time gives what it gives
// read at once: the same map or the same error, for the JSON test suite's
// documents inside drafts, generated drafts with styled texts and compound
// clips, and the drafts the editor wrote.
TEST(IndexWindows, ReadingInWindowsChangesNothing) {
  std::vector<std::pair<std::string, std::string>> documents;
  const char* location = std::getenv("DRAFTSRT_JSON_TEST_SUITE");
  std::filesystem::path suite = testing::fromU8(location ? location : DRAFTSRT_JSON_TEST_SUITE) / "test_parsing";
  if (std::filesystem::is_directory(suite))
    for (const auto& entry : std::filesystem::directory_iterator(suite))
      documents.emplace_back(testing::u8(entry.path().filename()),
                             R"({"materials":{"texts":[{"id":"a","content":"x\"y","w":)" + readFile(entry.path()) +
                                 R"(}]},"tracks":[{"segments":[{"material_id":"a","target_timerange":{"duration":1}}]}]})");
  documents.emplace_back("cut key", R"({"materials":{"texts":[{"id":"a","content":"a,\"b\\","type":"x,"}]},)"
                                    R"("tracks":[{"segments":[{"material_id":"a","target_timerange":{"duration":1}}]}]})");
  for (gen::ContentForm content : {gen::ContentForm::Plain, gen::ContentForm::JsonObject, gen::ContentForm::Tags}) {
    gen::DraftShape shape;
    shape.content = content;
    shape.audioSegments = 3;
    for (int i = 0; i < 40; ++i) shape.subtitles.push_back({"第" + std::to_string(i) + "句, \"好\"", i * 1000000LL, 900000});
    documents.emplace_back("generated", gen::makeDraft(shape));
  }
  documents.emplace_back("compound clip",
                         R"({"materials":{"texts":[],"drafts":[{"id":"c","draft":{"materials":{"texts":[)"
                         R"({"id":"n","content":"里面","type":"subtitle"}]},"tracks":[{"segments":[{"material_id":"n",)"
                         R"("target_timerange":{"start":500000,"duration":2000000}}]}]}}]},"tracks":[{"segments":[)"
                         R"({"material_id":"v","extra_material_refs":["c"],"speed":1.1,"source_timerange":{"start":100000},)"
                         R"("target_timerange":{"start":3000000,"duration":5000000}}]}]})");
  std::filesystem::path real = testing::fromU8(std::getenv("DRAFTSRT_REAL_DRAFTS") ? std::getenv("DRAFTSRT_REAL_DRAFTS")
                                                                                    : DRAFTSRT_REAL_DRAFTS);
  if (std::filesystem::is_directory(real))
    for (const auto& entry : std::filesystem::recursive_directory_iterator(real))
      if (entry.path().extension() == ".json") documents.emplace_back(testing::u8(entry.path()), readFile(entry.path()));

  auto outcome = [](DraftDecoder& decoder, const std::string& bytes) {
    try {
      return srtBytes(decoder.decodeBytes(bytes, "x.json"), "\n");
    } catch (const DraftError& e) {
      return std::string("error: ") + e.what();
    }
  };
  // A file is read a piece at a time, each window's bytes once; it gives what
  // its bytes give in memory, whatever the window.
  TempDir dir;
  const std::string file = testing::u8(dir.path() / "draft_content.json");
  auto fileOutcome = [&](DraftDecoder& decoder, const std::string& bytes) {
    writeFile(dir.path() / "draft_content.json", bytes);
    try {
      return srtBytes(decoder.decodeFile(file), "\n");
    } catch (const DraftError& e) {
      return std::string("error: ") + e.what();
    }
  };
  DraftDecoder whole, fromFile;
  std::vector<DraftDecoder> windowed(4);
  const std::size_t windows[] = {1, 7, 64, 4096};
  for (std::size_t w = 0; w < 4; ++w) windowed[w].setIndexWindow(windows[w]);
  for (const auto& [name, bytes] : documents) {
    std::string expected = outcome(whole, bytes);
    std::string errorAt = "error: " + file;
    std::string named = expected.rfind("error: x.json", 0) == 0 ? errorAt + expected.substr(13) : expected;
    EXPECT_EQ(fileOutcome(fromFile, bytes), named) << name << ", from its file";
    for (std::size_t w = 0; w < 4; ++w) {
      EXPECT_EQ(outcome(windowed[w], bytes), expected) << name << ", window " << windows[w];
      EXPECT_EQ(fileOutcome(windowed[w], bytes), named) << name << ", window " << windows[w] << ", from its file";
    }
  }
  EXPECT_GT(documents.size(), 10u);
}

// Gives a document a few bytes at a time, saying whatever size it is told
// to, as a file that grows or shrinks while it is read does.
class TrickleSource : public model::Source {
 public:
  TrickleSource(std::string_view bytes, std::size_t piece, std::uint64_t hint)
      : bytes_(bytes), piece_(piece), hint_(hint) {}
  std::size_t read(char* into, std::size_t room) override {
    std::size_t n = std::min({room, piece_, bytes_.size()});
    std::memcpy(into, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }
  std::uint64_t sizeHint() const override { return hint_; }

 private:
  std::string_view bytes_;
  std::size_t piece_;
  std::uint64_t hint_;
};

// Every kept value of a tree, in order, as text.
std::string dump(const model::Tree& tree, const model::Node& node) {
  std::string out = std::to_string(int(node.type)) + ":" + std::string(model::keyName(node.key));
  if (node.type == model::Type::Object || node.type == model::Type::Array) {
    out += "#" + std::to_string(node.count) + "{";
    for (const model::Node& child : tree.children(node)) out += dump(tree, child) + ",";
    return out + "}";
  }
  if (node.type == model::Type::Bool) return out + (node.number.b ? "=true" : "=false");
  if (node.text != nullptr) out += "=" + std::string(node.string());
  if (node.type == model::Type::Int64 || node.type == model::Type::Uint64) out += "/" + std::to_string(node.number.u);
  if (node.type == model::Type::Double) out += "/" + std::to_string(node.number.d);
  return out;
}

// A document read from a source keeps what it keeps read in memory, its
// strings and numbers outliving the pieces they were read in, and is refused
// where it is refused in memory; a byte-order mark before it is skipped,
// whatever sizes the source gives its pieces and says it holds.
TEST(IndexWindows, ReadingFromASourceKeepsWhatMemoryKeeps) {
  std::vector<std::string> documents;
  const char* location = std::getenv("DRAFTSRT_JSON_TEST_SUITE");
  std::filesystem::path suite = testing::fromU8(location ? location : DRAFTSRT_JSON_TEST_SUITE) / "test_parsing";
  if (std::filesystem::is_directory(suite))
    for (const auto& entry : std::filesystem::directory_iterator(suite))
      documents.push_back(R"({"materials":{"texts":[{"id":"a\u0062","content":"x\"y","type":)" +
                          readFile(entry.path()) + R"(}]},"tracks":[{"segments":[{"speed":)" + readFile(entry.path()) +
                          R"(,"target_timerange":{"duration":1.5e3}}]}]})");
  gen::DraftShape shape;
  shape.content = gen::ContentForm::JsonObject;
  for (int i = 0; i < 30; ++i) shape.subtitles.push_back({"第" + std::to_string(i) + "句", i * 1000000LL, 900000});
  documents.push_back(gen::makeDraft(shape));
  documents.push_back("\xEF\xBB\xBF" + documents.back());
  documents.push_back("  \n" + documents.back());
  documents.push_back(std::string(5000, ' ') + R"({"tracks":[]})");
  documents.push_back("");
  documents.push_back("\xEF\xBB\xBF");
  documents.push_back("\xEF\xBB");
  documents.push_back("  1");
  ASSERT_GT(documents.size(), 300u);
  model::Tree memory, streamed;
  struct Way {
    std::size_t window, piece;
    std::uint64_t hint;
  };
  for (const std::string& bytes : documents) {
    std::string padded = bytes;
    padded.append(simdjson::SIMDJSON_PADDING, '\0');
    std::string_view json = bytes;
    if (json.substr(0, 3) == "\xEF\xBB\xBF") json.remove_prefix(3);
    simdjson::error_code inMemory = memory.read(padded.data() + (bytes.size() - json.size()), json.size(), 64);
    std::string expected = inMemory == simdjson::SUCCESS ? dump(memory, memory.root()) : "";
    for (Way way : {Way{64, 1, 0}, Way{7, 3, 1u << 30}, Way{4096, 4096, bytes.size()}, Way{1 << 18, 5000, 10}}) {
      TrickleSource source(bytes, way.piece, way.hint);
      std::size_t size = 0;
      simdjson::error_code fromSource = streamed.read(source, way.window, size);
      std::string where = bytes.substr(0, 120) + ", window " + std::to_string(way.window) + ", pieces of " +
                          std::to_string(way.piece);
      if (inMemory != simdjson::SUCCESS) {
        EXPECT_NE(fromSource, simdjson::SUCCESS) << where;
        continue;
      }
      // Only a document that is not an object or an array is left to the
      // caller to read whole.
      bool container = json.find_first_not_of(" \t\r\n") != std::string_view::npos &&
                       (json[json.find_first_not_of(" \t\r\n")] == '{' || json[json.find_first_not_of(" \t\r\n")] == '[');
      if (!container) {
        EXPECT_NE(fromSource, simdjson::SUCCESS) << where;
        continue;
      }
      ASSERT_EQ(fromSource, simdjson::SUCCESS) << where;
      EXPECT_EQ(size, json.size()) << where;
      EXPECT_EQ(dump(streamed, streamed.root()), expected) << where;
    }
  }
}

// The pass keeps the document's canvas size for the formats that draw on
// it: its canvas_config's width and height, the last of each counting, as
// numbers of their own JSON type.
TEST(DraftModel, KeepsTheCanvasSize) {
  std::string bytes = R"({"canvas_config":{"width":1080,"ratio":"9:16","height":1920.5,"width":720},)"
                      R"("materials":{"texts":[]},"tracks":[]})";
  bytes.append(simdjson::SIMDJSON_PADDING, ' ');
  model::Tree tree;
  ASSERT_EQ(tree.read(bytes.data(), bytes.size() - simdjson::SIMDJSON_PADDING, 1 << 20), simdjson::SUCCESS);
  const model::Node* canvas = tree.last(tree.root(), model::Key::CanvasConfig);
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->count, 4u);
  const model::Node* width = tree.last(*canvas, model::Key::Width);
  const model::Node* height = tree.last(*canvas, model::Key::Height);
  ASSERT_TRUE(width && height);
  EXPECT_EQ(width->type, model::Type::Int64);
  EXPECT_EQ(width->number.i, 720);
  EXPECT_EQ(tree.first(*canvas, model::Key::Width)->number.i, 1080);
  EXPECT_EQ(height->type, model::Type::Double);
  EXPECT_EQ(height->number.d, 1920.5);
}

// Nesting as deep as a whole-document parse takes is read; one level more is
// refused, wherever the value lies.
TEST(JsonConformance, NestingLimitIsTheWholeDocumentParsers) {
  simdjson::dom::parser whole;
  DraftDecoder decoder;
  for (std::size_t depth = 1015; depth <= 1030; ++depth) {
    std::string bytes = R"({"materials":{"texts":[]},"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    simdjson::dom::element ignored;
    bool wholeRefuses = whole.parse(bytes).get(ignored) != simdjson::SUCCESS;
    bool refused = false;
    try {
      decoder.decodeBytes(bytes, "x.json");
    } catch (const DraftError& e) {
      refused = e.kind() == Kind::Parse;
    }
    EXPECT_EQ(refused, wholeRefuses) << depth;
  }
}

// The drafts the editor wrote, each with the SRT it must give.
std::filesystem::path realDrafts() {
  const char* location = std::getenv("DRAFTSRT_REAL_DRAFTS");
  return testing::fromU8(location ? location : DRAFTSRT_REAL_DRAFTS);
}

TEST(RealDrafts, EachGivesItsExpectedSrt) {
  std::filesystem::path root = realDrafts();
  if (!std::filesystem::is_directory(root)) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "no real drafts at " << root;
    GTEST_SKIP() << "no real drafts at " << root;
  }
  struct Real {
    const char* folder;
    const char* document;
  };
  for (const Real& real : {Real{"windows-5.9-json", "draft_content.json"}, Real{"windows-2.1-tags", "draft_content.json"},
                           Real{"windows-5.9-track2-tags-no-brackets", "draft_content.json"},
                           Real{"windows-6.2-two-text-tracks", "draft_content.json"},
                           Real{"macos-2.2-same-times", "draft_info.json"},
                           Real{"windows-3.8-captions-and-titles", "draft_content.json"}}) {
    SCOPED_TRACE(real.folder);
    std::filesystem::path folder = root / real.folder;
    std::string expected = readFile(folder / "expected.srt");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(srtBytes(Run::decodeJson(testing::u8(folder / real.document)), "\n"), expected);
  }
  // Its titles too, with every text.
  std::filesystem::path captioned = root / "windows-3.8-captions-and-titles";
  EXPECT_EQ(srtBytes(Run::decodeJson(testing::u8(captioned / "draft_content.json"), TextForm::Visible, TextSet::All),
                     "\n"),
            readFile(captioned / "expected-all-texts.srt"));
  std::string encrypted = testing::u8(root / "encrypted" / "draft_content.json");
  try {
    Run::decodeJson(encrypted);
    FAIL() << "decoded";
  } catch (const DraftError& e) {
    EXPECT_EQ(e.kind(), Kind::Encrypted);
    EXPECT_EQ(std::string(e.what()), encrypted + ": the editor has encrypted this draft document; it cannot be read");
  }
}

}  // namespace
}  // namespace draftsrt
