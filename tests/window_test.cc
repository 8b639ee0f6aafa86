// The main window on a real Tk, in this process. The message box and the save
// dialog are replaced by Tcl procedures that record their arguments and give
// scripted answers; buttons are pressed with invoke.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "reader/run.h"
#include "reader/formats.h"
#include "reader/srt.h"
#include "reader/text.h"
#include "test_util.h"
#include "tk/tk.h"
#include "tools/draftgen.h"
#include "window/application.h"

namespace draftsrt {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// A draft document whose subtitles are the given texts, one second each.
std::string draftWith(const std::vector<std::string>& texts) {
  std::string materials, segments;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string id = "\"ID" + std::to_string(i) + "\"";
    materials += std::string(i ? "," : "") + "{\"id\":" + id + ",\"content\":" + gen::jsonString(texts[i]) + "}";
    segments += std::string(i ? "," : "") + "{\"material_id\":" + id + ",\"target_timerange\":{\"start\":" +
                std::to_string(i * 1000000) + ",\"duration\":1000000}}";
  }
  return "{\"materials\":{\"texts\":[" + materials + "]},\"tracks\":[{\"segments\":[]},{\"segments\":[" + segments + "]}]}";
}

// A moment of the local clock.
std::time_t localMoment(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

int currentYear() {
  std::time_t now = std::time(nullptr);
  return platform::localTime(now).year;
}

void setModified(const fs::path& file, std::time_t when) {
  fs::last_write_time(file, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)));
}

// The moment the tests' drafts were last modified unless a test says
// otherwise: all at one moment, they keep the reader's order. kWhen is how a
// choice shows it.
const std::time_t kMoment = localMoment(currentYear(), 3, 5, 14, 5);
const std::string kWhen = " · 3月5日 14:05";

// A draft as the editor writes it when it encrypts drafts: no JSON.
std::string encryptedDraft() { return gen::encryptedLooking(draftWith({"加密的字幕"})); }

// A real Tk whose message box only records its arguments.
class TkTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
#endif
    interp_ = std::make_unique<tk::Interp>("window_tests");
    interp_->call({"proc", "tk_messageBox", "args", "lappend ::messageBoxes $args; return ok"});
  }
  std::string call(std::initializer_list<tk::Obj> args) { return interp_->call(args).str(); }

  std::unique_ptr<tk::Interp> interp_;
};

class WindowTest : public TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    if (IsSkipped()) return;
    interp_->call({"proc", "tk_getSaveFile", "args",
                   "lappend ::saveDialogs $args\n"
                   "if {[llength $::saveTypes]} {\n"
                   "  set ::[dict get $args -typevariable] [lindex $::saveTypes 0]\n"
                   "  set ::saveTypes [lrange $::saveTypes 1 end]\n"
                   "}\n"
                   "set answer [lindex $::saveAnswers 0]\n"
                   "set ::saveAnswers [lrange $::saveAnswers 1 end]\n"
                   "return $answer"});
    interp_->call({"set", "::messageBoxes", ""});
    interp_->call({"set", "::saveDialogs", ""});
    interp_->call({"set", "::saveAnswers", ""});
    interp_->call({"set", "::saveTypes", ""});
    run_ = std::make_unique<draftsrt::Run>(testing::u8(root_.path()));
    app_ = std::make_unique<Application>(*interp_, *run_);
  }
  void TearDown() override {
    app_.reset();
    interp_.reset();
  }

  void addDraft(const std::string& project, const std::vector<std::string>& texts, std::time_t when = kMoment) {
    writeFile(root_ / (project + "/draft.json"), draftWith(texts));
    setModified(testing::fromU8(root_ / (project + "/draft.json")), when);
  }
  void press(const std::string& button) { call({button, "invoke"}); }
  void answerSave(const std::string& path) { call({"lappend", "::saveAnswers", path}); }
  // The file type the next save dialog reports as chosen.
  void chooseType(const std::string& type) { call({"lappend", "::saveTypes", type}); }
  // An option of the last save dialog, empty when it was not given.
  std::string lastDialogOption(const char* option) {
    std::string args = list("::saveDialogs").back();
    return call({"dict", "exists", args, option}) == "1" ? call({"dict", "get", args, option}) : "";
  }
  std::vector<std::string> list(const char* variable) {
    std::string name = variable;
    std::vector<std::string> items;
    int n = std::stoi(call({"llength", call({"set", name})}));
    for (int i = 0; i < n; ++i) items.push_back(call({"lindex", call({"set", name}), i}));
    return items;
  }
  bool disabled(const std::string& widget) { return call({widget, "instate", "disabled"}) == "1"; }
  std::vector<std::string> radios() {
    std::string all = call({"winfo", "children", app_->path()});
    std::vector<std::string> found;
    int n = std::stoi(call({"llength", all}));
    for (int i = 0; i < n; ++i) {
      std::string w = call({"lindex", all, i});
      if (call({"winfo", "class", w}) == "TRadiobutton") found.push_back(w);
    }
    return found;
  }
  // Every radio button of the window, wherever it is, in the order of its value.
  std::vector<std::string> allRadios() {
    std::vector<std::string> found, todo{app_->path()};
    while (!todo.empty()) {
      std::string w = todo.back();
      todo.pop_back();
      if (call({"winfo", "class", w}) == "TRadiobutton") found.push_back(w);
      std::string children = call({"winfo", "children", w});
      int n = std::stoi(call({"llength", children}));
      for (int i = 0; i < n; ++i) todo.push_back(call({"lindex", children, i}));
    }
    std::sort(found.begin(), found.end(), [&](const std::string& a, const std::string& b) {
      return std::stoi(call({a, "cget", "-value"})) < std::stoi(call({b, "cget", "-value"}));
    });
    return found;
  }
  // A message box's arguments as the recording procedure keeps them.
  std::string box(const char* icon, const std::string& message) {
    return call({"list", "-icon", icon, "-type", "ok", "-title", "Message", "-message", message});
  }
  int row(const std::string& widget) { return std::stoi(call({"dict", "get", call({"grid", "info", widget}), "-row"})); }

  TempDir root_;
  TempDir out_;
  std::unique_ptr<draftsrt::Run> run_;
  std::unique_ptr<Application> app_;
};

const char* kBox = "-icon info -type ok -title Message -message ";
const std::string kEncryptedReason = "草稿已被剪映加密（剪映 6.0 及以后的版本会加密草稿），无法读取";

// The system's own text for an errno value, as the window shows it.
std::string systemText(std::errc error) { return platform::systemMessage(std::make_error_code(error)); }

TEST_F(WindowTest, WaitingStateAfterConstruction) {
  EXPECT_EQ(call({"wm", "title", "."}), "剪映srt字幕提取工具");
  EXPECT_EQ(app_->vlabel.get(), "等待获取剪映字幕文件");
  EXPECT_EQ(app_->v.get(), 0);
  ASSERT_TRUE(app_->srt.has_value());
  EXPECT_TRUE(app_->srt->empty());
  EXPECT_FALSE(disabled(app_->getButton));
  EXPECT_FALSE(disabled(app_->saveButton));
  EXPECT_TRUE(radios().empty());

  auto info = call({"grid", "info", app_->path()});
  EXPECT_EQ(call({"dict", "get", info, "-padx"}), "20");
  EXPECT_EQ(call({"dict", "get", info, "-pady"}), "20");
  EXPECT_EQ(call({"dict", "get", info, "-sticky"}), "nesw");
  std::string status = app_->path() + ".status";
  EXPECT_EQ(call({status, "cget", "-textvariable"}), "vlabel");
  EXPECT_EQ(row(status), 0);
  EXPECT_EQ(row(app_->getButton), 1);
  EXPECT_EQ(row(app_->saveButton), 2);
  EXPECT_EQ(call({app_->getButton, "cget", "-text"}), "获取");
  EXPECT_EQ(call({app_->saveButton, "cget", "-text"}), "保存");
  EXPECT_EQ(call({app_->getButton, "cget", "-style"}), "AL.TButton");
  EXPECT_EQ(call({"ttk::style", "configure", "AL.TButton", "-foreground"}), "black");
  EXPECT_EQ(call({"ttk::style", "configure", "AL.TButton", "-background"}), "white");
  EXPECT_TRUE(list("::messageBoxes").empty());
}

TEST_F(WindowTest, NothingFoundKeepsFetchingPossible) {
  fs::create_directories(root_.path() / "no-draft-here");
  press(app_->getButton);
  EXPECT_EQ(list("::messageBoxes"), std::vector<std::string>{std::string(kBox) + "获取字幕失败"});
  EXPECT_EQ(app_->vlabel.get(), "获取字幕失败");
  EXPECT_FALSE(disabled(app_->getButton));
  EXPECT_FALSE(app_->srt.has_value());

  // Once a draft exists, the next fetch behaves like a first one.
  addDraft("P", {"一"});
  press(app_->getButton);
  EXPECT_EQ(list("::messageBoxes").back(), std::string(kBox) + "获取到一份字幕文件");
  EXPECT_EQ(app_->vlabel.get(), "已成功获取srt字幕");
  EXPECT_FALSE(disabled(app_->getButton));
}

