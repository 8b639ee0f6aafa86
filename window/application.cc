#include "window/application.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <numeric>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "platform/platform.h"
#include "reader/formats.h"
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
constexpr const char* kChangedUnreadable = "草稿在获取后已改变，无法重新读取，没有保存";
constexpr const char* kSaved = "已保存：";
constexpr const char* kSavedEmpty = "（没有字幕）";
constexpr const char* kInternational = "CapCut · ";
constexpr const char* kEncryptedReason = "草稿已被剪映加密（剪映 6.0 及以后的版本会加密草稿），无法读取";

// A radio button shows at most this many columns of its draft's first
// subtitle, and of its project folder's name; a member path in a reason at
// most kMemberColumns; the saved file's name in the status text at most
// kSavedColumns.
constexpr std::size_t kChoiceColumns = 40;
constexpr std::size_t kProjectColumns = 16;
constexpr std::size_t kMemberColumns = 60;
constexpr std::size_t kSavedColumns = 40;
// At most this many lines name unreadable drafts.
constexpr std::size_t kUnreadShown = 10;
// The radio buttons go into a scrollable list where they would make the
// window taller than this share of the screen.
constexpr long long kScreenPercent = 70;
// The scrollable list's mouse wheel and keyboard bindings.
constexpr const char* kWheelTag = "DraftsrtWheel";
constexpr const char* kChoiceTag = "DraftsrtChoice";
constexpr const char* kInViewTag = "DraftsrtInView";

// The save dialog's file types, the first chosen at first; "所有文件" saves
// SRT.
struct FileType {
  const char* name;
  const char* pattern;
  const char* extension;  // what a name typed without one gets
};
constexpr FileType kFileTypes[] = {
    {"SRT 字幕", ".srt", ".srt"}, {"WebVTT 字幕", ".vtt", ".vtt"}, {"ASS 字幕", ".ass", ".ass"},
    {"LRC 歌词", ".lrc", ".lrc"}, {"纯文本", ".txt", ".txt"},      {"所有文件", "*.*", ".srt"},
};

// The scripts a save can write, with the conversion of each.
struct Script {
  const char* name;
  const char* conversion;  // nullptr: the texts as the draft holds them
};
constexpr Script kScripts[] = {
    {"原文", nullptr}, {"繁体（台湾）", "s2twp"}, {"繁体（香港）", "s2hk"}, {"简体", "t2s"}};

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

// text cut to at most columns columns with "…" in its middle, where a path
// of nested members repeats itself and both its ends tell most.
std::string middleCut(const std::string& text, std::size_t columns) {
  if (text::displayWidth(text) <= columns) return text;
  std::size_t headColumns = (columns - 1) / 2, tailColumns = columns - 1 - headColumns;
  std::string head(text::cutToWidth(text, headColumns));
  std::size_t start = text.size();
  for (std::size_t at = text.size(); at > head.size(); --at) {
    if ((static_cast<unsigned char>(text[at - 1]) & 0xC0) == 0x80) continue;
    if (text::displayWidth(std::string_view(text).substr(at - 1)) > tailColumns) break;
    start = at - 1;
  }
  return head + "…" + text.substr(start);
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
  return member.empty() ? "（整个文档）" : middleCut(member, kMemberColumns);
}

// Why a draft could not be read, in the user's words.
std::string unreadReason(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const DraftError& e) {
    std::string_view what = e.what();
    switch (e.kind()) {
      case DraftError::Kind::Encrypted: return kEncryptedReason;
      case DraftError::Kind::Parse: return "草稿文件已损坏（不是有效的 JSON）";
      case DraftError::Kind::Range:
        if (what.find("compound clips are nested") != std::string_view::npos)
          return "草稿中的复合片段嵌套太深：" + draftMember(e);
        if (what.find("compound clips show one another") != std::string_view::npos)
          return "草稿中的复合片段太大，无法读取：" + draftMember(e);
        if (what.find("too many times over") != std::string_view::npos)
          return "草稿太大，无法读取：" + draftMember(e);
        return "草稿中的时间超出范围：" + draftMember(e);
      default: return "草稿内容不完整：" + draftMember(e);
    }
  } catch (const platform::FileError& e) {
    return "无法读取文件：" + fileReason(e);
  } catch (const std::exception& e) {
    return std::string("无法读取：") + e.what();
  }
}

