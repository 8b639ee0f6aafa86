// draftsrt: the window program. Reads no arguments.
#include <exception>
#include <string>

#include "platform/platform.h"
#include "reader/pathjoin.h"
#include "reader/run.h"
#include "tk/tk.h"
#include "window/application.h"

namespace {

using namespace draftsrt;

// Tk's script libraries ship beside the program, unless the environment
// already says where they are.
void settleScriptLibrary(const std::string& programFolder) {
  auto tclLibrary = platform::getEnv("TCL_LIBRARY");
  if (tclLibrary && !tclLibrary->empty()) return;
  platform::setEnv("TCL_LIBRARY", joinPath(programFolder, "tcl", platform::kPathSeparator));
  platform::setEnv("TK_LIBRARY", joinPath(programFolder, "tk", platform::kPathSeparator));
}

}  // namespace

int draftsrtMain(const char* argv0) {
  try {
    std::string programFolder = platform::programFolder();
    platform::prepareProcess(programFolder);
    settleScriptLibrary(programFolder);
    Run run;
    tk::Interp interp(argv0);
    Application app(interp, run);
#ifdef _WIN32
    // The program's own icon in the title bar and the task bar, not Tk's.
    // Only looks: a program whose icon cannot be read still starts.
    try {
      interp.call({"wm", "iconbitmap", ".", "-default", platform::programFile()});
    } catch (const tk::TclError&) {
    }
#endif
    app.mainloop();
    return 0;
  } catch (const std::exception& e) {
    platform::reportError("draftsrt: error: " + platform::describe(e) + "\n");
  } catch (...) {
    platform::reportError("draftsrt: error: unknown error\n");
  }
  return 1;
}

#ifndef _WIN32
int main(int, char** argv) { return draftsrtMain(argv[0]); }
#endif
