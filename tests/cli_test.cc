// The command-line companion, run as a separate process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>
#include <string>

#include "platform/platform.h"
#include "reader/run.h"
#include "reader/srt.h"
#include "test_util.h"
#include "tools/draftgen.h"

namespace draftsrt {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

struct Result {
  int status;
  std::string out;
  std::string err;
};

std::string quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Result cli(const std::vector<std::string>& args) {
  TempDir streams;
  std::string command = quote(DRAFTSRT_CLI);
  for (const std::string& a : args) command += " " + quote(a);
  command.append(" >").append(quote(streams / "out"));
  command.append(" 2>").append(quote(streams / "err"));
  command.append(" </dev/null");
  int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(streams / "out"), readFile(streams / "err")};
}

const std::string kDraft =
    R"({"materials":{"texts":[{"id":"A","content":"第一行\n第二行"},{"id":"B","content":"二"}]},
       "tracks":[{},{"segments":[{"material_id":"A","target_timerange":{"start":0,"duration":1000000}},
                               {"material_id":"B","target_timerange":{"start":1000000,"duration":1500000}}]}]})";
const std::string kSrt = "1\n00:00:00,000 --> 00:00:01,000\n第一行\n第二行\n\n2\n00:00:01,000 --> 00:00:02,500\n二\n\n";

