#include "platform/platform.h"
#include "platform/platform_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

namespace draftsrt::platform {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// Closes a descriptor on every path out of a scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Gives the descriptor up without closing it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports whether the close succeeded.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The error for reading what is not a regular file.
FileError notRegular(const std::string& path, mode_t mode) {
  using Reason = FileError::Reason;
  if (S_ISDIR(mode)) return FileError(path, "cannot read", Reason::Folder, "it is a folder");
  const char* kind = "it is not a regular file";
  if (S_ISFIFO(mode)) kind = "it is a FIFO";
  else if (S_ISCHR(mode) || S_ISBLK(mode)) kind = "it is a device";
  else if (S_ISSOCK(mode)) kind = "it is a socket";
  return FileError(path, "cannot read", Reason::NotRegular, kind);
}

}  // namespace

const char kPathSeparator = '/';
const std::string_view kLineEnd = "\n";

std::optional<std::string> getEnv(const std::string& name) {
  const char* value = ::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void setEnv(const std::string& name, const std::string& value) {
  if (::setenv(name.c_str(), value.c_str(), 1) != 0)
    throw std::system_error(lastError(), "cannot set environment variable " + name);
}

std::optional<std::string> homeFolder() {
  auto home = getEnv("HOME");
  if (!home || home->empty()) return std::nullopt;
  return home;
}

std::optional<std::string> userName() {
  if (auto user = getEnv("USER"); user && !user->empty()) return user;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr && *pw->pw_name != '\0')
    return std::string(pw->pw_name);
  return std::nullopt;
}

// Names are bytes here: every one converts.
std::vector<std::string> listDir(const std::string& path, std::vector<std::string>*) {
  // An empty path is the working folder, as for any relative path.
  DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
  if (dir == nullptr) throw FileError(path, "cannot list folder", lastError());
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  int error = errno;
  ::closedir(dir);
  if (error != 0) throw FileError(path, "cannot list folder", std::error_code(error, std::generic_category()));
  return names;
}

void createDirectories(const std::string& path) {
  std::error_code code;
  std::filesystem::create_directories(std::filesystem::path(path), code);
  if (code) throw FileError(path, "cannot create folder", code);
}

bool isDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileReader::FileReader(const std::string& path, std::uint64_t limit) : path_(path), limit_(limit) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO; the type check
  // below then refuses it before anything is read.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) throw FileError(path, "cannot open for reading", lastError());
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw FileError(path, "cannot read", lastError());
  if (!S_ISREG(st.st_mode)) throw notRegular(path, st.st_mode);
  sizeHint_ = static_cast<std::uint64_t>(st.st_size);
  checkReadableSize(path, sizeHint_, limit);
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  handle_ = fd.get();
  fd.release();
}

FileReader::~FileReader() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::size_t FileReader::read(char* into, std::size_t room) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), into, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(path_, "cannot read", lastError());
    }
    done_ += static_cast<std::uint64_t>(n);
    checkReadableSize(path_, done_, limit_);
    return static_cast<std::size_t>(n);
  }
}

const std::error_category& systemCategory() { return std::generic_category(); }

std::string systemMessage(std::error_code code) { return code.message(); }

bool isNotFound(std::error_code code) { return code == std::errc::no_such_file_or_directory; }

namespace {

std::string folderOf(const std::string& target) {
  std::string::size_type slash = target.rfind('/');
  return slash == std::string::npos ? "" : target.substr(0, slash + 1);
}

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Tries make(name) with new temporary names beside target
// (".draftsrt-<pid>-<n>.tmp", short, so that a target whose name is as long as
// the system allows still gets one) until one is not taken; false with errno
// set when none could be made.
template <class Make>
bool withTempName(const std::string& target, std::string& name, Make make) {
  // Saves run on several threads at once.
  static std::atomic<unsigned> counter{0};
  std::string stem = folderOf(target) + ".draftsrt-" + std::to_string(::getpid()) + "-";
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    name = stem + std::to_string(counter.fetch_add(1, std::memory_order_relaxed) + 1) + ".tmp";
    if (make(name)) return true;
    if (errno != EEXIST) break;
  }
  name.clear();
  return false;
}

}  // namespace

namespace {

std::string readLink(const std::string& link) {
  std::string buffer(PATH_MAX, '\0');
  ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (n < 0) return "";
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

// The file a link leads to: its resolved path when it exists. For a link
// whose target does not exist, the name the last link of the chain gives, in
// its folder resolved; that folder must exist.
std::string linkTarget(const std::string& link) {
  char resolved[PATH_MAX];
  if (::realpath(link.c_str(), resolved) != nullptr) return resolved;
  // A loop, or anything else but a missing target, fails as the system says.
  if (errno != ENOENT) throw FileError(link, "cannot write", lastError());
  std::string current = link;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    // As many links as the system itself follows.
    if (hops == 40) throw FileError(link, "cannot write", std::error_code(ELOOP, std::generic_category()));
    std::string next = readLink(current);
    if (next.empty()) throw FileError(link, "cannot write", lastError());
    current = next.front() == '/' ? next : folderOf(current) + next;
  }
  std::string folder = folderOf(current);
  std::string name = current.substr(folder.size());
  if (name.empty() || name == "." || name == "..")
    throw FileError(link, "cannot write", FileError::Reason::LinkNoFile,
                    "it is a link to " + current + ", which names no file");
  if (::realpath(folder.empty() ? "." : folder.c_str(), resolved) == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR)
      throw FileError(link, "cannot write", FileError::Reason::LinkNoFolder,
                      "it is a link to " + current + ", whose folder does not exist");
    throw FileError(link, "cannot write", lastError());
  }
  std::string target = resolved;
  if (target.back() != '/') target += '/';
  return target + name;
}

}  // namespace

