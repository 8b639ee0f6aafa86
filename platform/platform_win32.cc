// Windows: every path and environment value is UTF-8 here and UTF-16 at the
// system's interface.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <winioctl.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <random>

#include "platform/platform.h"
#include "platform/win32_path.h"
#include "platform/platform_internal.h"
#include "platform/win32_text.h"

namespace draftsrt::platform {

namespace {

// The system's own text for a GetLastError() code, in the user's language,
// and for the failures a user meets most, what to do about them.
class WindowsCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int code) const override {
    std::string text = systemText(static_cast<DWORD>(code));
    const char* advice = adviceFor(static_cast<DWORD>(code));
    if (text.empty()) text = "error " + std::to_string(code);
    if (advice != nullptr) text += std::string(" (") + advice + ")";
    return text;
  }

  static std::string systemText(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0 || buffer == nullptr) return "";
    std::wstring_view wide(buffer, n);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' ||
                             wide.back() == L'.' || wide.back() == L'\u3002'))
      wide.remove_suffix(1);
    std::string text;
    try {
      text = narrow(wide);
    } catch (const std::exception&) {
    }
    ::LocalFree(buffer);
    return text;
  }
 private:
  static const char* adviceFor(DWORD code) {
    switch (code) {
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION:
      case ERROR_USER_MAPPED_FILE:
        return "the file is open in another program; close it there and try again";
      case ERROR_ACCESS_DENIED:
        return "access denied: the file or its folder is read-only or needs rights this user lacks";
      case ERROR_FILENAME_EXCED_RANGE:
      case ERROR_BUFFER_OVERFLOW:
        return "the path is too long";
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
        return "the disk is full";
      default:
        return nullptr;
    }
  }
};

std::error_code lastError() { return {static_cast<int>(::GetLastError()), systemCategory()}; }

}  // namespace

namespace {

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Whether a name in path ends in a dot or a space ("." and ".." aside): the
// system cuts those off a name unless the path is in extended-length form.
// Such names come from folders made on other systems.
bool hasNameEndingInDotOrSpace(std::wstring_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !isSeparator(path[i])) continue;
    std::wstring_view name = path.substr(start, i - start);
    if (!name.empty() && name != L"." && name != L".." && (name.back() == L'.' || name.back() == L' ')) return true;
    start = i + 1;
  }
  return false;
}

