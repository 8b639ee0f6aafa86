// The main window on a real Tk, in this process. The message box and the save
// dialog are replaced by Tcl procedures that record their arguments and give
// scripted answers; buttons are pressed with invoke.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "reader/run.h"
#include "reader/srt.h"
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
                   "set answer [lindex $::saveAnswers 0]\n"
                   "set ::saveAnswers [lrange $::saveAnswers 1 end]\n"
                   "return $answer"});
    interp_->call({"set", "::messageBoxes", ""});
    interp_->call({"set", "::saveDialogs", ""});
    interp_->call({"set", "::saveAnswers", ""});
    run_ = std::make_unique<draftsrt::Run>(testing::u8(root_.path()));
    app_ = std::make_unique<Application>(*interp_, *run_);
  }
  void TearDown() override {
    app_.reset();
    interp_.reset();
  }

  void addDraft(const std::string& project, const std::vector<std::string>& texts) {
    writeFile(root_.path() / project / "draft.json", draftWith(texts));
  }
  void press(const std::string& button) { call({button, "invoke"}); }
  void answerSave(const std::string& path) { call({"lappend", "::saveAnswers", path}); }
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
  int row(const std::string& widget) { return std::stoi(call({"dict", "get", call({"grid", "info", widget}), "-row"})); }

  TempDir root_;
  TempDir out_;
  std::unique_ptr<draftsrt::Run> run_;
  std::unique_ptr<Application> app_;
};

const char* kBox = "-icon info -type ok -title Message -message ";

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
  EXPECT_TRUE(disabled(app_->getButton));
}

TEST_F(WindowTest, OneDraftSavesWithoutChoice) {
  addDraft("P", {"第一句\n第二行", "第二句"});
  press(app_->getButton);
  EXPECT_EQ(list("::messageBoxes"), std::vector<std::string>{std::string(kBox) + "获取到一份字幕文件"});
  EXPECT_TRUE(disabled(app_->getButton));
  EXPECT_FALSE(disabled(app_->saveButton));
  EXPECT_TRUE(radios().empty());

  answerSave(out_ / "one.srt");
  press(app_->saveButton);
  EXPECT_EQ(list("::saveDialogs"), std::vector<std::string>{"-defaultextension .srt"});
  std::string expected = testing::withLineEnds(
      "1\n00:00:00,000 --> 00:00:01,000\n第一句\n第二行\n\n2\n00:00:01,000 --> 00:00:02,000\n第二句\n\n");
  EXPECT_EQ(readFile(out_.path() / "one.srt"), expected);
  EXPECT_EQ(readFile(out_.path() / "one.srt"),
            srtBytes(draftsrt::Run::decodeJson(root_ / "P/draft.json"), platform::kLineEnd));
  EXPECT_EQ(app_->vlabel.get(), "已成功获取srt字幕");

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
  EXPECT_TRUE(disabled(app_->getButton));
  ASSERT_TRUE(app_->srt.has_value());
  ASSERT_EQ(app_->srt->size(), 3u);

  std::vector<std::string> buttons = radios();
  ASSERT_EQ(buttons.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const SrtDict& map = (*app_->srt)[i];
    std::string text = std::to_string(i + 1) + "." + (map.empty() ? "（无字幕）" : map.front().second);
    EXPECT_EQ(call({buttons[i], "cget", "-text"}), text);
    EXPECT_EQ(call({buttons[i], "cget", "-variable"}), "v");
    EXPECT_EQ(call({buttons[i], "cget", "-value"}), std::to_string(i));
    EXPECT_EQ(row(buttons[i]), 3 + i);
  }
  EXPECT_EQ(app_->v.get(), 0);
  EXPECT_EQ(call({buttons[0], "instate", "selected"}), "1");

  // Choosing the second draft saves the second draft.
  press(buttons[1]);
  EXPECT_EQ(app_->v.get(), 1);
  answerSave(out_ / "second.srt");
  press(app_->saveButton);
  EXPECT_EQ(readFile(out_.path() / "second.srt"), srtBytes((*app_->srt)[1], platform::kLineEnd));

  // The fetch button stays disabled: no second set of radio buttons.
  press(app_->getButton);
  EXPECT_EQ(radios().size(), 3u);
  EXPECT_EQ(list("::messageBoxes").size(), 1u);
}

TEST_F(WindowTest, EmptyDraftSavesAnEmptyFile) {
  addDraft("P", {});
  press(app_->getButton);
  answerSave(out_ / "empty.srt");
  press(app_->saveButton);
  EXPECT_TRUE(fs::exists(out_.path() / "empty.srt"));
  EXPECT_EQ(fs::file_size(out_.path() / "empty.srt"), 0u);
}

TEST_F(WindowTest, SaveBeforeFetchTouchesNoFileAndTheWindowStaysUsable) {
  writeFile(out_.path() / "keep.srt", "old bytes");
  answerSave(out_ / "keep.srt");
  answerSave(out_ / "new.srt");
  ::testing::internal::CaptureStderr();
  press(app_->saveButton);
  press(app_->saveButton);
  std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(list("::saveDialogs").size(), 2u);
  EXPECT_EQ(readFile(out_.path() / "keep.srt"), "old bytes");
  EXPECT_FALSE(fs::exists(out_.path() / "new.srt"));
  EXPECT_EQ(report.rfind("draftsrt: an error occurred in a window callback\nstd::out_of_range: nothing to save", 0), 0u)
      << report;
  EXPECT_EQ(app_->vlabel.get(), "等待获取剪映字幕文件");
  EXPECT_TRUE(list("::messageBoxes").empty());

  // The failed callback left the window working.
  addDraft("P", {"一"});
  press(app_->getButton);
  answerSave(out_ / "new.srt");
  press(app_->saveButton);
  EXPECT_TRUE(fs::exists(out_.path() / "new.srt"));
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
  EXPECT_EQ(app_->vlabel.get(), "已成功获取srt字幕");
  answerSave(out_ / "ok.srt");
  press(app_->saveButton);
  EXPECT_EQ(readFile(out_.path() / "ok.srt"), srtBytes(app_->srt->front(), platform::kLineEnd));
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

TEST_F(WindowTest, ReaderFailureChangesNothing) {
  fs::remove_all(root_.path());
  ::testing::internal::CaptureStderr();
  press(app_->getButton);
  std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("draftsrt::platform::FileError: " + testing::u8(root_.path()) + ": cannot list folder"),
            std::string::npos)
      << report;
  EXPECT_TRUE(list("::messageBoxes").empty());
  EXPECT_EQ(app_->vlabel.get(), "等待获取剪映字幕文件");
  EXPECT_FALSE(disabled(app_->getButton));
  ASSERT_TRUE(app_->srt.has_value());
  EXPECT_TRUE(app_->srt->empty());
}

TEST_F(WindowTest, DecodeFailureKeepsTheFormerMaps) {
  addDraft("A", {"一"});
  writeFile(root_.path() / "B" / "draft.json", "{");
  ::testing::internal::CaptureStderr();
  press(app_->getButton);
  std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("not a valid JSON document"), std::string::npos) << report;
  EXPECT_TRUE(app_->srt.has_value() && app_->srt->empty());
  EXPECT_FALSE(disabled(app_->getButton));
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
  EXPECT_EQ(shown, expected);
  std::sort(shown.begin(), shown.end());
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(shown, texts);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(app_->v.get(), 0);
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
