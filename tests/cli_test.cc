// The command-line companion, run as a separate process.
#include <gtest/gtest.h>
#include <simdjson.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <random>
#include <tuple>
#include <string>

#include "cli/outputnames.h"
#include "platform/platform.h"
#include "reader/formats.h"
#include "reader/plaintext.h"
#include "reader/run.h"
#include "reader/srt.h"
#include "reader/text.h"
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

// The program under test: this build's, or another build of it (one with
// ThreadSanitizer, say) named by DRAFTSRT_TEST_CLI.
std::string cliProgram() {
  const char* other = std::getenv("DRAFTSRT_TEST_CLI");
  return other != nullptr && *other != '\0' ? other : DRAFTSRT_CLI;
}

std::string commandLine(const std::vector<std::string>& args) {
  std::string command = quote(cliProgram());
  for (const std::string& a : args) command += " " + quote(a);
  return command;
}

// Runs a shell command line with its output streams caught.
Result shell(const std::string& line) {
  TempDir streams;
  std::string command = line;
  command.append(" >").append(quote(streams / "out"));
  command.append(" 2>").append(quote(streams / "err"));
  command.append(" </dev/null");
  int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(streams / "out"), readFile(streams / "err")};
}

Result cli(const std::vector<std::string>& args) { return shell(commandLine(args)); }

