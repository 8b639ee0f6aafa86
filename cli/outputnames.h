// The names of the files export-all writes.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace draftsrt::cli {

// text with its letters in one case, for telling names apart as file systems
// that ignore letter case do (Windows, macOS): every letter that Unicode's
// simple case folding maps to another (Latin, Greek, Cyrillic, Armenian,
// Georgian, Cherokee, Deseret, fullwidth forms and the rest) becomes that
// one; mappings that would change the number of letters (ß to "ss") and the
// Turkish dotted and dotless i are not made. Bytes that are not UTF-8 stay as
// they are.
std::string foldCase(std::string_view text);

struct OutputName {
  std::string name;    // the file name, extension included
  std::string wanted;  // "<project><extension>", which name differs from when taken or device is set
  std::string taken;   // the name given before that wanted would have clashed with, or ""
  bool device = false;  // wanted is a name Windows takes for a device
};

// A file name that no system takes for a device: one that Windows would
// ("con.srt", "NUL", "aux.txt.srt") gets '_' after the device's name
// ("con_.srt", "NUL_", "aux_.txt.srt"); any other stays as it is.
std::string notADevice(std::string fileName);

// Gives the projects of one export their file names, in order, and further
// names for a project whose file the system then finds to be one already
// written.
class OutputNamer {
 public:
  explicit OutputNamer(std::string_view extension) : extension_(extension) {}

  // "<project><extension>", or, where that is, letter case aside, a name
  // given before, "<project> (2)<extension>" (then (3) and on); each as
  // notADevice makes it.
  OutputName name(const std::string& project);
  // The first "<project> (n)<extension>", n from 2, that is, letter case
  // aside, no name given before; it counts as given from then on.
  std::string another(const std::string& project);

 private:
  std::string numbered(const std::string& project, unsigned n) const;

  std::string extension_;
  std::map<std::string, std::string> given_;  // every name given, by its case-folded form
};

// One file name per project, in order, as OutputNamer::name gives them, so
// that no two projects share a file on any system.
std::vector<OutputName> outputNames(const std::vector<std::string>& projects, std::string_view extension);

}  // namespace draftsrt::cli
