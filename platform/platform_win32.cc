// Windows: every path and environment value is UTF-8 here and UTF-16 at the
// system's interface.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>

#include "platform/platform.h"
#include "platform/win32_text.h"

namespace draftsrt::platform {

namespace {

std::error_code lastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

// The path as the wide-character API takes it. A long path becomes an
// extended-length one (\\?\ form), which the API takes whatever the
// system's long-path setting.
std::wstring systemPath(const std::string& utf8) {
  std::wstring wide = widen(utf8);
  if (wide.size() < 240 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return wide;
  full.resize(n);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::_close(fd_);
  }
  int get() const { return fd_; }
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::_close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

const char kPathSeparator = '\\';
const std::string_view kLineEnd = "\r\n";

std::optional<std::string> getEnv(const std::string& name) {
  const wchar_t* value = ::_wgetenv(widen(name).c_str());
  if (value == nullptr) return std::nullopt;
  return narrow(value);
}

void setEnv(const std::string& name, const std::string& value) {
  // _wputenv keeps the C runtime's copy and the process environment in step.
  std::wstring entry = widen(name) + L"=" + widen(value);
  if (::_wputenv(entry.c_str()) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot set environment variable " + name);
}

std::string localAppData() {
  if (auto value = getEnv("LOCALAPPDATA")) return *value;
  throw std::runtime_error("cannot find the drafts folder: the environment variable LOCALAPPDATA is not set");
}

std::vector<std::string> listDir(const std::string& path) {
  WIN32_FIND_DATAW entry;
  bool ends = !path.empty() && (path.back() == '\\' || path.back() == '/' || path.back() == ':');
  std::string pattern = path + (path.empty() || ends ? "*" : "\\*");
  HANDLE find = ::FindFirstFileExW(systemPath(pattern).c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return {};
    throw FileError(path, "cannot list folder", lastError());
  }
  std::vector<std::string> names;
  do {
    std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(narrow(name));
  } while (::FindNextFileW(find, &entry));
  DWORD error = ::GetLastError();
  ::FindClose(find);
  if (error != ERROR_NO_MORE_FILES)
    throw FileError(path, "cannot list folder", std::error_code(static_cast<int>(error), std::system_category()));
  return names;
}

void createDirectories(const std::string& path) {
  // Each folder along the path in turn, so that long paths work too.
  for (std::size_t end = 0; end != std::string::npos;) {
    end = path.find_first_of("\\/", end + 1);
    std::string prefix = path.substr(0, end);
    if (prefix.empty() || prefix.back() == ':' || (prefix.size() <= 2 && prefix.find_first_not_of("\\/") == std::string::npos))
      continue;
    if (::CreateDirectoryW(systemPath(prefix).c_str(), nullptr)) continue;
    DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
      if (isDir(prefix)) continue;
      if (error == ERROR_ALREADY_EXISTS) throw FileError(path, "cannot create folder", prefix + " is a file");
    }
    throw FileError(path, "cannot create folder", std::error_code(static_cast<int>(error), std::system_category()));
  }
}

bool isDir(const std::string& path) {
  std::wstring wide = systemPath(path);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  // A link counts when what it points to can be opened.
  Handle target(::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return target.valid();
}

std::size_t readFile(const std::string& path, std::string& buffer, std::size_t padding) {
  std::wstring wide = systemPath(path);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw FileError(path, "cannot read", "it is a folder");
  // Others may go on reading, writing or renaming the file meanwhile: the
  // editor must never find its draft locked by us.
  Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) throw FileError(path, "cannot open for reading", lastError());
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) throw FileError(path, "cannot read", "it is not a regular file");
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.get(), &size)) throw FileError(path, "cannot read", lastError());

  std::size_t have = 0;
  std::size_t capacity = static_cast<std::size_t>(size.QuadPart) + 1;
  buffer.reserve(capacity + padding);
  buffer.resize(capacity);
  for (;;) {
    if (have == capacity) {
      capacity *= 2;
      buffer.reserve(capacity + padding);
      buffer.resize(capacity);
    }
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(capacity - have, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer.data() + have, chunk, &got, nullptr))
      throw FileError(path, "cannot read", lastError());
    if (got == 0) break;
    have += got;
  }
  buffer.resize(have);
  buffer.append(padding, '\0');
  return have;
}

long FileSystem::write(int fd, const char* data, std::size_t size) {
  return ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}

int FileSystem::sync(int fd) { return ::_commit(fd); }

