#include "cli/convert.h"

#include <opencc/Conversion.hpp>
#include <opencc/ConversionChain.hpp>
#include <opencc/Converter.hpp>
#include <opencc/DictGroup.hpp>
#include <opencc/Exception.hpp>
#include <opencc/MarisaDict.hpp>
#include <opencc/MaxMatchSegmentation.hpp>
#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <list>
#include <stdexcept>
#include <system_error>

#include "cli/ocd2.h"
#include "platform/platform.h"
#include "reader/pathjoin.h"
#include "reader/text.h"

#ifdef _WIN32
#include "platform/win32_path.h"
#else
#include <opencc/Config.hpp>
#endif

namespace draftsrt::cli {

namespace {

namespace dom = simdjson::dom;

// The configurations are a few hundred bytes; anything near this is not one.
constexpr std::size_t kConfigurationLimit = 1 << 20;

// Reads one of OpenCC's configuration files: a segmentation by the longest
// phrases of one dictionary, then a chain of dictionaries, each of them an
// .ocd2 file or a group of dictionaries tried in turn. Every file is opened
// here, by its UTF-8 name, so that a program folder of any name works; or,
// with files, every file is taken from memory by its name.
class ConfigurationReader {
 public:
  ConfigurationReader(std::string name, std::string path, const ConversionFiles* files = nullptr)
      : name_(std::move(name)), path_(std::move(path)), files_(files) {
    std::size_t slash = path_.find_last_of(platform::kPathSeparator == '\\' ? "/\\" : "/");
    folder_ = slash == std::string::npos ? "" : path_.substr(0, slash);
    label_ = files_ ? "the program's own " + path_ : path_;
  }

  std::shared_ptr<const opencc::Converter> read() {
    std::optional<std::string> bytes;
    if (files_) {
      bytes = (*files_)(path_);
      if (!bytes) fail("the program does not carry this file");
      if (bytes->size() >= kConfigurationLimit) fail("the file is too large for a configuration");
    } else {
      bytes = platform::readSmallFile(path_, kConfigurationLimit, 64 * 1024);
      if (!bytes) fail("cannot read the file: it is missing, unreadable or too large");
    }
    dom::parser parser;
    dom::element root;
    if (auto error = parser.parse(*bytes).get(root)) fail(std::string("not JSON: ") + simdjson::error_message(error));
    dom::element segmentation = member(root, "segmentation", "the configuration");
    if (text(segmentation, "type", "segmentation") != "mmseg")
      fail("segmentation: only the type \"mmseg\" is known");
    dom::array steps;
    if (member(root, "conversion_chain", "the configuration").get(steps)) fail("conversion_chain is not an array");
    auto segmenter = std::make_shared<opencc::MaxMatchSegmentation>(dict(member(segmentation, "dict", "segmentation")));
    std::list<opencc::ConversionPtr> conversions;
    for (dom::element step : steps)
      conversions.push_back(std::make_shared<opencc::Conversion>(dict(member(step, "dict", "conversion_chain"))));
    return std::make_shared<const opencc::Converter>(name_, segmenter,
                                                     std::make_shared<opencc::ConversionChain>(conversions));
  }

 private:
  [[noreturn]] void fail(const std::string& reason) const {
    throw std::runtime_error("the conversion " + name_ + ": " + label_ + ": " + reason);
  }

  dom::element member(dom::element object, const char* key, const char* where) const {
    dom::element value;
    if (object[key].get(value)) fail(std::string(where) + " has no member \"" + key + "\"");
    return value;
  }

  std::string text(dom::element object, const char* key, const char* where) const {
    std::string_view value;
    if (member(object, key, where).get(value)) fail(std::string(where) + ": \"" + key + "\" is not a string");
    return std::string(value);
  }

  opencc::DictPtr dict(dom::element entry) const {
    std::string type = text(entry, "type", "a dictionary");
    if (type == "group") {
      dom::array members;
      if (member(entry, "dicts", "a dictionary group").get(members)) fail("a dictionary group's dicts is not an array");
      std::list<opencc::DictPtr> dicts;
      for (dom::element each : members) dicts.push_back(dict(each));
      return std::make_shared<opencc::DictGroup>(dicts);
    }
    if (type != "ocd2") fail("the dictionary type \"" + type + "\" is not known (ocd2 and group are)");
    std::string file = text(entry, "file", "a dictionary");
    if (files_) return carriedDictionary(file);
    return dictionaryFile(joinPath(folder_, file, platform::kPathSeparator));
  }

