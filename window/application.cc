#include "window/application.h"

#include <stdexcept>

#include "platform/platform.h"
#include "reader/srt.h"

namespace draftsrt {

namespace {

constexpr const char* kTitle = "剪映srt字幕提取工具";
constexpr const char* kWaiting = "等待获取剪映字幕文件";
constexpr const char* kNothingFound = "获取字幕失败";
constexpr const char* kOneFound = "获取到一份字幕文件";
constexpr const char* kOneReady = "已成功获取srt字幕";
constexpr const char* kSeveralFound = "获取到多份字幕文件";
constexpr const char* kSeveralChoose = "获取到多份字幕文件，请选择后导出";
constexpr const char* kNoSubtitles = "（无字幕）";

std::string childPath(const std::optional<std::string>& master, const char* name) {
  std::string parent = master.value_or(".");
  return parent == "." ? std::string(".") + name : parent + "." + name;
}

}  // namespace

Application::Application(tk::Interp& interp, const std::optional<std::string>& master, Run& obj)
    : tk::Frame(interp, childPath(master, "app")),
      srt(SrtDicts{}),
      vlabel(interp, "vlabel"),
      v(interp, "v", 0),
      getButton(path_ + ".get"),
      saveButton(path_ + ".save") {
  try {
    std::string parent = master.value_or(".");
    interp_.call({"wm", "title", interp_.call({"winfo", "toplevel", parent}), kTitle});
    interp_.call({"grid", path_, "-padx", 20, "-pady", 20, "-sticky", "nsew"});
    createWidgets(obj);
  } catch (...) {
    // No destructor runs for a window that was never built: its commands and
    // widgets go here, before the variables.
    destroy();
    throw;
  }
}

void Application::createWidgets(Run& obj) {
  interp_.call({"ttk::style", "configure", "AL.TButton", "-foreground", "black", "-background", "white"});
  vlabel.set(kWaiting);

  std::string status = path_ + ".status";
  interp_.call({"label", status, "-textvariable", vlabel.name()});
  interp_.call({"grid", status});

  std::string fetch = "::draftsrt::getSrt";
  interp_.call({"namespace", "eval", "::draftsrt", ""});
  createCommand(fetch, [this, &obj] { getSrt(obj); });
  interp_.call({"ttk::button", getButton, "-text", "获取", "-style", "AL.TButton", "-command", fetch});
  interp_.call({"grid", getButton});

  std::string save = "::draftsrt::saveSrt";
  createCommand(save, [this] { saveSrt(); });
  interp_.call({"ttk::button", saveButton, "-text", "保存", "-style", "AL.TButton", "-command", save});
  interp_.call({"grid", saveButton});
}

void Application::messageBox(const char* message) {
  interp_.call({"tk_messageBox", "-icon", "info", "-type", "ok", "-title", "Message", "-message", message});
}

void Application::getSrt(Run& obj) {
  // A reader failure leaves the window and srt as they were.
  srt = obj.createSrt(obj.getJsonPath());

  if (!srt || srt->empty()) {
    messageBox(kNothingFound);
    vlabel.set(kNothingFound);
    return;
  }
  if (srt->size() == 1) {
    messageBox(kOneFound);
    interp_.call({getButton, "configure", "-state", "disabled"});
    vlabel.set(kOneReady);
    return;
  }
  messageBox(kSeveralFound);
  interp_.call({getButton, "configure", "-state", "disabled"});
  vlabel.set(kSeveralChoose);
  v.set(0);
  for (std::size_t i = 0; i < srt->size(); ++i) {
    const SrtDict& subtitles = (*srt)[i];
    std::string text = std::to_string(i + 1) + "." + (subtitles.empty() ? kNoSubtitles : subtitles.front().second);
    std::string radio = path_ + ".draft" + std::to_string(i);
    interp_.call({"ttk::radiobutton", radio, "-text", text, "-variable", v.name(), "-value", i});
    interp_.call({"grid", radio});
  }
}

void Application::saveSrt() {
  std::string name = interp_.call({"tk_getSaveFile", "-defaultextension", ".srt"}).str();
  if (name.empty()) return;

  long long index = v.get();
  if (!srt || index < 0 || static_cast<std::size_t>(index) >= srt->size())
    throw std::out_of_range("nothing to save to " + name + ": no subtitles have been fetched (choice " +
                            std::to_string(index) + ")");
  platform::writeFileAtomic(name, srtBytes((*srt)[static_cast<std::size_t>(index)], platform::kLineEnd));
}

}  // namespace draftsrt
