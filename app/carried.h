// What the single-file program carries in its image besides the script
// libraries: the OpenCC files of the window's conversions, in the file
// tree's folder opencc.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "cli/convert.h"
#include "tk/runtime.h"

namespace draftsrt::app {

// The folder opencc of tree, for ChineseConverter::carryFiles; tree must
// live as long as the function does.
inline cli::ConversionFiles carriedConversionFiles(const tk::FileTree& tree) {
  return [&tree](const std::string& name) -> std::optional<std::string> {
    const tk::FileTree::Node* node = tree.find("opencc/" + name);
    if (node == nullptr || node->file == nullptr) return std::nullopt;
    try {
      return tree.read(*node->file);
    } catch (const tk::FileTreeError& e) {
      throw std::runtime_error("opencc/" + name + " in the program: " + e.what());
    }
  };
}

}  // namespace draftsrt::app