// The full path the system makes of a short path without names of the kind
// above, such as "." or "C:".
std::wstring fullPathOf(const wchar_t* path) {
  DWORD n = ::GetFullPathNameW(path, 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  if (n == 0) return {};
  n = ::GetFullPathNameW(path, n, full.data(), nullptr);
  full.resize(n < full.size() ? n : 0);
  return full;
}

// path as a full extended-length path in which every name stays as it is:
// made here rather than by the system, which would cut the ends off names.
// A relative path is taken from the current folder (of its drive), '/' reads
// as '\\', and "." and ".." go as they would in a normal path.
std::wstring verbatimFullPath(std::wstring path) {
  bool unc = false;
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    path.erase(0, 2);
    unc = true;
  } else if (path.size() >= 2 && path[1] == L':') {
    if (path.size() == 2 || !isSeparator(path[2])) {
      // Relative to the current folder of that drive.
      std::wstring drive = path.substr(0, 2);
      return verbatimFullPath(fullPathOf(drive.c_str()) + L"\\" + path.substr(2));
    }
  } else {
    // Relative to the current folder, or to the root of its drive.
    std::wstring base = fullPathOf(isSeparator(path.empty() ? L'x' : path[0]) ? L"\\" : L".");
    if (base.empty()) return path;
    return verbatimFullPath(base + L"\\" + path);
  }
  // The root: "C:\\", or "UNC\\server\\share\\" after the prefix.
  std::wstring full = unc ? L"\\\\?\\UNC\\" : L"\\\\?\\";
  std::size_t at = 0;
  std::vector<std::wstring> names;
  auto next = [&](std::wstring& name) {
    while (at < path.size() && isSeparator(path[at])) ++at;
    if (at >= path.size()) return false;
    std::size_t end = at;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    name = path.substr(at, end - at);
    at = end;
    return true;
  };
  std::wstring name;
  if (unc) {
    for (int part = 0; part < 2 && next(name); ++part) full += name + L"\\";
  } else {
    full += path.substr(0, 2) + L"\\";
    at = 3;
  }
  while (next(name)) {
    if (name == L".") continue;
    if (name == L"..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  for (std::size_t i = 0; i < names.size(); ++i) full += (i ? L"\\" : L"") + names[i];
  return full;
}

}  // namespace

std::wstring systemPath(const std::string& utf8) {
  std::wstring wide = widen(utf8);
  // Already extended-length, or a device (\\.\): as it is.
  if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0 || wide.empty()) return wide;
  // A name that ends in a dot or a space is kept whole in extended-length form.
  if (hasNameEndingInDotOrSpace(wide)) return verbatimFullPath(wide);
  // What counts is the length of the full path the system makes of it: a
  // short relative path in a deep current folder is a long path too.
  DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return wide;
  full.resize(n);
  if (full.size() < 240) return wide;
  if (full.rfind(L"\\\\?\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string entryPath(const std::string& path) {
  std::size_t slash = path.find_last_of("\\/");
  std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (!isDeviceName(name) || path.rfind("\\\\?\\", 0) == 0) return path;
  return narrow(verbatimFullPath(widen(path)));
}

namespace {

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
  // Gives the handle up without closing it.
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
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

namespace {

std::optional<std::string> nonEmptyEnv(const char* name) {
  auto value = getEnv(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> homeFolder() { return nonEmptyEnv("USERPROFILE"); }

std::optional<std::string> userName() { return nonEmptyEnv("USERNAME"); }

void addListedName(std::wstring_view name, std::vector<std::string>& names, std::vector<std::string>* unconvertible) {
  try {
    names.push_back(narrow(name));
  } catch (const TextError& e) {
    if (unconvertible != nullptr) unconvertible->push_back(e.what());
  }
}

namespace {

// Closes a search of a folder's entries however the listing ends.
class FindHandle {
 public:
  explicit FindHandle(HANDLE h) : h_(h) {}
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() {
    if (valid()) ::FindClose(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace

std::vector<std::string> listDir(const std::string& path, std::vector<std::string>* unconvertible) {
  WIN32_FIND_DATAW entry;
  bool ends = !path.empty() && (path.back() == '\\' || path.back() == '/' || path.back() == ':');
  std::string pattern = path + (path.empty() || ends ? "*" : "\\*");
  FindHandle find(::FindFirstFileExW(systemPath(pattern).c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                     nullptr, 0));
  if (!find.valid()) {
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return {};
    throw FileError(path, "cannot list folder", lastError());
  }
  std::vector<std::string> names;
  do {
    std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") addListedName(name, names, unconvertible);
  } while (::FindNextFileW(find.get(), &entry));
  DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES)
    throw FileError(path, "cannot list folder", std::error_code(static_cast<int>(error), systemCategory()));
  return names;
}

void createDirectories(const std::string& path) {
  // Each folder along the path in turn, so that long paths work too. The root
  // (a drive, a share, \\?\C:\) is no folder to make.
  for (std::size_t start = rootLength(path); start < path.size();) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    if (end == start) {  // a doubled separator
      ++start;
      continue;
    }
    std::string prefix = path.substr(0, end);
    start = end + 1;
    if (::CreateDirectoryW(systemPath(prefix).c_str(), nullptr)) continue;
    DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
      if (isDir(prefix)) continue;
      if (error == ERROR_ALREADY_EXISTS)
        throw FileError(path, "cannot create folder", FileError::Reason::FileOnTheWay, prefix + " is a file");
    }
    throw FileError(path, "cannot create folder", std::error_code(static_cast<int>(error), systemCategory()));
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

FileReader::FileReader(const std::string& path, std::uint64_t limit) : path_(path), limit_(limit) {
  std::wstring wide = systemPath(path);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw FileError(path, "cannot read", FileError::Reason::Folder, "it is a folder");
  // Others may go on reading, writing or renaming the file meanwhile: the
  // editor must never find its draft locked by us.
  Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) throw FileError(path, "cannot open for reading", lastError());
  if (::GetFileType(file.get()) != FILE_TYPE_DISK)
    throw FileError(path, "cannot read", FileError::Reason::NotRegular, "it is not a regular file");
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.get(), &size)) throw FileError(path, "cannot read", lastError());
  sizeHint_ = static_cast<std::uint64_t>(size.QuadPart);
  checkReadableSize(path, sizeHint_, limit);
  handle_ = reinterpret_cast<std::intptr_t>(file.release());
}

FileReader::~FileReader() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::size_t FileReader::read(char* into, std::size_t room) {
  DWORD got = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), into, static_cast<DWORD>(std::min<std::size_t>(room, 1u << 30)),
                  &got, nullptr))
    throw FileError(path_, "cannot read", lastError());
  done_ += got;
  checkReadableSize(path_, done_, limit_);
  return got;
}

std::optional<LinkText> linkText(std::string_view data) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1]) << 8);
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (data.size() < 16) return std::nullopt;
  std::size_t tag = u32(0);
  std::size_t buffer;
  LinkText text;
  if (tag == IO_REPARSE_TAG_SYMLINK) {
    if (data.size() < 20) return std::nullopt;
    text.relative = (u32(16) & 1) != 0;  // SYMLINK_FLAG_RELATIVE
    buffer = 20;
  } else if (tag == IO_REPARSE_TAG_MOUNT_POINT) {
    buffer = 16;
  } else {
    return std::nullopt;
  }
  auto name = [&](std::size_t offset, std::size_t length) -> std::optional<std::wstring> {
    if (offset % 2 != 0 || length % 2 != 0 || buffer + offset + length > data.size()) return std::nullopt;
    std::wstring wide(length / 2, L'\0');
    for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<wchar_t>(u16(buffer + offset + 2 * i));
    return wide;
  };
  std::optional<std::wstring> substitute = name(u16(8), u16(10));
  std::optional<std::wstring> print = name(u16(12), u16(14));
  if (!substitute || !print) return std::nullopt;
  if (!print->empty()) {
    text.target = *print;
  } else {
    text.target = *substitute;
    if (!text.relative && text.target.rfind(L"\\??\\UNC\\", 0) == 0)
      text.target = L"\\\\" + text.target.substr(8);
    else if (!text.relative && text.target.rfind(L"\\??\\", 0) == 0)
      text.target = text.target.substr(4);
  }
  if (text.target.empty()) return std::nullopt;
  return text;
}