TEST_F(WindowTest, OneDraftSavesWithoutChoice) {
  addDraft("P", {"第一句\n第二行", "第二句"});
  press(app_->getButton);
  EXPECT_EQ(list("::messageBoxes"), std::vector<std::string>{std::string(kBox) + "获取到一份字幕文件"});
  EXPECT_FALSE(disabled(app_->getButton));
  EXPECT_FALSE(disabled(app_->saveButton));
  EXPECT_TRUE(radios().empty());
  // One line under the buttons names the draft that will be saved.
  EXPECT_EQ(call({app_->draftLine, "cget", "-text"}), "第一句 第二行（P" + kWhen + "）");
  EXPECT_EQ(row(app_->draftLine), 4);

  answerSave(out_ / "one.srt");
  press(app_->saveButton);
  ASSERT_EQ(list("::saveDialogs").size(), 1u);
  EXPECT_EQ(list("::saveDialogs")[0].rfind("-initialfile P.srt -filetypes ", 0), 0u) << list("::saveDialogs")[0];
  std::string expected = testing::withLineEnds(
      "1\n00:00:00,000 --> 00:00:01,000\n第一句\n第二行\n\n2\n00:00:01,000 --> 00:00:02,000\n第二句\n\n");
  EXPECT_EQ(readFile(out_.path() / "one.srt"), expected);
  EXPECT_EQ(readFile(out_.path() / "one.srt"),
            srtBytes(draftsrt::Run::decodeJson(root_ / "P/draft.json"), platform::kLineEnd));
  EXPECT_EQ(app_->vlabel.get(), "已保存：one.srt");

  // Saving again writes the same bytes, numbered from 1 again.
  answerSave(out_ / "one.srt");
  press(app_->saveButton);
  EXPECT_EQ(readFile(out_.path() / "one.srt"), expected);
}

TEST_F(WindowTest, SeveralDraftsOfferAChoice) {
  addDraft("A", {"甲一", "甲二"});
  addDraft("B", {"乙一"});
  addDraft("C", {});
  press(app_->getButton);
  EXPECT_EQ(list("::messageBoxes"), std::vector<std::string>{std::string(kBox) + "获取到多份字幕文件"});
  EXPECT_EQ(app_->vlabel.get(), "获取到多份字幕文件，请选择后导出");
  EXPECT_FALSE(disabled(app_->getButton));
  ASSERT_TRUE(app_->srt.has_value());
  ASSERT_EQ(app_->srt->size(), 3u);

  std::vector<std::string> buttons = radios();
  ASSERT_EQ(buttons.size(), 3u);
  std::vector<DraftDocument> drafts = run_->findDrafts().drafts;
  for (int i = 0; i < 3; ++i) {
    const SrtDict& map = (*app_->srt)[i];
    std::string text = std::to_string(i + 1) + "." + (map.empty() ? "（无字幕）" : map.front().second) + "（" +
                       drafts[i].project + kWhen + "）";
    EXPECT_EQ(call({buttons[i], "cget", "-text"}), text);
    EXPECT_EQ(call({buttons[i], "cget", "-variable"}), "v");
    EXPECT_EQ(call({buttons[i], "cget", "-value"}), std::to_string(i));
    EXPECT_EQ(row(buttons[i]), 4 + i);
  }
  EXPECT_EQ(app_->v.get(), 0);
  EXPECT_EQ(call({buttons[0], "instate", "selected"}), "1");

  // Choosing the second draft saves the second draft.
  press(buttons[1]);
  EXPECT_EQ(app_->v.get(), 1);
  answerSave(out_ / "second.srt");
  press(app_->saveButton);
  EXPECT_EQ(readFile(out_.path() / "second.srt"), srtBytes((*app_->srt)[1], platform::kLineEnd));

  // Fetching again builds the choices anew, the chosen draft still chosen.
  std::string chosen = call({buttons[1], "cget", "-text"});
  press(app_->getButton);
  EXPECT_EQ(radios().size(), 3u);
  EXPECT_EQ(list("::messageBoxes").size(), 2u);
  EXPECT_EQ(app_->v.get(), 1);
  EXPECT_EQ(call({radios()[1], "cget", "-text"}), chosen);
}

TEST_F(WindowTest, EmptyDraftSavesAnEmptyFile) {
  addDraft("P", {});
  press(app_->getButton);
  answerSave(out_ / "empty.srt");
  press(app_->saveButton);
  EXPECT_TRUE(fs::exists(out_.path() / "empty.srt"));
  EXPECT_EQ(fs::file_size(out_.path() / "empty.srt"), 0u);
}

