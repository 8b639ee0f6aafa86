// The main window: a status text, the fetch and save buttons, and after a
// fetch that found several drafts one radio button per draft.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reader/ordered_map.h"
#include "reader/run.h"
#include "tk/tk.h"

namespace draftsrt {

class Application : public tk::Frame {
 public:
  // Builds the window in master, by default the root window. The reader obj
  // is used by every fetch and must outlive the window.
  Application(tk::Interp& interp, const std::optional<std::string>& master, Run& obj);
  Application(tk::Interp& interp, Run& obj) : Application(interp, std::nullopt, obj) {}
  // The widgets and the buttons' commands go before the variables they use.
  ~Application() { destroy(); }

  void createWidgets(Run& obj);
  // The fetch action: reads every draft and tells what it found.
  void getSrt(Run& obj);
  // The save action: writes the chosen subtitle map to a file the user names.
  void saveSrt();

  // The subtitle maps of the last completed fetch; none when it found no
  // draft documents.
  std::optional<SrtDicts> srt;
  tk::StringVar vlabel;
  tk::IntVar v;
  // Widget path names.
  std::string getButton;
  std::string saveButton;

 private:
  void messageBox(const char* icon, const std::string& message);
  // Tells which drafts a fetch could not read, and why.
  void reportUnread(const std::vector<UnreadDraft>& unread);
  // One radio button per map of srt: in the frame while they fit, else in a
  // scrollable list.
  void addChoices();
  void addScrollableChoices(const std::vector<std::string>& texts, long long height);

  // The project folder's name of each map of srt.
  std::vector<std::string> projects_;
};

}  // namespace draftsrt