const std::string kDraft =
    R"({"materials":{"texts":[{"id":"A","content":"第一行\n第二行"},{"id":"B","content":"二"}]},
       "tracks":[{"segments":[]},{"segments":[{"material_id":"A","target_timerange":{"start":0,"duration":1000000}},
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

// "-o -" is standard output, for export only.
TEST(Cli, DashOutputIsStandardOutput) {
  TempDir dir;
  writeFile(dir.path() / "draft.json", kDraft);
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{{}, {"--format", "lrc", "--offset", "1"}}) {
    std::vector<std::string> args = {"export", dir / "draft.json"}, dash = args;
    args.insert(args.end(), options.begin(), options.end());
    dash.insert(dash.end(), options.begin(), options.end());
    dash.insert(dash.end(), {"-o", "-"});
    Result plain = cli(args);
    Result r = shell("cd " + quote(dir.path().string()) + " && " + commandLine(dash));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    EXPECT_NE(r.out, "");
  }
  EXPECT_FALSE(fs::exists(dir.path() / "-"));
  Result r = shell("cd " + quote(dir.path().string()) + " && " +
                   commandLine({"export-all", "--root", dir.path().string(), "-o", "-"}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("draftsrt-cli: export-all writes files into a folder, not to standard output (-o -)\n", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "-"));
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

// A project folder that cannot be listed is reported as one failing draft by
// every command, and the other drafts are listed and written as usual. Run as
// the user nobody when the tests run as root, whom file modes do not keep out.
TEST(Cli, AProjectFolderThatCannotBeListedFailsAloneInEveryCommand) {
  TempDir root, out;
  writeFile(root.path() / "good" / "draft.json", kDraft);
  writeFile(root.path() / "locked" / "draft.json", kDraft);
  fs::permissions(root.path() / "locked", fs::perms::none);
  fs::permissions(out.path(), fs::perms::all);
  std::string asUser = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  auto run = [&](std::vector<std::string> args) { return shell(asUser + commandLine(args)); };
  const std::string line = "draftsrt-cli: " + (root / "locked") + ": cannot list folder: Permission denied\n";

  Result r = run({"list", "--root", root.path().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, (root / "good/draft.json") + "\n");
  EXPECT_EQ(r.err, line);

  r = run({"list", "--json", "--root", root.path().string()});
  EXPECT_EQ(r.status, 1) << r.err;
  simdjson::dom::parser parser;
  simdjson::dom::array rows;
  ASSERT_EQ(parser.parse(r.out).get(rows), simdjson::SUCCESS) << r.out;
  ASSERT_EQ(rows.size(), 2u);
  simdjson::dom::element locked = rows.at(0).value();
  EXPECT_EQ(std::string_view(locked["project"]), "locked");
  EXPECT_EQ(std::string_view(locked["path"]), root / "locked");
  EXPECT_EQ(std::string_view(locked["document"]), "");
  EXPECT_EQ(std::string_view(locked["error"]), "cannot list folder: Permission denied");
  EXPECT_EQ(std::string_view(locked["kind"]), "file");
  EXPECT_EQ(std::string_view(rows.at(1).value()["project"]), "good");
  EXPECT_EQ(std::uint64_t(rows.at(1).value()["subtitles"]), 2u);

  r = run({"list", "--long", "--root", root.path().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("error: cannot list folder: Permission denied\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.rfind("locked", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\ngood "), std::string::npos) << r.out;

  r = run({"export-all", "--root", root.path().string(), "-o", out / "srt"});
  fs::permissions(root.path() / "locked", fs::perms::owner_all);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, line);
  EXPECT_EQ(readFile(out.path() / "srt" / "good.srt"), kSrt);
  EXPECT_EQ(snapshot(out.path() / "srt").size(), 1u);
  EXPECT_NE(r.out.find("1 of 2 drafts written to " + (out / "srt")), std::string::npos) << r.out;
}

// Without --root, the drafts of the editor's Chinese edition and then those
// of its international edition (moved by its own settings file); export-all
// gives a project name both hold the (2) rule. Either root alone serves, and
// with neither the Chinese edition's root is named.
TEST(Cli, BothEditionsAreReadTheChineseFirst) {
  TempDir appData, moved, out;
  fs::path chinese = appData.path() / "JianyingPro" / "User Data" / "Projects" / "com.lveditor.draft";
  fs::path capcut = appData.path() / "CapCut" / "User Data" / "Projects" / "com.lveditor.draft";
  writeFile(chinese / "vlog" / "draft_content.json", kDraft);
  writeFile(chinese / "甲" / "draft_content.json", kDraft);
  writeFile(moved.path() / "Vlog" / "draft_info.json", R"({"materials":{"texts":[]}})");
  writeFile(chinese / "同名" / "draft_content.json", kDraft);
  writeFile(moved.path() / "同名" / "draft_content.json", R"({"materials":{"texts":[]}})");
  fs::create_directories(capcut);  // the default root, not read once the settings move it
  writeFile(capcut / "未读" / "draft_content.json", kDraft);
  writeFile(appData.path() / "CapCut" / "User Data" / "Config" / "globalSetting",
            "[General]\ncurrentCustomDraftPath=" + moved.path().string() + "\n");
  std::string env = "LOCALAPPDATA=" + quote(appData.path().string()) + " ";

  std::string expected, international;
  for (const auto& entry : fs::directory_iterator(chinese)) expected += (entry.path() / "draft_content.json").string() + "\n";
  for (const auto& entry : fs::directory_iterator(moved.path()))
    international += (entry.path() / (entry.path().filename() == "Vlog" ? "draft_info.json" : "draft_content.json")).string() + "\n";
  expected += international;
  Result r = shell(env + commandLine({"list"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  r = shell(env + commandLine({"list", "--document", "draft_info.json"}));
  EXPECT_EQ(r.out, (moved / "Vlog/draft_info.json") + "\n");

  r = shell(env + commandLine({"export-all", "-o", out / "srt"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(snapshot(out.path() / "srt"), (std::map<std::string, std::string>{{"vlog.srt", kSrt},
                                                                             {"甲.srt", kSrt},
                                                                             {"同名.srt", kSrt},
                                                                             {"Vlog (2).srt", ""},
                                                                             {"同名 (2).srt", ""}}));
  EXPECT_NE(r.out.find("Vlog (2).srt (0 subtitles; Vlog.srt would be the same file as vlog.srt"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("同名 (2).srt (0 subtitles; 同名.srt is an earlier project's of the same name)"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("5 of 5 drafts written"), std::string::npos) << r.out;

  // --root reads that root alone.
  r = shell(env + commandLine({"list", "--root", moved.path().string()}));
  EXPECT_EQ(r.out, international);

  fs::remove_all(appData.path() / "JianyingPro");
  r = shell(env + commandLine({"list"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, international);

  fs::remove_all(appData.path() / "CapCut");
  fs::remove_all(moved.path());
  r = shell(env + commandLine({"list"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "draftsrt-cli: " + chinese.string() + ": cannot list folder: No such file or directory\n");
}

// A drafts root that exists but cannot be listed is one failing entry,
// named by its edition, in every command; the other root's drafts are listed
// and written as usual. Only when no root can be listed does a command fail
// as a whole. Run as the user nobody, as above.
TEST(Cli, ARootThatCannotBeListedFailsAloneInEveryCommand) {
  TempDir appData, out;
  fs::path chinese = appData.path() / "JianyingPro" / "User Data" / "Projects" / "com.lveditor.draft";
  fs::path capcut = appData.path() / "CapCut" / "User Data" / "Projects" / "com.lveditor.draft";
  writeFile(chinese / "中文" / "draft_content.json", kDraft);
  writeFile(capcut / "国际" / "draft_content.json", kDraft);
  fs::permissions(out.path(), fs::perms::all);
  std::string asUser = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  auto run = [&](std::vector<std::string> args) {
    return shell("LOCALAPPDATA=" + quote(appData.path().string()) + " " + asUser + commandLine(args));
  };
  auto lock = [](const fs::path& root, bool locked) {
    fs::permissions(root, locked ? fs::perms::none
                                 : fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  };

  lock(capcut, true);
  const std::string line = "draftsrt-cli: " + capcut.string() + ": cannot list the CapCut drafts folder: Permission denied\n";
  Result r = run({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, (chinese / "中文" / "draft_content.json").string() + "\n");
  EXPECT_EQ(r.err, line);
  r = run({"list", "--document", "draft_content.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, (chinese / "中文" / "draft_content.json").string() + "\n");
  EXPECT_EQ(r.err, line);

  r = run({"list", "--long"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("error: cannot list the CapCut drafts folder: Permission denied\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n中文 "), std::string::npos) << r.out;

  r = run({"list", "--json"});
  EXPECT_EQ(r.status, 1);
  simdjson::dom::parser parser;
  simdjson::dom::array rows;
  ASSERT_EQ(parser.parse(r.out).get(rows), simdjson::SUCCESS) << r.out;
  ASSERT_EQ(rows.size(), 2u);
  simdjson::dom::element root = rows.at(0).value();
  EXPECT_EQ(std::string_view(root["path"]), capcut.string());
  EXPECT_EQ(std::string_view(root["project"]), "");
  EXPECT_EQ(std::string_view(root["error"]), "cannot list the CapCut drafts folder: Permission denied");
  EXPECT_EQ(std::string_view(root["kind"]), "file");
  EXPECT_EQ(std::string_view(rows.at(1).value()["project"]), "中文");

  r = run({"export-all", "-o", out / "srt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, line);
  EXPECT_EQ(snapshot(out.path() / "srt"), (std::map<std::string, std::string>{{"中文.srt", kSrt}}));
  EXPECT_NE(r.out.find("1 of 2 drafts written to " + (out / "srt")), std::string::npos) << r.out;

  // The Chinese edition's root instead; then both, and only the first is named.
  lock(capcut, false);
  lock(chinese, true);
  r = run({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, (capcut / "国际" / "draft_content.json").string() + "\n");
  EXPECT_EQ(r.err, "draftsrt-cli: " + chinese.string() + ": cannot list the JianyingPro drafts folder: Permission denied\n");
  lock(capcut, true);
  r = run({"export-all", "-o", out / "none"});
  lock(capcut, false);
  lock(chinese, false);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "draftsrt-cli: " + chinese.string() + ": cannot list the JianyingPro drafts folder: Permission denied\n");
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

// A draft whose texts are in the editor's styled forms.
const std::string kStyledDraft =
    R"({"materials":{"texts":[{"id":"A","content":"{\"styles\":[{\"size\":5}],\"text\":\"你好 & <世界>\"}"},
                              {"id":"B","content":"<font id=\"\"><size=5>[大家好]</size></font>"},
                              {"id":"C","content":"[音乐]"}]},
       "tracks":[{"segments":[]},{"segments":[{"material_id":"A","target_timerange":{"start":0,"duration":1000000}},
                               {"material_id":"B","target_timerange":{"start":1000000,"duration":1000000}},
                               {"material_id":"C","target_timerange":{"start":2000000,"duration":1000000}}]}]})";

TEST(Cli, ExportFormatsAndPlainText) {
  TempDir dir;
  writeFile(dir.path() / "draft.json", kStyledDraft);
  std::string draft = dir / "draft.json";
  // Visible text by default; --raw keeps the markup; --plain-text changes nothing.
  SrtDict map = Run::decodeJson(draft, TextForm::Stored);
  SrtDict plain = plainTexts(map);
  ASSERT_EQ(Run::decodeJson(draft), plain);
  ASSERT_NE(map, plain);
  struct Case {
    std::vector<std::string> options;
    std::string bytes;
  };
  for (const Case& c : std::vector<Case>{
           {{}, srtBytes(plain, "\n")},
           {{"--format", "srt"}, srtBytes(plain, "\n")},
           {{"--format", "vtt"}, vttBytes(plain, "\n")},
           {{"--format=txt"}, txtBytes(plain, "\n")},
           {{"--raw"}, srtBytes(map, "\n")},
           {{"--raw", "--format", "vtt"}, vttBytes(map, "\n")},
           {{"--format=txt", "--raw"}, txtBytes(map, "\n")},
           {{"--plain-text"}, srtBytes(plain, "\n")},
           {{"--plain-text", "--format", "vtt"}, vttBytes(plain, "\n")},
           {{"--format", "txt", "--plain-text"}, "你好 & <世界>\n大家好\n[音乐]\n"},
           {{"--format", "ass"}, assBytes(plain, "\n")},
           {{"--format=lrc", "--raw"}, lrcBytes(map, "\n")},
           {{"--bom"}, "\xEF\xBB\xBF" + srtBytes(plain, "\n")},
           {{"--bom", "--format", "vtt"}, "\xEF\xBB\xBF" + vttBytes(plain, "\n")},
           {{"--format", "txt", "--bom"}, "\xEF\xBB\xBF你好 & <世界>\n大家好\n[音乐]\n"},
           {{"--format", "ass", "--bom"}, assBytes(plain, "\n")},
           {{"--offset", "+12"},
            "1\n00:00:12,000 --> 00:00:13,000\n你好 & <世界>\n\n2\n00:00:13,000 --> 00:00:14,000\n大家好\n\n"
            "3\n00:00:14,000 --> 00:00:15,000\n[音乐]\n\n"},
           // The first ends before 0 and is left out, the second is cut to
           // start at 0; the entries are numbered from 1 again.
           {{"--offset", "-1.5"},
            "1\n00:00:00,000 --> 00:00:00,500\n大家好\n\n2\n00:00:00,500 --> 00:00:01,500\n[音乐]\n\n"},
           {{"--offset=-2", "--format", "vtt"}, "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n[音乐]\n\n"},
           {{"--offset", "-3"}, ""},
           {{"--offset", "0.001", "--format", "lrc"}, "[00:00.00]你好 & <世界>\n[00:01.00]大家好\n[00:02.00]" + std::string("\u2060") +
                                                          "[音乐]\n[00:03.00]\n"},
           {{"--format", "ass", "--offset", "-2.5", "--bom"},
            assBytes({{"00:00:00,000 --> 00:00:00,500", "[音乐]"}}, "\n")}}) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    // Options before and after the draft path, and the same into a file.
    std::vector<std::string> after = {"export", draft}, before = {"export"};
    after.insert(after.end(), c.options.begin(), c.options.end());
    before.insert(before.end(), c.options.begin(), c.options.end());
    before.push_back(draft);
    for (const auto& args : {after, before}) {
      Result r = cli(args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, c.bytes);
    }
    std::vector<std::string> toFile = {"export", "-o", dir / "out", "--", draft};
    toFile.insert(toFile.begin() + 1, c.options.begin(), c.options.end());
    Result r = cli(toFile);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir.path() / "out"), c.bytes);
  }
  EXPECT_EQ(txtBytes(plain, "\n"), "你好 & <世界>\n大家好\n[音乐]\n");
  EXPECT_NE(vttBytes(plain, "\n").find("你好 &amp; &lt;世界&gt;"), std::string::npos);
}

TEST(Cli, ExportAllNamesFilesByFormatAndFindsOtherDocumentNames) {
  TempDir root, out;
  writeFile(root.path() / "甲" / "draft_content.json", kStyledDraft);
  writeFile(root.path() / "乙" / "draft_content.json", kDraft);
  writeFile(root.path() / "丙" / "draft.json", kDraft);
  writeFile(root.path() / "丁" / "Draft_content.json", kDraft);
  std::vector<std::string> base = {"export-all", "--root", root.path().string(), "--document", "draft_content.json"};
  for (const auto& [format, ext] : std::vector<std::pair<std::string, std::string>>{{"srt", ".srt"}, {"vtt", ".vtt"}, {"txt", ".txt"}, {"ass", ".ass"}, {"lrc", ".lrc"}}) {
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--format", format, "--plain-text", "-o", out / format});
    Result r = cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    SrtDict styled = plainTexts(Run::decodeJson(root / "甲/draft_content.json"));
    EXPECT_EQ(readFile(out.path() / format / ("甲" + ext)),
              subtitleBytes(styled, *formatNamed(format), "\n"));
    EXPECT_TRUE(fs::exists(out.path() / format / ("乙" + ext)));
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path() / format), fs::directory_iterator()), 2);
    EXPECT_NE(r.out.find("wrote " + (out / (format + "/甲" + ext)) + " (3 subtitles)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 of 2 drafts written"), std::string::npos) << r.out;
  }

  Result r = cli({"list", "--document", "draft_content.json", "--root", root.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.size(), (root / "甲/draft_content.json").size() + (root / "乙/draft_content.json").size() + 2);
  EXPECT_NE(r.out.find(root / "甲/draft_content.json"), std::string::npos);
  // Without --document every name the editor gives its draft documents is
  // found, in the listing's order; names still compare exactly.
  r = cli({"list", "--root", root.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string expected;
  for (const auto& entry : fs::directory_iterator(root.path())) {
    std::string project = entry.path().filename().string();
    if (project == "甲" || project == "乙") expected += (root / (project + "/draft_content.json")) + "\n";
    if (project == "丙") expected += (root / "丙/draft.json") + "\n";
  }
  EXPECT_EQ(r.out, expected);
}

// A drafts root as the editor leaves it: documents under each of the names
// it gives them, a newer project whose live timeline is under Timelines/
// with a stale copy at the top, an encrypted document, and the root itself
// moved elsewhere in the editor's settings.
TEST(Cli, ListsAndExportsTheEditorsDraftsWhereItsSettingsPutThem) {
  TempDir appData, moved, out;
  const fs::path& root = moved.path();
  writeFile(root / "甲" / "draft_content.json", kDraft);
  writeFile(root / "甲" / "draft_meta_info.json", R"({"draft_name":"甲"})");
  writeFile(root / "乙" / "draft_info.json", kStyledDraft);
  writeFile(root / "丙" / "Timelines" / "project.json", R"({"main_timeline_id":"7C1D","timelines":[{"id":"7C1D"}]})");
  writeFile(root / "丙" / "Timelines" / "7C1D" / "draft_info.json", kDraft);
  writeFile(root / "丙" / "draft_info.json", R"({"materials":{"texts":[]}})");
  std::string encrypted = gen::encryptedLooking(kDraft);
  writeFile(root / "密" / "draft_content.json", encrypted);
  writeFile(root / "素材" / "说明.txt", "no draft here");
  std::map<std::string, std::string> documents = {{"甲", "draft_content.json"},
                                                  {"乙", "draft_info.json"},
                                                  {"丙", "Timelines/7C1D/draft_info.json"},
                                                  {"密", "draft_content.json"}};
  std::string escaped;
  for (char c : moved.path().string()) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  writeFile(appData.path() / "JianyingPro" / "User Data" / "Config" / "globalSetting",
            "[General]\r\ncurrentCustomDraftPath=\"" + escaped + "\"\r\n");
  std::string env = "LOCALAPPDATA=" + quote(appData.path().string()) + " TZ=UTC ";

  // The settings file's root, with --root and without.
  std::string expected;
  std::vector<std::string> order;
  for (const auto& entry : fs::directory_iterator(root)) {
    std::string project = entry.path().filename().string();
    if (!documents.count(project)) continue;
    order.push_back(project);
    expected += (moved / (project + "/" + documents[project])) + "\n";
  }
  ASSERT_EQ(order.size(), 4u);
  for (const std::string& line : {commandLine({"list"}), commandLine({"list", "--root", root.string()})}) {
    Result r = shell(env + line);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }

  Result r = shell(env + commandLine({"list", "--json", "--plain-text"}));
  EXPECT_EQ(r.status, 1);
  simdjson::dom::parser parser;
  simdjson::dom::array drafts;
  ASSERT_EQ(parser.parse(r.out).get(drafts), simdjson::SUCCESS) << r.out;
  ASSERT_EQ(drafts.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    simdjson::dom::element d = drafts.at(i).value();
    const std::string& project = order[i];
    SCOPED_TRACE(project);
    EXPECT_EQ(std::string_view(d["project"]), project);
    EXPECT_EQ(std::string_view(d["document"]), documents[project]);
    if (project == "密") {
      EXPECT_EQ(std::string_view(d["kind"]), "encrypted");
      EXPECT_EQ(std::string_view(d["error"]), "the editor has encrypted this draft document; it cannot be read");
    } else {
      EXPECT_EQ(d["error"].error(), simdjson::NO_SUCH_FIELD);
      EXPECT_EQ(std::int64_t(d["subtitles"]), project == "乙" ? 3 : 2);
    }
  }
  r = shell(env + commandLine({"list", "--long"}));
  EXPECT_NE(r.out.find("  Timelines/7C1D/draft_info.json  2  00:00:02,500  第一行 第二行\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  draft_content.json              error: the editor has encrypted this draft document; it cannot be read\n"),
            std::string::npos)
      << r.out;

  // export-all writes the three that can be read and names the fourth.
  r = shell(env + commandLine({"export-all", "-o", out / "srt"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(out.path() / "srt" / "甲.srt"), kSrt);
  EXPECT_EQ(readFile(out.path() / "srt" / "丙.srt"), kSrt);
  EXPECT_EQ(readFile(out.path() / "srt" / "乙.srt"),
            srtBytes(plainTexts(Run::decodeJson(moved / "乙/draft_info.json")), "\n"));
  EXPECT_FALSE(fs::exists(out.path() / "srt" / "密.srt"));
  EXPECT_NE(r.err.find("draftsrt-cli: " + (moved / "密/draft_content.json") +
                       ": the editor has encrypted this draft document; it cannot be read\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("3 of 4 drafts written"), std::string::npos) << r.out;
}

// The drafts the editor wrote give their expected SRT through the companion,
// which writes this platform's line end (LF).
TEST(Cli, RealDraftsExport) {
  fs::path root = testing::fromU8(DRAFTSRT_REAL_DRAFTS);
  if (!fs::is_directory(root)) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "no real drafts at " << root;
    GTEST_SKIP() << "no real drafts at " << root;
  }
  TempDir out;
  for (const char* folder : {"windows-5.9-json", "windows-2.1-tags", "windows-5.9-track2-tags-no-brackets",
                             "windows-6.2-two-text-tracks", "macos-2.2-same-times", "windows-3.8-captions-and-titles"}) {
    SCOPED_TRACE(folder);
    fs::path document;
    for (const auto& entry : fs::directory_iterator(root / folder))
      if (entry.path().extension() == ".json") document = entry.path();
    std::string expected = readFile(root / folder / "expected.srt");
    Result r = cli({"export", testing::u8(document)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    r = cli({"export", testing::u8(document), "-o", out / "x.srt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(out.path() / "x.srt"), expected);
  }
  // Captions alone by default; every text with --all-texts; list counts the
  // titles left out.
  fs::path captioned = root / "windows-3.8-captions-and-titles";
  Result all = cli({"export", "--all-texts", testing::u8(captioned / "draft_content.json")});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, readFile(captioned / "expected-all-texts.srt"));
  TempDir drafts;
  fs::create_directories(drafts.path() / "captioned");
  fs::copy_file(captioned / "draft_content.json", drafts.path() / "captioned" / "draft_content.json");
  Result listed = cli({"list", "--json", "--root", drafts.path().string()});
  EXPECT_NE(listed.out.find(R"("subtitles":104,"titles":8,)"), std::string::npos) << listed.out;
  listed = cli({"list", "--json", "--all-texts", "--root", drafts.path().string()});
  EXPECT_NE(listed.out.find(R"("subtitles":109,"titles":0,)"), std::string::npos) << listed.out;
  listed = cli({"list", "--long", "--root", drafts.path().string()});
  EXPECT_NE(listed.out.find("104 (8 titles left out)"), std::string::npos) << listed.out;

  Result r = cli({"export", testing::u8(root / "encrypted" / "draft_content.json")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("the editor has encrypted this draft document; it cannot be read"), std::string::npos) << r.err;
}

// Gives a file a known last-modified time.
void setModified(const std::string& path, std::int64_t seconds) {
  struct utimbuf times {static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

constexpr std::int64_t kWhen = 1766232240;  // 2025-12-20 12:04:00 UTC

TEST(Cli, ListLongAndJson) {
  TempDir root;
  std::string longText = "大家好，欢迎来到我的频道，今天我们一起去看看冬天的西湖，早上七点，湖面上还有一层薄雾";
  gen::DraftShape shape;
  shape.subtitles = {{longText, 0, 1500000}, {"二", 3600000000, 2000000}, {"三", 5000000, 1000000}};
  writeFile(root.path() / "旅行vlog" / "draft.json", gen::makeDraft(shape));
  writeFile(root.path() / "空" / "draft.json", R"({"materials":{"texts":[]}})");
  writeFile(root.path() / "坏" / "draft.json", R"({"materials":{}})");
  writeFile(root.path() / "样式" / "draft.json", kStyledDraft);
  for (const char* p : {"旅行vlog", "空", "坏", "样式"}) setModified(root / (std::string(p) + "/draft.json"), kWhen);
  std::string env = "TZ=CST-8 COLUMNS=72 ";
  std::string list = commandLine({"list", "--root", root.path().string()});

  // Rows in the order list gives, whatever the order of the listing.
  Result paths = cli({"list", "--root", root.path().string()});
  std::vector<std::string> order;
  for (std::size_t from = 0, nl; (nl = paths.out.find('\n', from)) != std::string::npos; from = nl + 1) {
    std::string path = paths.out.substr(from, nl - from);
    path.resize(path.size() - std::string("/draft.json").size());
    order.push_back(path.substr(path.rfind('/') + 1));
  }
  ASSERT_EQ(order.size(), 4u);
  std::map<std::string, std::string> rows = {
      {"旅行vlog", "旅行vlog  2025-12-20 20:04  draft.json  3  01:00:02,000  " + longText},
      {"空", "空        2025-12-20 20:04  draft.json  0  -"},
      {"坏", "坏        2025-12-20 20:04  draft.json  error: materials: missing \"texts\""},
      {"样式", "样式      2025-12-20 20:04  draft.json  3  00:00:03,000  你好 & <世界>"}};
  std::string expected;
  for (const std::string& p : order) expected += rows[p] + "\n";
  // Not a terminal: nothing is cut, whatever COLUMNS says.
  Result r = shell(env + list + " --long");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");

  r = shell(env + list + " --plain-text --long");
  EXPECT_EQ(r.out, expected);

  rows["样式"] = "样式      2025-12-20 20:04  draft.json  3  00:00:03,000  {\"styles\":[{\"size\":5}],\"text\":\"你好 & <世界>\"}";
  expected.clear();
  for (const std::string& p : order) expected += rows[p] + "\n";
  r = shell(env + list + " --raw --long");
  EXPECT_EQ(r.out, expected);

  // On a terminal 72 columns wide the first text is cut to fit.
  r = shell(env + "script -qec " + quote(list + " --long") + " /dev/null");
  std::string screen;
  for (char c : r.out)
    if (c != '\r') screen += c;
  EXPECT_NE(screen.find("旅行vlog  2025-12-20 20:04  draft.json  3  01:00:02,000  大家好，欢...\n"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("坏        2025-12-20 20:04  draft.json  error: materials: missing \"t...\n"), std::string::npos)
      << screen;

  r = shell(env + list + " --json --plain-text");
  EXPECT_EQ(r.status, 1);
  simdjson::dom::parser parser;
  simdjson::dom::array drafts;
  ASSERT_EQ(parser.parse(r.out).get(drafts), simdjson::SUCCESS) << r.out;
  ASSERT_EQ(drafts.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    simdjson::dom::element d = drafts.at(i).value();
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(std::string_view(d["project"]), order[i]);
    EXPECT_EQ(std::string_view(d["path"]), root / (order[i] + "/draft.json"));
    EXPECT_EQ(std::string_view(d["document"]), "draft.json");
    EXPECT_EQ(std::string_view(d["modified"]), "2025-12-20T20:04:00+08:00");
    if (order[i] == "坏") {
      EXPECT_EQ(std::string_view(d["error"]), "materials: missing \"texts\"");
      EXPECT_EQ(std::string_view(d["kind"]), "missing");
      EXPECT_EQ(d["subtitles"].error(), simdjson::NO_SUCH_FIELD);
    } else if (order[i] == "空") {
      EXPECT_EQ(std::int64_t(d["subtitles"]), 0);
      EXPECT_TRUE(d["end"].is_null());
      EXPECT_TRUE(d["first"].is_null());
    } else {
      EXPECT_EQ(std::int64_t(d["subtitles"]), 3);
      EXPECT_EQ(std::string_view(d["first"]), order[i] == "样式" ? "你好 & <世界>" : longText);
      EXPECT_EQ(std::string_view(d["end"]), order[i] == "样式" ? "00:00:03,000" : "01:00:02,000");
    }
  }

  fs::remove_all(root.path() / "坏");
  EXPECT_EQ(shell(list + " --long").status, 0);
  EXPECT_EQ(shell(list + " --json").status, 0);
  fs::remove_all(root.path());
  fs::create_directories(root.path());
  r = cli({"list", "--json", "--root", root.path().string()});
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Cli, ListJsonIsValidWhateverTheNames) {
  TempDir root;
  // A folder name that is not UTF-8, with a control character, and a text
  // with every kind of escape.
  std::string odd = "bad\xFF\x1B[2J";
  fs::create_directories(root.path() / odd);
  writeFile(root.path() / odd / "draft.json",
            R"({"materials":{"texts":[{"id":"A","content":"\"q\"\\\u0001\t\n\u2028"}]},
               "tracks":[{"segments":[]},{"segments":[{"material_id":"A","target_timerange":{"start":0,"duration":1}}]}]})");
  // --raw: the stored text, whose tab at the line break the visible text trims.
  Result r = cli({"list", "--json", "--raw", "--root", root.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  simdjson::dom::parser parser;
  simdjson::dom::array drafts;
  ASSERT_EQ(parser.parse(r.out).get(drafts), simdjson::SUCCESS) << r.out;
  simdjson::dom::element d = drafts.at(0).value();
  EXPECT_EQ(std::string_view(d["project"]), "bad\xEF\xBF\xBD\x1B[2J");
  EXPECT_EQ(std::string_view(d["first"]), "\"q\"\\\x01\t\n\u2028");

  r = cli({"list", "--long", "--root", root.path().string()});
  EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x01'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bad\xEF\xBF\xBD\xEF\xBF\xBD[2J"), std::string::npos) << r.out;
}

// The cues a real subtitle reader sees in a file: start and end in
// milliseconds, text.
struct Cue {
  std::int64_t start, end;
  std::string text;
  bool operator==(const Cue&) const = default;
};

void PrintTo(const Cue& c, std::ostream* os) { *os << c.start << "-" << c.end << " " << ::testing::PrintToString(c.text); }

std::vector<Cue> readBack(const std::string& kind, const std::string& file) {
  Result r = shell("/usr/bin/python3 " + quote(DRAFTSRT_SOURCE_DIR "/tests/readback.py") + " " + kind + " " + quote(file));
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Cue> cues;
  simdjson::dom::parser parser;
  simdjson::dom::array array;
  if (parser.parse(r.out).get(array) != simdjson::SUCCESS) {
    ADD_FAILURE() << "not JSON: " << r.out << r.err;
    return cues;
  }
  for (simdjson::dom::element cue : array)
    cues.push_back({std::int64_t(cue.at(0)), std::int64_t(cue.at(1)), std::string(std::string_view(cue.at(2)))});
  return cues;
}

std::int64_t stampMs(std::string_view s) {
  std::size_t colon = s.find(':');
  std::int64_t hours = std::stoll(std::string(s.substr(0, colon)));
  s.remove_prefix(colon + 1);
  return ((hours * 60 + std::stoll(std::string(s.substr(0, 2)))) * 60 + std::stoll(std::string(s.substr(3, 2)))) * 1000 +
         std::stoll(std::string(s.substr(6, 3)));
}

// The subtitle map as cues, each text made by textOf.
template <class TextOf>
std::vector<Cue> cuesOf(const SrtDict& map, TextOf textOf) {
  std::vector<Cue> cues;
  for (const auto& [line, text] : map) {
    std::size_t arrow = line.find(" --> ");
    cues.push_back({stampMs(line.substr(0, arrow)), stampMs(line.substr(arrow + 5)), textOf(text)});
  }
  return cues;
}

// Subtitles that SRT can carry: no blank line inside, none empty, under 100
// hours; texts full of what could trip a reader.
std::vector<gen::Subtitle> carryableSubtitles(std::uint64_t seed, std::size_t n) {
  static const char* pieces[] = {"大家好", "A & B", "<i>斜体</i>", "a --> b", "x>y<z", "&amp;", " 前后空格 ",
                                 "😀👍🏽", "[音乐]", "tab\t键", "WEBVTT", "NOTE 注意", "-->", "—", "\\", "\"引号\"",
                                 "<b>[样式]</b>", "{\"text\":\"json\"}", "e\xCC\x81", "，。！"};
  std::mt19937_64 random(seed);
  auto below = [&](std::uint64_t k) { return static_cast<std::size_t>(random() % k); };
  std::vector<gen::Subtitle> subs;
  for (std::size_t i = 0; i < n; ++i) {
    std::string text;
    std::size_t lines = 1 + below(3);
    for (std::size_t l = 0; l < lines; ++l) {
      if (l) text += '\n';
      std::size_t parts = 1 + below(3);
      for (std::size_t p = 0; p < parts; ++p) text += pieces[below(std::size(pieces))];
    }
    std::int64_t start = static_cast<std::int64_t>(below(99ull * 3600 * 1000000));
    std::int64_t duration = static_cast<std::int64_t>(below(10000000));
    subs.push_back({text, start, duration});
  }
  return subs;
}

TEST(ReadBack, RealReadersSeeTheSubtitleMap) {
  TempDir dir;
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    gen::DraftShape shape;
    shape.subtitles = carryableSubtitles(seed, seed == 1 ? 0 : 40);
    if (seed == 2) {
      // The edges of the time range: the start, rounding halves, just under 100 hours.
      shape.subtitles.push_back({"零", 0, 500});
      shape.subtitles.push_back({"半", 1234500, 1000});
      shape.subtitles.push_back({"末", 359999998000, 1000});
    }
    shape.seed = seed;
    std::string draft = dir / ("draft" + std::to_string(seed) + ".json");
    writeFile(draft, gen::makeDraft(shape));
    SrtDict map = Run::decodeJson(draft);
    ASSERT_EQ(map.size(), shape.subtitles.size());
    for (bool plain : {false, true}) {
      SrtDict expected = plain ? plainTexts(map) : map;
      for (const std::string kind : {"srt", "vtt"}) {
        SCOPED_TRACE(kind + (plain ? " --plain-text" : ""));
        std::string file = dir / ("out." + kind);
        std::vector<std::string> args = {"export", draft, "--format", kind, "-o", file};
        if (plain) args.push_back("--plain-text");
        Result r = cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readBack(kind, file), cuesOf(expected, [](const std::string& t) { return t; }));
      }
    }
  }
}

TEST(ReadBack, WebVttReaderSeesTheSafeFormOfTextsSrtCannotCarry) {
  TempDir dir;
  gen::DraftShape shape;
  shape.subtitles = {{"上\n\n下", 0, 1000000},      {"\n开头和结尾\n\n", 1000000, 1000000},
                     {"a\r\rb", 2000000, 1000000},  {"1\n00:00:09,000 --> 00:00:10,000\n假", 3000000, 1000000},
                     {"末", 400000000000, 1000000}};
  writeFile(dir / "draft.json", gen::makeDraft(shape));
  SrtDict map = Run::decodeJson(dir / "draft.json");
  ASSERT_EQ(cli({"export", dir / "draft.json", "--format", "vtt", "-o", dir / "out.vtt"}).status, 0);
  std::vector<Cue> expected = cuesOf(map, [](const std::string& t) {
    // The safe form: every run of line breaks is one, none at either end.
    std::string out;
    for (char c : t) {
      bool lineBreak = c == '\n' || c == '\r';
      if (lineBreak && !out.empty() && out.back() != '\n') out += '\n';
      if (!lineBreak) out += c;
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  });
  EXPECT_EQ(readBack("vtt", dir / "out.vtt"), expected);
}

// Texts that hold time lines, after a number line or not, in the forms
// readers look for: every reader sees one entry per subtitle, with its text.
TEST(ReadBack, TimeLinesInTextsAreText) {
  TempDir dir;
  gen::DraftShape shape;
  const std::vector<std::string> texts = {
      "00:00:01,000 --> 00:00:02,000",
      "上\n5\n00:00:01,000 --> 00:00:02,000\n假",
      "1\n00:00:09.000 --> 00:00:10.000\nx",
      "a-->b --> c ---> d",
      "12\n1:2:3,4 -->5:6:7,8",
      "7\n00:00:03,000 - > 00:00:04,000",
      "数字\n3\n00:00:05，000 --> 00:00:06，000",
      "WEBVTT\n\n2\n00:01.000 --> 00:02.000\n尾",
  };
  for (std::size_t i = 0; i < texts.size(); ++i)
    shape.subtitles.push_back({texts[i], static_cast<std::int64_t>(i) * 2000000, 1000000});
  writeFile(dir / "draft.json", gen::makeDraft(shape));
  SrtDict map = Run::decodeJson(dir / "draft.json", TextForm::Stored);
  ASSERT_EQ(map.size(), texts.size());
  ASSERT_EQ(cli({"export", dir / "draft.json", "--raw", "-o", dir / "out.srt"}).status, 0);
  ASSERT_EQ(cli({"export", dir / "draft.json", "--raw", "--format", "vtt", "-o", dir / "out.vtt"}).status, 0);
  // SRT carries a text without its empty lines, WebVTT too.
  std::vector<Cue> expected = cuesOf(map, [](const std::string& t) {
    std::string out = t;
    for (std::size_t at; (at = out.find("\n\n")) != std::string::npos;) out.erase(at, 1);
    return out;
  });
  for (const auto& [kind, file] : {std::pair{"srt", "out.srt"}, std::pair{"ffsrt", "out.srt"},
                                    std::pair{"vtt", "out.vtt"}, std::pair{"ffvtt", "out.vtt"}}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(readBack(kind, dir / file), expected);
  }
}

// Texts that could pass for markup, escapes or structure in ASS or LRC, each
// its own subtitle, read back by ffmpeg (tests/readback.py): the texts as
// the file shows them, in ASS with its lines, in LRC on one line.
struct HurtingText {
  const char* name;
  std::string text, ass, lrc;
};

const std::vector<HurtingText> kHurtingTexts = {
    {"LineBreaks", "第一行\n第二行\r\n第三行", "第一行\n第二行\n第三行", "第一行 第二行 第三行"},
    {"BlankLines", "\n上\n\n下\n", "上\n下", "上 下"},
    {"OverrideBlock", "{\\b1}粗{\\b0}体", "{\\b1}粗{\\b0}体", "{\\b1}粗{\\b0}体"},
    {"Comment", "{笑} 你好", "{笑} 你好", "{笑} 你好"},
    {"BracesOverTwoLines", "{上\n下}", "{上\n下}", "{上 下}"},
    {"LoneBraces", "} {", "} {", "} {"},
    {"OpenBeforeBackslash", "{\\", "{\\", "{\\"},
    {"BackslashEscapes", "\\N \\n \\h \\{ \\} c:\\new", "\\N \\n \\h \\{ \\} c:\\new", "\\N \\n \\h \\{ \\} c:\\new"},
    {"BackslashAtALineEnd", "a\\\nb\\", "a\\\nb\\", "a\\ b\\"},
    {"Arrow", "a --> b\n00:00:09,000 --> 00:00:10,000", "a --> b\n00:00:09,000 --> 00:00:10,000",
     "a --> b 00:00:09,000 --> 00:00:10,000"},
    {"HtmlAndEntities", "<i>斜体</i> & &amp; <b>", "<i>斜体</i> & &amp; <b>", "<i>斜体</i> & &amp; <b>"},
    {"Emoji", "😀 👍🏽 👨‍👩‍👧", "😀 👍🏽 👨‍👩‍👧", "😀 👍🏽 👨‍👩‍👧"},
    {"Brackets", "[音乐] [00:01.00] 你好", "[音乐] [00:01.00] 你好", "[音乐] [00:01.00] 你好"},
    {"Commas", "a,b,,c", "a,b,,c", "a,b,,c"},
    {"SpacesAtTheEnds", "  前后  \n\t", "前后", "前后"},
    {"Empty", "", "", ""},
    {"PastOneHundredMinutes", "一百分钟后", "一百分钟后", "一百分钟后"},
    {"PastTenHours", "十小时后", "十小时后", "十小时后"},
};

TEST(ReadBack, FfmpegReadsAssAndLrcAsTheSubtitleMap) {
  TempDir dir;
  gen::DraftShape shape;
  for (std::size_t i = 0; i < kHurtingTexts.size(); ++i) {
    const std::string& name = kHurtingTexts[i].name;
    std::int64_t start = 1234500 + static_cast<std::int64_t>(i) * 3000000;
    if (name == "PastOneHundredMinutes") start = 6000004999;
    if (name == "PastTenHours") start = 36000000000;
    // Every third ends where the next begins; the others leave a gap.
    shape.subtitles.push_back({kHurtingTexts[i].text, start, i % 3 == 0 ? 3000000 : 1505000});
  }
  writeFile(dir / "draft.json", gen::makeDraft(shape));
  SrtDict map = Run::decodeJson(dir / "draft.json", TextForm::Stored);
  ASSERT_EQ(map.size(), kHurtingTexts.size());
  std::vector<Cue> srt = cuesOf(map, [](const std::string& t) { return t; });
  for (std::size_t i = 0; i < srt.size(); ++i) ASSERT_EQ(srt[i].text, kHurtingTexts[i].text);
  auto centi = [](std::int64_t ms) { return (ms + 5) / 10 * 10; };

  ASSERT_EQ(cli({"export", dir / "draft.json", "--raw", "--format", "ass", "-o", dir / "out.ass"}).status, 0);
  std::vector<Cue> ass;
  for (std::size_t i = 0; i < srt.size(); ++i)
    ass.push_back({centi(srt[i].start), centi(srt[i].end), kHurtingTexts[i].ass});
  EXPECT_EQ(readBack("ass", dir / "out.ass"), ass);

  // A lyric lasts until the next line; the empty lines that clear one are
  // set aside, and with them the empty text.
  ASSERT_EQ(cli({"export", dir / "draft.json", "--raw", "--format", "lrc", "-o", dir / "out.lrc"}).status, 0);
  std::vector<Cue> lrc, seen;
  for (std::size_t i = 0; i < srt.size(); ++i) {
    if (kHurtingTexts[i].lrc.empty()) continue;
    bool last = i + 1 == srt.size();
    std::int64_t end = !last && centi(srt[i + 1].start) <= centi(srt[i].end) ? srt[i + 1].start : srt[i].end;
    lrc.push_back({centi(srt[i].start), centi(end), kHurtingTexts[i].lrc});
  }
  for (const Cue& cue : readBack("lrc", dir / "out.lrc"))
    if (!cue.text.empty()) seen.push_back(cue);
  EXPECT_EQ(seen, lrc);
}

// Long texts of every kind the ASS writer must break: each its own subtitle.
std::vector<std::string> longTexts() {
  std::vector<std::string> texts = {
      // Chinese alone, with and without punctuation.
      "越明年，政通人和，百废具兴，乃重修岳阳楼，增其旧制，刻唐贤今人诗赋于其上，属予作文以记之。",
      "而是直接用泡沫板搭出中空的墙壁然后在里面填满保温材料再用水泥把表面抹平最后刷上一层防水涂料",
      // Chinese with Latin words, and a long URL alone and in a sentence.
      "今天我们用Python和JavaScript写一个小工具，再用FFmpeg把字幕烧进视频里，最后上传到YouTube和Bilibili上",
      "https://www.example.com/articles/2024/01/how-to-make-subtitles-fit-the-video-frame/index.html?utm_source=draftsrt",
      "详情请看 https://www.example.com/articles/2024/01/how-to-make-subtitles-fit-the-video-frame 谢谢大家",
      "this is an english sentence with many short words that is much too long for one line of any video",
      // Japanese and Korean.
      "これは日本語の長い字幕のテストです。句読点の前では改行しないように、行をできるだけ均等に分けます。",
      "이것은 한국어로 된 긴 자막입니다. 띄어쓰기가 있는 곳에서 줄을 바꾸거나 음절 사이에서 바꿀 수 있습니다.",
      // Quotes, dashes and ellipses as Chinese text uses them.
      "他说：“我们明天再来……”——然后就走了，留下我们几个人在门口等了很久很久，直到天黑……",
  };
  // Closing punctuation after every character, opening punctuation before
  // every character: each place a line could break is next to one.
  const std::string han = "一二三四五六七八九十";
  for (std::string mark : {"，", "。", "、", "；", "：", "？", "！", "）", "」", "』", "】", "》", "〉", "…", "”", "’", ",",
                           ".", ";", ":", "?", "!", ")", "]"}) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += han.substr(i % 10 * 3, 3) + mark;
    texts.push_back(text);
  }
  for (std::string mark : {"（", "「", "『", "【", "《", "〈", "“", "‘", "(", "["}) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += mark + han.substr(i % 10 * 3, 3);
    texts.push_back(text);
  }
  return texts;
}

// The ASS file of a draft, drawn by libass through ffmpeg on frames of the
// draft's canvas at the middle of every subtitle, fits inside the frame with
// half a margin to spare, and ffmpeg reads back each text with only line
// breaks added where Chinese may break (tests/ass_fit.py).
void expectAssFits(const fs::path& document, const std::string& size, const fs::path& out,
                   const std::vector<std::string>& more = {}) {
  std::vector<std::string> ass = {"export", testing::u8(document), "--format", "ass", "-o", out / "out.ass"};
  std::vector<std::string> srt = {"export", testing::u8(document), "-o", out / "out.srt"};
  ass.insert(ass.end(), more.begin(), more.end());
  srt.insert(srt.end(), more.begin(), more.end());
  ASSERT_EQ(cli(ass).status, 0);
  ASSERT_EQ(cli(srt).status, 0);
  Result r = shell("/usr/bin/python3 " + quote(DRAFTSRT_SOURCE_DIR "/tests/ass_fit.py") + " " + quote(out / "out.ass") +
                   " " + quote(out / "out.srt") + " " + size);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// Every real draft that can be read; the sizes of those here when this was
// written are pinned, any added later has its draft's own.
TEST(AssFit, RealDrafts) {
  fs::path root = testing::fromU8(DRAFTSRT_REAL_DRAFTS);
  if (!fs::is_directory(root)) GTEST_SKIP() << "no real drafts at " << root;
  const std::map<std::string, std::string> sizes = {{"windows-5.9-json", "1920x1080"},
                                                    {"windows-2.1-tags", "1920x1080"},
                                                    {"windows-5.9-track2-tags-no-brackets", "1920x1440"},
                                                    {"windows-6.2-two-text-tracks", "1920x1080"},
                                                    {"macos-2.2-same-times", "1920x1080"},
                                                    {"windows-3.8-captions-and-titles", "1920x1013"}};
  TempDir out;
  std::size_t checked = 0;
  for (const auto& folder : fs::directory_iterator(root)) {
    if (!fs::exists(folder.path() / "expected.srt")) continue;
    std::string name = testing::u8(folder.path().filename());
    SCOPED_TRACE(name);
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      if (entry.path().extension() != ".json") continue;
      std::string size;
      if (auto known = sizes.find(name); known != sizes.end()) {
        size = known->second;
      } else {
        DraftDecoder decoder;
        decoder.decodeFile(testing::u8(entry.path()));
        Canvas canvas = decoder.canvas().value_or(Canvas{});
        size = std::to_string(canvas.width) + "x" + std::to_string(canvas.height);
      }
      expectAssFits(entry.path(), size, out.path());
      ++checked;
    }
  }
  EXPECT_GE(checked, sizes.size());
}

// export-all writes each draft's ASS for its own canvas, whichever worker
// decodes it.
TEST(AssFit, ExportAllEachDraftItsCanvas) {
  TempDir dir;
  std::vector<std::pair<int, int>> sizes = {{1080, 1920}, {1280, 720}, {1920, 1440}, {720, 1280}};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    gen::DraftShape shape;
    shape.subtitles = gen::sampleSubtitles(3, i + 1);
    shape.canvasWidth = sizes[i].first;
    shape.canvasHeight = sizes[i].second;
    writeFile(dir.path() / ("p" + std::to_string(i)) / "draft_content.json", gen::makeDraft(shape));
  }
  Result r = cli({"export-all", "--root", dir.path().string(), "-o", dir / "out", "--format", "ass", "-j", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::string ass = readFile(dir.path() / "out" / ("p" + std::to_string(i) + ".ass"));
    EXPECT_NE(ass.find("\nPlayResX: " + std::to_string(sizes[i].first) + "\nPlayResY: " +
                       std::to_string(sizes[i].second) + "\n"),
              std::string::npos)
        << i;
  }
}

TEST(AssFit, LongTextsOnVerticalAndSmallCanvases) {
  TempDir dir;
  gen::DraftShape shape;
  std::vector<std::string> texts = longTexts();
  for (std::size_t i = 0; i < texts.size(); ++i)
    shape.subtitles.push_back({texts[i], static_cast<std::int64_t>(i) * 2000000, 2000000});
  shape.subtitles.push_back({"短句", static_cast<std::int64_t>(texts.size()) * 2000000, 2000000});
  for (auto [width, height] : {std::pair{1080, 1920}, std::pair{1280, 720}}) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(size);
    shape.canvasWidth = width;
    shape.canvasHeight = height;
    writeFile(dir / "draft.json", gen::makeDraft(shape));
    expectAssFits(dir / "draft.json", size, dir.path());
    // Traditional text in its own font.
    if (shell("command -v opencc").status == 0) expectAssFits(dir / "draft.json", size, dir.path(), {"--convert", "s2twp"});
  }
  // The font for Traditional texts, the conversion named in any letter case.
  if (shell("command -v opencc").status == 0) {
    ASSERT_EQ(cli({"export", dir / "draft.json", "--format", "ass", "--convert", "S2HK", "-o", dir / "hk.ass"}).status, 0);
    EXPECT_NE(readFile(dir.path() / "hk.ass").find("\nStyle: Default,Microsoft JhengHei,"), std::string::npos);
    ASSERT_EQ(cli({"export", dir / "draft.json", "--format", "ass", "--convert", "t2s", "-o", dir / "s.ass"}).status, 0);
    EXPECT_NE(readFile(dir.path() / "s.ass").find("\nStyle: Default,Microsoft YaHei,"), std::string::npos);
  }
}

// The same cues come back from a file with a byte-order mark and from one
// without, moved by --offset.
TEST(ReadBack, FfmpegReadsByteOrderMarksAndOffsets) {
  TempDir dir;
  gen::DraftShape shape;
  shape.subtitles = {{"零", 0, 1000000}, {"一", 1000000, 1500000}, {"二 {\\i1}", 3600000000, 2000000}};
  std::string srtText = "二";  // ffmpeg's SRT reader takes "{\\i1}" for markup
  writeFile(dir / "draft.json", gen::makeDraft(shape));
  for (const std::string kind : {"srt", "vtt", "txt"}) {
    SCOPED_TRACE(kind);
    std::string plain = cli({"export", dir / "draft.json", "--format", kind}).out;
    Result marked = cli({"export", dir / "draft.json", "--format", kind, "--bom"});
    EXPECT_EQ(marked.out, "\xEF\xBB\xBF" + plain);
  }
  // ffmpeg reads the SRT with its mark as the one without, moved by 1.5 s.
  ASSERT_EQ(cli({"export", dir / "draft.json", "--bom", "--offset", "-1.5", "-o", dir / "out.srt"}).status, 0);
  ASSERT_EQ(cli({"export", dir / "draft.json", "--format", "ass", "--offset", "-1.5", "-o", dir / "out.ass"}).status, 0);
  Result r = shell("ffmpeg -nostdin -loglevel error -i " + quote(dir / "out.srt") + " -f srt -");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\n00:00:00,000 --> 00:00:01,000\n一\n\n2\n00:59:58,500 --> 01:00:00,500\n" + srtText + "\n\n");
  EXPECT_EQ(readBack("ass", dir / "out.ass"), (std::vector<Cue>{{0, 1000, "一"}, {3598500, 3600500, "二 {\\i1}"}}));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers need more address space than a limit leaves
#else
constexpr bool kSanitized = false;
#endif

// Output that does not arrive fails every command with the system's reason;
// a reader that stops reading ends the run quietly, with status 1.
TEST(Cli, FailedWritesToStandardOutput) {
  TempDir root, out;
  writeFile(root.path() / "项目" / "draft.json", kDraft);
  std::string draft = root / "项目/draft.json";
  std::string rootArg = root.path().string();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"export", draft},
           {"list", "--root", rootArg},
           {"list", "--long", "--root", rootArg},
           {"list", "--json", "--root", rootArg},
           {"export-all", "--root", rootArg, "-o", out / "srt"},
           {"--help"},
           {"--version"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Result r = shell("{ " + commandLine(args) + " >/dev/full; }");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "draftsrt-cli: cannot write to standard output: No space left on device\n");
  }
  EXPECT_EQ(readFile(out.path() / "srt" / "项目.srt"), kSrt);

  // Far more than a pipe holds, so that the writer meets the closed end.
  gen::DraftShape shape;
  shape.subtitles = gen::sampleSubtitles(40000, 7);
  writeFile(root.path() / "big.json", gen::makeDraft(shape));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"export", root / "big.json"}, {"export", root / "big.json", "--format", "txt"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Result r = shell("{ { " + commandLine(args) + " 2>&1; echo \"status $?\" >&2; } | head -c 1; }");
    EXPECT_EQ(r.out.size(), 1u);
    EXPECT_EQ(r.err, "status 1\n");
  }
}

// A draft document too large to read fails naming itself and its size,
// before any memory is taken for it; the other drafts are still written.
TEST(Cli, DraftTooLargeToRead) {
  TempDir root, out;
  writeFile(root.path() / "好" / "draft.json", kDraft);
  fs::create_directories(root.path() / "大");
  std::string huge = root / "大/draft.json";
  for (std::uintmax_t size : {std::uintmax_t(1) << 40, (std::uintmax_t(4) << 30) + 1}) {
    { std::ofstream create(huge); }
    fs::resize_file(huge, size);
    std::string says = "draftsrt-cli: " + huge + ": cannot read: it is " + std::to_string(size) +
                       " bytes, more than the 4294967295 that can be read\n";
    Result r = cli({"export", huge});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, says);
    r = cli({"export-all", "--root", root.path().string(), "-o", out.path().string(), "-j", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, says);
    EXPECT_EQ(readFile(out.path() / "好.srt"), kSrt);
  }
  if (kSanitized) return;
  // Within what can be read, but more than the process may have.
  fs::resize_file(huge, std::uintmax_t(3) << 30);
  Result r = shell("ulimit -v 1000000; " + commandLine({"export", huge}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "draftsrt-cli: " + huge + ": cannot read: it is 3221225472 bytes, more than the memory available to read it\n");
}

// -j takes any whole number and starts at most 256 workers; when the system
// cannot start as many threads as asked for, those that started do every
// draft, and every outcome is printed.
TEST(Cli, JobsAreCappedAndThreadsThatCannotStartAreDoneWithout) {
  TempDir root, out;
  for (int i = 0; i < 40; ++i) writeFile(root.path() / ("项目" + std::to_string(i)) / "draft.json", kDraft);
  writeFile(root.path() / "坏" / "draft.json", "{");
  auto run = [&](const std::string& prefix, const std::string& jobs) {
    fs::remove_all(out.path() / "srt");
    Result r = shell(prefix + commandLine({"export-all", "--root", root.path().string(), "-o", out / "srt", "-j", jobs}));
    return std::make_tuple(r.status, r.out, r.err, snapshot(out.path() / "srt"));
  };
  auto one = run("", "1");
  EXPECT_EQ(std::get<0>(one), 1);
  EXPECT_EQ(std::get<3>(one).size(), 40u);
  for (const char* jobs : {"1000009", "99999999999999999999999", "256"})
    EXPECT_TRUE(run("", jobs) == one) << jobs;
  if (kSanitized) return;
  // Address space for a few thread stacks only.
  EXPECT_TRUE(run("ulimit -v 200000; ", "256") == one);
  Result help = cli({"--help"});
  EXPECT_NE(help.out.find("at most 256"), std::string::npos) << help.out;
}

// Project names that differ only in letter case would share one file where
// case does not count (Windows, macOS): each after the first gets a number.
TEST(Cli, ExportAllKeepsNamesApartThatDifferOnlyInLetterCase) {
  TempDir root, out;
  std::vector<std::string> projects = {"Vlog", "vlog", "VLOG", "vlog (2)", "Ärger", "ärger", "ΣΟΦΙΑ", "σοφια", "ＡＢ", "ａｂ", "视频"};
  gen::DraftShape shape;
  for (std::size_t i = 0; i < projects.size(); ++i) {
    shape.subtitles = {{projects[i], 0, 1000000}};
    writeFile(root.path() / projects[i] / "draft.json", gen::makeDraft(shape));
  }
  for (const char* jobs : {"1", "4"}) {
    fs::remove_all(out.path() / "srt");
    Result r = cli({"export-all", "--root", root.path().string(), "-o", out / "srt", "-j", jobs});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> files = snapshot(out.path() / "srt");
    ASSERT_EQ(files.size(), projects.size()) << r.out;
    // Whatever the listing's order, no two files are one where case does not
    // count, and every project's text is in one of them.
    std::set<std::string> folded, contents, expected;
    for (const auto& [name, bytes] : files) {
      folded.insert(cli::foldCase(name));
      contents.insert(bytes);
    }
    for (const std::string& p : projects) expected.insert(srtBytes(Run::decodeJson(root / (p + "/draft.json")), "\n"));
    EXPECT_EQ(folded.size(), projects.size());
    EXPECT_EQ(contents, expected);
    EXPECT_TRUE(files.count("视频.srt"));
    EXPECT_NE(r.out.find(" would be the same file as "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("11 of 11 drafts written"), std::string::npos) << r.out;
  }
}

// Names that only Unicode's simple case folding tells are one (Latin
// Extended-B, Deseret, Georgian, capital and small sharp s) each get a
// file of their own, the same files on one worker and on several.
TEST(Cli, ExportAllKeepsApartNamesEveryCaseFoldingMakesOne) {
  TempDir root, out;
  std::vector<std::string> projects = {"Ǎ", "ǎ", "𐐀", "𐐨", "Ა", "ა", "ẞ", "ß"};
  gen::DraftShape shape;
  for (const std::string& p : projects) {
    shape.subtitles = {{p, 0, 1000000}};
    writeFile(root.path() / p / "draft.json", gen::makeDraft(shape));
  }
  std::map<std::string, std::string> first;
  for (const char* jobs : {"1", "4"}) {
    fs::remove_all(out.path() / "srt");
    Result r = cli({"export-all", "--root", root.path().string(), "-o", out / "srt", "-j", jobs});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("8 of 8 drafts written"), std::string::npos) << r.out;
    std::map<std::string, std::string> files = snapshot(out.path() / "srt");
    std::set<std::string> folded, contents;
    for (const auto& [name, bytes] : files) {
      folded.insert(cli::foldCase(name));
      contents.insert(bytes);
    }
    EXPECT_EQ(folded.size(), projects.size()) << r.out;
    EXPECT_EQ(contents.size(), projects.size()) << r.out;
    if (first.empty()) first = files;
    EXPECT_EQ(files, first);
  }
}

// A name that the file system takes for that of a file written earlier in
// the same run (here a link left in the folder, from one draft's name to
// another's) is never written over: the later draft gets the next number,
// the report says where each went, and one worker or several write the same.
TEST(Cli, ExportAllNeverWritesOverItsOwnFile) {
  TempDir root, out;
  for (const char* p : {"甲", "乙"}) {
    gen::DraftShape shape;
    shape.subtitles = {{p, 0, 1000000}};
    writeFile(root.path() / p / "draft.json", gen::makeDraft(shape));
  }
  std::map<std::string, std::string> first;
  for (const char* jobs : {"1", "2"}) {
    fs::remove_all(out.path() / "srt");
    fs::create_directories(out.path() / "srt");
    fs::create_symlink("甲.srt", out.path() / "srt" / "乙.srt");
    Result r = cli({"export-all", "--root", root.path().string(), "-o", out / "srt", "-j", jobs});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 of 2 drafts written"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" is, on this file system, the same file as "), std::string::npos) << r.out;
    std::map<std::string, std::string> files = snapshot(out.path() / "srt");
    std::set<std::string> contents;
    for (const auto& [name, bytes] : files) contents.insert(bytes);
    // 甲.srt, the link to it, and the numbered file.
    EXPECT_EQ(files.size(), 3u) << r.out;
    EXPECT_EQ(contents.size(), 2u) << r.out;
    // The lines name two files, which hold the two drafts.
    std::set<std::string> reported;
    for (std::size_t at = 0; (at = r.out.find("wrote ", at)) != std::string::npos; ++at) {
      std::size_t end = r.out.rfind(" (", r.out.find(" subtitle", at));
      reported.insert(readFile(r.out.substr(at + 6, end - at - 6)));
    }
    EXPECT_EQ(reported, contents) << r.out;
    if (first.empty()) first = files;
    EXPECT_EQ(files, first);
  }
}

// A folder that cannot be flushed still holds the new files: they count as
// written, with one warning for the folder.
TEST(Cli, ExportAllCountsFilesWhoseFolderFlushFailedAsWritten) {
  TempDir root, out;
  for (const char* p : {"甲", "乙", "丙"}) writeFile(root.path() / p / "draft.json", kDraft);
  fs::create_directories(out.path() / "srt");
  std::string env = std::string("LD_PRELOAD=") + quote(DRAFTSRT_FAIL_FOLDER_SYNC) +
                    " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" ";
  Result r = shell(env + commandLine({"export-all", "--root", root.path().string(), "-o", out / "srt", "-j", "2"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("3 of 3 drafts written"), std::string::npos) << r.out;
  EXPECT_TRUE(r.err.starts_with("draftsrt-cli: warning: " + (out / "srt/"))) << r.err;
  EXPECT_TRUE(r.err.ends_with(".srt: saved, but cannot flush its folder to disk: Input/output error; the files saved "
                              "there may be lost if the power fails before the system writes them\n"))
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  for (const char* p : {"甲", "乙", "丙"}) EXPECT_EQ(readFile(out.path() / "srt" / (std::string(p) + ".srt")), kSrt);
  EXPECT_EQ(snapshot(out.path() / "srt").size(), 3u);

  // One file: the save is reported as failed, its new bytes in place.
  r = shell(env + commandLine({"export", root / "甲/draft.json", "-o", out / "one.srt"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("draftsrt-cli: " + (out / "one.srt") + ": saved, but cannot flush its folder to disk: ", 0), 0u)
      << r.err;
  EXPECT_EQ(readFile(out.path() / "one.srt"), kSrt);
}

// Texts whose conversion phrase by phrase differs from one character at a
// time (头发 is 頭髮, not 頭發), or where Taiwan's own words replace the
// mainland's (鼠标 is 滑鼠), with OpenCC's answers for each conversion.
struct ConvertCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> texts;  // text, converted
};

const ConvertCase kConvertCases[] = {
    {"s2t", {{"头发", "頭髮"}, {"发展", "發展"}, {"面条", "麪條"}, {"一只猫", "一隻貓"}, {"干燥的干部", "乾燥的幹部"}}},
    {"s2tw", {{"头发", "頭髮"}, {"里面", "裡面"}, {"着急", "著急"}}},
    {"s2twp",
     {{"鼠标", "滑鼠"},
      {"软件和内存", "軟體和記憶體"},
      {"公里", "公里"},
      {"头发\n打印机的信息", "頭髮\n印表機的資訊"},
      {"ASCII 鼠标 text", "ASCII 滑鼠 text"}}},
    {"s2hk", {{"头发", "頭髮"}, {"里面", "裏面"}, {"着急", "着急"}}},
    {"t2s", {{"頭髮", "头发"}, {"乾燥的幹部", "干燥的干部"}, {"著作", "著作"}}},
    {"tw2s", {{"著急", "着急"}, {"裡面", "里面"}}},
    {"tw2sp", {{"滑鼠", "鼠标"}, {"軟體和記憶體", "软件和内存"}, {"印表機的資訊", "打印机的信息"}}},
    {"hk2s", {{"着急", "着急"}, {"裏面", "里面"}}},
    {"t2tw", {{"着急", "著急"}, {"裏面", "裡面"}, {"眾人", "眾人"}}},
    {"t2hk", {{"著急", "著急"}, {"裡面", "裡面"}}},
};

// A draft with each text as one subtitle, a second apart.
std::string draftOfTexts(const std::vector<std::pair<std::string, std::string>>& texts) {
  std::string materials, segments;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string id = std::to_string(i);
    std::string content;
    text::appendJsonString(content, texts[i].first);
    materials += (i ? "," : "") + std::string(R"({"id":")") + id + R"(","content":)" + content + "}";
    segments += (i ? "," : "") + std::string(R"({"material_id":")") + id +
                R"(","target_timerange":{"start":)" + std::to_string(i * 1000000) + R"(,"duration":1000000}})";
  }
  return R"({"materials":{"texts":[)" + materials + R"(]},"tracks":[{"segments":[)" + segments + "]}]}";
}

// export --convert gives each text as Debian's opencc command converts it on
// its own, and those are the phrase-level answers above; export-all the same.
TEST(CliConvert, EachTextAsTheOpenccCommandConvertsIt) {
  if (shell("command -v opencc").status != 0) GTEST_SKIP() << "no opencc command (Debian's opencc package)";
  for (const ConvertCase& c : kConvertCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.path() / "项目" / "draft.json", draftOfTexts(c.texts));
    SrtDict expected;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      writeFile(dir.path() / "text.txt", c.texts[i].first);
      Result opencc = shell("opencc -c " + std::string(c.name) + ".json -i " + quote(dir / "text.txt"));
      ASSERT_EQ(opencc.status, 0) << opencc.err;
      EXPECT_EQ(opencc.out, c.texts[i].second) << c.texts[i].first;
      expected.assign("00:00:0" + std::to_string(i) + ",000 --> 00:00:0" + std::to_string(i + 1) + ",000", opencc.out);
    }
    Result r = cli({"export", dir / "项目/draft.json", "--convert", c.name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, srtBytes(expected, platform::kLineEnd));
    r = cli({"export-all", "--root", dir.path().string(), "-o", dir / "out", "--convert", c.name, "-j", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir.path() / "out" / "项目.srt"), srtBytes(expected, platform::kLineEnd));
  }
}

TEST(CliConvert, UnknownNameListsTheNames) {
  TempDir dir;
  writeFile(dir.path() / "draft.json", kDraft);
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"export", dir / "draft.json", "--convert", "s2j"}, "s2j"},
      {{"export-all", "-o", dir / "out", "--convert=S2J"}, "S2J"},
  };
  for (const auto& [args, name] : cases) {
    Result r = cli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "draftsrt-cli: --convert takes s2t, s2tw, s2twp, s2hk, t2s, tw2s, tw2sp, hk2s, t2tw, t2hk, not \"" + name +
                  "\"");
  }
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

// What the companion takes as something else: each case's output, files and
// status are those of its plain form. A project folder given to export
// stands for the draft document list chooses in it.
TEST(Cli, FoldersAndSpellingsAreTakenAsTheirPlainForms) {
  TempDir root, out;
  // A stale copy at the top, the live timeline inside.
  writeFile(root.path() / "多" / "draft_content.json", kDraft);
  writeFile(root.path() / "多" / "Timelines" / "project.json", R"({"main_timeline_id":"T"})");
  writeFile(root.path() / "多" / "Timelines" / "T" / "draft_info.json",
            R"({"materials":{"texts":[{"id":"A","content":"活"}]},
               "tracks":[{"segments":[{"material_id":"A","target_timerange":{"start":0,"duration":2000000}}]}]})");
  writeFile(root.path() / "一" / "draft.json",
            R"({"materials":{"texts":[{"id":"A","content":"头发"}]},
               "tracks":[{"segments":[{"material_id":"A","target_timerange":{"start":0,"duration":1000000}}]}]})");
  writeFile(root.path() / "二" / "draft.json", kDraft);
  writeFile(root.path() / "零" / "draft.json", R"({"materials":{"texts":[]}})");
  writeFile(root.path() / "aux.txt" / "draft.json", kDraft);
  const std::string draft = root / "一/draft.json", all = "export-all";
  const std::vector<std::string> exportAll = {all, "--root", root.path().string(), "-o", out / "files"};
  auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
  };
  struct Case {
    const char* name;
    std::vector<std::string> given, plain;
  };
  const std::string live = root / "多/Timelines/T/draft_info.json";
  ASSERT_NE(cli({"list", "--root", root.path().string()}).out.find(live + "\n"), std::string::npos);
  const Case cases[] = {
      {"ProjectFolder", {"export", root / "一"}, {"export", draft}},
      {"ProjectFolderEndingInASeparator", {"export", root / "一/", "--format", "vtt"}, {"export", draft, "--format", "vtt"}},
      {"ProjectFolderWithTimelines", {"export", root / "多", "--raw"}, {"export", live, "--raw"}},
      {"JobsJoined", with(exportAll, {"-j4"}), with(exportAll, {"-j", "4"})},
      {"OneJobJoined", with(exportAll, {"-j1"}), with(exportAll, {"--jobs=1"})},
      {"FormatInCapitals", {"export", draft, "--format", "SRT"}, {"export", draft, "--format", "srt"}},
      {"FormatMixedCaseInline", {"export", draft, "--format=Vtt"}, {"export", draft, "--format", "vtt"}},
      {"FormatForExportAll", with(exportAll, {"--format", "LRC"}), with(exportAll, {"--format", "lrc"})},
      {"ConversionInCapitals", {"export", draft, "--convert", "S2T"}, {"export", draft, "--convert", "s2t"}},
      {"ConversionMixedCaseInline", with(exportAll, {"--convert=S2twP", "--format=ASS"}),
       with(exportAll, {"--convert", "s2twp", "--format", "ass"})},
  };
  auto run = [&](const std::vector<std::string>& args) {
    fs::remove_all(out.path() / "files");
    Result r = cli(args);
    std::map<std::string, std::string> files;
    if (fs::exists(out.path() / "files")) files = snapshot(out.path() / "files");
    return std::make_tuple(r.status, r.out, r.err, files);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plain = run(c.plain);
    EXPECT_EQ(std::get<0>(plain), 0) << std::get<2>(plain);
    EXPECT_NE(std::get<1>(plain), "");
    EXPECT_EQ(run(c.given), plain);
  }
  // A folder without a draft document names the names looked for.
  Result none = cli({"export", root.path().string()});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "draftsrt-cli: " + root.path().string() +
                          ": no draft document in this folder (draft.json, Timelines/<id>/draft_info.json, "
                          "Timelines/<id>/draft_content.json, draft_content.json or draft_info.json)\n");

  // One subtitle, not one "subtitles".
  Result r = cli(exportAll);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string& line : {"wrote " + (out / "files/一.srt") + " (1 subtitle)\n",
                                 "wrote " + (out / "files/二.srt") + " (2 subtitles)\n",
                                 "wrote " + (out / "files/零.srt") + " (0 subtitles)\n",
                                 // On every system, the file of a project named like a Windows device.
                                 "wrote " + (out / "files/aux_.txt.srt") +
                                     " (2 subtitles; aux.txt.srt is a device's name on Windows)\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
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
                                           UsageCase{"Help", {"--help"}, 0}, UsageCase{"Version", {"--version"}, 0},
                                           UsageCase{"HelpAfterACommand", {"export", "--help"}, 0},
                                           UsageCase{"LongAndJson", {"list", "--long", "--json"}, 2},
                                           UsageCase{"LongTwice", {"list", "--long", "--long"}, 2},
                                           UsageCase{"PlainListPlainText", {"list", "--plain-text"}, 2},
                                           UsageCase{"PlainListRaw", {"list", "--raw"}, 2},
                                           UsageCase{"RawAndPlainText", {"export", "d.json", "--raw", "--plain-text"}, 2},
                                           UsageCase{"RawTwice", {"export", "d.json", "--raw", "--raw"}, 2},
                                           UsageCase{"RawWithValue", {"export", "d.json", "--raw=yes"}, 2},
                                           UsageCase{"ListFormat", {"list", "--long", "--format", "vtt"}, 2},
                                           UsageCase{"ListOutput", {"list", "-o", "x"}, 2},
                                           UsageCase{"ListOperand", {"list", "--json", "x"}, 2},
                                           UsageCase{"UnknownFormat", {"export", "d.json", "--format", "ssa"}, 2},
                                           UsageCase{"BomWithValue", {"export", "d.json", "--bom=yes"}, 2},
                                           UsageCase{"BomWithLrc", {"export", "d.json", "--bom", "--format", "lrc"}, 2},
                                           UsageCase{"BomWithLrcInExportAll", {"export-all", "-o", "x", "--format=lrc", "--bom"}, 2},
                                           UsageCase{"BomForList", {"list", "--json", "--bom"}, 2},
                                           UsageCase{"OffsetForList", {"list", "--long", "--offset", "1"}, 2},
                                           UsageCase{"OffsetWithoutValue", {"export", "d.json", "--offset"}, 2},
                                           UsageCase{"OffsetTwice", {"export", "d.json", "--offset", "1", "--offset=2"}, 2},
                                           UsageCase{"OffsetComma", {"export", "d.json", "--offset", "1,5"}, 2},
                                           UsageCase{"OffsetTooPrecise", {"export", "d.json", "--offset", "-0.0005"}, 2},
                                           UsageCase{"OffsetEmpty", {"export-all", "-o", "x", "--offset="}, 2},
                                           UsageCase{"OffsetUnit", {"export-all", "-o", "x", "--offset", "2s"}, 2},
                                           UsageCase{"ExportAllToStandardOutput", {"export-all", "-o", "-"}, 2},
                                           UsageCase{"UnknownFormatInline", {"export", "d.json", "--format=SUB"}, 2},
                                           UsageCase{"FormatTwice", {"export", "d.json", "--format", "vtt", "--format", "srt"}, 2},
                                           UsageCase{"FormatWithoutValue", {"export", "d.json", "--format"}, 2},
                                           UsageCase{"ExportLong", {"export", "d.json", "--long"}, 2},
                                           UsageCase{"ExportJson", {"export", "d.json", "--json"}, 2},
                                           UsageCase{"ExportDocument", {"export", "d.json", "--document", "x.json"}, 2},
                                           UsageCase{"ExportRoot", {"export", "d.json", "--root", "r"}, 2},
                                           UsageCase{"ExportAllLong", {"export-all", "-o", "x", "--long"}, 2},
                                           UsageCase{"ExportAllOperand", {"export-all", "-o", "x", "d.json"}, 2},
                                           UsageCase{"DocumentWithFolder", {"list", "--root", "r", "--document", "a/draft.json"}, 2},
                                           UsageCase{"DocumentEmpty", {"export-all", "--root", "r", "--document", "", "-o", "x"}, 2},
                                           UsageCase{"DocumentDotDot", {"list", "--root", "r", "--document", ".."}, 2},
                                           UsageCase{"FlagWithValue", {"list", "--long=yes"}, 2},
                                           UsageCase{"OutputTwiceBothSpellings", {"export", "d.json", "-o", "a", "--output", "b"}, 2},
                                           UsageCase{"ConvertUnknown", {"export", "d.json", "--convert", "zh"}, 2},
                                           UsageCase{"ConvertWithoutValue", {"export", "d.json", "--convert"}, 2},
                                           UsageCase{"ConvertTwice", {"export", "d.json", "--convert", "s2t", "--convert", "t2s"}, 2},
                                           UsageCase{"ConvertForList", {"list", "--long", "--convert", "s2t"}, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace draftsrt
