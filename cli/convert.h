// --convert: subtitle texts between Simplified and Traditional Chinese with
// OpenCC, phrase by phrase as OpenCC's own converter does it.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "reader/ordered_map.h"

namespace opencc {
class Converter;
}

namespace draftsrt::cli {

// The conversions --convert takes: OpenCC's configurations of these names.
inline constexpr std::array<std::string_view, 10> kConversions = {"s2t",  "s2tw", "s2twp", "s2hk", "t2s",
                                                                  "tw2s", "tw2sp", "hk2s", "t2tw", "t2hk"};

bool isConversion(std::string_view name);

// The names above, separated by ", ", for a usage message.
std::string conversionNames();

// OpenCC's files by their names ("s2twp.json", "STPhrases.ocd2"): a file's
// bytes, or nullopt when there is no such file.
using ConversionFiles = std::function<std::optional<std::string>(const std::string& name)>;

class ChineseConverter {
 public:
  // Loads the conversion name, one of kConversions: from the files handed to
  // carryFiles when there are any; else on Windows from the folder opencc
  // beside the program, elsewhere from OpenCC's own data folder as OpenCC
  // looks it up. Throws std::runtime_error saying which file could not be
  // read and why.
  explicit ChineseConverter(const std::string& name);

  // Loads a configuration file of OpenCC's and the dictionaries it names,
  // which are looked up in the configuration's folder.
  static ChineseConverter fromConfiguration(const std::string& name, const std::string& path);

  // Loads the configuration name.json of files and the dictionaries it
  // names, all of them from memory.
  static ChineseConverter fromFiles(const std::string& name, const ConversionFiles& files);

  // For a program that carries OpenCC's files in its own image: every
  // converter made by name from now on loads from files. Called once, at
  // start, before any converter is made; files must stay callable for the
  // life of the process. An empty function goes back to the folders.
  static void carryFiles(ConversionFiles files);

  // One text converted; line breaks and bytes that are not valid UTF-8 are
  // kept as they are. Safe to call from several threads at once.
  std::string convert(std::string_view text) const;

  // Every text of subtitles converted, each on its own; the time lines and
  // their order are kept.
  SrtDict convertAll(const SrtDict& subtitles) const;

  const std::string& name() const { return name_; }

 private:
  ChineseConverter(std::string name, std::shared_ptr<const opencc::Converter> converter);

  std::string name_;
  std::shared_ptr<const opencc::Converter> converter_;
};

}  // namespace draftsrt::cli