  opencc::DictPtr carriedDictionary(const std::string& file) const {
    std::optional<std::string> bytes = (*files_)(file);
    std::string where = "the conversion " + name_ + ": the program's own " + file + ": ";
    if (!bytes) throw std::runtime_error(where + "the program does not carry this dictionary");
    try {
      return Ocd2Dict::fromBytes(*bytes);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(where + e.what());
    }
  }

  opencc::DictPtr dictionaryFile(const std::string& path) const {
#ifdef _WIN32
    std::FILE* file = _wfopen(platform::systemPath(path).c_str(), L"rb");
#else
    std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
    if (!file)
      throw std::runtime_error("the conversion " + name_ + ": " + path + ": cannot open the dictionary: " +
                               std::generic_category().message(errno));
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
    try {
      return opencc::MarisaDict::NewFromFile(file);
    } catch (const opencc::Exception& e) {
      throw std::runtime_error("the conversion " + name_ + ": " + path + ": not a dictionary OpenCC reads: " +
                               e.what());
    }
  }

  std::string name_, path_, folder_, label_;
  const ConversionFiles* files_;
};

// The files carryFiles was given, for the life of the process.
ConversionFiles& carriedFiles() {
  static ConversionFiles files;
  return files;
}

}  // namespace

bool isConversion(std::string_view name) {
  return std::find(kConversions.begin(), kConversions.end(), name) != kConversions.end();
}

std::string conversionNames() {
  std::string names;
  for (std::string_view name : kConversions) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names;
}

ChineseConverter::ChineseConverter(std::string name, std::shared_ptr<const opencc::Converter> converter)
    : name_(std::move(name)), converter_(std::move(converter)) {}

ChineseConverter ChineseConverter::fromConfiguration(const std::string& name, const std::string& path) {
  return ChineseConverter(name, ConfigurationReader(name, path).read());
}

ChineseConverter ChineseConverter::fromFiles(const std::string& name, const ConversionFiles& files) {
  return ChineseConverter(name, ConfigurationReader(name, name + ".json", &files).read());
}

void ChineseConverter::carryFiles(ConversionFiles files) { carriedFiles() = std::move(files); }

ChineseConverter::ChineseConverter(const std::string& name) : name_(name) {
  if (const ConversionFiles& files = carriedFiles()) {
    converter_ = ConfigurationReader(name, name + ".json", &files).read();
    return;
  }
#ifdef _WIN32
  // The configurations and dictionaries travel with the program.
  std::string folder = joinPath(platform::programFolder(), "opencc", platform::kPathSeparator);
  try {
    converter_ = ConfigurationReader(name, joinPath(folder, name + ".json", platform::kPathSeparator)).read();
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string(e.what()) + " (the folder opencc of the download belongs beside the program)");
  }
#else
  // The system's OpenCC finds its own configurations and dictionaries.
  try {
    converter_ = opencc::Config().NewFromFile(name + ".json");
  } catch (const opencc::Exception& e) {
    throw std::runtime_error("the conversion " + name + ": " + e.what() +
                             " (OpenCC's dictionaries come with the system's OpenCC library)");
  }
#endif
}

std::string ChineseConverter::convert(std::string_view text) const {
  // OpenCC takes valid UTF-8 without NUL only: a byte that is not that is
  // kept between the converted stretches around it.
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0, i = 0;
  auto flush = [&](std::size_t end) {
    if (end > start) out += converter_->Convert(std::string(text.substr(start, end - start)));
  };
  while (i < text.size()) {
    char32_t codePoint;
    if (std::size_t length = text::decodeUtf8(text.substr(i), codePoint); length && codePoint != 0) {
      i += length;
      continue;
    }
    flush(i);
    out += text[i];
    start = ++i;
  }
  flush(i);
  return out;
}

SrtDict ChineseConverter::convertAll(const SrtDict& subtitles) const {
  SrtDict converted;
  converted.reserve(subtitles.size());
  for (const auto& [timeLine, text] : subtitles) converted.assign(timeLine, convert(text));
  return converted;
}

}  // namespace draftsrt::cli
