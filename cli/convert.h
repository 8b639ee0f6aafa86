// --convert: subtitle texts between Simplified and Traditional Chinese with
// OpenCC, phrase by phrase as OpenCC's own converter does it.
#pragma once

#include <array>
#include <memory>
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

class ChineseConverter {
 public:
  // Loads the conversion name, one of kConversions: on Windows from the
  // folder opencc beside the program, elsewhere from OpenCC's own data
  // folder as OpenCC looks it up. Throws std::runtime_error saying which file
  // could not be read and why.
  explicit ChineseConverter(const std::string& name);

  // Loads a configuration file of OpenCC's and the dictionaries it names,
  // which are looked up in the configuration's folder.
  static ChineseConverter fromConfiguration(const std::string& name, const std::string& path);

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
