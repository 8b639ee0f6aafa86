// The script-library rule of the program's start: what TCL_LIBRARY and
// TK_LIBRARY become for every state they can be found in.
#include <gtest/gtest.h>

#include "app/start.h"

namespace draftsrt::app {
namespace {

TEST(SettleScriptLibrary, EveryStateOfTheTwoVariables) {
  using V = std::optional<std::string>;
  const std::string folder = "C:\\PROGRA~1\\DRAFTS~1";
  const V tcl = folder + "\\tcl", tk = folder + "\\tk";
  struct Case {
    const char* what;
    ScriptLibrary given, settled;
  } cases[] = {
      {"both unset", {V(), V()}, {tcl, tk}},
      {"TCL_LIBRARY unset, TK_LIBRARY set: TK_LIBRARY replaced", {V(), V("D:\\tk")}, {tcl, tk}},
      {"TCL_LIBRARY unset, TK_LIBRARY empty", {V(), V("")}, {tcl, tk}},
      {"TCL_LIBRARY empty, TK_LIBRARY unset", {V(""), V()}, {tcl, tk}},
      {"TCL_LIBRARY empty, TK_LIBRARY set: TK_LIBRARY replaced", {V(""), V("D:\\tk")}, {tcl, tk}},
      {"TCL_LIBRARY set, TK_LIBRARY unset: it stays unset", {V("D:\\tcl"), V()}, {V("D:\\tcl"), V()}},
      {"TCL_LIBRARY set, TK_LIBRARY empty: it stays empty", {V("D:\\tcl"), V("")}, {V("D:\\tcl"), V("")}},
      {"both set: both kept", {V("D:\\tcl"), V("D:\\tk")}, {V("D:\\tcl"), V("D:\\tk")}},
      {"TCL_LIBRARY a single space counts as set", {V(" "), V()}, {V(" "), V()}},
  };
  for (const Case& c : cases) {
    ScriptLibrary got = settleScriptLibrary(c.given, folder, '\\');
    EXPECT_EQ(got.tcl, c.settled.tcl) << c.what;
    EXPECT_EQ(got.tk, c.settled.tk) << c.what;
  }
  // The folder is joined with the platform's separator, once.
  EXPECT_EQ(settleScriptLibrary({}, "/opt/draftsrt/", '/').tcl, "/opt/draftsrt/tcl");
}

TEST(FallbackScriptLibrary, OnlyAfterTheUsersOwnLibraryFailed) {
  using V = std::optional<std::string>;
  const std::string folder = "C:\\PROGRA~1\\DRAFTS~1";
  const ScriptLibrary own{folder + "\\tcl", folder + "\\tk"};
  struct Case {
    const char* what;
    ScriptLibrary environment;
    std::optional<ScriptLibrary> fallback;
  } cases[] = {
      {"TCL_LIBRARY unset: the program's own failed, no second try", {V(), V("D:\\tk")}, std::nullopt},
      {"TCL_LIBRARY empty: the same", {V(""), V()}, std::nullopt},
      {"the user's TCL_LIBRARY: the program's own, Tk's with it", {V("D:\\tcl8.5"), V()}, own},
      {"the user's TCL_LIBRARY and TK_LIBRARY: both the program's own", {V("D:\\tcl8.5"), V("D:\\tk8.5")}, own},
      {"TCL_LIBRARY already the program's own", {own.tcl, V("D:\\tk")}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(fallbackScriptLibrary(c.environment, folder, '\\'), c.fallback) << c.what;
}

}  // namespace
}  // namespace draftsrt::app
