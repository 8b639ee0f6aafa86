#include "window/application.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/platform.h"
#include "reader/srt.h"
#include "reader/text.h"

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
constexpr const char* kFetchFirst = "请先获取字幕";

// A radio button shows at most this many columns of its draft's first
// subtitle, and of its project folder's name.
constexpr std::size_t kChoiceColumns = 40;
constexpr std::size_t kProjectColumns = 16;
// At most this many unreadable drafts are named one by one.
constexpr std::size_t kUnreadShown = 10;
// The radio buttons go into a scrollable list where they would make the
// window taller than this share of the screen.
constexpr long long kScreenPercent = 70;
// The scrollable list's mouse wheel and keyboard bindings.
constexpr const char* kWheelTag = "DraftsrtWheel";
constexpr const char* kChoiceTag = "DraftsrtChoice";

std::string childPath(const std::optional<std::string>& master, const char* name) {
  std::string parent = master.value_or(".");
  return parent == "." ? std::string(".") + name : parent + "." + name;
}

// The reason of a file error as the user reads it: the system's own text,
// or ours for what the program itself detects.
std::string fileReason(const platform::FileError& e) {
  using Reason = platform::FileError::Reason;
  switch (e.reason()) {
    case Reason::System:
      if (e.code().category() == std::generic_category() && e.code() == std::errc::no_space_on_device)
        return "磁盘空间不足";
      return platform::systemMessage(e.code());
    case Reason::Folder: return "这是一个文件夹";
    case Reason::NotRegular: return "这不是普通文件";
    case Reason::TooLarge: return "文件太大，无法读取";
    case Reason::LinkNoFolder: return "这是一个链接，它指向的文件所在的文件夹不存在";
    case Reason::LinkNoFile: return "这是一个链接，它指向的不是文件";
    case Reason::FileOnTheWay: return "路径中有一个同名的文件";
    case Reason::SavedAlready: return "这个文件刚刚已经保存过";
    case Reason::UnreadableName: return "名字里有无法识别的字符";
  }
  return e.what();
}

// The member a draft error names, with the missing member's own name where
// the reason gives it ("materials" and 'missing "texts"' name materials.texts).
std::string draftMember(const DraftError& e) {
  std::string member = e.member();
  std::string_view what = e.what();
  constexpr std::string_view missing = ": missing \"";
  if (e.kind() == DraftError::Kind::Missing) {
    std::size_t at = what.rfind(missing);
    if (at != std::string_view::npos && what.back() == '"') {
      std::string_view key = what.substr(at + missing.size(), what.size() - at - missing.size() - 1);
      member = member.empty() ? std::string(key) : member + "." + std::string(key);
    }
  }
  return member.empty() ? "（整个文档）" : member;
}

// Why a draft could not be read, in the user's words.
std::string unreadReason(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const DraftError& e) {
    switch (e.kind()) {
      case DraftError::Kind::Encrypted: return "草稿已被剪映加密（剪映 6.0 及以后的版本会加密草稿），无法读取";
      case DraftError::Kind::Parse: return "草稿文件已损坏（不是有效的 JSON）";
      case DraftError::Kind::Range: return "草稿中的时间超出范围：" + draftMember(e);
      default: return "草稿内容不完整：" + draftMember(e);
    }
  } catch (const platform::FileError& e) {
    return "无法读取文件：" + fileReason(e);
  } catch (const std::exception& e) {
    return std::string("无法读取：") + e.what();
  }
}

// text on one line, cut to at most columns columns, the last of them "…"
// where it is cut.
std::string shortLine(std::string_view text, std::size_t columns) {
  std::string line = text::oneLine(text);
  if (text::displayWidth(line) <= columns) return line;
  return std::string(text::cutToWidth(line, columns - 1)) + "…";
}

// The words that tell a drafts root that cannot be read, named by the
// edition whose root it is; a root of no known edition is named as the
// Chinese edition's, whose root the window names when it finds none.
std::string unreadRootText(const platform::FileError& e) {
  const auto* root = dynamic_cast<const DraftsRootError*>(&e);
  bool international = root != nullptr && root->edition() == roots::Edition::International;
  return std::string(international ? "无法读取 CapCut 草稿文件夹：" : "无法读取剪映草稿文件夹：") + e.path() + "\n" +
         fileReason(e);
}

// Why a draft could not be read; a project folder that could not be looked
// into has no document.
std::string unreadReason(const UnreadDraft& draft) {
  if (!draft.draft.document.empty()) return unreadReason(draft.error);
  try {
    std::rethrow_exception(draft.error);
  } catch (const platform::FileError& e) {
    return "无法读取项目文件夹：" + fileReason(e);
  } catch (...) {
    return unreadReason(draft.error);
  }
}

// The words for an unread drafts root; nothing for an unread draft.
std::optional<std::string> unreadRoot(const UnreadDraft& draft) {
  try {
    std::rethrow_exception(draft.error);
  } catch (const DraftsRootError& e) {
    return unreadRootText(e);
  } catch (...) {
    return std::nullopt;
  }
}