std::string FileSystem::replacedFile(const std::string& path) {
  // Replacing a link would cut it; replace the file it points to instead.
  std::string target = path;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return target;
  if (S_ISLNK(st.st_mode)) target = linkTarget(path);
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw FileError(path, "cannot write", FileError::Reason::Folder, "it is a folder");
  return target;
}

std::error_code FileSystem::openInPlace(const std::string& target, TempFile& file) {
  struct stat st;
  if (::stat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return {};
  // A FIFO waits here for its reader, as any writer to it does.
  int fd;
  do fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return lastError();
  // A regular file put there meanwhile is replaced the usual way.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    ::close(fd);
    return {};
  }
  file.handle = fd;
  file.name = target;
  file.inPlace = true;
  return {};
}

std::error_code FileSystem::create(const std::string& target, TempFile& file) {
  std::string folder = folderOf(target);
  int fd = -1;
  file.name.clear();
  // An unnamed file vanishes by itself if the process dies before it is
  // complete; it gets a name only once its bytes are on disk. That name comes
  // through /proc, so without /proc the named way serves.
  if (preferUnnamed_) {
    fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return lastError();
    if (fd >= 0 && ::access(procPath(fd).c_str(), F_OK) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  // Without an unnamed file, a named one, created with O_EXCL as mkostemp does
  // but with the mode that open() gives a new file: the umask (and any
  // default ACL) apply without the process having to read them.
  if (fd < 0 && !withTempName(target, file.name, [&](const std::string& name) {
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return fd >= 0;
      }))
    return lastError();
  file.handle = fd;
  // A replaced file keeps its permissions.
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) return lastError();
  return {};
}

std::error_code FileSystem::write(TempFile& file, const char* data, std::size_t size, std::size_t& written) {
  for (;;) {
    ssize_t n = ::write(static_cast<int>(file.handle), data, size);
    if (n >= 0) {
      written = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return lastError();
  }
}

std::error_code FileSystem::sync(TempFile& file) {
  return ::fsync(static_cast<int>(file.handle)) == 0 ? std::error_code() : lastError();
}

std::error_code FileSystem::rename(TempFile& file, const std::string& target) {
  int fd = static_cast<int>(file.handle);
  // An unnamed file gets a name beside the target first: rename() takes names.
  if (file.name.empty() && !withTempName(target, file.name, [&](const std::string& name) {
        return ::linkat(AT_FDCWD, procPath(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
      }))
    return lastError();
  if (::rename(file.name.c_str(), target.c_str()) != 0) return lastError();
  file.name = target;
  file.handle = -1;
  // Don't retry close in case of EINTR: the descriptor is gone either way, and
  // the bytes were flushed before the rename.
  ::close(fd);
  return {};
}

void FileSystem::close(TempFile& file) noexcept {
  if (file.handle >= 0) {
    ::close(static_cast<int>(file.handle));
    file.handle = -1;
    if (!file.name.empty() && !file.inPlace) ::unlink(file.name.c_str());
  }
  file.name.clear();
  file.inPlace = false;
}

std::error_code FileSystem::syncFolder(const std::string& target) {
  std::string folder = folderOf(target);
  Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return lastError();
  // Some file systems cannot flush a folder; they keep their names anyway.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) return lastError();
  return {};
}

std::optional<FileId> FileSystem::fileId(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<std::int64_t> modifiedTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtime);
}

std::optional<FileStamp> fileStamp(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

LocalTime localTime(std::int64_t secondsSinceEpoch) {
  time_t t = static_cast<time_t>(secondsSinceEpoch);
  struct tm local {};
  ::tzset();
  if (::localtime_r(&t, &local) == nullptr) ::gmtime_r(&t, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
          local.tm_sec, static_cast<int>(local.tm_gmtoff / 60)};
}

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::optional<std::size_t> systemTerminalColumns() {
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return std::nullopt;
}

std::string programFile() {
  std::string buffer(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return "";
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

std::string programFolder() {
  std::string buffer = programFile();
  if (buffer.empty()) return ".";
  std::string::size_type slash = buffer.rfind('/');
  return slash == 0 ? "/" : buffer.substr(0, slash);
}

void prepareProcess(const std::string&) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

std::vector<std::string> commandLine(int argc, char** argv) { return {argv, argv + argc}; }

void setBinaryOutput() {}

std::string entryPath(const std::string& path) { return path; }

bool isConsole(Stream) noexcept { return false; }

void writeText(Stream stream, std::string_view text) noexcept {
  if (stream == Stream::Err) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    return;
  }
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) noteStandardOutputFailure(streamWriteError());
}

std::error_code streamWriteError() noexcept { return lastError(); }

bool isBrokenPipe(std::error_code error) noexcept { return error == std::errc::broken_pipe; }

void failWritesToClosedPipes() noexcept { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace draftsrt::platform
