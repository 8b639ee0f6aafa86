// The names of the files export-all writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace draftsrt::cli {

// text with its letters in one case, for telling names apart as file systems
// that ignore letter case do (Windows, macOS): Latin, Greek, Cyrillic and
// fullwidth Latin letters fold; anything else, and bytes that are not UTF-8,
// stay as they are.
std::string foldCase(std::string_view text);

struct OutputName {
  std::string name;    // the file name, extension included
  std::string wanted;  // "<project><extension>", which name differs from when taken is set
  std::string taken;   // the name given before that wanted would have clashed with, or ""
};

// One file name per project, in order: "<project><extension>", or, where
// that is, letter case aside, a name given before, "<project> (2)<extension>"
// (then (3) and on), so that no two projects share a file on any system.
std::vector<OutputName> outputNames(const std::vector<std::string>& projects, std::string_view extension);

}  // namespace draftsrt::cli