TEST_F(WindowTest, SaveBeforeFetchOpensNoDialogAndTouchesNoFile) {
  writeFile(out_.path() / "keep.srt", "old bytes");
  answerSave(out_ / "keep.srt");
  const std::string fetchFirst = std::string(kBox) + "请先获取字幕";
  ::testing::internal::CaptureStderr();
  press(app_->saveButton);
  // A fetch that reads no draft leaves nothing to save either.
  fs::create_directories(root_.path() / "no-draft-here");
  press(app_->getButton);
  press(app_->saveButton);
  std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(list("::saveDialogs").empty());
  EXPECT_EQ(list("::messageBoxes"),
            (std::vector<std::string>{fetchFirst, std::string(kBox) + "获取字幕失败", fetchFirst}));
  EXPECT_EQ(readFile(out_.path() / "keep.srt"), "old bytes");
  EXPECT_EQ(std::distance(fs::directory_iterator(out_.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(report, "");
  EXPECT_EQ(app_->vlabel.get(), "获取字幕失败");

  // Once a draft is fetched, the save asks for a name as always.
  addDraft("P", {"一"});
  press(app_->getButton);
  press(app_->saveButton);
  EXPECT_EQ(list("::saveDialogs").size(), 1u);
  EXPECT_EQ(readFile(out_.path() / "keep.srt"), srtBytes(app_->srt->front(), platform::kLineEnd));
}

TEST_F(WindowTest, FailedSaveKeepsTheWindowUsable) {
  addDraft("P", {"一"});
  press(app_->getButton);
  fs::create_directories(out_.path() / "a folder.srt");
  answerSave(out_ / "missing/out.srt");
  answerSave(out_ / "a folder.srt");
  ::testing::internal::CaptureStderr();
  press(app_->saveButton);
  press(app_->saveButton);
  std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("draftsrt::platform::FileError: " + (out_ / "missing/out.srt") + ": cannot create a file"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find((out_ / "a folder.srt") + ": cannot write: it is a folder"), std::string::npos) << report;
  EXPECT_TRUE(fs::is_directory(out_.path() / "a folder.srt"));
  std::vector<std::string> boxes = list("::messageBoxes");
  ASSERT_EQ(boxes.size(), 3u);
#ifdef _WIN32
  std::error_code missing(ERROR_PATH_NOT_FOUND, platform::systemCategory());
#else
  std::error_code missing(ENOENT, std::generic_category());
#endif
  EXPECT_EQ(boxes[1], box("error", "保存失败：" + (out_ / "missing/out.srt") + "\n" + platform::systemMessage(missing)));
  EXPECT_EQ(boxes[2], box("error", "保存失败：" + (out_ / "a folder.srt") + "\n这是一个文件夹"));
  EXPECT_EQ(app_->vlabel.get(), "已成功获取srt字幕");
  answerSave(out_ / "ok.srt");
  press(app_->saveButton);
  EXPECT_EQ(readFile(out_.path() / "ok.srt"), srtBytes(app_->srt->front(), platform::kLineEnd));
}

// A save the system refuses: the error box names the file and gives the
// system's reason; the file keeps its former bytes.
TEST_F(WindowTest, SaveTheSystemRefusesSaysSoAndKeepsTheOldFile) {
  addDraft("P", {"一"});
  press(app_->getButton);
  std::string target = out_ / "locked/old.srt";
  writeFile(target, "old bytes");
  answerSave(target);
#ifdef _WIN32
  // Another program holds the file open and shares it with no one.
  HANDLE held = ::CreateFileW(testing::fromU8(target).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ::testing::internal::CaptureStderr();
  press(app_->saveButton);
  std::string report = ::testing::internal::GetCapturedStderr();
  ::CloseHandle(held);
#else
  // A folder without write access, as a user other than root sees it.
  fs::path folder = out_.path() / "locked";
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  std::string report;
  {
    testing::AsOrdinaryUser user;
    ::testing::internal::CaptureStderr();
    press(app_->saveButton);
    report = ::testing::internal::GetCapturedStderr();
  }
  ::chmod(folder.c_str(), 0755);
#endif
  std::vector<std::string> boxes = list("::messageBoxes");
  ASSERT_EQ(boxes.size(), 2u);
  std::string prefix = "保存失败：" + target + "\n";
#ifdef _WIN32
  EXPECT_EQ(boxes[1],
            box("error", prefix + platform::systemMessage(std::error_code(ERROR_SHARING_VIOLATION, platform::systemCategory()))));
#else
  EXPECT_EQ(boxes[1], box("error", prefix + systemText(std::errc::permission_denied)));
#endif
  EXPECT_EQ(readFile(target), "old bytes");
  EXPECT_EQ(std::distance(fs::directory_iterator(out_.path() / "locked"), fs::directory_iterator()), 1);
  EXPECT_NE(report.find("draftsrt::platform::FileError: " + target), std::string::npos) << report;
  EXPECT_EQ(app_->vlabel.get(), "已成功获取srt字幕");
}

TEST_F(WindowTest, CancelledSaveWritesNothing) {
  addDraft("P", {"一"});
  press(app_->getButton);
  answerSave("");
  press(app_->saveButton);
  EXPECT_TRUE(fs::is_empty(out_.path()));
  EXPECT_EQ(list("::messageBoxes").size(), 1u);
  answerSave(out_ / "later.srt");
  press(app_->saveButton);
  EXPECT_TRUE(fs::exists(out_.path() / "later.srt"));
}

TEST_F(WindowTest, FetchFailingAsAWholeSaysSoAndChangesNothing) {
  const std::string root = testing::u8(root_.path());
  struct Case {
    const char* what;
    void (*make)(const fs::path& root);
    std::string box;
  } cases[] = {
      {"the root missing", [](const fs::path& r) { fs::remove_all(r); },
       box("error", "找不到剪映草稿文件夹：" + root + "\n请确认剪映已安装并保存过草稿。")},
#ifndef _WIN32
      {"the root a file", [](const fs::path& r) { fs::remove_all(r); writeFile(r, "not a folder"); },
       box("error", "无法读取剪映草稿文件夹：" + root + "\n" + systemText(std::errc::not_a_directory))},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(root_.path());
    call({"set", "::messageBoxes", ""});
    ::testing::internal::CaptureStderr();
    press(app_->getButton);
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("draftsrt::platform::FileError: " + root + ": cannot list folder"), std::string::npos)
        << report;
    EXPECT_EQ(list("::messageBoxes"), std::vector<std::string>{c.box});
    EXPECT_EQ(app_->vlabel.get(), "等待获取剪映字幕文件");
    EXPECT_FALSE(disabled(app_->getButton));
    ASSERT_TRUE(app_->srt.has_value());
    EXPECT_TRUE(app_->srt->empty());
    EXPECT_TRUE(radios().empty());
  }
}

#ifndef _WIN32
// A project folder that cannot be listed is one unreadable draft among the
// others, told in the same warning box; it does not fail the fetch.
TEST_F(WindowTest, AProjectFolderThatCannotBeListedIsNamedAndTheOthersRead) {
  addDraft("good", {"好"});
  addDraft("locked", {"锁"});
  fs::permissions(root_.path() / "locked", fs::perms::none);
  ::testing::internal::CaptureStderr();
  {
    testing::AsOrdinaryUser user;
    press(app_->getButton);
  }
  std::string report = ::testing::internal::GetCapturedStderr();
  fs::permissions(root_.path() / "locked", fs::perms::owner_all);
  EXPECT_EQ(list("::messageBoxes"),
            (std::vector<std::string>{box("warning", "获取到一份字幕文件\n\n有 1 份草稿无法读取：\nlocked：无法读取项目文件夹：" +
                                                         systemText(std::errc::permission_denied))}));
  EXPECT_EQ(app_->vlabel.get(), "已成功获取srt字幕");
  EXPECT_NE(report.find("draftsrt: cannot read the draft locked: draftsrt::platform::FileError: " + (root_ / "locked") +
                        ": cannot list folder"),
            std::string::npos)
      << report;
  answerSave(out_ / "good.srt");
  press(app_->saveButton);
  EXPECT_EQ(readFile(out_.path() / "good.srt"), srtBytes(app_->srt->front(), platform::kLineEnd));
  EXPECT_EQ(app_->srt->size(), 1u);
}
#endif

// The window reads the drafts of both editions of the editor, the Chinese
// edition's first; either alone serves; with neither, the Chinese edition's
// root is the one the box names.
TEST_F(WindowTest, FetchesBothEditionsTheChineseFirst) {
  TempDir appData, moved;
  testing::ScopedEnv env;
  env.set("LOCALAPPDATA", testing::u8(appData.path()).c_str());
  fs::path chinese = appData.path() / "JianyingPro" / "User Data" / "Projects" / "com.lveditor.draft";
  writeFile(moved / "剪映/draft_content.json", draftWith({"中文版"}));
  std::string escaped;
  for (char c : testing::u8(moved.path())) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  writeFile(appData.path() / "JianyingPro" / "User Data" / "Config" / "globalSetting",
            "[General]\ncurrentCustomDraftPath=" + escaped + "\n");
  writeFile(appData.path() / "CapCut" / "User Data" / "Projects" / "com.lveditor.draft" / "CapCut" / "draft_content.json",
            draftWith({"国际版"}));
  setModified(testing::fromU8(moved / "剪映/draft_content.json"), kMoment);
  setModified(appData.path() / "CapCut" / "User Data" / "Projects" / "com.lveditor.draft" / "CapCut" / "draft_content.json",
              kMoment);
  auto fetch = [&] {
    app_.reset();
    run_ = std::make_unique<draftsrt::Run>();
    app_ = std::make_unique<Application>(*interp_, *run_);
    call({"set", "::messageBoxes", ""});
    press(app_->getButton);
  };
  fetch();
  EXPECT_EQ(list("::messageBoxes"), std::vector<std::string>{std::string(kBox) + "获取到多份字幕文件"});
  std::vector<std::string> buttons = radios();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(call({buttons[0], "cget", "-text"}), "1.中文版（剪映" + kWhen + "）");
  EXPECT_EQ(call({buttons[1], "cget", "-text"}), "2.国际版（CapCut · CapCut" + kWhen + "）");

  fs::remove_all(testing::fromU8(moved / "剪映"));
  fs::remove(moved.path());
  fetch();
  EXPECT_EQ(list("::messageBoxes"), std::vector<std::string>{std::string(kBox) + "获取到一份字幕文件"});
  EXPECT_EQ(app_->srt->front().front().second, "国际版");

  fs::remove_all(appData.path() / "CapCut");
  ::testing::internal::CaptureStderr();
  try {
    fetch();
  } catch (const std::exception&) {
    // The failed fetch's error, as the window hands it on.
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(list("::messageBoxes"),
            std::vector<std::string>{box("error", "找不到剪映草稿文件夹：" + testing::u8(chinese) +
                                                      "\n请确认剪映已安装并保存过草稿。")});
}

#ifndef _WIN32
// A drafts root that exists but cannot be listed is told by its edition's
// name, and the other root's drafts are read; the fetch fails only when no
// root can be read, and its box then names the root that failed.
TEST_F(WindowTest, ARootThatCannotBeListedIsNamedByItsEdition) {
  TempDir appData;
  testing::ScopedEnv env;
  env.set("LOCALAPPDATA", testing::u8(appData.path()).c_str());
  fs::path chinese = appData.path() / "JianyingPro" / "User Data" / "Projects" / "com.lveditor.draft";
  fs::path capcut = appData.path() / "CapCut" / "User Data" / "Projects" / "com.lveditor.draft";
  writeFile(chinese / "剪映" / "draft_content.json", draftWith({"中文版"}));
  writeFile(capcut / "CapCut" / "draft_content.json", draftWith({"国际版"}));
  const std::string denied = systemText(std::errc::permission_denied);
  auto fetch = [&](const std::vector<fs::path>& locked) {
    app_.reset();
    run_ = std::make_unique<draftsrt::Run>();
    app_ = std::make_unique<Application>(*interp_, *run_);
    call({"set", "::messageBoxes", ""});
    for (const fs::path& root : locked) fs::permissions(root, fs::perms::none);
    ::testing::internal::CaptureStderr();
    try {
      testing::AsOrdinaryUser user;
      press(app_->getButton);
    } catch (const std::exception&) {
      // A failed fetch's error, as the window hands it on.
    }
    std::string report = ::testing::internal::GetCapturedStderr();
    // As the folder was made, so that the user nobody can list it again.
    for (const fs::path& root : locked)
      fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    return report;
  };

  std::string report = fetch({capcut});
  EXPECT_EQ(list("::messageBoxes"),
            (std::vector<std::string>{box("warning", "获取到一份字幕文件\n\n无法读取 CapCut 草稿文件夹：" + testing::u8(capcut) +
                                                         "\n" + denied)}));
  ASSERT_EQ(app_->srt->size(), 1u);
  EXPECT_EQ(app_->srt->front().front().second, "中文版");
  EXPECT_NE(report.find(testing::u8(capcut) + ": cannot list the CapCut drafts folder: "), std::string::npos) << report;

  // With an unreadable draft too, the root comes first and the count is the drafts'.
  writeFile(chinese / "加密" / "draft_content.json", encryptedDraft());
  fetch({capcut});
  EXPECT_EQ(list("::messageBoxes"),
            (std::vector<std::string>{box("warning", "获取到一份字幕文件\n\n无法读取 CapCut 草稿文件夹：" + testing::u8(capcut) +
                                                         "\n" + denied + "\n有 1 份草稿无法读取：\n加密：" + kEncryptedReason)}));
  fs::remove_all(chinese / "加密");

  fetch({chinese});
  EXPECT_EQ(list("::messageBoxes"),
            (std::vector<std::string>{box("warning", "获取到一份字幕文件\n\n无法读取剪映草稿文件夹：" + testing::u8(chinese) +
                                                         "\n" + denied)}));
  EXPECT_EQ(app_->srt->front().front().second, "国际版");

  fetch({chinese, capcut});
  EXPECT_EQ(list("::messageBoxes"),
            std::vector<std::string>{box("error", "无法读取剪映草稿文件夹：" + testing::u8(chinese) + "\n" + denied)});
  EXPECT_TRUE(app_->srt->empty());

  fs::remove_all(appData.path() / "JianyingPro");
  fetch({capcut});
  EXPECT_EQ(list("::messageBoxes"),
            std::vector<std::string>{box("error", "无法读取 CapCut 草稿文件夹：" + testing::u8(capcut) + "\n" + denied)});
  EXPECT_EQ(app_->vlabel.get(), "等待获取剪映字幕文件");
}
#endif

TEST_F(WindowTest, UnreadableDraftsAreNamedAndTheOthersRead) {
  addDraft("甲 good", {"甲一"});
  writeFile(root_ / "乙 encrypted/draft.json", encryptedDraft());
  addDraft("丙 good", {"丙一"});
  ::testing::internal::CaptureStderr();
  press(app_->getButton);
  std::string report = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(list("::messageBoxes"),
            (std::vector<std::string>{box("warning", "获取到多份字幕文件\n\n有 1 份草稿无法读取：\n乙 encrypted：" +
                                                         kEncryptedReason)}));
  EXPECT_EQ(app_->vlabel.get(), "获取到多份字幕文件，请选择后导出");
  EXPECT_FALSE(disabled(app_->getButton));
  // The standard error gets the whole technical message.
  EXPECT_NE(report.find("draftsrt: cannot read the draft 乙 encrypted: draftsrt::DraftError: " +
                        (root_ / "乙 encrypted/draft.json") + ": "),
            std::string::npos)
      << report;

  // Two choices, in listing order, each saving its own draft.
  std::vector<std::string> good;
  for (const DraftDocument& d : run_->findDrafts().drafts)
    if (d.project != "乙 encrypted") good.push_back(d.project);
  std::vector<std::string> buttons = radios();
  ASSERT_EQ(buttons.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(call({buttons[i], "cget", "-text"}),
              std::to_string(i + 1) + "." + good[i].substr(0, 3) + "一（" + good[i] + kWhen + "）");
    EXPECT_EQ(row(buttons[i]), 4 + int(i));
  }
  press(buttons[1]);
  answerSave(out_ / "second.srt");
  press(app_->saveButton);
  EXPECT_EQ(readFile(out_.path() / "second.srt"),
            srtBytes(Run::decodeJson(root_ / (good[1] + "/draft.json")), platform::kLineEnd));
}

// The drafts the editor wrote, each in a project folder of its own under the
// name the editor gave it: the window finds them all, names the encrypted
// one, and saves each readable one as exactly its expected SRT.
TEST_F(WindowTest, RealDraftsSaveTheirExpectedSrt) {
  fs::path real = testing::fromU8(DRAFTSRT_REAL_DRAFTS);
  if (!fs::is_directory(real)) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "no real drafts at " << real;
    GTEST_SKIP() << "no real drafts at " << real;
  }
  for (const auto& folder : fs::directory_iterator(real)) {
    if (!folder.is_directory()) continue;
    fs::create_directories(root_.path() / folder.path().filename());
    for (const auto& entry : fs::directory_iterator(folder.path()))
      if (entry.path().extension() == ".json") {
        fs::copy_file(entry.path(), root_.path() / folder.path().filename() / entry.path().filename());
        setModified(root_.path() / folder.path().filename() / entry.path().filename(), kMoment);
      }
  }
  press(app_->getButton);
  EXPECT_EQ(list("::messageBoxes"),
            (std::vector<std::string>{box("warning", "获取到多份字幕文件\n\n有 1 份草稿无法读取：\nencrypted：" + kEncryptedReason)}));

  std::vector<std::string> readable;
  for (const DraftDocument& d : run_->findDrafts().drafts)
    if (d.project != "encrypted") readable.push_back(d.project);
  std::vector<std::string> buttons = radios();
  ASSERT_EQ(buttons.size(), readable.size());
  ASSERT_EQ(buttons.size(), 6u);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    SCOPED_TRACE(readable[i]);
    press(buttons[i]);
    fs::path saved = out_.path() / (readable[i] + ".srt");
    answerSave(testing::u8(saved));
    press(app_->saveButton);
    // The expected files have LF line ends; the window writes the system's.
    EXPECT_EQ(readFile(saved), testing::withLineEnds(readFile(real / readable[i] / "expected.srt")));
  }
}

// Every kind of unreadable draft, each with its reason; none read.
TEST_F(WindowTest, AllDraftsUnreadable) {
  struct Case {
    const char* project;
    std::string document;  // empty: draft.json is a folder
    std::string reason;
  } cases[] = {
      {"encrypted", encryptedDraft(), kEncryptedReason},
      {"cut short", "{\"materials\":{\"texts\":[", "草稿文件已损坏（不是有效的 JSON）"},
      {"no texts", "{\"materials\":{},\"tracks\":[]}", "草稿内容不完整：materials.texts"},
      {"no materials", "{\"tracks\":[]}", "草稿内容不完整：materials"},
      {"texts an object", "{\"materials\":{\"texts\":{}},\"tracks\":[]}", "草稿内容不完整：materials.texts"},
      {"time too late",
       "{\"materials\":{\"texts\":[{\"id\":\"a\",\"content\":\"x\"}]},\"tracks\":[{\"segments\":[]},{\"segments\":[{\"material_id\":"
       "\"a\",\"target_timerange\":{\"start\":9223372036854775807,\"duration\":9223372036854775807}}]}]}",
       "草稿中的时间超出范围：tracks[1].segments[0].target_timerange"},
      {"a folder", "", "无法读取文件：这是一个文件夹"},
  };
  for (const Case& c : cases) {
    std::string path = root_ / (std::string(c.project) + "/draft.json");
    if (c.document.empty())
      fs::create_directories(testing::fromU8(path));
    else
      writeFile(path, c.document);
  }
  ::testing::internal::CaptureStderr();
  press(app_->getButton);
  std::string report = ::testing::internal::GetCapturedStderr();

  std::string warning = "有 7 份草稿无法读取：";
  for (const DraftDocument& d : run_->findDrafts().drafts)
    for (const Case& c : cases)
      if (d.project == c.project) warning += "\n" + d.project + "：" + c.reason;
  EXPECT_EQ(list("::messageBoxes"), (std::vector<std::string>{box("warning", "获取字幕失败\n\n" + warning)}));
  EXPECT_EQ(app_->vlabel.get(), "获取字幕失败");
  EXPECT_FALSE(disabled(app_->getButton));
  EXPECT_TRUE(radios().empty());
  for (const Case& c : cases)
    EXPECT_NE(report.find(std::string("draftsrt: cannot read the draft ") + c.project + ": "), std::string::npos)
        << c.project << "\n" << report;

  // Nothing was read, so there is nothing to save.
  press(app_->saveButton);
  EXPECT_TRUE(list("::saveDialogs").empty());
  EXPECT_EQ(list("::messageBoxes").back(), std::string(kBox) + "请先获取字幕");
}

// Each kind of file error in the user's words: for a draft that cannot be
// read, and for a save that cannot be made.
TEST_F(WindowTest, FileErrorsAreToldByTheirKind) {
  addDraft("good", {"好"});
  struct Unread {
    const char* project;
    void (*make)(const fs::path& document);
    std::string reason;
  } unread[] = {
      {"a folder", [](const fs::path& d) { fs::create_directories(d); }, "这是一个文件夹"},
      // More than the parser takes; the file is sparse, so it takes no room.
      {"too large",
       [](const fs::path& d) {
         writeFile(d, "");
         fs::resize_file(d, (std::uintmax_t(4) << 30) + 1);
       },
       "文件太大，无法读取"},
#ifndef _WIN32
      {"a FIFO",
       [](const fs::path& d) {
         fs::create_directories(d.parent_path());
         ASSERT_EQ(::mkfifo(d.c_str(), 0600), 0);
       },
       "这不是普通文件"},
      {"a dangling link",
       [](const fs::path& d) {
         fs::create_directories(d.parent_path());
         fs::create_symlink("gone.json", d);
       },
       systemText(std::errc::no_such_file_or_directory)},
#endif
  };
  for (const Unread& u : unread) u.make(root_.path() / u.project / "draft.json");
  ::testing::internal::CaptureStderr();
  press(app_->getButton);
  std::string report = ::testing::internal::GetCapturedStderr();
  std::string warning = "有 " + std::to_string(std::size(unread)) + " 份草稿无法读取：";
  for (const DraftDocument& d : run_->findDrafts().drafts)
    for (const Unread& u : unread)
      if (d.project == u.project) warning += "\n" + d.project + "：无法读取文件：" + u.reason;
  EXPECT_EQ(list("::messageBoxes"),
            (std::vector<std::string>{box("warning", "获取到一份字幕文件\n\n" + warning)}));
  EXPECT_NE(report.find("cannot read: it is 4294967297 bytes"), std::string::npos) << report;

  struct Unsaved {
    const char* name;
    void (*make)(const fs::path& target);
    std::string reason;
  } unsaved[] = {
      {"a folder.srt", [](const fs::path& t) { fs::create_directories(t); }, "这是一个文件夹"},
#ifndef _WIN32
      {"lost.srt", [](const fs::path& t) { fs::create_symlink("nowhere/x.srt", t); },
       "这是一个链接，它指向的文件所在的文件夹不存在"},
      {"no file.srt", [](const fs::path& t) { fs::create_symlink("gone/..", t); }, "这是一个链接，它指向的不是文件"},
#endif
  };
  for (const Unsaved& u : unsaved) {
    SCOPED_TRACE(u.name);
    std::string target = out_ / u.name;
    u.make(testing::fromU8(target));
    answerSave(target);
    ::testing::internal::CaptureStderr();
    press(app_->saveButton);
    report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(list("::messageBoxes").back(), box("error", "保存失败：" + target + "\n" + u.reason)) << report;
  }
  EXPECT_FALSE(fs::exists(out_.path() / "nowhere"));
}

TEST_F(WindowTest, AtMostTenUnreadableDraftsNamed) {
  for (int i = 0; i < 12; ++i) writeFile(root_ / ("bad" + std::to_string(i) + "/draft.json"), "{");
  addDraft("good", {"好"});
  press(app_->getButton);
  std::vector<std::string> boxes = list("::messageBoxes");
  ASSERT_EQ(boxes.size(), 1u);
  std::string expected = "获取到一份字幕文件\n\n有 12 份草稿无法读取：";
  int named = 0;
  for (const DraftDocument& d : run_->findDrafts().drafts)
    if (d.project != "good" && named++ < 10) expected += "\n" + d.project + "：草稿文件已损坏（不是有效的 JSON）";
  EXPECT_EQ(boxes[0], box("warning", expected + "\n……还有 2 份"));
  EXPECT_EQ(app_->vlabel.get(), "已成功获取srt字幕");
  EXPECT_EQ(app_->srt->size(), 1u);
}

TEST_F(WindowTest, TclSpecialTextShowsLiterally) {
  std::string marker = out_ / "pwned";
  std::vector<std::string> texts = {"[exec touch " + marker + "]", "$env(HOME)", "{", "\"quoted\\", "a;b\n[set v 9]"};
  for (std::size_t i = 0; i < texts.size(); ++i) addDraft(std::string("P").append(std::to_string(i)), {texts[i]});
  press(app_->getButton);
  std::vector<std::string> buttons = radios();
  ASSERT_EQ(buttons.size(), texts.size());
  std::vector<std::string> shown, expected;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    std::string text = call({buttons[i], "cget", "-text"});
    shown.push_back(text.substr(text.find('.') + 1));
    expected.push_back((*app_->srt)[i].front().second);
  }
  // Shown on one line, cut to 40 columns, then the project's name.
  std::vector<DraftDocument> drafts = run_->findDrafts().drafts;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::string& text = expected[i];
    text = text::oneLine(text);
    if (text::displayWidth(text) > 40) text = std::string(text::cutToWidth(text, 39)) + "…";
    text += "（" + drafts[i].project + kWhen + "）";
  }
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const std::string& t) { return t.rfind("a;b [set v 9]（", 0) == 0; }),
            1);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(app_->v.get(), 0);
}

