// draftsrt: the window program. Reads no arguments.
#include <exception>
#include <string>

#include "app/start.h"
#include "platform/platform.h"
#include "reader/pathjoin.h"
#include "reader/run.h"
#include "tk/runtime.h"
#include "tk/tk.h"
#include "window/application.h"

namespace draftsrt::app {

namespace {

void settleScriptLibrary(const std::string& programFolder) {
  ScriptLibrary now{platform::getEnv("TCL_LIBRARY"), platform::getEnv("TK_LIBRARY")};
  ScriptLibrary settled = settleScriptLibrary(now, programFolder, platform::kPathSeparator);
  if (settled.tcl != now.tcl) platform::setEnv("TCL_LIBRARY", *settled.tcl);
  if (settled.tk != now.tk) platform::setEnv("TK_LIBRARY", *settled.tk);
}

// The single-file program serves its script libraries from its own image
// under the program folder's tcl, tk and tcl8 paths; those paths are then
// the image's even where real folders of those names stand beside it.
void serveCarriedRuntimeFiles(const char* argv0, const std::string& programFolder) {
  std::string_view image = carriedRuntimeFiles();
  if (image.empty()) return;
  tk::findExecutable(argv0);
  // Windows paths name the same file whatever the letter case.
  static const tk::FileTree tree(image, platform::kPathSeparator == '\\');
  tk::mountFileTree(tree, programFolder);
  tk::settleSystemEncoding(joinPath(joinPath(programFolder, "tcl", '/'), "encoding", '/'));
}

}  // namespace

int draftsrtMain(const char* argv0) {
  try {
    std::string programFolder = platform::programFolder();
    platform::prepareProcess(programFolder);
    settleScriptLibrary(programFolder);
    tk::registerStaticTk();
    serveCarriedRuntimeFiles(argv0, programFolder);
    Run run;
    tk::Interp interp(argv0);
    Application app(interp, run);
    decorateMainWindow(interp);
    app.mainloop();
    return 0;
  } catch (const std::exception& e) {
    platform::reportError("draftsrt: error: " + platform::describe(e) + "\n");
  } catch (...) {
    platform::reportError("draftsrt: error: unknown error\n");
  }
  return 1;
}

}  // namespace draftsrt::app
