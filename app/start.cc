#include "app/start.h"

#include "reader/pathjoin.h"

namespace draftsrt::app {

ScriptLibrary settleScriptLibrary(const ScriptLibrary& environment, const std::string& programFolder,
                                  char separator) {
  if (environment.tcl && !environment.tcl->empty()) return environment;
  return {joinPath(programFolder, "tcl", separator), joinPath(programFolder, "tk", separator)};
}

}  // namespace draftsrt::app