TEST_F(WindowTest, ChoiceTextsAreOneLineAndCutTo40Columns) {
  std::string ascii40(40, 'a'), ascii41(41, 'b');
  std::string wide20, wide21;
  for (int i = 0; i < 20; ++i) wide20 += "字";
  wide21 = wide20 + "幕";
  struct Case {
    std::string first;
    std::string shown;
  } cases[] = {
      {ascii40, ascii40},
      {ascii41, std::string(39, 'b') + "…"},
      {wide20, wide20},
      {wide21, wide20.substr(0, 19 * 3) + "…"},
      {"a" + wide20, "a" + wide20.substr(0, 19 * 3) + "…"},
      {"第一行\n第二行\r\n第三行", "第一行 第二行 第三行"},
      {"\n", " "},
  };
  int n = 0;
  for (const Case& c : cases) addDraft("P" + std::to_string(n++), {c.first, "second"});
  press(app_->getButton);
  std::vector<std::string> buttons = radios();
  ASSERT_EQ(buttons.size(), std::size(cases));
  std::vector<DraftDocument> drafts = run_->findDrafts().drafts;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    std::string first = (*app_->srt)[i].front().second;
    const Case* c = nullptr;
    for (const Case& candidate : cases)
      if (candidate.first == first) c = &candidate;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(call({buttons[i], "cget", "-text"}),
              std::to_string(i + 1) + "." + c->shown + "（" + drafts[i].project + kWhen + "）");
    EXPECT_LE(text::displayWidth(c->shown), 40u);
  }
  // The map keeps the text as the draft holds it.
  press(buttons.back());
  answerSave(out_ / "last.srt");
  press(app_->saveButton);
  EXPECT_EQ(readFile(out_.path() / "last.srt"), srtBytes(app_->srt->back(), platform::kLineEnd));
}

