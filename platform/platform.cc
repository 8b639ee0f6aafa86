// The parts of the platform layer that are the same everywhere.
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace draftsrt::platform {

namespace {

std::string describe(std::string_view path, std::string_view action, std::string_view reason) {
  std::string s(path);
  s += ": ";
  s += action;
  s += ": ";
  s += reason;
  return s;
}

}  // namespace

FileError::FileError(std::string path, std::string_view action, std::error_code code)
    : std::runtime_error(describe(path, action, code.message())), path_(std::move(path)), code_(code) {}

FileError::FileError(std::string path, std::string_view action, std::string_view reason)
    : std::runtime_error(describe(path, action, reason)), path_(std::move(path)) {}

void writeFileAtomic(const std::string& path, std::string_view bytes) {
  FileSystem fs;
  writeFileAtomic(path, bytes, fs);
}

std::size_t terminalColumns() {
  if (auto columns = systemTerminalColumns()) return *columns;
  if (auto columns = getEnv("COLUMNS")) {
    char* end = nullptr;
    unsigned long value = std::strtoul(columns->c_str(), &end, 10);
    if (end != columns->c_str() && *end == '\0' && value > 0 && value < 10000) return value;
  }
  return 80;
}

void reportError(std::string_view text) noexcept {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace draftsrt::platform