// A radio button's text: the number, ".", the first subtitle on one line cut
// to kChoiceColumns columns, then the project folder's name in brackets cut
// to kProjectColumns, so that drafts whose first subtitles are alike are told
// apart.
std::string choiceText(std::size_t index, const SrtDict& subtitles, const std::string& project) {
  std::string text = std::to_string(index + 1) + ".";
  text += subtitles.empty() ? std::string(kNoSubtitles) : shortLine(subtitles.front().second, kChoiceColumns);
  return text + "（" + shortLine(project, kProjectColumns) + "）";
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

void Application::messageBox(const char* icon, const std::string& message) {
  interp_.call({"tk_messageBox", "-icon", icon, "-type", "ok", "-title", "Message", "-message", message});
}

void Application::getSrt(Run& obj) {
  DraftListing listing;
  try {
    listing = obj.findDrafts();
  } catch (const platform::FileError& e) {
    // The fetch fails as a whole: the window and srt stay as they were, and
    // the error goes on to be reported on standard error.
    if (e.path() == obj.PATH && platform::isNotFound(e.code()))
      messageBox("error", "找不到剪映草稿文件夹：" + e.path() + "\n请确认剪映已安装并保存过草稿。");
    else
      messageBox("error", unreadRootText(e));
    throw;
  }

  // The project folders that could not be looked into are told first.
  std::vector<UnreadDraft> unread = std::move(listing.unread);
  if (listing.drafts.empty()) {
    srt = std::nullopt;
    projects_.clear();
  } else {
    SrtReading reading = obj.readSrt(listing.drafts);
    std::vector<std::string> projects;
    for (DraftDocument& draft : reading.read) projects.push_back(std::move(draft.project));
    srt = std::move(reading.srtDicts);
    projects_ = std::move(projects);
    unread.insert(unread.end(), std::make_move_iterator(reading.unread.begin()),
                  std::make_move_iterator(reading.unread.end()));
  }
  for (const UnreadDraft& draft : unread) {
    try {
      std::rethrow_exception(draft.error);
    } catch (const DraftsRootError& e) {
      platform::reportError("draftsrt: " + platform::describe(e) + "\n");
    } catch (const std::exception& e) {
      platform::reportError("draftsrt: cannot read the draft " + draft.draft.project + ": " + platform::describe(e) +
                            "\n");
    }
  }

  std::size_t n = srt ? srt->size() : 0;
  if (n == 0) {
    messageBox("info", kNothingFound);
    vlabel.set(kNothingFound);
  } else if (n == 1) {
    messageBox("info", kOneFound);
    interp_.call({getButton, "configure", "-state", "disabled"});
    vlabel.set(kOneReady);
  } else {
    messageBox("info", kSeveralFound);
    interp_.call({getButton, "configure", "-state", "disabled"});
    vlabel.set(kSeveralChoose);
    v.set(0);
  }
  // Told after the outcome, before any choice is offered.
  if (!unread.empty()) reportUnread(unread);
  if (n >= 2) addChoices();
}

void Application::reportUnread(const std::vector<UnreadDraft>& all) {
  // A drafts root that cannot be read is told first, on its own: it is no
  // draft of the count.
  std::string message;
  std::vector<UnreadDraft> unread;
  for (const UnreadDraft& draft : all) {
    if (auto root = unreadRoot(draft))
      message += (message.empty() ? "" : "\n") + *root;
    else
      unread.push_back(draft);
  }
  if (unread.empty()) return messageBox("warning", message);
  if (!message.empty()) message += "\n";
  message += "有 " + std::to_string(unread.size()) + " 份草稿无法读取：";
  std::size_t shown = std::min(unread.size(), kUnreadShown);
  for (std::size_t i = 0; i < shown; ++i)
    message += "\n" + unread[i].draft.project + "：" + unreadReason(unread[i]);
  if (unread.size() > shown) message += "\n……另有 " + std::to_string(unread.size() - shown) + " 份";
  messageBox("warning", message);
}

namespace {

long long pixels(tk::Interp& interp, const char* what, const std::string& window) {
  return std::stoll(interp.call({"winfo", what, window}).str());
}

// Adds tag to a widget's binding tags, right after the widget's own.
void addBindTag(tk::Interp& interp, const std::string& widget, const char* tag) {
  tk::Obj tags = interp.call({"bindtags", widget});
  interp.call({"bindtags", widget, interp.call({"linsert", tags, 1, tag})});
}

}  // namespace

void Application::addChoices() {
  std::vector<std::string> texts;
  texts.reserve(srt->size());
  for (std::size_t i = 0; i < srt->size(); ++i) texts.push_back(choiceText(i, (*srt)[i], projects_[i]));

  // Made without a place first, so that their height is known before they are shown.
  std::vector<std::string> radios;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string radio = path_ + ".draft" + std::to_string(i);
    interp_.call({"ttk::radiobutton", radio, "-text", texts[i], "-variable", v.name(), "-value", i});
    radios.push_back(radio);
  }
  interp_.call({"update", "idletasks"});
  std::string top = interp_.call({"winfo", "toplevel", path_}).str();
  long long window = pixels(interp_, "reqheight", top);
  long long limit = pixels(interp_, "screenheight", top) * kScreenPercent / 100;
  long long needed = window;
  for (const std::string& radio : radios) needed += pixels(interp_, "reqheight", radio);
  if (needed <= limit) {
    for (const std::string& radio : radios) interp_.call({"grid", radio});
    return;
  }
  for (const std::string& radio : radios) interp_.call({"destroy", radio});
  addScrollableChoices(texts, limit - window);
}

