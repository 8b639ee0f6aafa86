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

void reportError(std::string_view text) noexcept {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string describe(const std::exception& e) { return demangle(typeid(e).name()) + ": " + e.what(); }

}  // namespace draftsrt::platform
