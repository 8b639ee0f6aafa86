// The program entry's steps, shared by every platform's entry point.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace draftsrt::tk {
class Interp;
}

namespace draftsrt::app {

// The values of TCL_LIBRARY and TK_LIBRARY; nullopt for an unset variable.
struct ScriptLibrary {
  std::optional<std::string> tcl;
  std::optional<std::string> tk;
  bool operator==(const ScriptLibrary&) const = default;
};

// Where the toolkit finds its script libraries: when TCL_LIBRARY is unset or
// empty, Tcl's is the program folder's "tcl" folder and Tk's its "tk" folder,
// whatever TK_LIBRARY held; when TCL_LIBRARY is set, both stay as they are
// (an unset TK_LIBRARY stays unset).
ScriptLibrary settleScriptLibrary(const ScriptLibrary& environment, const std::string& programFolder,
                                  char separator);

// The script libraries to start Tcl with once more when it did not start
// with those that the environment environment (as the program found it)
// settled: the program's own, where TCL_LIBRARY was the user's own (set, not
// empty, and not the program's own folder); none otherwise, for the program's
// own library failing would fail again.
std::optional<ScriptLibrary> fallbackScriptLibrary(const ScriptLibrary& environment, const std::string& programFolder,
                                                   char separator);

// From start to exit status: prepares the process, settles the script
// libraries, builds the reader and the window and runs the event loop.
int draftsrtMain(const char* argv0);

// ---- what each platform adds (main_win32.cc, main_posix.cc) ----

// The toolkit's runtime files the program carries in its own image (the
// single-file program), or an empty view when it carries none.
std::string_view carriedRuntimeFiles();

// Looks of the main window that belong to the platform (the program's own
// icon on Windows). Only looks: a failure here does not stop the program.
void decorateMainWindow(tk::Interp& interp) noexcept;

// Shows an error that ends the program where the user can see it, beside
// the report on standard error: a message box on Windows, where a program
// started from the desktop has no standard error; nothing elsewhere.
void showFatalError(const std::string& message) noexcept;

}  // namespace draftsrt::app