void Application::addScrollableChoices(const std::vector<std::string>& texts, long long height) {
  std::string list = path_ + ".list";
  std::string canvas = list + ".canvas";
  std::string bar = list + ".bar";
  std::string inner = canvas + ".drafts";
  interp_.call({"frame", list});
  interp_.call({"canvas", canvas, "-highlightthickness", 0, "-borderwidth", 0, "-yscrollcommand",
                interp_.call({"list", bar, "set"})});
  interp_.call({"ttk::scrollbar", bar, "-orient", "vertical", "-takefocus", 0, "-command",
                interp_.call({"list", canvas, "yview"})});
  interp_.call({"frame", inner});
  interp_.call({canvas, "create", "window", 0, 0, "-anchor", "nw", "-window", inner});
  std::vector<std::string> radios;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string radio = inner + ".draft" + std::to_string(i);
    interp_.call({"ttk::radiobutton", radio, "-text", texts[i], "-variable", v.name(), "-value", i});
    interp_.call({"grid", radio, "-sticky", "w"});
    radios.push_back(radio);
  }
  interp_.call({"update", "idletasks"});
  long long width = pixels(interp_, "reqwidth", inner);
  long long total = pixels(interp_, "reqheight", inner);
  long long row = std::max(1LL, pixels(interp_, "reqheight", radios.front()));
  // At least a few drafts show, however small the screen.
  height = std::max(height, 3 * row);
  interp_.call({canvas, "configure", "-width", width, "-height", height, "-yscrollincrement", row,
                "-scrollregion", interp_.call({"list", 0, 0, width, total})});
  interp_.call({"grid", canvas, "-row", 0, "-column", 0, "-sticky", "nsew"});
  interp_.call({"grid", bar, "-row", 0, "-column", 1, "-sticky", "ns"});
  interp_.call({"grid", list});

  // The mouse wheel scrolls the list wherever it is turned over the window:
  // <MouseWheel> on Windows (120 a notch), buttons 4 and 5 on X11.
  std::string scroll = interp_.call({"list", canvas, "yview", "scroll"}).str();
  interp_.call({"bind", kWheelTag, "<MouseWheel>", scroll + " [expr {%D > 0 ? -3 * max(1, %D / 120) : 3 * max(1, -%D / 120)}] units"});
  interp_.call({"bind", kWheelTag, "<Button-4>", scroll + " -3 units"});
  interp_.call({"bind", kWheelTag, "<Button-5>", scroll + " 3 units"});
  for (const std::string& widget : {path_, path_ + ".status", getButton, saveButton, list, canvas, bar, inner})
    addBindTag(interp_, widget, kWheelTag);
  // A draft reached with the keyboard is scrolled into view.
  constexpr const char* kShow =
      "{canvas total w} {\n"
      "  set top [expr {double([winfo y $w]) / $total}]\n"
      "  set bottom [expr {double([winfo y $w] + [winfo height $w]) / $total}]\n"
      "  lassign [$canvas yview] first last\n"
      "  if {$top < $first} {\n"
      "    $canvas yview moveto $top\n"
      "  } elseif {$bottom > $last} {\n"
      "    $canvas yview moveto [expr {$bottom - ($last - $first)}]\n"
      "  }\n"
      "}";
  std::string show = interp_.call({"list", "apply", kShow, canvas, total}).str();
  interp_.call({"bind", kChoiceTag, "<FocusIn>", show + " %W"});
  for (const std::string& radio : radios) {
    addBindTag(interp_, radio, kWheelTag);
    addBindTag(interp_, radio, kChoiceTag);
  }
}

void Application::saveSrt() {
  // Nothing to save yet: no dialog, and nothing is created.
  if (!srt || srt->empty()) {
    messageBox("info", kFetchFirst);
    return;
  }
  std::string name = interp_.call({"tk_getSaveFile", "-defaultextension", ".srt"}).str();
  if (name.empty()) return;

  long long index = v.get();
  if (index < 0 || static_cast<std::size_t>(index) >= srt->size())
    throw std::out_of_range("nothing to save to " + name + ": there is no draft " + std::to_string(index));
  try {
    platform::writeFileAtomic(name, srtBytes((*srt)[static_cast<std::size_t>(index)], platform::kLineEnd));
  } catch (const platform::FileError& e) {
    // The target keeps its former bytes; the error goes on to standard error.
    std::string shown = interp_.call({"file", "nativename", name}).str();
    messageBox("error", "保存失败：" + shown + "\n" + fileReason(e));
    throw;
  }
}

}  // namespace draftsrt
