#include "reader/settings.h"

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "reader/pathjoin.h"
#include "reader/text.h"

namespace draftsrt::settings {

namespace {

constexpr std::string_view kBlanks = " \t";
// The editor's settings file is a few kilobytes; anything far larger is not one.
constexpr std::size_t kLargestSettingsFile = 16u << 20;

std::string_view trimmed(std::string_view s) {
  std::size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

constexpr char32_t kReplacement = 0xFFFD;

// UTF-16 code units as UTF-8; a surrogate without its partner is U+FFFD.
void appendUtf16(std::string& out, const std::vector<char16_t>& units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      text::appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      text::appendUtf8(out, kReplacement);
    } else {
      text::appendUtf8(out, u);
    }
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string decodeValue(std::string_view raw) {
  std::string out;
  std::vector<char16_t> units;
  auto flushUnits = [&] {
    appendUtf16(out, units);
    units.clear();
  };
  std::size_t i = 0;
  while (i < raw.size()) {
    char c = raw[i];
    if (c == '\\' && i + 1 < raw.size() && raw[i + 1] == 'x' && i + 2 < raw.size() && hexDigit(raw[i + 2]) >= 0) {
      std::uint32_t unit = 0;
      std::size_t at = i + 2;
      for (std::size_t n = 0; n < 4 && at < raw.size() && hexDigit(raw[at]) >= 0; ++n, ++at)
        unit = unit * 16 + static_cast<std::uint32_t>(hexDigit(raw[at]));
      units.push_back(static_cast<char16_t>(unit));
      i = at;
      continue;
    }
    flushUnits();
    if (c == '"') {
      ++i;
      continue;
    }
    if (c == '\\' && i + 1 < raw.size()) {
      char escaped = raw[i + 1];
      const char* meaning = escaped == '\\' ? "\\" : escaped == '"' ? "\"" : escaped == 'n' ? "\n"
                          : escaped == 't' ? "\t" : escaped == 'r' ? "\r" : nullptr;
      if (meaning != nullptr) {
        out += meaning;
        i += 2;
        continue;
      }
    }
    char32_t cp;
    std::size_t n = text::decodeUtf8(raw.substr(i), cp);
    if (n == 0) {
      text::appendUtf8(out, kReplacement);
      ++i;
    } else {
      out.append(raw.substr(i, n));
      i += n;
    }
  }
  flushUnits();
  return out;
}

std::optional<std::string> customDraftsFolder(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool inGeneral = false;
  std::optional<std::string> folder;
  while (!text.empty()) {
    std::size_t end = text.find_first_of("\r\n");
    std::string_view line = trimmed(text.substr(0, end));
    if (end == std::string_view::npos) {
      text = {};
    } else {
      text.remove_prefix(end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1));
    }
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      inGeneral = line == "[General]";
      continue;
    }
    std::size_t eq = line.find('=');
    if (!inGeneral || eq == std::string_view::npos || trimmed(line.substr(0, eq)) != "currentCustomDraftPath")
      continue;
    folder = decodeValue(trimmed(line.substr(eq + 1)));
  }
  if (!folder || folder->empty() || folder->find('\0') != std::string::npos) return std::nullopt;
  return folder;
}

std::string settingsFile(std::string_view localAppData, char separator, std::string_view edition) {
  std::string relative = std::string(edition) + "/User Data/Config/globalSetting";
  for (char& c : relative)
    if (c == '/') c = separator;
  return joinPath(localAppData, relative, separator);
}

std::string throughWine(std::string_view windowsPath, std::string_view winePrefix) {
  if (windowsPath.size() < 2 || !isDriveLetter(windowsPath[0]) || windowsPath[1] != ':' ||
      (windowsPath.size() > 2 && windowsPath[2] != '\\' && windowsPath[2] != '/'))
    return std::string(windowsPath);
  std::string drive = "dosdevices/";
  drive += static_cast<char>(windowsPath[0] | 0x20);
  drive += ':';
  std::string path = joinPath(winePrefix, drive, '/');
  std::string_view rest = windowsPath.substr(2);
  while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.remove_prefix(1);
  if (!rest.empty()) {
    path += '/';
    for (char c : rest) path += c == '\\' ? '/' : c;
  }
  return path;
}

std::optional<std::string> namedDraftsRoot(const std::string& localAppData,
                                           const std::optional<std::string>& winePrefix, std::string_view edition) {
  std::string file = settingsFile(localAppData, platform::kPathSeparator, edition);
  std::optional<std::string> bytes = platform::readSmallFile(file, kLargestSettingsFile, 64u << 10);
  if (!bytes) return std::nullopt;
  std::optional<std::string> folder = customDraftsFolder(*bytes);
  if (!folder) return std::nullopt;
  if (winePrefix) folder = throughWine(*folder, *winePrefix);
  // Qt keeps paths with '/'; the paths built on this root then read as the
  // system writes them.
  if (platform::kPathSeparator == '\\')
    for (char& c : *folder)
      if (c == '/') c = '\\';
  if (!platform::isDir(*folder)) return std::nullopt;
  return folder;
}

}  // namespace draftsrt::settings
