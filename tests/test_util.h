// Helpers shared by the tests: temporary folders and small file operations.
// Paths cross into the program as UTF-8 text, as the program's own do.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "platform/platform.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace draftsrt::testing {

namespace fs = std::filesystem;

inline std::string u8(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline fs::path fromU8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// text with each '/' made the platform's separator.
inline std::string native(std::string text) {
  for (char& c : text)
    if (c == '/') c = platform::kPathSeparator;
  return text;
}

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    for (;;) {
      path_ = fs::temp_directory_path() / ("draftsrt-test-" + std::to_string(random()));
      if (fs::create_directory(path_)) break;
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  // The UTF-8 path of name inside the folder; '/' in name separates folders.
  std::string operator/(const std::string& name) const { return u8(path_ / fromU8(native(name))); }

 private:
  fs::path path_;
};

inline void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline void writeFile(const std::string& path, const std::string& bytes) { writeFile(fromU8(path), bytes); }

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string readFile(const std::string& path) { return readFile(fromU8(path)); }

#ifndef _WIN32
// While it lives, a process that runs as root acts as the user nobody, so
// that file modes keep it out of a folder as they keep any other user out.
class AsOrdinaryUser {
 public:
  AsOrdinaryUser() : root_(::geteuid() == 0) {
    if (root_ && ::seteuid(65534) != 0) throw std::runtime_error("cannot act as the user nobody");
  }
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
  ~AsOrdinaryUser() {
    if (root_ && ::seteuid(0) != 0) std::abort();
  }

 private:
  bool root_;
};
#endif

// Sets or unsets environment variables for one test, restoring them after:
// each to the value it had before the first set, however often it is set.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  // A null value unsets the variable.
  void set(const char* name, const char* value) {
    remember(name);
    put(name, value);
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) put(name.c_str(), value ? value->c_str() : nullptr);
  }

 private:
  void remember(const char* name) {
    for (const auto& saved : saved_)
      if (saved.first == name) return;
    saved_.emplace_back(name, platform::getEnv(name));
  }
  static void put(const char* name, const char* value) {
#ifdef _WIN32
    if (value)
      platform::setEnv(name, value);
    else
      ::_putenv_s(name, "");  // an empty value removes the variable
#else
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
#endif
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The bytes of text with the platform's line ends.
inline std::string withLineEnds(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += platform::kLineEnd;
    else
      out += c;
  }
  return out;
}

#ifdef __linux__
// The flags the system keeps for the mapping that holds address (its
// "VmFlags" line in /proc/self/smaps), or "" when there is none.
inline std::string mappingFlags(const void* address) {
  std::string smaps = readFile(fs::path("/proc/self/smaps"));
  auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::size_t line = 0; line < smaps.size();) {
    std::size_t end = smaps.find('\n', line);
    if (end == std::string::npos) end = smaps.size();
    std::string text = smaps.substr(line, end - line);
    line = end + 1;
    unsigned long from = 0, to = 0;
    if (std::sscanf(text.c_str(), "%lx-%lx ", &from, &to) == 2 && text.find(':') > text.find(' '))
      inside = at >= from && at < to;
    else if (inside && text.rfind("VmFlags:", 0) == 0)
      return text;
  }
  return "";
}

// Whether this system keeps the huge-page advice on a large block (a kernel
// without transparent huge pages refuses it).
inline bool hugePageAdviceKept() {
  const std::size_t bytes = platform::pages::granularity();
  void* block = platform::pages::map(bytes);
  if (block == nullptr) return false;
  bool kept = mappingFlags(block).find(" hg") != std::string::npos;
  platform::pages::unmap(block, bytes);
  return kept;
}
#endif

}  // namespace draftsrt::testing
