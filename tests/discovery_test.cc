#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#ifdef _WIN32
#include <windows.h>

#include "platform/win32_path.h"
#endif
#include "reader/discovery.h"
#include "reader/run.h"
#include "reader/settings.h"
#include "test_util.h"

namespace draftsrt {
namespace {

namespace fs = std::filesystem;
using testing::native;
using testing::ScopedEnv;
using testing::TempDir;
using testing::u8;
using testing::writeFile;

const std::string kEmptyDraft = R"({"materials":{"texts":[]}})";
const std::string kOneSubtitle =
    R"({"materials":{"texts":[{"id":"A","content":"一"}]},"tracks":[{"segments":[]},{"segments":[
       {"material_id":"A","target_timerange":{"start":0,"duration":1000000}}]}]})";

// The entry names of a folder in the system's own order.
std::vector<std::string> systemOrder(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(u8(entry.path().filename()));
  return names;
}

TEST(GetJsonPath, KeepsFoldersThatHoldADraftInListingOrder) {
  TempDir root, elsewhere;
  const fs::path& r = root.path();
  writeFile(r / "A" / "draft.json", kEmptyDraft);
  fs::create_directories(r / "B");                       // no draft document
  writeFile(r / "B" / "draft_meta_info.json", "{}");
  writeFile(r / "notes.txt", "x");                       // a file at root level
  writeFile(r / "Capital" / "Draft.json", kEmptyDraft);  // names compare case-sensitively
  fs::create_directories(r / "Folder" / "draft.json");   // found by name; decoding fails later
  writeFile(r / fs::path(u8"12月20日") / "draft.json", kEmptyDraft);
  writeFile(r / "draft.json", kEmptyDraft);  // a document at root level is not a project
  std::vector<std::string> found = {"A", "Folder", "12月20日"};
#ifndef _WIN32
  writeFile(elsewhere.path() / "linked" / "draft.json", kEmptyDraft);
  fs::create_directory_symlink(elsewhere.path() / "linked", r / "Linked");  // a link to a folder counts
  fs::create_directory_symlink(r / "gone", r / "Broken");                    // a broken link does not
  found.push_back("Linked");
#endif

  std::vector<std::string> expected;
  for (const std::string& name : systemOrder(r))
    if (std::find(found.begin(), found.end(), name) != found.end()) expected.push_back(root / (name + "/draft.json"));
  ASSERT_EQ(expected.size(), found.size());
  EXPECT_EQ(draftsrt::Run(u8(r)).getJsonPath(), expected);
}

TEST(GetJsonPath, JoinsWithoutDoublingTheSeparator) {
  TempDir root;
  writeFile(root.path() / "P" / "draft.json", kEmptyDraft);
  std::string withSeparator = u8(root.path()) + platform::kPathSeparator;
  EXPECT_EQ(draftsrt::Run(withSeparator).getJsonPath(), std::vector<std::string>{root / "P/draft.json"});
}

TEST(GetJsonPath, EmptyRootGivesNoPaths) {
  TempDir root;
  EXPECT_TRUE(draftsrt::Run(u8(root.path())).getJsonPath().empty());
}

TEST(GetJsonPath, UnlistableRootFails) {
  TempDir dir;
  EXPECT_THROW(draftsrt::Run(dir / "missing").getJsonPath(), platform::FileError);
  writeFile(dir.path() / "file", "x");
  try {
    draftsrt::Run(dir / "file").getJsonPath();
    FAIL();
  } catch (const platform::FileError& e) {
    EXPECT_EQ(std::string(e.what()).rfind((dir / "file") + ": cannot list folder: ", 0), 0u) << e.what();
  }
}

#ifdef _WIN32
// Project folders whose names end in a dot or a space, as drafts copied from
// macOS or Linux have them, are each read as themselves.
TEST(FindDrafts, NamesEndingInADotOrASpaceAreTheirOwnProjects) {
  auto draft = [](const std::string& text) {
    return R"({"materials":{"texts":[{"id":"A","content":")" + text +
           R"("}]},"tracks":[{"segments":[{"material_id":"A","target_timerange":{"start":0,"duration":1000000}}]}]})";
  };
  TempDir root, only;
  // Wine finds "abc." by the name "abc" while there is no "abc": that one first.
  const std::pair<const TempDir*, const char*> projects[] = {{&root, "abc"}, {&root, "abc."}, {&only, "only."}, {&only, "xyz "}};
  // They go by the same paths before their folders do, which could not remove them.
  struct Remove {
    const std::pair<const TempDir*, const char*> (&projects)[4];
    ~Remove() {
      for (const auto& [folder, name] : projects) {
        std::string project = u8(folder->path()) + "\\" + name;
        ::DeleteFileW(platform::systemPath(project + "\\draft_content.json").c_str());
        ::RemoveDirectoryW(platform::systemPath(project).c_str());
      }
    }
  } remove{projects};
  for (const auto& [folder, name] : projects) {
    std::string project = u8(folder->path()) + "\\" + name;
    platform::createDirectories(project);
    // In brackets: the visible text would lose the space at the end.
    platform::writeFileAtomic(project + "\\draft_content.json", draft("[" + std::string(name) + "]"));
  }
  for (const TempDir* folder : {&root, &only}) {
    std::vector<DraftDocument> drafts = draftsrt::Run(u8(folder->path())).findDrafts().drafts;
    ASSERT_EQ(drafts.size(), 2u);
    for (const DraftDocument& d : drafts) {
      EXPECT_EQ(d.path, u8(folder->path()) + "\\" + d.project + "\\draft_content.json");
      SrtDict subtitles = draftsrt::Run::decodeJson(d.path);
      ASSERT_EQ(subtitles.size(), 1u);
      EXPECT_EQ(subtitles.front().second, "[" + d.project + "]");
    }
  }
}
#endif