// Drafts whose first subtitles are alike are told apart by their project
// folders' names, each cut to 16 columns.
TEST_F(WindowTest, ChoicesNameTheirProjectFolders) {
  struct Case {
    std::string project;
    std::vector<std::string> texts;
    std::string shown;  // after the number and "."
  } cases[] = {
      {"0727(1)", {"犬が好きで、", "二"}, "犬が好きで、（0727(1)" + kWhen + "）"},
      {"0727", {"犬が好きで、"}, "犬が好きで、（0727" + kWhen + "）"},
      {std::string(16, 'p'), {"x"}, "x（" + std::string(16, 'p') + kWhen + "）"},
      {std::string(17, 'q'), {"x"}, "x（" + std::string(15, 'q') + "…" + kWhen + "）"},
      {"八个字的项目名字", {"x"}, "x（八个字的项目名字" + kWhen + "）"},
      {"九个字的项目名字啊", {}, "（无字幕）（九个字的项目名…" + kWhen + "）"},
      {"[exec echo] $x {", {"y"}, "y（[exec echo] $x {" + kWhen + "）"},
  };
  for (const Case& c : cases) addDraft(c.project, c.texts);
  press(app_->getButton);
  std::vector<std::string> buttons = radios();
  std::vector<DraftDocument> drafts = run_->findDrafts().drafts;
  ASSERT_EQ(buttons.size(), std::size(cases));
  ASSERT_EQ(drafts.size(), std::size(cases));
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    SCOPED_TRACE(drafts[i].project);
    const Case* c = nullptr;
    for (const Case& candidate : cases)
      if (candidate.project == drafts[i].project) c = &candidate;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(call({buttons[i], "cget", "-text"}), std::to_string(i + 1) + "." + c->shown);
    EXPECT_EQ(call({buttons[i], "cget", "-value"}), std::to_string(i));
  }
}

// As many drafts as a creator keeps: the window fits the screen, and every
// draft can be scrolled to, chosen and saved.
TEST_F(WindowTest, ManyDraftsGoIntoAScrollableList) {
  const int n = 200;
  for (int i = 0; i < n; ++i) addDraft("项目" + std::to_string(i), {"草稿 " + std::to_string(i) + " 的第一句"});
  press(app_->getButton);
  call({"update"});
  EXPECT_EQ(app_->vlabel.get(), "获取到多份字幕文件，请选择后导出");

  int screen = std::stoi(call({"winfo", "screenheight", "."}));
  EXPECT_LE(std::stoi(call({"winfo", "reqheight", "."})), screen * 7 / 10);
  EXPECT_LE(std::stoi(call({"winfo", "height", "."})), screen * 7 / 10);
  EXPECT_TRUE(radios().empty());
  std::vector<std::string> buttons = allRadios();
  ASSERT_EQ(buttons.size(), std::size_t(n));
  std::vector<DraftDocument> drafts = run_->findDrafts().drafts;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(call({buttons[i], "cget", "-variable"}), "v");
    ASSERT_EQ(call({buttons[i], "cget", "-value"}), std::to_string(i));
    EXPECT_EQ(call({buttons[i], "cget", "-text"}),
              std::to_string(i + 1) + "." + (*app_->srt)[i].front().second + "（" + drafts[i].project + kWhen + "）");
  }
  EXPECT_EQ(call({buttons[0], "instate", "selected"}), "1");

  // The list scrolls in a canvas beside a themed scroll bar.
  std::string canvas = call({"winfo", "parent", buttons[0]});
  canvas = call({"winfo", "parent", canvas});
  ASSERT_EQ(call({"winfo", "class", canvas}), "Canvas");
  std::string bar = call({"winfo", "parent", canvas}) + ".bar";
  EXPECT_EQ(call({"winfo", "class", bar}), "TScrollbar");
  EXPECT_EQ(call({"winfo", "ismapped", bar}), "1");
  EXPECT_EQ(call({"winfo", "ismapped", app_->saveButton}), "1");
  auto first = [&] { return std::stod(call({"lindex", call({canvas, "yview"}), 0})); };
  auto last = [&] { return std::stod(call({"lindex", call({canvas, "yview"}), 1})); };
  EXPECT_EQ(first(), 0.0);
  EXPECT_LT(last(), 0.5);

  // The mouse wheel over a draft or over the buttons: X11's buttons 4 and 5,
  // Windows' MouseWheel.
  call({"event", "generate", buttons[3], "<Button-5>"});
  double down = first();
  EXPECT_GT(down, 0.0);
  call({"event", "generate", app_->saveButton, "<Button-4>"});
  EXPECT_EQ(first(), 0.0);
  call({"event", "generate", buttons[3], "<MouseWheel>", "-delta", -240});
  EXPECT_GT(first(), down);
  call({"event", "generate", canvas, "<MouseWheel>", "-delta", 120});
  EXPECT_GT(first(), 0.0);
  for (int i = 0; i < 100; ++i) call({"event", "generate", buttons[0], "<MouseWheel>", "-delta", -120});
  EXPECT_EQ(last(), 1.0);

  // The last draft is in view once scrolled to the end, and saves.
  call({"update"});
  int top = std::stoi(call({"winfo", "rooty", canvas})), bottom = top + std::stoi(call({"winfo", "height", canvas}));
  int y = std::stoi(call({"winfo", "rooty", buttons.back()}));
  EXPECT_GE(y, top);
  EXPECT_LE(y + std::stoi(call({"winfo", "height", buttons.back()})), bottom);
  press(buttons.back());
  EXPECT_EQ(app_->v.get(), n - 1);
  answerSave(out_ / "last.srt");
  press(app_->saveButton);
  EXPECT_EQ(readFile(out_.path() / "last.srt"), srtBytes((*app_->srt)[n - 1], platform::kLineEnd));

  // A draft reached with the keyboard is scrolled into view.
  call({"focus", "-force", buttons[0]});
  call({"update"});
  EXPECT_EQ(first(), 0.0);
  call({"focus", "-force", buttons[120]});
  call({"update"});
  double at = std::stod(call({"winfo", "y", buttons[120]})) / std::stod(call({"winfo", "height", call({"winfo", "parent", buttons[0]})}));
  EXPECT_LE(first(), at);
  EXPECT_GE(last(), at);
}