int FileSystem::rename(const char* from, const char* to) {
  if (::MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  errno = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return -1;
}

int FileSystem::create(const std::string& folder, const std::string& base, std::string& name) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = folder + base + "." + std::to_string(random() % 1000000000u) + ".tmp";
    int fd = ::_wopen(systemPath(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                      _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void writeFileAtomic(const std::string& path, std::string_view bytes, FileSystem& fs) {
  DWORD attributes = ::GetFileAttributesW(systemPath(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw FileError(path, "cannot write", "it is a folder");

  std::string::size_type slash = path.find_last_of("\\/:");
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp;
  int raw = fs.create(folder, base, temp);
  if (raw < 0)
    throw FileError(path, "cannot create a file in its folder", std::error_code(errno, std::generic_category()));
  Fd fd(raw);

  auto fail = [&](std::string_view action, std::error_code code) {
    if (fd.get() >= 0) fd.close();
    ::_wunlink(systemPath(temp).c_str());
    throw FileError(path, action, code);
  };
  auto errnoCode = [] { return std::error_code(errno, std::generic_category()); };

  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    long n = fs.write(fd.get(), data, left);
    if (n < 0) fail("cannot write", errnoCode());
    if (n == 0) fail("cannot write", std::make_error_code(std::errc::no_space_on_device));
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (fs.sync(fd.get()) != 0) fail("cannot write", errnoCode());
  if (!fd.close()) fail("cannot write", errnoCode());
  if (fs.rename(temp.c_str(), path.c_str()) != 0) fail("cannot replace", errnoCode());
}

std::optional<std::int64_t> modifiedTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(systemPath(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // FILETIME counts 100-nanosecond steps from 1601-01-01 UTC.
  ULARGE_INTEGER ticks;
  ticks.LowPart = data.ftLastWriteTime.dwLowDateTime;
  ticks.HighPart = data.ftLastWriteTime.dwHighDateTime;
  constexpr std::int64_t kEpochDifference = 11644473600;  // seconds from 1601 to 1970
  return static_cast<std::int64_t>(ticks.QuadPart / 10000000) - kEpochDifference;
}

LocalTime localTime(std::int64_t secondsSinceEpoch) {
  __time64_t t = secondsSinceEpoch;
  struct tm local {};
  int offsetMinutes = 0;
  ::_tzset();
  if (::_localtime64_s(&local, &t) == 0) {
    // The local fields read as UTC, less the moment itself, is the offset.
    struct tm copy = local;
    __time64_t asUtc = ::_mkgmtime64(&copy);
    if (asUtc != -1) offsetMinutes = static_cast<int>((asUtc - t) / 60);
  } else {
    ::_gmtime64_s(&local, &t);
  }
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
          local.tm_sec, offsetMinutes};
}

bool standardOutputIsTerminal() {
  DWORD mode;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::optional<std::size_t> systemTerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
  int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0) return std::nullopt;
  return static_cast<std::size_t>(columns);
}

namespace {

std::wstring modulePath() {
  std::wstring module(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    if (n == 0) return L".";
    if (n < module.size()) {
      module.resize(n);
      return module;
    }
    module.resize(module.size() * 2);
  }
}

}  // namespace

std::string programFile() { return narrow(modulePath()); }

std::string programFolder() {
  std::wstring module = modulePath();
  std::wstring folder = module.substr(0, module.find_last_of(L"\\/"));
  // The short form keeps the path ASCII where the system has short names;
  // where it has none, the long name serves.
  DWORD n = ::GetShortPathNameW(folder.c_str(), nullptr, 0);
  if (n > 0) {
    std::wstring shortName(n, L'\0');
    DWORD got = ::GetShortPathNameW(folder.c_str(), shortName.data(), n);
    if (got > 0 && got < n) {
      shortName.resize(got);
      if (!shortName.empty()) return narrow(shortName);
    }
  }
  return narrow(folder);
}

void prepareProcess(const std::string& programFolder) {
  ::SetDllDirectoryW(widen(programFolder).c_str());

  // A process started from the desktop has no standard streams; writes to
  // them must succeed and go nowhere.
  for (int fd = 0; fd <= 2; ++fd) {
    intptr_t handle = ::_get_osfhandle(fd);
    if (handle != -1 && handle != -2) continue;
    int null = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (null < 0) continue;
    if (null != fd) {
      ::_dup2(null, fd);
      ::_close(null);
    }
    std::FILE* stream = fd == 0 ? stdin : fd == 1 ? stdout : stderr;
    if (std::freopen("NUL:", fd == 0 ? "r" : "w", stream) == nullptr) {
      // The descriptor already points at NUL; the stream keeps using it.
    }
  }
}

std::vector<std::string> commandLine(int, char**) {
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(narrow(argv[i]));
  ::LocalFree(argv);
  return args;
}

void setBinaryOutput() { ::_setmode(::_fileno(stdout), _O_BINARY); }

}  // namespace draftsrt::platform