std::string linkDestination(const std::string& link, const LinkText& text) {
  std::string target = narrow(text.target);
  if (!text.relative) return target;
  if (!target.empty() && (target[0] == '\\' || target[0] == '/')) {
    std::size_t root = rootLength(link);
    return link.substr(0, root && (link[root - 1] == '\\' || link[root - 1] == '/') ? root - 1 : root) + target;
  }
  std::size_t slash = link.find_last_of("\\/");
  if (slash == std::string::npos) return target;
  return link.substr(0, slash + 1) + target;
}

namespace {

// The reparse data of the link at path itself.
std::optional<LinkText> readLink(const std::string& path) {
  Handle link(::CreateFileW(systemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!link.valid()) throw FileError(path, "cannot write", lastError());
  std::string data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, '\0');
  DWORD got = 0;
  if (!::DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), static_cast<DWORD>(data.size()),
                         &got, nullptr))
    throw FileError(path, "cannot write", lastError());
  data.resize(got);
  return linkText(data);
}

// The file a save to a link whose target does not exist creates: the name
// the last link of the chain gives, whose folder must exist.
std::string danglingLinkTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    DWORD attributes = ::GetFileAttributesW(systemPath(current).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) break;
    // As many links as the system itself follows.
    if (hops == 63) throw FileError(path, "cannot write", std::error_code(ERROR_CANT_RESOLVE_FILENAME, systemCategory()));
    std::optional<LinkText> text = readLink(current);
    if (!text) throw FileError(path, "cannot write", FileError::Reason::LinkNoFile, "it is a link of a kind that cannot be followed");
    current = linkDestination(current, *text);
  }
  std::size_t slash = current.find_last_of("\\/");
  std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || current.size() <= rootLength(current))
    throw FileError(path, "cannot write", FileError::Reason::LinkNoFile, "it is a link to " + current + ", which names no file");
  std::string folder = current.substr(0, slash == std::string::npos ? 0 : slash + 1);
  if (!folder.empty() && !isDir(folder))
    throw FileError(path, "cannot write", FileError::Reason::LinkNoFolder,
                    "it is a link to " + current + ", whose folder does not exist");
  return current;
}

}  // namespace