#ifndef _WIN32
// A project folder that cannot be listed is one unread draft; the others are
// found as before, and the legacy path list still fails on it.
TEST(FindDrafts, AProjectFolderThatCannotBeListedIsUnreadAndTheOthersFound) {
  TempDir root;
  writeFile(root.path() / "good" / "draft.json", kEmptyDraft);
  writeFile(root.path() / "locked" / "draft.json", kEmptyDraft);
  writeFile(root.path() / "other" / "draft_content.json", kEmptyDraft);
  fs::permissions(root.path() / "locked", fs::perms::none);
  draftsrt::Run run(u8(root.path()));
  DraftListing listing;
  {
    testing::AsOrdinaryUser user;
    listing = run.findDrafts();
    EXPECT_THROW(run.getJsonPath(), platform::FileError);
  }
  fs::permissions(root.path() / "locked", fs::perms::owner_all);
  std::vector<std::string> found;
  for (const DraftDocument& d : listing.drafts) found.push_back(d.project);
  std::vector<std::string> expected;
  for (const std::string& name : systemOrder(root.path()))
    if (name != "locked") expected.push_back(name);
  EXPECT_EQ(found, expected);
  ASSERT_EQ(listing.unread.size(), 1u);
  EXPECT_EQ(listing.unread[0].draft, (DraftDocument{"locked", root / "locked", ""}));
  try {
    std::rethrow_exception(listing.unread[0].error);
  } catch (const platform::FileError& e) {
    EXPECT_EQ(e.path(), root / "locked");
    EXPECT_EQ(e.code(), std::error_code(EACCES, std::generic_category())) << e.what();
  }
}

TEST(GetJsonPath, UnlistableProjectFolderFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "file modes do not keep root out";
  TempDir root;
  writeFile(root.path() / "A" / "draft.json", kEmptyDraft);
  fs::create_directories(root.path() / "Locked");
  fs::permissions(root.path() / "Locked", fs::perms::none);
  EXPECT_THROW(draftsrt::Run(u8(root.path())).getJsonPath(), platform::FileError);
  fs::permissions(root.path() / "Locked", fs::perms::owner_all);
}
#endif

// A file to make inside a project folder: its path there ('/' between
// folders) and its bytes, or a folder of that name.
struct Entry {
  std::string path;
  std::string bytes;
  bool folder = false;
};

Entry folderNamed(std::string path) { return {std::move(path), "", true}; }

struct CandidateCase {
  const char* name;
  std::vector<Entry> entries;
  // The document chosen, '/' between folders; empty when the folder is no draft.
  std::string chosen;
};

const std::string kEncrypted = "h4g8XOe61B0b0IMRMLzcc3jJ8IBRca+gm4ja8tX5B8chKELF7ifJTeU4k8E5JD0f0TCDBJBC";
const std::string kMainIsT1 = R"({"main_timeline_id":"T1","timelines":[{"id":"T1"}]})";

void PrintTo(const CandidateCase& c, std::ostream* os) { *os << c.name; }

class CandidateOrderTest : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(CandidateOrderTest, ChoosesTheDocument) {
  const CandidateCase& c = GetParam();
  TempDir root;
  for (const Entry& e : c.entries) {
    if (e.folder)
      fs::create_directories(root.path() / "P" / testing::fromU8(native(e.path)));
    else
      writeFile(root.path() / "P" / testing::fromU8(native(e.path)), e.bytes);
  }
  std::vector<DraftDocument> found = draftsrt::Run(u8(root.path())).findDrafts().drafts;
  if (c.chosen.empty()) {
    EXPECT_TRUE(found.empty()) << found.front().path;
    return;
  }
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (DraftDocument{"P", root / ("P/" + c.chosen), native(c.chosen)}));
  EXPECT_EQ(draftsrt::Run(u8(root.path())).getJsonPath(), std::vector<std::string>{root / ("P/" + c.chosen)});
}

