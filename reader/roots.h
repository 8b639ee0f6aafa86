// Where the editor keeps its drafts: the drafts roots that the environment,
// the editions' folders and their settings files settle on.
#pragma once

#include <string>
#include <vector>

namespace draftsrt::roots {

// The editions of the editor, each with drafts of its own: the Chinese
// edition (剪映, JianyingPro) and the international edition (CapCut).
enum class Edition { Chinese, International };

// A drafts root and the edition whose drafts it holds.
struct DraftsRoot {
  std::string path;
  Edition edition;
  friend bool operator==(const DraftsRoot&, const DraftsRoot&) = default;
};

// Both editions' drafts roots, as environmentRoots settles them, each with
// its edition; a folder that both settle on is the Chinese edition's.
std::vector<DraftsRoot> editionRoots();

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