TEST_F(WindowTest, TextsBeyondTheBasicPlaneRoundTrip) {
  addDraft("A", {"字幕 🎬 ok"});
  addDraft("B", {"x"});
  press(app_->getButton);
  std::vector<std::string> buttons = radios();
  ASSERT_EQ(buttons.size(), 2u);
  std::string a = call({buttons[0], "cget", "-text"}) + call({buttons[1], "cget", "-text"});
  EXPECT_NE(a.find("字幕 🎬 ok"), std::string::npos);
}

// A draft edited after the fetch is read again when it is saved: the file
// gets the new text, the choice shows it. One that cannot be read then is
// not saved at all, and its old map stays.
TEST_F(WindowTest, SaveReadsADraftChangedSinceTheFetch) {
  addDraft("A", {"旧的字幕"});
  addDraft("B", {"别的草稿"}, kMoment - 60);
  press(app_->getButton);
  ASSERT_EQ(radios().size(), 2u);
  EXPECT_EQ(call({radios()[0], "cget", "-text"}), "1.旧的字幕（A" + kWhen + "）");

  // The same size and no new time set by the test: the editor saved within
  // the same second.
  writeFile(root_ / "A/draft.json", draftWith({"新的字幕"}));
  answerSave(out_ / "a.srt");
  press(app_->saveButton);
  EXPECT_EQ(readFile(out_.path() / "a.srt"), srtBytes(Run::decodeJson(root_ / "A/draft.json"), platform::kLineEnd));
  EXPECT_NE(readFile(out_.path() / "a.srt").find("新的字幕"), std::string::npos);
  EXPECT_EQ(call({radios()[0], "cget", "-text"}).rfind("1.新的字幕（A · ", 0), 0u);
  EXPECT_EQ(app_->srt->front().front().second, "新的字幕");

  struct Case {
    const char* what;
    void (*make)(const fs::path& document);
    std::string reason;
  } cases[] = {
      {"cut short", [](const fs::path& d) { writeFile(d, "{\"materials\":"); }, "草稿文件已损坏（不是有效的 JSON）"},
      {"gone", [](const fs::path& d) { fs::remove(d); },
#ifdef _WIN32
       "无法读取文件：" + platform::systemMessage(std::error_code(ERROR_FILE_NOT_FOUND, platform::systemCategory()))},
#else
       "无法读取文件：" + systemText(std::errc::no_such_file_or_directory)},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(testing::fromU8(root_ / "A/draft.json"));
    answerSave(out_ / "stale.srt");
    ::testing::internal::CaptureStderr();
    press(app_->saveButton);
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(list("::messageBoxes").back(), box("error", "草稿在获取后已改变，无法重新读取，没有保存\n" + c.reason));
    EXPECT_NE(report.find("draftsrt: cannot read the draft A again: "), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(out_.path() / "stale.srt"));
    EXPECT_EQ(app_->srt->front().front().second, "新的字幕");
    EXPECT_EQ(app_->vlabel.get(), "已保存：a.srt");
  }
  // The other draft, unchanged, still saves.
  press(radios()[1]);
  answerSave(out_ / "b.srt");
  press(app_->saveButton);
  EXPECT_EQ(readFile(out_.path() / "b.srt"), srtBytes(Run::decodeJson(root_ / "B/draft.json"), platform::kLineEnd));
}

// Another fetch after drafts were added, removed and edited: the choices are
// built anew from what is there now, the chosen project still chosen while
// it is there, else choice 1.
TEST_F(WindowTest, FetchingAgainRebuildsTheChoices) {
  addDraft("A", {"甲"}, kMoment - 30);
  addDraft("B", {"乙"}, kMoment - 20);
  addDraft("C", {"丙"}, kMoment - 10);
  press(app_->getButton);
  ASSERT_EQ(radios().size(), 3u);
  press(radios()[2]);  // A, the oldest
  ASSERT_EQ(app_->v.get(), 2);

  fs::remove_all(testing::fromU8(root_ / "B"));
  addDraft("D", {"丁"}, kMoment);
  addDraft("C", {"丙改"}, kMoment - 40);
  press(app_->getButton);
  std::vector<std::string> texts;
  for (const std::string& radio : radios()) texts.push_back(call({radio, "cget", "-text"}).substr(0, 5));
  EXPECT_EQ(texts, (std::vector<std::string>{"1.丁", "2.甲", "3.丙"}));
  EXPECT_EQ(app_->v.get(), 1);
  EXPECT_EQ(call({radios()[1], "instate", "selected"}), "1");
  EXPECT_EQ(allRadios().size(), 3u);
  EXPECT_EQ(list("::messageBoxes").size(), 2u);
  answerSave(out_ / "a.srt");
  press(app_->saveButton);
  EXPECT_EQ(readFile(out_.path() / "a.srt"), srtBytes(Run::decodeJson(root_ / "A/draft.json"), platform::kLineEnd));

  // The chosen project gone: choice 1.
  fs::remove_all(testing::fromU8(root_ / "A"));
  press(app_->getButton);
  EXPECT_EQ(radios().size(), 2u);
  EXPECT_EQ(app_->v.get(), 0);

  // One draft left: its line and no radio button; none: neither.
  fs::remove_all(testing::fromU8(root_ / "C"));
  press(app_->getButton);
  EXPECT_TRUE(radios().empty());
  EXPECT_EQ(call({app_->draftLine, "cget", "-text"}), "丁（D" + kWhen + "）");
  EXPECT_EQ(app_->vlabel.get(), "已成功获取srt字幕");
  fs::remove_all(testing::fromU8(root_ / "D"));
  press(app_->getButton);
  EXPECT_EQ(call({"winfo", "exists", app_->draftLine}), "0");
  EXPECT_EQ(app_->vlabel.get(), "获取字幕失败");
  EXPECT_EQ(list("::messageBoxes").back(), std::string(kBox) + "获取字幕失败");

  // From a scrollable list back to a few radio buttons.
  for (int i = 0; i < 60; ++i) addDraft("项目" + std::to_string(i), {"第 " + std::to_string(i) + " 句"});
  press(app_->getButton);
  EXPECT_EQ(call({"winfo", "exists", app_->path() + ".list"}), "1");
  for (int i = 2; i < 60; ++i) fs::remove_all(testing::fromU8(root_ / ("项目" + std::to_string(i))));
  press(app_->getButton);
  EXPECT_EQ(call({"winfo", "exists", app_->path() + ".list"}), "0");
  EXPECT_EQ(radios().size(), 2u);
  // The wheel no longer scrolls the list that went.
  call({"event", "generate", app_->saveButton, "<Button-5>"});
  call({"event", "generate", app_->saveButton, "<MouseWheel>", "-delta", -120});
}

// The choices come newest first by their documents' times, those of one time
// in the reader's order; each shows its time, with the year before this one.
TEST_F(WindowTest, ChoicesAreNewestFirstWithTheirTimes) {
  int year = currentYear();
  addDraft("old", {"去年"}, localMoment(year - 1, 12, 31, 23, 59));
  addDraft("new", {"今天"}, localMoment(year, 1, 2, 9, 7));
  addDraft("same 1", {"同时"}, localMoment(year, 1, 1, 0, 0));
  addDraft("same 2", {"同时"}, localMoment(year, 1, 1, 0, 0));
  press(app_->getButton);
  std::vector<std::string> same;
  for (const DraftDocument& d : run_->findDrafts().drafts)
    if (d.project.rfind("same", 0) == 0) same.push_back(d.project);
  ASSERT_EQ(same.size(), 2u);
  std::vector<std::string> texts;
  for (const std::string& radio : radios()) texts.push_back(call({radio, "cget", "-text"}));
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "1.今天（new · 1月2日 09:07）",
                       "2.同时（" + same[0] + " · 1月1日 00:00）",
                       "3.同时（" + same[1] + " · 1月1日 00:00）",
                       "4.去年（old · " + std::to_string(year - 1) + "年12月31日）",
                   }));
  EXPECT_EQ(app_->v.get(), 0);
  answerSave(out_ / "newest.srt");
  press(app_->saveButton);
  EXPECT_EQ(readFile(out_.path() / "newest.srt"), srtBytes(Run::decodeJson(root_ / "new/draft.json"), platform::kLineEnd));
}

// The dialog proposes the project's name, offers the types, opens where the
// last save went; a name without an extension gets the chosen type's.
TEST_F(WindowTest, SaveDialogProposesNameTypesAndFolder) {
  struct Case {
    std::string project;
    std::string proposed;
  } cases[] = {
      {"12月20日", "12月20日.srt"},
#ifndef _WIN32
      {"a:b*c?\"d\"<e>|f\\g", "a_b_c__d__e__f_g.srt"},
      {"tab\there", "tab_here.srt"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project);
    for (const std::string& radio : radios()) call({"destroy", radio});
    fs::remove_all(root_.path());
    addDraft(c.project, {"一"});
    press(app_->getButton);
    answerSave("");
    press(app_->saveButton);
    EXPECT_EQ(lastDialogOption("-initialfile"), c.proposed);
  }
  EXPECT_EQ(lastDialogOption("-initialdir"), "");
  EXPECT_EQ(lastDialogOption("-typevariable"), app_->fileType.name());
  std::string types = lastDialogOption("-filetypes");
  EXPECT_EQ(types, call({"list", call({"list", "SRT 字幕", ".srt"}), call({"list", "WebVTT 字幕", ".vtt"}),
                         call({"list", "ASS 字幕", ".ass"}), call({"list", "LRC 歌词", ".lrc"}),
                         call({"list", "纯文本", ".txt"}), call({"list", "所有文件", "*.*"})}));

  // Typed without an extension: the chosen type's, SRT for all files.
  struct Typed {
    const char* type;
    const char* typed;
    const char* saved;
  } typed[] = {{"WebVTT 字幕", "web", "web.vtt"}, {"所有文件", "any", "any.srt"},
               // The name as Windows' dialog returns it when another format's
               // extension was typed: that extension is kept.
               {"SRT 字幕", "typed.VTT.srt", "typed.VTT"}, {"所有文件", "all.vtt.srt", "all.vtt.srt"},
               {"SRT 字幕", "notes.md.srt", "notes.md.srt"}, {"SRT 字幕", "plain", "plain.srt"}};
  for (const Typed& t : typed) {
    chooseType(t.type);
    answerSave(out_ / t.typed);
    press(app_->saveButton);
    EXPECT_TRUE(fs::exists(testing::fromU8(out_ / t.saved))) << t.saved;
  }
  EXPECT_EQ(readFile(out_.path() / "typed.VTT").rfind("WEBVTT", 0), 0u);
  EXPECT_FALSE(fs::exists(out_.path() / "typed.VTT.srt"));
  // The next dialog opens where the last save went, proposing the last type.
  chooseType("WebVTT 字幕");
  answerSave("");
  press(app_->saveButton);
  EXPECT_EQ(lastDialogOption("-initialdir"), testing::u8(out_.path()));
  answerSave("");
  press(app_->saveButton);
  EXPECT_EQ(lastDialogOption("-initialfile"), cases[std::size(cases) - 1].proposed.substr(0, cases[std::size(cases) - 1].proposed.size() - 4) + ".vtt");
}

