// The parts of the platform layer that are the same everywhere.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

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

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && readable ? readable.get() : name;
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

void writeFileAtomic(const std::string& path, std::string_view bytes, FileSystem& fs) {
  std::string target = fs.replacedFile(path);
  TempFile temp;
  std::error_code created = fs.create(target, temp);
  // On every way out before the rename, the temporary file goes.
  struct Closer {
    FileSystem& fs;
    TempFile& file;
    ~Closer() { fs.close(file); }
  } closer{fs, temp};
  if (created) throw FileError(path, "cannot create a file in its folder", created);
  auto check = [&](std::error_code error, std::string_view action) {
    if (error) throw FileError(path, action, error);
  };

  for (std::size_t done = 0; done < bytes.size();) {
    std::size_t written = 0;
    check(fs.write(temp, bytes.data() + done, bytes.size() - done, written), "cannot write");
    if (written == 0) check(std::make_error_code(std::errc::no_space_on_device), "cannot write");
    done += written;
  }
  check(fs.sync(temp), "cannot write");
  check(fs.rename(temp, target), "cannot replace");
  check(fs.syncFolder(target), "saved, but cannot flush its folder to disk");
}

void writeBytes(std::string_view bytes) noexcept { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

void reportError(std::string_view text) noexcept {
  writeText(Stream::Err, text);
  std::fflush(stderr);
}

std::string describe(const std::exception& e) { return demangle(typeid(e).name()) + ": " + e.what(); }

}  // namespace draftsrt::platform
