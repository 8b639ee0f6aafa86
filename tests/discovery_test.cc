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
#include "reader/run.h"
#include "test_util.h"

namespace draftsrt {
namespace {

namespace fs = std::filesystem;
using testing::native;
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

#ifndef _WIN32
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

// Sets or unsets environment variables for one test, restoring them after.
class ScopedEnv {
 public:
  void set(const char* name, const char* value) {
    remember(name);
    put(name, value);
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) put(name.c_str(), value ? value->c_str() : nullptr);
  }

 private:
  void remember(const char* name) {
    const char* now = std::getenv(name);
    saved_.emplace_back(name, now ? std::optional<std::string>(now) : std::nullopt);
  }
  static void put(const char* name, const char* value) {
#ifdef _WIN32
    if (value)
      platform::setEnv(name, value);
    else
      ::_putenv_s(name, "");  // an empty value removes the variable
#else
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
#endif
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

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

}  // namespace
}  // namespace draftsrt