// The saved name's extension, in any letter case, picks the format; the
// 文字 choice converts the texts; the status tells the saved file.
TEST_F(WindowTest, ExtensionPicksTheFormatAndTheScriptIsConverted) {
  addDraft("P", {"鼠标和软件，發現着", "第二句\n两行"});
  press(app_->getButton);
  EXPECT_EQ(call({app_->scriptBox, "cget", "-values"}), call({"list", "原文", "繁体（台湾）", "繁体（香港）", "简体"}));
  EXPECT_EQ(call({app_->scriptBox, "cget", "-state"}), "readonly");
  EXPECT_EQ(app_->script.get(), "原文");
  SrtDict map = Run::decodeJson(root_ / "P/draft.json");
  struct Case {
    const char* name;
    Format format;
  } cases[] = {{"a.srt", Format::Srt}, {"b.vtt", Format::Vtt}, {"c.ass", Format::Ass}, {"d.lrc", Format::Lrc},
               {"e.txt", Format::Txt}, {"F.VTT", Format::Vtt}, {"g.Ass", Format::Ass}, {"h.md", Format::Srt},
               {"i.srt.bak", Format::Srt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answerSave(out_ / c.name);
    press(app_->saveButton);
    EXPECT_EQ(readFile(out_.path() / c.name), subtitleBytes(map, c.format, platform::kLineEnd));
    EXPECT_EQ(app_->vlabel.get(), std::string("已保存：") + c.name);
  }

  struct Script {
    const char* choice;
    const char* conversion;
    const char* first;  // as Debian's opencc command converts it
  } scripts[] = {{"繁体（台湾）", "s2twp", "滑鼠和軟體，發現著"},
                 {"繁体（香港）", "s2hk", "鼠標和軟件，發現着"},
                 {"简体", "t2s", "鼠标和软件，发现着"}};
  for (const Script& s : scripts) {
    SCOPED_TRACE(s.choice);
    call({app_->scriptBox, "set", s.choice});
    for (Format format : {Format::Srt, Format::Vtt}) {
      std::string name = std::string(s.conversion) + std::string(extension(format));
      answerSave(out_ / name);
      press(app_->saveButton);
      SrtDict converted = cli::ChineseConverter(s.conversion).convertAll(map);
      EXPECT_EQ(converted.front().second, s.first);
      EXPECT_EQ(readFile(out_.path() / name), subtitleBytes(converted, format, platform::kLineEnd));
    }
  }
  call({app_->scriptBox, "set", "原文"});
  answerSave(out_ / "original.srt");
  press(app_->saveButton);
  EXPECT_EQ(readFile(out_.path() / "original.srt"), srtBytes(map, platform::kLineEnd));
}

// ASS is written for the draft's own canvas, in the font of the chosen
// script, as the companion writes it.
TEST_F(WindowTest, AssIsSizedToTheDraftsCanvas) {
  std::string portrait = draftWith({"竖屏的一句很长很长的字幕，长到一行放不下，需要在合适的地方换行才能看全"});
  portrait.insert(1, "\"canvas_config\":{\"height\":1920,\"ratio\":\"original\",\"width\":1080},");
  writeFile(root_ / "竖屏/draft_content.json", portrait);
  setModified(testing::fromU8(root_ / "竖屏/draft_content.json"), kMoment);
  press(app_->getButton);
  SrtDict map = Run::decodeJson(root_ / "竖屏/draft_content.json");
  answerSave(out_ / "portrait.ass");
  press(app_->saveButton);
  std::string saved = readFile(out_.path() / "portrait.ass");
  EXPECT_EQ(saved, subtitleBytes(map, Format::Ass, platform::kLineEnd, FileOptions{}, Canvas{1080, 1920}));
  EXPECT_NE(saved.find("PlayResX: 1080"), std::string::npos) << saved;
  EXPECT_NE(saved, subtitleBytes(map, Format::Ass, platform::kLineEnd));

  call({app_->scriptBox, "set", "繁体（台湾）"});
  answerSave(out_ / "traditional.ass");
  press(app_->saveButton);
  SrtDict converted = cli::ChineseConverter("s2twp").convertAll(map);
  EXPECT_EQ(readFile(out_.path() / "traditional.ass"),
            subtitleBytes(converted, Format::Ass, platform::kLineEnd, FileOptions{}, Canvas{1080, 1920}, "s2twp"));
  EXPECT_NE(readFile(out_.path() / "traditional.ass").find("Microsoft JhengHei"), std::string::npos);

  // Read again after an edit, the draft keeps its canvas.
  writeFile(root_ / "竖屏/draft_content.json", portrait + " ");
  call({app_->scriptBox, "set", "原文"});
  answerSave(out_ / "again.ass");
  press(app_->saveButton);
  EXPECT_EQ(readFile(out_.path() / "again.ass"), saved);
}

TEST_F(WindowTest, StatusAfterSavingNamesTheFile) {
  addDraft("P", {});
  press(app_->getButton);
  std::string longName = std::string(45, 'n') + ".srt";
  struct Case {
    std::string name;
    std::string status;
  } cases[] = {
      {"empty.srt", "已保存：empty.srt（没有字幕）"},
      {longName, "已保存：" + std::string(39, 'n') + "…（没有字幕）"},
      {"二十个字的文件名字二十个字的文件名字二十.srt", "已保存：二十个字的文件名字二十个字的文件名字二…（没有字幕）"},
  };
  for (const Case& c : cases) {
    answerSave(out_ / c.name);
    press(app_->saveButton);
    EXPECT_EQ(app_->vlabel.get(), c.status);
    EXPECT_EQ(fs::file_size(testing::fromU8(out_ / c.name)), 0u);
  }
  // A failed save leaves the status as it was.
  fs::create_directories(out_.path() / "folder.srt");
  answerSave(out_ / "folder.srt");
  ::testing::internal::CaptureStderr();
  press(app_->saveButton);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(app_->vlabel.get(), cases[2].status);
}

// Encrypted drafts share one line; compound clips too deep or too large say
// so, with their member path cut in its middle; past ten lines the rest is
// counted.
TEST_F(WindowTest, OneBoxGroupsEncryptedDraftsAndNamesClipReasons) {
  addDraft("good", {"好"});
  for (const char* name : {"加密一", "加密二", "加密三"}) writeFile(root_ / (std::string(name) + "/draft.json"), encryptedDraft());
  auto clip = [](const std::string& id, const std::string& more = "") {
    return R"({"material_id":"v","extra_material_refs":[")" + id +
           R"("],"target_timerange":{"start":0,"duration":1000000})" + more + "}";
  };
  // Each compound clip's draft holds the next one, 33 deep.
  std::string deep = R"({"materials":{"texts":[{"id":"a","content":"x"}]},"tracks":[{"segments":[{"material_id":"a",)"
                     R"("target_timerange":{"start":0,"duration":1000}}]}]})";
  for (int i = 0; i < 34; ++i)
    deep = R"({"materials":{"texts":[],"drafts":[{"id":"c","draft":)" + deep + R"(}]},"tracks":[{"segments":[)" +
           clip("c") + "]}]}";
  std::string twice = R"({"materials":{"texts":[{"id":"a","content":"x"}],"drafts":[)";
  for (int i = 0; i < 32; ++i) {
    std::string next = clip("c" + std::to_string(i + 1));
    twice += (i ? "," : "") + std::string(R"({"id":"c)") + std::to_string(i) +
             R"(","draft":{"materials":{"texts":[{"id":"a","content":"x"}]},"tracks":[{"segments":[)" + next + "," +
             next + R"(,{"material_id":"a","target_timerange":{"start":0,"duration":1000}}]}]}})";
  }
  twice += R"(]},"tracks":[{"segments":[)" + clip("c0") + "]}]}";
  writeFile(root_ / "deep/draft.json", deep);
  writeFile(root_ / "large/draft.json", twice);
  ::testing::internal::CaptureStderr();
  press(app_->getButton);
  ::testing::internal::GetCapturedStderr();
  std::vector<std::string> boxes = list("::messageBoxes");
  ASSERT_EQ(boxes.size(), 1u);
  std::string message = call({"dict", "get", boxes[0], "-message"});
  EXPECT_EQ(call({"dict", "get", boxes[0], "-icon"}), "warning");
  std::vector<std::string> lines;
  for (std::size_t at = 0, next; at <= message.size(); at = next + 1) {
    next = message.find('\n', at);
    if (next == std::string::npos) next = message.size();
    lines.push_back(message.substr(at, next - at));
  }
  ASSERT_EQ(lines.size(), 6u) << message;
  EXPECT_EQ(lines[0], "获取到一份字幕文件");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "有 5 份草稿无法读取：");
  std::vector<std::string> encrypted;
  std::vector<std::string> order;
  for (const DraftDocument& d : run_->findDrafts().drafts) {
    if (d.project.rfind("加密", 0) == 0) encrypted.push_back(d.project);
    if (d.project != "good" && (d.project.rfind("加密", 0) != 0 || encrypted.size() == 1)) order.push_back(d.project);
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string& line = lines[3 + i];
    SCOPED_TRACE(line);
    if (order[i].rfind("加密", 0) == 0) {
      EXPECT_EQ(line, "3 份" + kEncryptedReason + "：" + encrypted[0] + "、" + encrypted[1] + "、" + encrypted[2]);
      continue;
    }
    if (order[i] == "large") {
      EXPECT_EQ(line, "large：草稿中的复合片段太大，无法读取：tracks[0].segments[0]");
      continue;
    }
    std::string prefix = "deep：草稿中的复合片段嵌套太深：";
    ASSERT_EQ(line.rfind(prefix, 0), 0u);
    std::string member = line.substr(prefix.size());
    EXPECT_EQ(text::displayWidth(member), 60u);
    EXPECT_EQ(member.rfind("materials.drafts[0].draft.", 0), 0u);
    EXPECT_EQ(member.substr(member.size() - 22), ".tracks[0].segments[0]");
    EXPECT_NE(member.find("…"), std::string::npos);
  }

  // Eleven lines of reasons: ten are shown, the drafts of the rest counted.
  for (int i = 0; i < 9; ++i) writeFile(root_ / ("bad" + std::to_string(i) + "/draft.json"), "{");
  press(app_->getButton);
  message = call({"dict", "get", list("::messageBoxes").back(), "-message"});
  EXPECT_EQ(message.rfind("获取到一份字幕文件\n\n有 14 份草稿无法读取：", 0), 0u) << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 2 + 10 + 1) << message;
  std::size_t named = 10 + (message.find("\n3 份草稿已被剪映加密") != std::string::npos ? 2 : 0);
  EXPECT_NE(message.find("\n……还有 " + std::to_string(14 - named) + " 份"), std::string::npos) << message;
}

