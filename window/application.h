// The main window: a status text, the fetch and save buttons, the script the
// saved texts are written in, and after a fetch the drafts it found: one line
// naming the draft when there is one, one radio button per draft when there
// are several, newest first.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/convert.h"
#include "platform/platform.h"
#include "reader/ordered_map.h"
#include "reader/run.h"
#include "tk/tk.h"

namespace draftsrt {

class Application : public tk::Frame {
 public:
  // Builds the window in master, by default the root window, and centres
  // its top-level window on the screen. The reader obj is used by every
  // fetch and must outlive the window.
  Application(tk::Interp& interp, const std::optional<std::string>& master, Run& obj);
  Application(tk::Interp& interp, Run& obj) : Application(interp, std::nullopt, obj) {}
  // The widgets and the buttons' commands go before the variables they use.
  ~Application() { destroy(); }

  void createWidgets(Run& obj);
  // The fetch action: reads every draft again and tells what it found; the
  // choices offered before are replaced.
  void getSrt(Run& obj);
  // The save action: writes the chosen subtitle map to a file the user names,
  // in the format its extension names and the script the user chose. A draft
  // whose document changed since the fetch is read again first.
  void saveSrt();

  // The subtitle maps of the last completed fetch, newest draft first; none
  // when it found no draft documents.
  std::optional<SrtDicts> srt;
  tk::StringVar vlabel;
  tk::IntVar v;
  // The file type last chosen in the save dialog.
  tk::StringVar fileType;
  // The script the saved texts are written in: "原文", "繁体（台湾）",
  // "繁体（香港）" or "简体".
  tk::StringVar script;
  // Widget path names.
  std::string getButton;
  std::string saveButton;
  std::string scriptBox;
  // The line that names the one draft a fetch found.
  std::string draftLine;

 private:
  void messageBox(const char* icon, const std::string& message);
  // The fetch's outcome, and the drafts it could not read with their reasons.
  std::string unreadMessage(const std::vector<UnreadDraft>& unread) const;
  // The radio buttons, the list or the line of the last fetch go.
  void clearChoices();
  // One radio button per map of srt: in the frame while they fit, else in a
  // scrollable list.
  void addChoices();
  void addScrollableChoices(const std::vector<std::string>& texts, long long height);
  void bindArrowKeys(const std::vector<std::string>& radios);
  void centre();
  void keepOnScreen();
  // The text that offers map index, without its number.
  std::string choiceLabel(std::size_t index) const;
  // Reads the draft of map index again when its document is no longer what
  // the fetch read. False when it cannot be read: the user has been told.
  bool refresh(std::size_t index);
  const cli::ChineseConverter* converter();

  // Beside each map of srt: its draft, the document's stamp when it was
  // read, its canvas, and whether it belongs to the international edition.
  std::vector<DraftDocument> drafts_;
  std::vector<std::optional<platform::FileStamp>> stamps_;
  // The canvas of each map's draft, which sizes its ASS file.
  std::vector<std::optional<Canvas>> canvases_;
  std::vector<bool> international_;
  // The radio buttons on show, in the order of their values.
  std::vector<std::string> radios_;
  // The folder of the last save in this run.
  std::optional<std::string> lastFolder_;
  std::map<std::string, std::shared_ptr<const cli::ChineseConverter>> converters_;
};

}  // namespace draftsrt