bool isEncrypted(const UnreadDraft& draft) {
  if (draft.draft.document.empty()) return false;
  try {
    std::rethrow_exception(draft.error);
  } catch (const DraftError& e) {
    return e.kind() == DraftError::Kind::Encrypted;
  } catch (...) {
    return false;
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

// When a document was last modified, as the choices show it: "M月D日 HH:MM"
// in the current year (and later), "YYYY年M月D日" before it.
std::string modifiedText(std::int64_t modifiedNs) {
  std::int64_t seconds = modifiedNs / 1000000000 - (modifiedNs % 1000000000 < 0 ? 1 : 0);
  platform::LocalTime when = platform::localTime(seconds);
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  platform::LocalTime today = platform::localTime(now.count());
  char buffer[64];
  if (when.year < today.year)
    std::snprintf(buffer, sizeof buffer, "%d年%d月%d日", when.year, when.month, when.day);
  else
    std::snprintf(buffer, sizeof buffer, "%d月%d日 %02d:%02d", when.month, when.day, when.hour, when.minute);
  return buffer;
}

// A choice's text without its number: the first subtitle on one line cut to
// kChoiceColumns columns, then in brackets the edition for the international
// one, the project folder's name cut to kProjectColumns and when the
// document was last modified, so that drafts whose first subtitles are alike
// are told apart.
std::string choiceLabel(const SrtDict& subtitles, const std::string& project, bool international,
                        const std::optional<platform::FileStamp>& stamp) {
  std::string text = subtitles.empty() ? std::string(kNoSubtitles) : shortLine(subtitles.front().second, kChoiceColumns);
  text += "（";
  if (international) text += kInternational;
  text += shortLine(project, kProjectColumns);
  if (stamp) text += " · " + modifiedText(stamp->modifiedNs);
  return text + "）";
}

std::string numbered(std::size_t index, const std::string& label) { return std::to_string(index + 1) + "." + label; }

// Whether path lies in the folder root.
bool isUnder(const std::string& path, const std::string& root) {
  if (root.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0) return false;
  char next = path[root.size()];
  return next == '/' || next == '\\' || root.back() == '/' || root.back() == '\\';
}

// The project folder of a draft: its document's path without the document.
std::string projectFolder(const DraftDocument& draft) {
  return draft.path.substr(0, draft.path.size() - std::min(draft.path.size(), draft.document.size()));
}

// A file name for a project: the characters Windows forbids in names become "_".
std::string fileNameFor(const std::string& project) {
  std::string name;
  for (char c : project) {
    unsigned char u = static_cast<unsigned char>(c);
    bool forbidden = u < 0x20 || u == 0x7F || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
    name += forbidden ? '_' : c;
  }
  return name;
}

std::string lowered(const std::string& text) {
  std::string lower;
  for (char c : text) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower;
}

// The format of a saved file's name: its extension in any letter case, SRT
// for any other.
Format formatOfName(const std::string& extension) {
  std::string lower = lowered(extension);
  if (lower.size() > 1 && lower[0] == '.')
    if (std::optional<Format> format = formatNamed(std::string_view(lower).substr(1))) return *format;
  return Format::Srt;
}

const FileType& fileTypeNamed(const std::string& name) {
  for (const FileType& type : kFileTypes)
    if (name == type.name) return type;
  return kFileTypes[0];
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

}  // namespace

Application::Application(tk::Interp& interp, const std::optional<std::string>& master, Run& obj)
    : tk::Frame(interp, childPath(master, "app")),
      srt(SrtDicts{}),
      vlabel(interp, "vlabel"),
      v(interp, "v", 0),
      fileType(interp, "draftsrtFileType", kFileTypes[0].name),
      script(interp, "draftsrtScript", kScripts[0].name),
      getButton(path_ + ".get"),
      saveButton(path_ + ".save"),
      scriptBox(path_ + ".script.box"),
      draftLine(path_ + ".single") {
  try {
    std::string parent = master.value_or(".");
    interp_.call({"wm", "title", interp_.call({"winfo", "toplevel", parent}), kTitle});
    interp_.call({"grid", path_, "-padx", 20, "-pady", 20, "-sticky", "nsew"});
    createWidgets(obj);
    centre();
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

  std::string scripts = path_ + ".script";
  tk::Obj names = interp_.call({"list", kScripts[0].name, kScripts[1].name, kScripts[2].name, kScripts[3].name});
  interp_.call({"frame", scripts});
  interp_.call({"label", scripts + ".label", "-text", "文字："});
  interp_.call({"ttk::combobox", scriptBox, "-state", "readonly", "-width", 12, "-values", names,
                "-textvariable", script.name()});
  interp_.call({"grid", scripts + ".label", scriptBox, "-pady", "4 0"});
  interp_.call({"grid", scripts});
}

// Centred on the screen, and at least as wide as the title bar needs for the
// title beside the icon and the system's buttons.
void Application::centre() {
  std::string top = interp_.call({"winfo", "toplevel", path_}).str();
  interp_.call({"update", "idletasks"});
  long long title = std::stoll(interp_.call({"font", "measure", "TkCaptionFont", kTitle}).str());
  long long line = std::stoll(interp_.call({"font", "metrics", "TkCaptionFont", "-linespace"}).str());
  long long width = std::max(std::stoll(interp_.call({"winfo", "reqwidth", top}).str()), title + 10 * line);
  long long height = std::stoll(interp_.call({"winfo", "reqheight", top}).str());
  interp_.call({"wm", "minsize", top, width, 1});
  long long x = std::max(0LL, (std::stoll(interp_.call({"winfo", "screenwidth", top}).str()) - width) / 2);
  long long y = std::max(0LL, (std::stoll(interp_.call({"winfo", "screenheight", top}).str()) - height) / 2);
  interp_.call({"wm", "geometry", top, "+" + std::to_string(x) + "+" + std::to_string(y)});
}

void Application::messageBox(const char* icon, const std::string& message) {
  interp_.call({"tk_messageBox", "-icon", icon, "-type", "ok", "-title", "Message", "-message", message});
}

std::string Application::choiceLabel(std::size_t index) const {
  return draftsrt::choiceLabel((*srt)[index], drafts_[index].project, international_[index], stamps_[index]);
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

  // The project folder chosen before, kept chosen when it is found again.
  std::optional<std::string> chosen;
  if (srt && v.get() >= 0 && static_cast<std::size_t>(v.get()) < drafts_.size())
    chosen = projectFolder(drafts_[static_cast<std::size_t>(v.get())]);

  // The project folders that could not be looked into are told first.
  std::vector<UnreadDraft> unread = std::move(listing.unread);
  clearChoices();
  if (listing.drafts.empty()) {
    srt = std::nullopt;
    drafts_.clear();
    stamps_.clear();
    canvases_.clear();
    international_.clear();
  } else {
    // Each stamp is taken before its document is read: a document changed
    // while it is read has a newer stamp than the map shows, and is read
    // again when it is saved.
    std::unordered_map<std::string, std::optional<platform::FileStamp>> stampOf;
    for (const DraftDocument& draft : listing.drafts) stampOf[draft.path] = platform::fileStamp(draft.path);
    SrtReading reading = obj.readSrt(listing.drafts);
    std::vector<std::size_t> order(reading.read.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    auto modified = [&](std::size_t i) {
      const std::optional<platform::FileStamp>& stamp = stampOf[reading.read[i].path];
      return stamp ? stamp->modifiedNs : INT64_MIN;
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return modified(a) > modified(b); });
    SrtDicts maps;
    drafts_.clear();
    stamps_.clear();
    canvases_.clear();
    international_.clear();
    for (std::size_t i : order) {
      maps.push_back(std::move(reading.srtDicts[i]));
      const DraftDocument& draft = reading.read[i];
      stamps_.push_back(stampOf[draft.path]);
      canvases_.push_back(i < reading.canvases.size() ? reading.canvases[i] : std::nullopt);
      bool inFirstRoot = isUnder(draft.path, obj.ROOTS.front());
      bool inOther = std::any_of(obj.ROOTS.begin() + 1, obj.ROOTS.end(),
                                 [&](const std::string& root) { return isUnder(draft.path, root); });
      international_.push_back(inOther && !inFirstRoot);
      drafts_.push_back(draft);
    }
    srt = std::move(maps);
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
  const char* outcome = n == 0 ? kNothingFound : n == 1 ? kOneFound : kSeveralFound;
  std::size_t index = 0;
  if (chosen)
    for (std::size_t i = 0; i < n; ++i)
      if (projectFolder(drafts_[i]) == *chosen) index = i;
  v.set(static_cast<long long>(index));
  vlabel.set(n == 0 ? kNothingFound : n == 1 ? kOneReady : kSeveralChoose);
  // One box tells the outcome and what could not be read, before any choice
  // is offered.
  if (unread.empty())
    messageBox("info", outcome);
  else
    messageBox("warning", std::string(outcome) + "\n\n" + unreadMessage(unread));
  if (n == 1) {
    interp_.call({"label", draftLine, "-text", choiceLabel(0)});
    interp_.call({"grid", draftLine, "-row", 4, "-pady", "4 0"});
  } else if (n >= 2) {
    addChoices();
  }
  keepOnScreen();
}

// A window grown by its choices past an edge of the screen is centred again
// along that edge.
void Application::keepOnScreen() {
  std::string top = interp_.call({"winfo", "toplevel", path_}).str();
  interp_.call({"update", "idletasks"});
  auto number = [&](std::initializer_list<tk::Obj> args) { return std::stoll(interp_.call(args).str()); };
  long long width = std::max(number({"winfo", "reqwidth", top}), number({"winfo", "width", top}));
  long long height = std::max(number({"winfo", "reqheight", top}), number({"winfo", "height", top}));
  // Where the window's inside is on the screen: a top-level window's own x
  // and y are those of its frame, which on Windows is not the screen's.
  long long x = number({"winfo", "rootx", top}), y = number({"winfo", "rooty", top});
  long long screenWidth = number({"winfo", "screenwidth", top}), screenHeight = number({"winfo", "screenheight", top});
  if (x + width <= screenWidth && y + height <= screenHeight) return;
  if (x + width > screenWidth) x = std::max(0LL, (screenWidth - width) / 2);
  if (y + height > screenHeight) y = std::max(0LL, (screenHeight - height) / 2);
  interp_.call({"wm", "geometry", top, "+" + std::to_string(x) + "+" + std::to_string(y)});
}

std::string Application::unreadMessage(const std::vector<UnreadDraft>& all) const {
  // A drafts root that cannot be read is told first, on its own: it is no
  // draft of the count.
  std::string roots;
  std::vector<UnreadDraft> unread;
  for (const UnreadDraft& draft : all) {
    if (auto root = unreadRoot(draft))
      roots += (roots.empty() ? "" : "\n") + *root;
    else
      unread.push_back(draft);
  }
  if (unread.empty()) return roots;
  std::string message = (roots.empty() ? "" : roots + "\n") + "有 " + std::to_string(unread.size()) + " 份草稿无法读取：";
  std::vector<std::string> encrypted;
  for (const UnreadDraft& draft : unread)
    if (isEncrypted(draft)) encrypted.push_back(draft.draft.project);
  // Encrypted drafts share one line, where the first of them comes.
  std::vector<std::pair<std::string, std::size_t>> lines;  // each with the drafts it names
  bool groupShown = false;
  for (const UnreadDraft& draft : unread) {
    if (encrypted.size() >= 2 && isEncrypted(draft)) {
      if (groupShown) continue;
      groupShown = true;
      std::string names;
      for (const std::string& name : encrypted) names += (names.empty() ? "" : "、") + name;
      lines.emplace_back(std::to_string(encrypted.size()) + " 份" + kEncryptedReason + "：" + names,
                         encrypted.size());
    } else {
      lines.emplace_back(draft.draft.project + "：" + unreadReason(draft), 1);
    }
  }
  std::size_t named = 0;
  for (std::size_t i = 0; i < lines.size() && i < kUnreadShown; ++i) {
    message += "\n" + lines[i].first;
    named += lines[i].second;
  }
  if (named < unread.size()) message += "\n……还有 " + std::to_string(unread.size() - named) + " 份";
  return message;
}

void Application::clearChoices() {
  for (const std::string& radio : radios_) interp_.call({"destroy", radio});
  radios_.clear();
  interp_.call({"destroy", path_ + ".list", draftLine});
  // The wheel scrolled the list that went.
  for (const char* event : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) interp_.call({"bind", kWheelTag, event, ""});
}

namespace {

long long pixels(tk::Interp& interp, const char* what, const std::string& window) {
  return std::stoll(interp.call({"winfo", what, window}).str());
}

// Adds tag to a widget's binding tags, right after the widget's own, unless
// it has it already.
void addBindTag(tk::Interp& interp, const std::string& widget, const char* tag) {
  tk::Obj tags = interp.call({"bindtags", widget});
  if (interp.call({"lsearch", "-exact", tags, tag}).str() != "-1") return;
  interp.call({"bindtags", widget, interp.call({"linsert", tags, 1, tag})});
}

}  // namespace

void Application::addChoices() {
  std::vector<std::string> texts;
  texts.reserve(srt->size());
  for (std::size_t i = 0; i < srt->size(); ++i) texts.push_back(numbered(i, choiceLabel(i)));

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
    for (std::size_t i = 0; i < radios.size(); ++i) interp_.call({"grid", radios[i], "-row", 4 + i, "-sticky", "w"});
    radios_ = radios;
    bindArrowKeys(radios);
    return;
  }
  for (const std::string& radio : radios) interp_.call({"destroy", radio});
  addScrollableChoices(texts, limit - window);
}

// Up and Left choose the previous draft, Down and Right the next, round at
// the ends, as a group of radio buttons does on Windows.
void Application::bindArrowKeys(const std::vector<std::string>& radios) {
  constexpr const char* kStep =
      "{w step n} {\n"
      "  set i [expr {[$w cget -value] + $step}]\n"
      "  if {$i < 0} {set i [expr {$n - 1}]} elseif {$i >= $n} {set i 0}\n"
      "  set next [winfo parent $w].draft$i\n"
      "  focus $next\n"
      "  $next invoke\n"
      "}";
  for (const char* key : {"<Up>", "<Left>", "<Down>", "<Right>"}) {
    int step = std::string_view(key) == "<Up>" || std::string_view(key) == "<Left>" ? -1 : 1;
    std::string command = interp_.call({"list", "apply", kStep}).str();
    interp_.call({"bind", kChoiceTag, key, command + " %W " + std::to_string(step) + " " + std::to_string(radios.size()) + "; break"});
  }
  for (const std::string& radio : radios) addBindTag(interp_, radio, kChoiceTag);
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
  interp_.call({"bind", kInViewTag, "<FocusIn>", show + " %W"});
  for (const std::string& radio : radios) {
    addBindTag(interp_, radio, kWheelTag);
    addBindTag(interp_, radio, kInViewTag);
  }
  bindArrowKeys(radios);
}

const cli::ChineseConverter* Application::converter() {
  std::string chosen = script.get();
  for (const Script& s : kScripts) {
    if (chosen != s.name || s.conversion == nullptr) continue;
    std::shared_ptr<const cli::ChineseConverter>& loaded = converters_[s.conversion];
    if (!loaded) loaded = std::make_shared<const cli::ChineseConverter>(s.conversion);
    return loaded.get();
  }
  return nullptr;
}

bool Application::refresh(std::size_t index) {
  const DraftDocument& draft = drafts_[index];
  std::optional<platform::FileStamp> now = platform::fileStamp(draft.path);
  if (now && stamps_[index] && *now == *stamps_[index]) return true;
  try {
    DraftDecoder decoder;
    SrtDict map = decoder.decodeFile(draft.path);
    (*srt)[index] = std::move(map);
    stamps_[index] = now;
    canvases_[index] = decoder.canvas();
  } catch (const std::exception& e) {
    // The map read by the fetch stays; nothing is saved.
    platform::reportError("draftsrt: cannot read the draft " + draft.project + " again: " + platform::describe(e) +
                          "\n");
    messageBox("error", std::string(kChangedUnreadable) + "\n" + unreadReason(std::current_exception()));
    return false;
  }
  if (index < radios_.size())
    interp_.call({radios_[index], "configure", "-text", numbered(index, choiceLabel(index))});
  else if (interp_.call({"winfo", "exists", path_ + ".list"}).str() == "1")
    interp_.call({path_ + ".list.canvas.drafts.draft" + std::to_string(index), "configure", "-text",
                  numbered(index, choiceLabel(index))});
  else if (interp_.call({"winfo", "exists", draftLine}).str() == "1")
    interp_.call({draftLine, "configure", "-text", choiceLabel(index)});
  return true;
}

void Application::saveSrt() {
  // Nothing to save yet: no dialog, and nothing is created.
  if (!srt || srt->empty()) {
    messageBox("info", kFetchFirst);
    return;
  }
  long long chosen = v.get();
  if (chosen < 0 || static_cast<std::size_t>(chosen) >= srt->size())
    throw std::out_of_range("nothing to save: there is no draft " + std::to_string(chosen));
  std::size_t index = static_cast<std::size_t>(chosen);

  tk::Obj types = interp_.call({"list"});
  for (const FileType& type : kFileTypes)
    types = interp_.call({"linsert", types, "end", interp_.call({"list", type.name, type.pattern})});
  std::string proposed = fileNameFor(drafts_[index].project) + fileTypeNamed(fileType.get()).extension;
  std::string name;
  if (lastFolder_)
    name = interp_.call({"tk_getSaveFile", "-initialfile", proposed, "-initialdir", *lastFolder_, "-filetypes", types,
                         "-typevariable", fileType.name()}).str();
  else
    name = interp_.call({"tk_getSaveFile", "-initialfile", proposed, "-filetypes", types, "-typevariable",
                         fileType.name()}).str();
  if (name.empty()) return;
  // A name typed without an extension gets the chosen type's.
  std::string extension = interp_.call({"file", "extension", name}).str();
  // Windows' dialog adds the chosen type's extension to a name typed with an
  // extension that the system does not know, as "字幕.vtt" becomes
  // "字幕.vtt.srt": a name typed with another format's extension keeps it.
  if (!extension.empty() && lowered(extension) == fileTypeNamed(fileType.get()).pattern) {
    std::string stem = name.substr(0, name.size() - extension.size());
    std::string inner = interp_.call({"file", "extension", stem}).str();
    if (inner.size() > 1 &&
        formatNamed(lowered(inner).substr(1)) && lowered(inner) != lowered(extension)) {
      name = stem;
      extension = inner;
    }
  }
  if (extension.empty() || extension == ".") {
    if (extension == ".") name.pop_back();
    extension = fileTypeNamed(fileType.get()).extension;
    name += extension;
  }

  if (!refresh(index)) return;
  const SrtDict& map = (*srt)[index];
  std::string shown = interp_.call({"file", "nativename", name}).str();
  try {
    const cli::ChineseConverter* convert = converter();
    // ASS for the draft's canvas, in the font of the chosen script.
    std::string bytes = subtitleBytes(convert ? convert->convertAll(map) : map, formatOfName(extension),
                                      platform::kLineEnd, FileOptions{}, canvases_[index],
                                      convert ? std::string_view(convert->name()) : std::string_view());
    platform::writeFileAtomic(name, bytes);
  } catch (const platform::FileError& e) {
    // The target keeps its former bytes; the error goes on to standard error.
    messageBox("error", "保存失败：" + shown + "\n" + fileReason(e));
    throw;
  } catch (const std::exception& e) {
    // The dictionaries of the chosen script could not be loaded.
    messageBox("error", "保存失败：" + shown + "\n无法转换文字：" + e.what());
    throw;
  }
  lastFolder_ = interp_.call({"file", "nativename", interp_.call({"file", "dirname", name})}).str();
  std::string tail = interp_.call({"file", "tail", name}).str();
  vlabel.set(kSaved + shortLine(tail, kSavedColumns) + (map.empty() ? kSavedEmpty : ""));
}

}  // namespace draftsrt