// Up and Left choose the previous draft, Down and Right the next, round at
// the ends, in the frame and in the scrollable list.
TEST_F(WindowTest, ArrowKeysChooseTheNeighbouringDraft) {
  for (int n : {3, 60}) {
    SCOPED_TRACE(n);
    fs::remove_all(root_.path());
    for (int i = 0; i < n; ++i) addDraft("P" + std::to_string(i), {"第 " + std::to_string(i) + " 句"}, kMoment - i);
    press(app_->getButton);
    std::vector<std::string> buttons = allRadios();
    ASSERT_EQ(buttons.size(), std::size_t(n));
    call({"focus", "-force", buttons[0]});
    call({"update"});
    struct Step {
      const char* key;
      int chosen;
    } steps[] = {{"<Down>", 1}, {"<Right>", 2}, {"<Up>", 1}, {"<Left>", 0}, {"<Up>", n - 1}, {"<Down>", 0}};
    for (const Step& step : steps) {
      call({"event", "generate", call({"focus"}), step.key});
      call({"update"});
      EXPECT_EQ(app_->v.get(), step.chosen) << step.key;
      EXPECT_EQ(call({"focus"}), buttons[step.chosen]);
    }
    call({"event", "generate", buttons[0], "<Down>"});
    answerSave(out_ / "down.srt");
    press(app_->saveButton);
    EXPECT_EQ(readFile(out_.path() / "down.srt"), srtBytes(Run::decodeJson(root_ / "P1/draft.json"), platform::kLineEnd));
  }
}

// The window opens centred on the screen and at least as wide as its title.
TEST_F(WindowTest, WindowIsCentredAndAsWideAsItsTitle) {
  call({"update"});
  int width = std::stoi(call({"winfo", "width", "."})), height = std::stoi(call({"winfo", "height", "."}));
  int x = std::stoi(call({"winfo", "rootx", "."})), y = std::stoi(call({"winfo", "rooty", "."}));
  int screenWidth = std::stoi(call({"winfo", "screenwidth", "."}));
  int screenHeight = std::stoi(call({"winfo", "screenheight", "."}));
  EXPECT_GE(width, std::stoi(call({"font", "measure", "TkCaptionFont", "剪映srt字幕提取工具"})) + 100);
  EXPECT_LE(std::abs(x + width / 2 - screenWidth / 2), 40) << x << " " << width;
  EXPECT_LE(std::abs(y + height / 2 - screenHeight / 2), 60) << y << " " << height;
  EXPECT_EQ(row(app_->path() + ".script"), 3);

  // Grown by many choices, it is moved to stay on the screen.
  for (int i = 0; i < 200; ++i) addDraft("项目" + std::to_string(i), {"第 " + std::to_string(i) + " 句"});
  press(app_->getButton);
  call({"update"});
  EXPECT_LE(std::stoi(call({"winfo", "rooty", "."})) + std::stoi(call({"winfo", "height", "."})), screenHeight);
  EXPECT_LE(std::stoi(call({"winfo", "rootx", "."})) + std::stoi(call({"winfo", "width", "."})), screenWidth);
}

// Windows and commands coming and going in one interpreter. Under ASan a
// command left pointing at a freed window is a crash, not a quiet pass.
class Lifetime : public TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    writeFile(root_.path() / "P" / "draft.json", draftWith({"一"}));
  }
  // The error of a call that must fail.
  std::string failure(std::initializer_list<tk::Obj> args) {
    try {
      interp_->call(args);
    } catch (const tk::TclError& e) {
      return e.what();
    }
    return "(no error)";
  }
  void expectNothingLeft() {
    EXPECT_EQ(failure({"::draftsrt::getSrt"}), "invalid command name \"::draftsrt::getSrt\"");
    EXPECT_EQ(failure({"::draftsrt::saveSrt"}), "invalid command name \"::draftsrt::saveSrt\"");
    EXPECT_EQ(call({"winfo", "exists", ".app"}), "0");
    EXPECT_EQ(call({"info", "exists", "::vlabel"}), "0");
    EXPECT_EQ(call({"info", "exists", "::v"}), "0");
  }

  TempDir root_;
};

TEST_F(Lifetime, ApplicationBuiltTwiceInOneInterpreter) {
  draftsrt::Run run(testing::u8(root_.path()));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto app = std::make_unique<Application>(*interp_, run);
    EXPECT_EQ(app->vlabel.get(), "等待获取剪映字幕文件");
    call({"::draftsrt::getSrt"});
    ASSERT_TRUE(app->srt.has_value());
    EXPECT_EQ(app->srt->size(), 1u);
    EXPECT_EQ(app->vlabel.get(), "已成功获取srt字幕");
    app.reset();
    expectNothingLeft();
  }
}

TEST_F(Lifetime, ConstructorFailingPartWayLeavesNothingBehind) {
  // The save button cannot be made: the fetch command already exists then.
  call({"rename", "::ttk::button", "::realButton"});
  call({"proc", "::ttk::button", "path args",
        "if {[string match *.save $path]} {error {no save button}}\n"
        "::realButton $path {*}$args"});
  draftsrt::Run run(testing::u8(root_.path()));
  try {
    Application app(*interp_, run);
    FAIL() << "constructed";
  } catch (const tk::TclError& e) {
    EXPECT_EQ(std::string(e.what()), "no save button");
  }
  expectNothingLeft();

  // The same names serve a window built afterwards.
  call({"rename", "::ttk::button", ""});
  call({"rename", "::realButton", "::ttk::button"});
  Application app(*interp_, run);
  call({app.getButton, "invoke"});
  EXPECT_EQ(app.vlabel.get(), "已成功获取srt字幕");
}

TEST_F(Lifetime, CommandDeletedByTclFirst) {
  draftsrt::Run run(testing::u8(root_.path()));
  auto app = std::make_unique<Application>(*interp_, run);
  call({"rename", "::draftsrt::getSrt", ""});
  EXPECT_EQ(failure({app->getButton, "invoke"}), "invalid command name \"::draftsrt::getSrt\"");
  app.reset();
  expectNothingLeft();
}

TEST_F(Lifetime, CommandDeletedWhileItRuns) {
  int runs = 0;
  tk::Command command = interp_->createCommand("::selfDeleting", [&] {
    ++runs;
    call({"rename", "::selfDeleting", ""});
    call({"set", "::after", "still running"});
  });
  call({"::selfDeleting"});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(call({"set", "::after"}), "still running");
  EXPECT_FALSE(command.exists());
  EXPECT_EQ(failure({"::selfDeleting"}), "invalid command name \"::selfDeleting\"");
}

TEST_F(Lifetime, OwnersOutlivingTheInterpreter) {
  draftsrt::Run run(testing::u8(root_.path()));
  auto app = std::make_unique<Application>(*interp_, run);
  tk::StringVar var(*interp_, "late", "x");
  tk::Command command = interp_->createCommand("::late", [] {});
  // Each owner goes after the interpreter: nothing touches freed memory.
  interp_.reset();
  app.reset();
}

}  // namespace
}  // namespace draftsrt
