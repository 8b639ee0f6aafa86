#include "app/start.h"

#include "reader/pathjoin.h"

namespace draftsrt::app {

ScriptLibrary settleScriptLibrary(const ScriptLibrary& environment, const std::string& programFolder,
                                  char separator) {
  if (environment.tcl && !environment.tcl->empty()) return environment;
  return {joinPath(programFolder, "tcl", separator), joinPath(programFolder, "tk", separator)};
}

std::optional<ScriptLibrary> fallbackScriptLibrary(const ScriptLibrary& environment, const std::string& programFolder,
                                                   char separator) {
  ScriptLibrary own = settleScriptLibrary({}, programFolder, separator);
  if (!environment.tcl || environment.tcl->empty() || environment.tcl == own.tcl) return std::nullopt;
  return own;
}

}  // namespace draftsrt::app