std::string FileSystem::replacedFile(const std::string& path) {
  std::wstring wide = systemPath(path);
  // The system answers a name longer than a file system takes with "not
  // found"; the user learns the real cause instead.
  std::size_t name = wide.find_last_of(L"\\/:");
  if (wide.size() - (name == std::wstring::npos ? 0 : name + 1) > 255 || wide.size() >= 32767)
    throw FileError(path, "cannot write", std::error_code(ERROR_FILENAME_EXCED_RANGE, systemCategory()));
  // What the device namespace names (a device, a pipe) is written in place;
  // opening a pipe here would take the place of the client that writes to it.
  if (wide.rfind(L"\\\\.\\", 0) == 0) return path;
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw FileError(path, "cannot write", FileError::Reason::Folder, "it is a folder");
  if (attributes == INVALID_FILE_ATTRIBUTES) return path;
  // Renaming over a symbolic link would cut it, so the file it leads to,
  // through any further links, is replaced instead: the final path of the
  // file itself, as the system resolves it.
  bool link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
  Handle file(::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  // A link whose target does not exist leads to the file the save creates;
  // the link stays.
  if (!file.valid() && link) {
    std::error_code error = lastError();
    if (isNotFound(error)) return danglingLinkTarget(path);
    if (error.value() == ERROR_CANT_RESOLVE_FILENAME) throw FileError(path, "cannot write", error);
  }
  if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK) return path;
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      // Some file systems cannot tell; only a link then cannot be followed.
      if (link) throw FileError(path, "cannot write", lastError());
      return path;
    }
    if (n < final.size()) {
      final.resize(n);
      break;
    }
    final.resize(n);
  }
  // The system gives the extended form (\\?\C:\..., \\?\UNC\server\...); the
  // plain one reads better in messages, and systemPath adds the prefix back
  // where the length needs it.
  if (final.rfind(L"\\\\?\\UNC\\", 0) == 0)
    final = L"\\\\" + final.substr(8);
  else if (final.rfind(L"\\\\?\\", 0) == 0 && final.size() >= 6 && final[5] == L':')
    final = final.substr(4);
  std::string target = narrow(final);
  if (isDir(target)) throw FileError(path, "cannot write", FileError::Reason::Folder, "it is a folder");
  return target;
}

std::error_code FileSystem::openInPlace(const std::string& target, TempFile& file) {
  // Opened to learn what it is: a pipe's server counts any open as its
  // client, so the handle is the one the bytes then go through.
  std::wstring wide = systemPath(target);
  HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // What the device namespace (\\.\) names is never a file in a folder;
    // anything else that cannot be opened so is saved the usual way, which
    // reports what is wrong.
    if (wide.rfind(L"\\\\.\\", 0) == 0) return lastError();
    return {};
  }
  if (::GetFileType(handle) == FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return {};
  }
  file.handle = reinterpret_cast<std::intptr_t>(handle);
  file.name = target;
  file.inPlace = true;
  return {};
}

namespace {

bool markForDeletion(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// Renaming over a file that another program holds open fails as access
// denied; the target's own sharing tells the two causes apart.
DWORD renameError(const std::wstring& target) {
  DWORD error = ::GetLastError();
  if (error != ERROR_ACCESS_DENIED) return error;
  Handle probe(::CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!probe.valid() && ::GetLastError() == ERROR_SHARING_VIOLATION) return ERROR_SHARING_VIOLATION;
  return error;
}

}  // namespace

std::error_code FileSystem::create(const std::string& target, TempFile& file) {
  std::string::size_type slash = target.find_last_of("\\/:");
  std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Short, so that a target whose name is as long as the system allows
    // still gets one.
    std::string name = folder + ".draftsrt-" + std::to_string(random() % 1000000000u) + ".tmp";
    // DELETE access: the file is marked for deletion and later renamed
    // through this handle.
    HANDLE handle = ::CreateFileW(systemPath(name).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return lastError();
    }
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    file.name = name;
    // Marked for deletion from the start: the system removes the file when
    // its handle closes, even when the process is killed part-way.
    if (!markForDeletion(handle, true)) return lastError();
    return {};
  }
  return {ERROR_FILE_EXISTS, systemCategory()};
}

std::error_code FileSystem::write(TempFile& file, const char* data, std::size_t size, std::size_t& written) {
  DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  DWORD n = 0;
  if (!::WriteFile(reinterpret_cast<HANDLE>(file.handle), data, chunk, &n, nullptr)) return lastError();
  written = n;
  return {};
}

std::error_code FileSystem::sync(TempFile& file) {
  return ::FlushFileBuffers(reinterpret_cast<HANDLE>(file.handle)) ? std::error_code() : lastError();
}

std::error_code FileSystem::rename(TempFile& file, const std::string& target) {
  HANDLE handle = reinterpret_cast<HANDLE>(file.handle);
  std::wstring to = systemPath(target);
  std::size_t size = sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t);
  std::vector<std::uint64_t> buffer((size + 7) / 8);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::copy(to.begin(), to.end(), info->FileName);
  // The mark is cleared only for the rename itself, and set again if it fails.
  if (!markForDeletion(handle, false)) return lastError();
  if (!::SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(size))) {
    std::error_code error(static_cast<int>(renameError(to)), systemCategory());
    markForDeletion(handle, true);
    return error;
  }
  ::CloseHandle(handle);
  file.handle = -1;
  file.name = target;
  return {};
}