TEST(Cli, ExportToStandardOutputAndToAFile) {
  TempDir dir;
  writeFile(dir.path() / "draft.json", kDraft);
  Result r = cli({"export", dir / "draft.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kSrt);
  EXPECT_EQ(r.out, srtBytes(draftsrt::Run::decodeJson(dir / "draft.json"), platform::kLineEnd));
  EXPECT_EQ(r.err, "");

  r = cli({"export", dir / "draft.json", "-o", dir / "字幕.srt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(dir.path() / "字幕.srt"), kSrt);
}

TEST(Cli, ExportFailureTouchesNothing) {
  TempDir dir;
  writeFile(dir.path() / "bad.json", R"({"materials":{}})");
  writeFile(dir.path() / "keep.srt", "old");
  for (const std::string& target : {std::string(""), dir / "keep.srt", dir / "new.srt"}) {
    std::vector<std::string> args = {"export", dir / "bad.json"};
    if (!target.empty()) args.insert(args.end(), {"-o", target});
    Result r = cli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "draftsrt-cli: " + (dir / "bad.json") + ": materials: missing \"texts\"\n");
  }
  EXPECT_EQ(readFile(dir.path() / "keep.srt"), "old");
  EXPECT_FALSE(fs::exists(dir.path() / "new.srt"));
}

TEST(Cli, ListPrintsTheDraftPaths) {
  TempDir root;
  writeFile(root.path() / "项目" / "draft.json", kDraft);
  fs::create_directories(root.path() / "empty");
  Result r = cli({"list", "--root", root.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, (root / "项目/draft.json") + "\n");

  r = cli({"list", "--root", root / "missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "draftsrt-cli: " + (root / "missing") + ": cannot list folder: No such file or directory\n");
}

TEST(Cli, ExportAllSkipsFailingDrafts) {
  TempDir root, out;
  writeFile(root.path() / "好" / "draft.json", kDraft);
  writeFile(root.path() / "空" / "draft.json", R"({"materials":{"texts":[]}})");
  writeFile(root.path() / "坏" / "draft.json", "{");
  Result r = cli({"export-all", "--root", root.path().string(), "-o", out / "srt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(out.path() / "srt" / "好.srt"), kSrt);
  EXPECT_EQ(readFile(out.path() / "srt" / "空.srt"), "");
  EXPECT_FALSE(fs::exists(out.path() / "srt" / "坏.srt"));
  EXPECT_NE(r.err.find("draftsrt-cli: " + (root / "坏/draft.json") + ": not a valid JSON document"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("2 of 3 drafts written to " + (out / "srt")), std::string::npos) << r.out;

  fs::remove_all(root.path() / "坏");
  r = cli({"export-all", "--root", root.path().string(), "-o", out / "srt"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// Every file in folder, by name, with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files[entry.path().filename().string()] = readFile(entry.path());
  return files;
}

// Several workers write the same files and print the same lines, in the
// drafts' listing order, with the same exit status, as one worker does.
TEST(Cli, ExportAllGivesTheSameResultWithAnyNumberOfJobs) {
  TempDir root, out;
  for (int i = 0; i < 24; ++i) {
    gen::DraftShape shape;
    shape.subtitles = gen::sampleSubtitles(static_cast<std::size_t>(i * 37 % 200), static_cast<std::uint64_t>(i + 1));
    shape.seed = static_cast<std::uint64_t>(i + 1);
    // A few large drafts among small ones, so that workers finish out of order.
    if (i % 7 == 0) shape.minimumBytes = 3u << 20;
    writeFile(root.path() / ("项目 " + std::to_string(i)) / "draft.json", gen::makeDraft(shape));
  }
  writeFile(root.path() / "坏" / "draft.json", "{\"materials\":");
  writeFile(root.path() / "缺" / "draft.json", R"({"materials":{"texts":[{"id":"A","content":"x"}]}})");
  fs::create_directories(root.path() / "夹" / "draft.json");

  auto run = [&](std::vector<std::string> jobs) {
    fs::remove_all(out.path() / "srt");
    std::vector<std::string> args = {"export-all", "--root", root.path().string(), "-o", out / "srt"};
    args.insert(args.end(), jobs.begin(), jobs.end());
    Result r = cli(args);
    return std::make_tuple(r.status, r.out, r.err, snapshot(out.path() / "srt"));
  };
  auto one = run({"-j", "1"});
  EXPECT_EQ(std::get<0>(one), 1);
  EXPECT_EQ(std::get<3>(one).size(), 24u);
  EXPECT_NE(std::get<1>(one).find("24 of 27 drafts written"), std::string::npos) << std::get<1>(one);
  for (std::vector<std::string> jobs : {std::vector<std::string>{"-j", "4"}, {"--jobs", "64"}, {}}) {
    auto many = run(jobs);
    EXPECT_EQ(std::get<0>(many), std::get<0>(one));
    EXPECT_EQ(std::get<1>(many), std::get<1>(one));
    EXPECT_EQ(std::get<2>(many), std::get<2>(one));
    EXPECT_TRUE(std::get<3>(many) == std::get<3>(one)) << "the files differ with " << ::testing::PrintToString(jobs);
  }
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  int status;
};

class CliUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CliUsageTest, ExitStatus) {
  Result r = cli(GetParam().args);
  EXPECT_EQ(r.status, GetParam().status);
  if (r.status == 2) {
    EXPECT_NE(r.err.find("usage: draftsrt-cli"), std::string::npos);
    EXPECT_EQ(r.out, "");
  } else {
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Arguments, CliUsageTest,
                         ::testing::Values(UsageCase{"NoCommand", {}, 2}, UsageCase{"Unknown", {"frobnicate"}, 2},
                                           UsageCase{"ExportNoDraft", {"export"}, 2},
                                           UsageCase{"ExportTwoDrafts", {"export", "a", "b"}, 2},
                                           UsageCase{"ExportAllNoOutput", {"export-all", "--root", "x"}, 2},
                                           UsageCase{"UnknownOption", {"list", "--bogus"}, 2},
                                           UsageCase{"OptionWithoutValue", {"list", "--root"}, 2},
                                           UsageCase{"NoJobs", {"export-all", "--root", "x", "-o", "y", "-j", "0"}, 2},
                                           UsageCase{"JobsNotANumber", {"export-all", "-o", "y", "-j", "2x"}, 2},
                                           UsageCase{"JobsForList", {"list", "-j", "2"}, 2},
                                           UsageCase{"Help", {"--help"}, 0}, UsageCase{"Version", {"--version"}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace draftsrt