INSTANTIATE_TEST_SUITE_P(
    Candidates, CandidateOrderTest,
    ::testing::Values(
        CandidateCase{"ContentAlone", {{"draft_content.json", kEmptyDraft}}, "draft_content.json"},
        CandidateCase{"InfoAlone", {{"draft_info.json", kEmptyDraft}}, "draft_info.json"},
        CandidateCase{"DraftJsonFirst",
                      {{"draft_info.json", kEmptyDraft}, {"draft_content.json", kEmptyDraft}, {"draft.json", kEmptyDraft}},
                      "draft.json"},
        CandidateCase{"ContentBeforeInfo",
                      {{"draft_info.json", kEmptyDraft}, {"draft_content.json", kEmptyDraft}},
                      "draft_content.json"},
        CandidateCase{"EncryptedIsPassedOver",
                      {{"draft.json", kEncrypted}, {"draft_content.json", kEncrypted}, {"draft_info.json", kEmptyDraft}},
                      "draft_info.json"},
        CandidateCase{"NoneHoldsJsonTheFirstIsTaken",
                      {{"draft_info.json", ""}, {"draft_content.json", kEncrypted}},
                      "draft_content.json"},
        CandidateCase{"AnEmptyDocumentAlone", {{"draft.json", ""}}, "draft.json"},
        CandidateCase{"AnArrayIsNoDraftText",
                      {{"draft.json", "[" + kEmptyDraft + "]"}, {"draft_info.json", kEmptyDraft}},
                      "draft_info.json"},
        CandidateCase{"MarkAndBlanksBeforeTheBrace",
                      {{"draft.json", "\xEF\xBB\xBF \t\r\n" + kEmptyDraft}, {"draft_content.json", kEmptyDraft}},
                      "draft.json"},
        CandidateCase{"ABrokenMarkIsNotBlank",
                      {{"draft.json", "\xEF\xBB{}"}, {"draft_content.json", kEmptyDraft}},
                      "draft_content.json"},
        CandidateCase{"TwoMarksAreNotOne",
                      {{"draft.json", "\xEF\xBB\xBF\xEF\xBB\xBF{}"}, {"draft_content.json", kEmptyDraft}},
                      "draft_content.json"},
        CandidateCase{"BlanksLongerThanOnePiece",
                      {{"draft.json", std::string(5000, ' ') + "\n{}"}, {"draft_content.json", kEmptyDraft}},
                      "draft.json"},
        CandidateCase{"OtherBlanksAreNot",
                      {{"draft.json", "\f{}"}, {"draft_content.json", kEmptyDraft}},
                      "draft_content.json"},
        CandidateCase{"AFolderHoldsNoText",
                      {folderNamed("draft.json"), {"draft_content.json", kEmptyDraft}},
                      "draft_content.json"},
        CandidateCase{"AFolderAloneIsTheDocument", {folderNamed("draft_info.json")}, "draft_info.json"},
        CandidateCase{"NamesCompareExactly",
                      {{"Draft_content.json", kEmptyDraft}, {"draft_info.JSON", kEmptyDraft}, {"draft_meta_info.json", "{}"}},
                      ""},
        CandidateCase{"MainTimelineBeforeTheCopyAtTheTop",
                      {{"draft_info.json", kEmptyDraft},
                       {"draft_content.json", kEmptyDraft},
                       {"Timelines/project.json", kMainIsT1},
                       {"Timelines/T0/draft_info.json", kEmptyDraft},
                       {"Timelines/T1/draft_content.json", kEmptyDraft},
                       {"Timelines/T1/draft_info.json", kEmptyDraft}},
                      "Timelines/T1/draft_info.json"},
        CandidateCase{"DraftJsonBeforeTheMainTimeline",
                      {{"draft.json", kEmptyDraft},
                       {"Timelines/project.json", kMainIsT1},
                       {"Timelines/T1/draft_info.json", kEmptyDraft}},
                      "draft.json"},
        CandidateCase{"MainTimelineContent",
                      {{"draft_info.json", kEmptyDraft},
                       {"Timelines/project.json", kMainIsT1},
                       {"Timelines/T1/draft_info.json", kEncrypted},
                       {"Timelines/T1/draft_content.json", kEmptyDraft}},
                      "Timelines/T1/draft_content.json"},
        CandidateCase{"MainTimelineAlone",
                      {{"Timelines/project.json", kMainIsT1}, {"Timelines/T1/draft_info.json", kEmptyDraft}},
                      "Timelines/T1/draft_info.json"},
        CandidateCase{"MainTimelineOfAProjectFileWithAMark",
                      {{"draft_content.json", kEmptyDraft},
                       {"Timelines/project.json", "\xEF\xBB\xBF" + kMainIsT1},
                       {"Timelines/T1/draft_info.json", kEmptyDraft}},
                      "Timelines/T1/draft_info.json"},
        CandidateCase{"AProjectFileWithTwoMarksIsNotJson",
                      {{"draft_content.json", kEmptyDraft},
                       {"Timelines/project.json", "\xEF\xBB\xBF\xEF\xBB\xBF" + kMainIsT1},
                       {"Timelines/T1/draft_info.json", kEmptyDraft}},
                      "draft_content.json"},
        CandidateCase{"TheLastIdCounts",
                      {{"Timelines/project.json", R"({"main_timeline_id":"T0","main_timeline_id":"T1"})"},
                       {"Timelines/T0/draft_info.json", kEmptyDraft},
                       {"Timelines/T1/draft_info.json", kEmptyDraft}},
                      "Timelines/T1/draft_info.json"},
        CandidateCase{"ChineseId",
                      {{"Timelines/project.json", R"({"main_timeline_id":"时间线 1"})"},
                       {"Timelines/时间线 1/draft_content.json", kEmptyDraft}},
                      "Timelines/时间线 1/draft_content.json"},
        CandidateCase{"NoProjectFile", {{"Timelines/T1/draft_info.json", kEmptyDraft}}, ""},
        CandidateCase{"ProjectFileNotAnObject",
                      {{"Timelines/project.json", R"(["T1"])"},
                       {"Timelines/T1/draft_info.json", kEmptyDraft},
                       {"draft_info.json", kEncrypted}},
                      "draft_info.json"},
        CandidateCase{"ProjectFileNotJson",
                      {{"Timelines/project.json", kEncrypted}, {"Timelines/T1/draft_info.json", kEmptyDraft}},
                      ""},
        CandidateCase{"IdNotAString",
                      {{"Timelines/project.json", R"({"main_timeline_id":1})"}, {"Timelines/1/draft_info.json", kEmptyDraft}},
                      ""},
        CandidateCase{"LastIdNotAString",
                      {{"Timelines/project.json", R"({"main_timeline_id":"T1","main_timeline_id":null})"},
                       {"Timelines/T1/draft_info.json", kEmptyDraft}},
                      ""},
        CandidateCase{"EmptyId",
                      {{"Timelines/project.json", R"({"main_timeline_id":""})"}, {"Timelines/draft_info.json", kEmptyDraft}},
                      ""},
        CandidateCase{"DotId",
                      {{"Timelines/project.json", R"({"main_timeline_id":"."})"}, {"Timelines/draft_info.json", kEmptyDraft}},
                      ""},
        CandidateCase{"DotDotId",
                      {{"Timelines/project.json", R"({"main_timeline_id":".."})"},
                       {"draft_content.json", kEmptyDraft},
                       {"draft_info.json", kEmptyDraft}},
                      "draft_content.json"},
        CandidateCase{"IdWithASlash",
                      {{"Timelines/project.json", R"({"main_timeline_id":"T1/sub"})"},
                       {"Timelines/T1/sub/draft_info.json", kEmptyDraft}},
                      ""},
        CandidateCase{"IdWithABackslash",
                      {{"Timelines/project.json", R"({"main_timeline_id":"T1\\sub"})"},
                       {"Timelines/T1/sub/draft_info.json", kEmptyDraft}},
                      ""},
        CandidateCase{"IdWithANul",
                      {{"Timelines/project.json", R"({"main_timeline_id":"\u0000"})"},
                       {"Timelines/draft_info.json", kEmptyDraft}},
                      ""},
        CandidateCase{"TimelineIsAFile",
                      {{"Timelines/project.json", kMainIsT1}, {"Timelines/T1", kEmptyDraft}},
                      ""},
        CandidateCase{"TimelinesIsAFile", {{"Timelines", kMainIsT1}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GetJsonPath, ADocumentNameIsTheOnlyCandidate) {
  TempDir root;
  writeFile(root.path() / "A" / "draft.json", kEmptyDraft);
  writeFile(root.path() / "A" / "draft_content.json", kEncrypted);
  writeFile(root.path() / "B" / "draft_info.json", kEmptyDraft);
  writeFile(root.path() / "B" / "Timelines" / "project.json", kMainIsT1);
  writeFile(root.path() / "B" / "Timelines" / "T1" / "draft_content.json", kEmptyDraft);
  EXPECT_EQ(draftsrt::Run(u8(root.path()), "draft_content.json").findDrafts().drafts,
            (std::vector<DraftDocument>{{"A", root / "A/draft_content.json", "draft_content.json"}}));
  EXPECT_EQ(draftsrt::Run(u8(root.path()), "draft.json").getJsonPath(), std::vector<std::string>{root / "A/draft.json"});
}

TEST(JsonTextTest, AnyPiecesGiveTheSameAnswer) {
  struct Case {
    std::string bytes;
    bool json;
  };
  for (const Case& c : std::vector<Case>{{"{", true},
                                         {" \t\r\n{\"a\":1}", true},
                                         {"\xEF\xBB\xBF{", true},
                                         {"\xEF\xBB\xBF\n {", true},
                                         {"", false},
                                         {"   ", false},
                                         {"\xEF\xBB\xBF", false},
                                         {"\xEF\xBB", false},
                                         {"\xEF{", false},
                                         {" \xEF\xBB\xBF{", false},
                                         {"[{}]", false},
                                         {"\"{\"", false},
                                         {"\v{", false},
                                         {"h4g8XOe61B0b0{", false}}) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    discovery::JsonTextTest whole;
    whole.take(c.bytes);
    EXPECT_EQ(whole.holdsJsonText(), c.json);
    discovery::JsonTextTest bytewise;
    for (char b : c.bytes)
      if (!bytewise.take(std::string_view(&b, 1))) break;
    EXPECT_EQ(bytewise.holdsJsonText(), c.json);
  }
}

TEST(JsonTextTest, ReadsOnlyWhatItNeeds) {
  // Past the first piece the file is unreadable garbage that is never reached.
  TempDir dir;
  writeFile(dir.path() / "big.json", "{" + std::string(4u << 20, '\xFF'));
  std::size_t pieces = 0;
  discovery::JsonTextTest test;
  platform::scanFile(dir / "big.json", 512, [&](std::string_view piece) {
    ++pieces;
    return test.take(piece);
  });
  EXPECT_EQ(pieces, 1u);
  EXPECT_TRUE(test.holdsJsonText());
  EXPECT_TRUE(discovery::holdsJsonText(dir / "big.json"));
  EXPECT_FALSE(discovery::holdsJsonText(dir / "missing.json"));
  EXPECT_FALSE(discovery::holdsJsonText(u8(dir.path())));
}

struct ValueCase {
  const char* raw;
  const char* decoded;
};

TEST(SettingsValue, DecodesAsQtWritesIt) {
  for (const ValueCase& c : std::vector<ValueCase>{
           {R"(D:\\JianyingPro Drafts)", R"(D:\JianyingPro Drafts)"},
           {R"("D:\\JianyingPro Drafts")", R"(D:\JianyingPro Drafts)"},
           {"D:/草稿/剪映", "D:/草稿/剪映"},
           {R"(D:\\\x526a\x6620\x8349\x7a3f)", "D:\\剪映草稿"},
           {R"(\x4e2D)", "中"},
           {R"(\x4e2d5)", "中5"},
           {R"(\x41\x042)", "AB"},
           {R"(\x9)", "\t"},
           {R"(\xd83c\xdfac)", "🎬"},
           {R"(\xd83c)", "\xEF\xBF\xBD"},
           {R"(\xdfac\xd83c)", "\xEF\xBF\xBD\xEF\xBF\xBD"},
           {R"(\xd83cA)", "\xEF\xBF\xBD" "A"},
           {R"(\xd83c"\xdfac")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
           {R"(a\"b\nc\td\re)", "a\"b\nc\td\re"},
           {R"("a b" c)", "a b c"},
           {R"(D:\Drafts\new)", "D:\\Drafts\new"},
           {R"(D:\Drafts)", R"(D:\Drafts)"},
           {R"(\x)", R"(\x)"},
           {R"(\xg)", R"(\xg)"},
           {"end\\", "end\\"},
           {R"(\\x41)", R"(\x41)"},
           {"\xFF" "a\xE4\xB8", "\xEF\xBF\xBD" "a\xEF\xBF\xBD\xEF\xBF\xBD"},
           {"", ""}}) {
    EXPECT_EQ(settings::decodeValue(c.raw), c.decoded) << c.raw;
  }
}

struct SettingsCase {
  const char* name;
  std::string text;
  std::optional<std::string> folder;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SettingsFileTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFileTest, NamesTheDraftsFolder) {
  EXPECT_EQ(settings::customDraftsFolder(GetParam().text), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsFileTest,
    ::testing::Values(
        SettingsCase{"AsTheEditorWritesIt",
                     "[General]\r\ncurrentCustomDraftPath=D:\\\\JianyingPro Drafts\r\ncurrentLanguage=zh-Hans\r\n",
                     "D:\\JianyingPro Drafts"},
        SettingsCase{"Quoted", "[General]\ncurrentCustomDraftPath=\"D:\\\\草稿 \"\n", "D:\\草稿 "},
        SettingsCase{"BlanksAround", "  [General]  \n\t currentCustomDraftPath \t=  E:/drafts  \n", "E:/drafts"},
        SettingsCase{"CrLineEnds", "[General]\rcurrentCustomDraftPath=E:/a\r[Other]\rcurrentCustomDraftPath=E:/b\r", "E:/a"},
        SettingsCase{"TheLastOneWins",
                     "[General]\ncurrentCustomDraftPath=E:/a\n[Other]\ncurrentCustomDraftPath=E:/b\n"
                     "[General]\ncurrentCustomDraftPath=E:/c\nx=1\n",
                     "E:/c"},
        SettingsCase{"OnlyUnderGeneral", "currentCustomDraftPath=E:/a\n[general]\ncurrentCustomDraftPath=E:/b\n"
                                         "[General ]\ncurrentCustomDraftPath=E:/c\n[%General]\ncurrentCustomDraftPath=E:/d\n",
                     std::nullopt},
        SettingsCase{"KeyComparesExactly",
                     "[General]\ncurrentcustomdraftpath=E:/a\nGeneral/currentCustomDraftPath=E:/b\ncurrentCustomDraftPath2=E:/c\n",
                     std::nullopt},
        SettingsCase{"Comments", "[General]\n;currentCustomDraftPath=E:/a\n#currentCustomDraftPath=E:/b\n", std::nullopt},
        SettingsCase{"AMarkAtTheStart", "\xEF\xBB\xBF[General]\ncurrentCustomDraftPath=E:/a", "E:/a"},
        SettingsCase{"AnEmptyLastValueNamesNone", "[General]\ncurrentCustomDraftPath=E:/a\ncurrentCustomDraftPath=\n",
                     std::nullopt},
        SettingsCase{"AnEmptyQuotedValue", "[General]\ncurrentCustomDraftPath=\"\"\n", std::nullopt},
        SettingsCase{"ANulNamesNone", "[General]\ncurrentCustomDraftPath=/tmp\\x0/x\n", std::nullopt},
        SettingsCase{"EqualsInTheValue", "[General]\ncurrentCustomDraftPath=E:/a=b\n", "E:/a=b"},
        SettingsCase{"NoEquals", "[General]\ncurrentCustomDraftPath\n", std::nullopt},
        SettingsCase{"Empty", "", std::nullopt},
        SettingsCase{"Binary", std::string("\0\xFF[General]\0\n\x01", 14), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, WindowsPathsThroughTheWinePrefix) {
  EXPECT_EQ(settings::throughWine("D:\\剪映\\草稿", "/wp"), "/wp/dosdevices/d:/剪映/草稿");
  EXPECT_EQ(settings::throughWine("c:/a/b/", "/wp/"), "/wp/dosdevices/c:/a/b/");
  EXPECT_EQ(settings::throughWine("Z:\\", "/wp"), "/wp/dosdevices/z:");
  EXPECT_EQ(settings::throughWine("E:", "/wp"), "/wp/dosdevices/e:");
  EXPECT_EQ(settings::throughWine("/home/u/drafts", "/wp"), "/home/u/drafts");
  EXPECT_EQ(settings::throughWine("\\\\server\\share", "/wp"), "\\\\server\\share");
  EXPECT_EQ(settings::throughWine("DE:\\x", "/wp"), "DE:\\x");
  EXPECT_EQ(settings::throughWine("1:\\x", "/wp"), "1:\\x");
}

TEST(CreateSrt, NoPathsGiveNoList) {
  EXPECT_FALSE(draftsrt::Run("unused").createSrt({}).has_value());
}

TEST(CreateSrt, OneMapPerPathInOrder) {
  TempDir dir;
  writeFile(dir.path() / "1.json", kOneSubtitle);
  writeFile(dir.path() / "2.json", kEmptyDraft);
  std::optional<SrtDicts> got = draftsrt::Run("unused").createSrt({dir / "1.json", dir / "2.json"});
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0], (SrtDict{{"00:00:00,000 --> 00:00:01,000", "一"}}));
  EXPECT_TRUE((*got)[1].empty());
}

TEST(CreateSrt, StopsAtTheFirstFailingDraft) {
  TempDir dir;
  writeFile(dir.path() / "1.json", kOneSubtitle);
  writeFile(dir.path() / "2.json", "{");
  try {
    draftsrt::Run("unused").createSrt({dir / "1.json", dir / "2.json", dir / "never-read.json"});
    FAIL();
  } catch (const DraftError& e) {
    EXPECT_EQ(e.file(), dir / "2.json");
    EXPECT_EQ(e.kind(), DraftError::Kind::Parse);
  }
}

struct RootCase {
  const char* name;
  const char* localAppData;
  const char* winePrefix;
  const char* home;
  const char* user;
  const char* root;
};

class RunRootTest : public ::testing::TestWithParam<RootCase> {};

TEST_P(RunRootTest, SettlesTheDraftsRoot) {
  const RootCase& c = GetParam();
  ScopedEnv env;
  env.set("LOCALAPPDATA", c.localAppData);
  env.set("WINEPREFIX", c.winePrefix);
  env.set("HOME", c.home);
  env.set("USER", c.user);
  draftsrt::Run run;
  EXPECT_EQ(run.PATH, c.root);
  EXPECT_EQ(run.SRTNAME, "draft.json");
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(
    Environment, RunRootTest,
    ::testing::Values(RootCase{"LocalAppData", "C:\\Users\\u\\AppData\\Local", nullptr, nullptr, "u",
                               "C:\\Users\\u\\AppData\\Local\\JianyingPro\\User Data\\Projects\\com.lveditor.draft"},
                      RootCase{"TrailingBackslash", "C:\\Users\\u\\AppData\\Local\\", nullptr, nullptr, "u",
                               "C:\\Users\\u\\AppData\\Local\\JianyingPro\\User Data\\Projects\\com.lveditor.draft"},
                      RootCase{"ChineseUser", "C:\\Users\\小明\\AppData\\Local", nullptr, nullptr, "u",
                               "C:\\Users\\小明\\AppData\\Local\\JianyingPro\\User Data\\Projects\\com.lveditor.draft"}),
    [](const auto& info) { return std::string(info.param.name); });
#else
INSTANTIATE_TEST_SUITE_P(
    Environment, RunRootTest,
    ::testing::Values(
        RootCase{"LocalAppData", "/data/Local", "/ignored", "/ignored", "u",
                 "/data/Local/JianyingPro/User Data/Projects/com.lveditor.draft"},
        RootCase{"TrailingSlash", "/data/Local/", nullptr, nullptr, "u",
                 "/data/Local/JianyingPro/User Data/Projects/com.lveditor.draft"},
        RootCase{"EmptyIsRelative", "", nullptr, nullptr, "u", "JianyingPro/User Data/Projects/com.lveditor.draft"},
        RootCase{"WinePrefix", nullptr, "/wp/", "/home/x", "小明",
                 "/wp/drive_c/users/小明/AppData/Local/JianyingPro/User Data/Projects/com.lveditor.draft"},
        RootCase{"HomeWine", nullptr, nullptr, "/home/x", "x",
                 "/home/x/.wine/drive_c/users/x/AppData/Local/JianyingPro/User Data/Projects/com.lveditor.draft"}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

TEST(RunRoot, NoWayToFindTheFolderFails) {
  ScopedEnv env;
  env.set("LOCALAPPDATA", nullptr);
  env.set("WINEPREFIX", nullptr);
  env.set("HOME", nullptr);
  try {
    draftsrt::Run run;
    FAIL() << run.PATH;
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("LOCALAPPDATA is not set"), std::string::npos) << e.what();
  }
}

// The editor's settings file under a LOCALAPPDATA, naming folder.
void writeSettings(const fs::path& localAppData, const std::string& folder) {
  std::string escaped;
  for (char c : folder) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  writeFile(localAppData / "JianyingPro" / "User Data" / "Config" / "globalSetting",
            "[General]\r\ncurrentCustomDraftPath=\"" + escaped + "\"\r\ncurrentLanguage=zh-Hans\r\n");
}

TEST(RunRoot, FollowsTheEditorsSettingsFile) {
  TempDir appData, drafts;
  std::string moved = drafts / "剪映 草稿";
  fs::create_directories(testing::fromU8(moved));
  std::string own = u8(appData.path()) + native("/JianyingPro/User Data/Projects/com.lveditor.draft");
  ScopedEnv env;
  env.set("LOCALAPPDATA", u8(appData.path()).c_str());

  EXPECT_EQ(draftsrt::Run().PATH, own);  // no settings file
  writeSettings(appData.path(), moved);
  EXPECT_EQ(draftsrt::Run().PATH, moved);
  EXPECT_EQ(draftsrt::Run::defaultRoot(), moved);
#ifdef _WIN32
  // Qt's own separator: the root reads as Windows writes paths.
  std::string slashes = moved;
  for (char& c : slashes)
    if (c == '\\') c = '/';
  writeSettings(appData.path(), slashes);
  EXPECT_EQ(draftsrt::Run().PATH, moved);
#endif
  writeSettings(appData.path(), drafts / "gone");  // a folder that does not exist is ignored
  EXPECT_EQ(draftsrt::Run().PATH, own);
  fs::remove(appData.path() / "JianyingPro" / "User Data" / "Config" / "globalSetting");
  fs::create_directories(appData.path() / "JianyingPro" / "User Data" / "Config" / "globalSetting");
  EXPECT_EQ(draftsrt::Run().PATH, own);  // a folder where the file should be
}

// The settings file of the international edition under a LOCALAPPDATA.
void writeInternationalSettings(const fs::path& localAppData, const std::string& folder) {
  std::string escaped;
  for (char c : folder) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  writeFile(localAppData / "CapCut" / "User Data" / "Config" / "globalSetting",
            "[General]\ncurrentCustomDraftPath=" + escaped + "\n");
}

// Both editions' roots: the Chinese edition's first, each moved by its own
// settings file only; drafts are listed from those that exist, and with
// neither the fetch fails on the Chinese edition's root.
TEST(RunRoot, ReadsBothEditionsTheChineseFirst) {
  TempDir appData, drafts;
  std::string chinese = u8(appData.path()) + native("/JianyingPro/User Data/Projects/com.lveditor.draft");
  std::string international = u8(appData.path()) + native("/CapCut/User Data/Projects/com.lveditor.draft");
  std::string moved = drafts / "CapCut drafts";
  ScopedEnv env;
  env.set("LOCALAPPDATA", u8(appData.path()).c_str());

  EXPECT_EQ(draftsrt::Run().ROOTS, (std::vector<std::string>{chinese, international}));
  EXPECT_EQ(draftsrt::Run::defaultRoots(), (std::vector<std::string>{chinese, international}));
  try {
    draftsrt::Run().findDrafts();
    ADD_FAILURE() << "found drafts in no root";
  } catch (const platform::FileError& e) {
    EXPECT_EQ(e.path(), chinese);
    EXPECT_TRUE(platform::isNotFound(e.code())) << e.what();
  }

  writeFile(international + native("/国际版/draft_content.json"), kEmptyDraft);
  draftsrt::Run onlyInternational;
  EXPECT_EQ(onlyInternational.PATH, chinese);
  EXPECT_EQ(onlyInternational.findDrafts().drafts,
            (std::vector<DraftDocument>{{"国际版", native(international + "/国际版/draft_content.json"), "draft_content.json"}}));

  // The international edition's settings move its root alone; the Chinese
  // edition's own settings do not apply to it.
  writeFile(moved + native("/移动/draft_info.json"), kEmptyDraft);
  writeInternationalSettings(appData.path(), moved);
  writeFile(chinese + native("/剪映/draft_content.json"), kEmptyDraft);
  draftsrt::Run both;
  EXPECT_EQ(both.PATH, chinese);
  EXPECT_EQ(both.ROOTS, (std::vector<std::string>{chinese, moved}));
  EXPECT_EQ(both.findDrafts().drafts,
            (std::vector<DraftDocument>{{"剪映", native(chinese + "/剪映/draft_content.json"), "draft_content.json"},
                                        {"移动", native(moved + "/移动/draft_info.json"), "draft_info.json"}}));
  // A document name applies to both.
  EXPECT_EQ(draftsrt::Run(draftsrt::Run::defaultRoots(), "draft_info.json").findDrafts().drafts,
            (std::vector<DraftDocument>{{"移动", native(moved + "/移动/draft_info.json"), "draft_info.json"}}));

  // Both settled on one folder: its drafts once.
  writeSettings(appData.path(), moved);
  EXPECT_EQ(draftsrt::Run().ROOTS, std::vector<std::string>{moved});
  // One root given: that root alone.
  EXPECT_EQ(draftsrt::Run(chinese).ROOTS, std::vector<std::string>{chinese});
}

#ifndef _WIN32
// The listing of both editions' roots as the user nobody, with the roots
// given locked for the while.
DraftListing listedWithLocked(const draftsrt::Run& run, const std::vector<std::string>& locked) {
  for (const std::string& root : locked) fs::permissions(testing::fromU8(root), fs::perms::none);
  struct Unlock {
    const std::vector<std::string>& roots;
    ~Unlock() {
      // As the folder was made, so that the user nobody can list it again.
      for (const std::string& root : roots)
        fs::permissions(testing::fromU8(root), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                   fs::perms::others_read | fs::perms::others_exec);
    }
  } unlock{locked};
  testing::AsOrdinaryUser user;
  return run.findDrafts();
}

// A root that exists but cannot be listed is one unread entry, named by its
// edition, and the other root's drafts are read; only when no root can be
// listed does the listing fail, with the first root's error.
TEST(RunRoot, ARootThatCannotBeListedIsUnreadAndTheOtherIsRead) {
  TempDir appData;
  std::string chinese = u8(appData.path()) + "/JianyingPro/User Data/Projects/com.lveditor.draft";
  std::string international = u8(appData.path()) + "/CapCut/User Data/Projects/com.lveditor.draft";
  writeFile(chinese + "/剪映/draft_content.json", kEmptyDraft);
  writeFile(international + "/国际版/draft_content.json", kEmptyDraft);
  ScopedEnv env;
  env.set("LOCALAPPDATA", u8(appData.path()).c_str());
  const DraftDocument chineseDraft{"剪映", chinese + "/剪映/draft_content.json", "draft_content.json"};
  const DraftDocument internationalDraft{"国际版", international + "/国际版/draft_content.json", "draft_content.json"};

  struct Case {
    const char* name;
    draftsrt::Run run;
    std::string locked;
    std::vector<DraftDocument> drafts;
    std::optional<roots::Edition> edition;
    std::string action;
  };
  Case cases[] = {
      {"CapCut's", draftsrt::Run(), international, {chineseDraft}, roots::Edition::International,
       "cannot list the CapCut drafts folder"},
      {"the Chinese edition's", draftsrt::Run(), chinese, {internationalDraft}, roots::Edition::Chinese,
       "cannot list the JianyingPro drafts folder"},
      {"with a document name", draftsrt::Run(roots::editionRoots(), "draft_content.json"), international,
       {chineseDraft}, roots::Edition::International, "cannot list the CapCut drafts folder"},
      {"of no known edition", draftsrt::Run({chinese, international}, "draft_content.json"), international,
       {chineseDraft}, std::nullopt, "cannot list folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DraftListing listing = listedWithLocked(c.run, {c.locked});
    EXPECT_EQ(listing.drafts, c.drafts);
    ASSERT_EQ(listing.unread.size(), 1u);
    EXPECT_EQ(listing.unread[0].draft, (DraftDocument{"", c.locked, ""}));
    try {
      std::rethrow_exception(listing.unread[0].error);
    } catch (const DraftsRootError& e) {
      EXPECT_EQ(e.edition(), c.edition);
      EXPECT_EQ(e.path(), c.locked);
      EXPECT_EQ(e.code(), std::errc::permission_denied);
      EXPECT_EQ(std::string(e.what()), c.locked + ": " + c.action + ": " + e.code().message());
    }
  }

  // No root that can be listed: the first one's error, named by its edition
  // where it is known, else the listing's own, as a single root's.
  struct Failure {
    const char* name;
    draftsrt::Run run;
    std::vector<std::string> locked;
    std::optional<roots::Edition> edition;
    std::string what;
  };
  auto denied = std::make_error_code(std::errc::permission_denied).message();
  Failure failures[] = {
      {"both", draftsrt::Run(), {chinese, international}, roots::Edition::Chinese,
       chinese + ": cannot list the JianyingPro drafts folder: " + denied},
      {"both of no known edition", draftsrt::Run({chinese, international}, "draft_content.json"),
       {chinese, international}, std::nullopt, chinese + ": cannot list folder: " + denied},
      {"CapCut's, the other missing", draftsrt::Run({{chinese + "-missing", roots::Edition::Chinese},
                                                     {international, roots::Edition::International}},
                                                    "draft_content.json"),
       {international}, roots::Edition::International,
       international + ": cannot list the CapCut drafts folder: " + denied},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    try {
      listedWithLocked(f.run, f.locked);
      ADD_FAILURE() << "listed";
    } catch (const platform::FileError& e) {
      const auto* root = dynamic_cast<const DraftsRootError*>(&e);
      EXPECT_EQ(root != nullptr, f.edition.has_value());
      if (root) {
        EXPECT_EQ(root->edition(), f.edition);
      }
      EXPECT_EQ(std::string(e.what()), f.what);
    }
  }
}

TEST(RunRoot, FollowsTheSettingsFileInsideTheWinePrefix) {
  TempDir prefix, drive;
  fs::create_directories(drive.path() / "剪映草稿");
  fs::create_directories(prefix.path() / "dosdevices");
  fs::create_directory_symlink(drive.path(), prefix.path() / "dosdevices" / "d:");
  fs::path appData = prefix.path() / "drive_c" / "users" / "小明" / "AppData" / "Local";
  writeSettings(appData, "D:\\剪映草稿");
  ScopedEnv env;
  env.set("LOCALAPPDATA", nullptr);
  env.set("WINEPREFIX", u8(prefix.path()).c_str());
  env.set("USER", "小明");
  EXPECT_EQ(draftsrt::Run().PATH, prefix / "dosdevices/d:/剪映草稿");

  // With LOCALAPPDATA set, the Windows path is not this system's.
  env.set("LOCALAPPDATA", u8(appData).c_str());
  EXPECT_EQ(draftsrt::Run().PATH, u8(appData) + "/JianyingPro/User Data/Projects/com.lveditor.draft");
}
#endif

}  // namespace
}  // namespace draftsrt