void FileSystem::close(TempFile& file) noexcept {
  if (file.handle != -1 && file.inPlace) {
    ::CloseHandle(reinterpret_cast<HANDLE>(file.handle));
    file.handle = -1;
  }
  file.inPlace = false;
  if (file.handle != -1) {
    HANDLE handle = reinterpret_cast<HANDLE>(file.handle);
    bool marked = markForDeletion(handle, true);
    ::CloseHandle(handle);
    file.handle = -1;
    // Where the mark did not take, the file goes by its name.
    if (!marked && !file.name.empty()) ::DeleteFileW(systemPath(file.name).c_str());
  }
  file.name.clear();
}

// NTFS keeps the rename in its journal; there is no folder to flush.
std::error_code FileSystem::syncFolder(const std::string&) { return {}; }

std::optional<FileId> FileSystem::fileId(const std::string& path) {
  // No access asked for: a file that another program holds open, even
  // without sharing, is still told.
  Handle file(::CreateFileW(systemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

const std::error_category& systemCategory() {
  static const WindowsCategory category;
  return category;
}

std::string systemMessage(std::error_code code) {
  if (code.category() == systemCategory()) {
    std::string text = WindowsCategory::systemText(static_cast<DWORD>(code.value()));
    if (!text.empty()) return text;
  }
  return code.message();
}

bool isNotFound(std::error_code code) {
  if (code.category() == systemCategory())
    return code.value() == ERROR_FILE_NOT_FOUND || code.value() == ERROR_PATH_NOT_FOUND;
  return code == std::errc::no_such_file_or_directory;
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

std::optional<FileStamp> fileStamp(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(systemPath(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  ULARGE_INTEGER ticks, size;
  ticks.LowPart = data.ftLastWriteTime.dwLowDateTime;
  ticks.HighPart = data.ftLastWriteTime.dwHighDateTime;
  size.LowPart = data.nFileSizeLow;
  size.HighPart = data.nFileSizeHigh;
  constexpr std::int64_t kEpochTicks = 116444736000000000;  // 100-ns steps from 1601 to 1970
  return FileStamp{size.QuadPart, (static_cast<std::int64_t>(ticks.QuadPart) - kEpochTicks) * 100};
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

namespace {

HANDLE standardHandle(Stream stream) {
  return ::GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

std::FILE* standardFile(Stream stream) { return stream == Stream::Out ? stdout : stderr; }

}  // namespace

bool isConsole(Stream stream) noexcept {
  HANDLE handle = standardHandle(stream);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_CHAR &&
         ::GetConsoleMode(handle, &mode);
}

void writeText(Stream stream, std::string_view text) noexcept {
  std::FILE* file = standardFile(stream);
  if (isConsole(stream)) {
    std::wstring wide;
    try {
      wide = widen(text);
    } catch (const std::exception&) {
      // Not UTF-8: the bytes as they are, below.
    }
    if (!wide.empty() || text.empty()) {
      // What went through the C stream before comes out first.
      std::fflush(file);
      HANDLE handle = standardHandle(stream);
      for (std::size_t done = 0; done < wide.size();) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
        DWORD written = 0;
        if (!::WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr) || written == 0) {
          if (stream == Stream::Out) noteStandardOutputFailure(lastError());
          return;
        }
        done += written;
      }
      return;
    }
  }
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size() && stream == Stream::Out)
    noteStandardOutputFailure(streamWriteError());
}

namespace {

bool closedPipeError(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

}  // namespace

std::error_code streamWriteError() noexcept {
  int error = errno;
  DWORD system = ::GetLastError();
  if (closedPipeError(system)) return {static_cast<int>(system), systemCategory()};
  // The C library reports a pipe whose reader has gone as an invalid
  // argument, and does not always leave the system's code behind.
  if (error == EINVAL && ::GetFileType(standardHandle(Stream::Out)) == FILE_TYPE_PIPE)
    return {ERROR_NO_DATA, systemCategory()};
  return {error, std::generic_category()};
}

bool isBrokenPipe(std::error_code error) noexcept {
  if (error == std::errc::broken_pipe) return true;
  return error.category() == systemCategory() && closedPipeError(static_cast<DWORD>(error.value()));
}

// Windows has no signal for a closed pipe: the write fails by itself.
void failWritesToClosedPipes() noexcept {}

}  // namespace draftsrt::platform
