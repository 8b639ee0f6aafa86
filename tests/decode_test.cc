#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "reader/run.h"
#include "test_util.h"

namespace draftsrt {
namespace {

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
        // Map order follows the segments, not the texts.
        DecodeCase{"SegmentOrderWins",
                   draft({text("T1", "Hello"), text("T2", "World")},
                         {segment("T2", 3000000, 1500000), segment("T1", 1000000, 2000000)}),
                   {{"00:00:03,000 --> 00:00:04,500", "World"}, {"00:00:01,000 --> 00:00:03,000", "Hello"}}},
        DecodeCase{"ExtraSegmentsAreIgnored",
                   draft({text("a", "A"), text("b", "B")},
                         {segment("a", 0, 1000000), segment("b", 1000000, 1000000), segment("zz", 9, 9)}),
                   {{"00:00:00,000 --> 00:00:01,000", "A"}, {"00:00:01,000 --> 00:00:02,000", "B"}}},
        // A shared material id keeps the first segment's place and the last one's time.
        DecodeCase{"SharedMaterialId",
                   draft({text("A", "a"), text("B", "b"), text("C", "c")},
                         {segment("A", 0, 1000000), segment("B", 1000000, 1000000), segment("A", 5000000, 1000000)}),
                   {{"00:00:05,000 --> 00:00:06,000", "a"}, {"00:00:01,000 --> 00:00:02,000", "b"}}},
        DecodeCase{"EqualTimeLinesKeepTheLastText",
                   draft({text("a", "first"), text("b", "second")},
                         {segment("a", 1000000, 1000000), segment("b", 1000000, 1000000)}),
                   {{"00:00:01,000 --> 00:00:02,000", "second"}}},
        DecodeCase{"NoTextsNeedNoTracks", R"({"materials":{"texts":[]}})", {}},
        DecodeCase{"TextsVerbatim",
                   draft({text("a", R"(  line one\nline two \"quoted\" \\ [exec x] $env(HOME) {)"),
                          text("b", R"(\u5b57\u5e55 \ud83c\udfac)")},
                         {segment("a", 0, 1000), segment("b", 1000, 1000)}),
                   {{"00:00:00,000 --> 00:00:00,001", "  line one\nline two \"quoted\" \\ [exec x] $env(HOME) {"},
                    {"00:00:00,001 --> 00:00:00,002", "字幕 \xF0\x9F\x8E\xAC"}}},
        // Identifiers are JSON values: 7 matches 7 but not "7".
        DecodeCase{"NumericIds",
                   R"({"materials":{"texts":[{"content":"x","id":7}]},"tracks":[{},{"segments":[
                      {"target_timerange":{"start":0,"duration":1000},"material_id":7}]}]})",
                   {{"00:00:00,000 --> 00:00:00,001", "x"}}},
        DecodeCase{"FractionalTimes",
                   R"({"materials":{"texts":[{"content":"x","id":"a"}]},"tracks":[{},{"segments":[
                      {"target_timerange":{"start":1.2345e6,"duration":1000.0},"material_id":"a"}]}]})",
                   {{"00:00:01,234 --> 00:00:01,236", "x"}}},
        // A repeated member counts with its last value, as in common JSON readers.
        DecodeCase{"RepeatedMemberLastWins",
                   R"({"materials":{"texts":[{"content":"old","content":"new","id":"a"}]},"tracks":[{},{"segments":[
                      {"target_timerange":{"start":0,"duration":1000},"material_id":"a"}]}]})",
                   {{"00:00:00,000 --> 00:00:00,001", "new"}}}),
    [](const auto& info) { return std::string(info.param.name); });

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
        FailCase{"OneTrackOnly",
                 R"({"materials":{"texts":[{"id":"a","content":"c"}]},"tracks":[{"segments":[]}]})",
                 Kind::Missing, "tracks: has 1 element, so there is no second track"},
        FailCase{"NoTracks", R"({"materials":{"texts":[{"id":"a","content":"c"}]}})", Kind::Missing,
                 R"(missing "tracks")"},
        // The first text is read before the tracks are looked at.
        FailCase{"TextBeforeTracks", R"({"materials":{"texts":[{"id":"a"}]}})", Kind::Missing,
                 R"(materials.texts[0]: missing "content")"},
        FailCase{"NoSegments", R"({"materials":{"texts":[{"id":"a","content":"c"}]},"tracks":[{},{}]})",
                 Kind::Missing, R"(tracks[1]: missing "segments")"},
        FailCase{"FewerSegmentsThanTexts",
                 draft({text("a", "A"), text("b", "B"), text("c", "C")}, {kOk, segment("b", 0, 1)}),
                 Kind::Missing,
                 "tracks[1].segments: has 2 elements, fewer than the 3 text materials; there is no segment 2"},
        FailCase{"RangeBeforeMaterialId", draft({text("a", "A")}, {R"("id":"s")"}), Kind::Missing,
                 R"(tracks[1].segments[0]: missing "target_timerange")"},
        FailCase{"MissingMaterialId",
                 draft({text("a", "A"), text("b", "B")},
                       {kOk, R"("target_timerange":{"start":0,"duration":1})"}),
                 Kind::Missing, R"(tracks[1].segments[1]: missing "material_id")"},
        FailCase{"MissingStart", draft({text("a", "A")}, {R"("material_id":"a","target_timerange":{"duration":1})"}),
                 Kind::Missing, R"(tracks[1].segments[0].target_timerange: missing "start")"},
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
        FailCase{"MaterialIdIsAnArray",
                 draft({text("a", "A")}, {R"("material_id":[],"target_timerange":{"start":0,"duration":1})"}),
                 Kind::Type, "tracks[1].segments[0].material_id: is an array, which cannot serve as an identifier"},
        // Raised only after every segment was read, naming the identifier.
        FailCase{"SegmentErrorsComeBeforeUnknownIds",
                 draft({text("a", "A"), text("b", "B")}, {segment("nope", 0, 1), R"("x":1)"}), Kind::Missing,
                 R"(tracks[1].segments[1]: missing "target_timerange")"},
        FailCase{"UnknownMaterialIdNamed", draft({text("a", "A"), text("b", "B")}, {segment("nope", 0, 1), kOk}),
                 Kind::UnknownId, R"(tracks[1].segments[0].material_id: no text material has the id "nope")"},
        FailCase{"StringIdDoesNotMatchNumber",
                 R"({"materials":{"texts":[{"content":"x","id":"7"}]},"tracks":[{},{"segments":[
                    {"target_timerange":{"start":0,"duration":1},"material_id":7}]}]})",
                 Kind::UnknownId, "tracks[1].segments[0].material_id: no text material has the id 7"},
        FailCase{"ByteOrderMark", "\xEF\xBB\xBF" R"({"materials":{"texts":[]}})", Kind::Parse,
                 "the document begins with a UTF-8 byte-order mark; a draft document is UTF-8 without one"},
        FailCase{"InvalidUtf8", "{\"materials\":{\"texts\":[]},\"x\":\"\xC3\x28\"}", Kind::Parse,
                 "not a valid JSON document: The input is not valid UTF-8"},
        FailCase{"Truncated", R"({"materials":{"texts":[)", Kind::Parse,
                 "not a valid JSON document: The JSON document has an improper structure: missing or superfluous "
                 "commas, braces, missing keys, etc."},
        FailCase{"Empty", "", Kind::Parse, "not a valid JSON document: Empty: no JSON found"}),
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

// Every document the JSON test suite calls invalid fails to parse; every one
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
        EXPECT_EQ(e.kind(), Kind::Parse) << name << ": " << e.what();
      else
        EXPECT_NE(e.kind(), Kind::Parse) << name << ": " << e.what();
    }
  }
  EXPECT_GT(invalid, 100);
  EXPECT_GT(valid, 50);
}

}  // namespace
}  // namespace draftsrt
