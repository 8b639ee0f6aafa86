// draftsrt: the window program. Reads no arguments.
#include <exception>
#include <memory>
#include <string>

#include "app/carried.h"
#include "app/start.h"
#include "platform/platform.h"
#include "reader/pathjoin.h"
#include "reader/run.h"
#include "tk/runtime.h"
#include "tk/tk.h"
#include "window/application.h"

namespace draftsrt::app {

namespace {

void setScriptLibrary(const ScriptLibrary& now, const ScriptLibrary& settled) {
  if (settled.tcl != now.tcl) platform::setEnv("TCL_LIBRARY", *settled.tcl);
  if (settled.tk != now.tk) platform::setEnv("TK_LIBRARY", *settled.tk);
}

ScriptLibrary environmentLibrary() { return {platform::getEnv("TCL_LIBRARY"), platform::getEnv("TK_LIBRARY")}; }

// The single-file program serves its script libraries from its own image
// under the program folder's tcl, tk and tcl8 paths; those paths are then
// the image's even where real folders of those names stand beside it. Its
// conversions load OpenCC's files from the image too.
void serveCarriedRuntimeFiles(const char* argv0, const std::string& programFolder) {
  std::string_view image = carriedRuntimeFiles();
  if (image.empty()) return;
  tk::findExecutable(argv0);
  // Windows paths name the same file whatever the letter case.
  static const tk::FileTree tree(image, platform::kPathSeparator == '\\');
  tk::mountFileTree(tree, programFolder);
  tk::settleSystemEncoding(joinPath(joinPath(programFolder, "tcl", '/'), "encoding", '/'));
  cli::ChineseConverter::carryFiles(carriedConversionFiles(tree));
}

// Tcl and Tk. Where the user's own TCL_LIBRARY keeps Tcl from starting (a
// library of another Tcl version), Tcl is started once more with the
// program's own library, Tk's with it.
std::unique_ptr<tk::Interp> startToolkit(const char* argv0, const std::string& programFolder,
                                         const ScriptLibrary& atStart) {
  try {
    return std::make_unique<tk::Interp>(argv0);
  } catch (const tk::TclInitError& e) {
    std::optional<ScriptLibrary> fallback = fallbackScriptLibrary(atStart, programFolder, platform::kPathSeparator);
    if (!fallback) throw;
    ScriptLibrary now = environmentLibrary();
    const ScriptLibrary& own = *fallback;
    platform::reportError("draftsrt: TCL_LIBRARY=" + now.tcl.value_or("") +
                          " does not start Tcl; starting again with the program's own script libraries, TCL_LIBRARY=" +
                          *own.tcl + " and TK_LIBRARY=" + *own.tk + "\ndraftsrt: " + e.what() + "\n");
    setScriptLibrary(now, own);
    // Tcl looked for its encodings beside the library it was first given.
    tk::settleSystemEncoding(joinPath(*own.tcl, "encoding", platform::kPathSeparator));
    return std::make_unique<tk::Interp>(argv0);
  }
}

}  // namespace

int draftsrtMain(const char* argv0) {
  try {
    std::string programFolder = platform::programFolder();
    platform::prepareProcess(programFolder);
    ScriptLibrary atStart = environmentLibrary();
    setScriptLibrary(atStart, settleScriptLibrary(atStart, programFolder, platform::kPathSeparator));
    tk::registerStaticTk();
    serveCarriedRuntimeFiles(argv0, programFolder);
    Run run;
    std::unique_ptr<tk::Interp> interp = startToolkit(argv0, programFolder, atStart);
    // Before the window is built: building it maps it, and it must never
    // show Tk's icon, not even for a moment.
    decorateMainWindow(*interp);
    Application app(*interp, run);
    app.mainloop();
    return 0;
  } catch (const std::exception& e) {
    platform::reportError("draftsrt: error: " + platform::describe(e) + "\n");
    showFatalError(e.what());
  } catch (...) {
    platform::reportError("draftsrt: error: unknown error\n");
    showFatalError("unknown error");
  }
  return 1;
}

}  // namespace draftsrt::app
