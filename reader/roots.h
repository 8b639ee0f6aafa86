// Where the editor keeps its drafts: the drafts roots that the environment,
// the editions' folders and their settings files settle on.
#pragma once

#include <string>
#include <vector>

namespace draftsrt::roots {

// Both editions' drafts roots, the Chinese edition's first; one when both
// settle on the same folder. Each is the folder that the edition's settings
// file names (LOCALAPPDATA\JianyingPro\User Data\Config\globalSetting,
// LOCALAPPDATA\CapCut\User Data\Config\globalSetting: their
// currentCustomDraftPath) when that folder exists, else the edition's own
// folder under LOCALAPPDATA (JianyingPro\User Data\Projects\com.lveditor.draft,
// CapCut\User Data\Projects\com.lveditor.draft). Outside Windows, where the
// editor runs under Wine, LOCALAPPDATA is the Wine prefix's when the variable
// is unset, and a settings file's Windows path is looked up through that
// prefix. Throws std::runtime_error naming what is missing.
std::vector<std::string> environmentRoots();

}  // namespace draftsrt::roots
