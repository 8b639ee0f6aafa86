// Where the editor keeps its drafts: LOCALAPPDATA (or, outside Windows, the
// Wine prefix's), each edition's own folder under it, and the folder that an
// edition's settings file names instead.
#include "reader/roots.h"

#include <stdexcept>

#include "platform/platform.h"
#include "reader/pathjoin.h"
#include "reader/settings.h"

namespace draftsrt::roots {

namespace {

// An edition's drafts root inside its folder under LOCALAPPDATA.
constexpr std::string_view kProjectsWindows = "User Data\\Projects\\com.lveditor.draft";
constexpr std::string_view kProjectsPosix = "User Data/Projects/com.lveditor.draft";

std::string joinNative(std::string_view left, std::string_view right) {
  return joinPath(left, right, platform::kPathSeparator);
}

bool onWindows() { return platform::kPathSeparator == '\\'; }

// The folder in which the editor keeps its per-user application data, and
// the Wine prefix it lies in when it was found through one.
struct AppData {
  std::string folder;
  std::optional<std::string> winePrefix;
};

// LOCALAPPDATA where it is set. Elsewhere than on Windows the editor runs only
// under Wine, so the matching folder inside the Wine prefix serves
// ($WINEPREFIX, else ~/.wine; drive_c/users/<user>/AppData/Local).
AppData localAppData() {
  if (auto value = platform::getEnv("LOCALAPPDATA")) return {*value, std::nullopt};
  if (onWindows())
    throw std::runtime_error("cannot find the drafts folder: the environment variable LOCALAPPDATA is not set");
  std::string prefix;
  if (auto wine = platform::getEnv("WINEPREFIX"); wine && !wine->empty()) {
    prefix = *wine;
  } else if (auto home = platform::homeFolder()) {
    prefix = joinNative(*home, ".wine");
  } else {
    throw std::runtime_error(
        "cannot find the drafts folder: LOCALAPPDATA is not set, and neither WINEPREFIX nor HOME "
        "is set to find a Wine prefix");
  }
  auto user = platform::userName();
  if (!user)
    throw std::runtime_error("cannot find the drafts folder: LOCALAPPDATA is not set and the user name is unknown");
  return {joinNative(joinNative(prefix, "drive_c/users"), *user + "/AppData/Local"), prefix};
}

// An edition's drafts root: the folder its settings file names, else its own.
std::string editionRoot(const AppData& appData, std::string_view edition) {
  if (auto named = settings::namedDraftsRoot(appData.folder, appData.winePrefix, edition)) return *named;
  return joinNative(joinNative(appData.folder, edition), onWindows() ? kProjectsWindows : kProjectsPosix);
}

}  // namespace

std::vector<DraftsRoot> editionRoots() {
  AppData appData = localAppData();
  std::vector<DraftsRoot> roots = {{editionRoot(appData, settings::kChineseEdition), Edition::Chinese},
                                   {editionRoot(appData, settings::kInternationalEdition), Edition::International}};
  if (roots[1].path == roots[0].path) roots.pop_back();
  return roots;
}

std::vector<std::string> environmentRoots() {
  std::vector<std::string> paths;
  for (DraftsRoot& root : editionRoots()) paths.push_back(std::move(root.path));
  return paths;
}

}  // namespace draftsrt::roots
