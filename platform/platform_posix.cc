#include "platform/platform.h"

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

#include <cerrno>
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
  // Closes now and reports whether the close succeeded.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

const char* fileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "it is not a regular file";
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

std::string localAppData() {
  if (auto value = getEnv("LOCALAPPDATA")) return *value;
  std::string prefix;
  if (auto wine = getEnv("WINEPREFIX"); wine && !wine->empty()) {
    prefix = *wine;
  } else if (auto home = getEnv("HOME"); home && !home->empty()) {
    prefix = *home + (home->back() == '/' ? "" : "/") + ".wine";
  } else {
    throw std::runtime_error(
        "cannot find the drafts folder: LOCALAPPDATA is not set, and neither WINEPREFIX nor HOME "
        "is set to find a Wine prefix");
  }
  std::string user;
  if (auto value = getEnv("USER"); value && !value->empty()) {
    user = *value;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr) {
    user = pw->pw_name;
  } else {
    throw std::runtime_error(
        "cannot find the drafts folder: LOCALAPPDATA is not set and the user name is unknown");
  }
  if (prefix.back() != '/') prefix += '/';
  return prefix + "drive_c/users/" + user + "/AppData/Local";
}

std::vector<std::string> listDir(const std::string& path) {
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

std::size_t readFile(const std::string& path, std::string& buffer, std::size_t padding) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO; the type check
  // below then refuses it before anything is read.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) throw FileError(path, "cannot open for reading", lastError());
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw FileError(path, "cannot read", lastError());
  if (!S_ISREG(st.st_mode)) throw FileError(path, "cannot read", fileKind(st.st_mode));
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

  // The size is a hint: a file that grows or shrinks while it is read still
  // comes out whole as it was read.
  std::size_t size = 0;
  std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
  buffer.reserve(capacity + padding);
  buffer.resize(capacity);
  for (;;) {
    if (size == capacity) {
      capacity *= 2;
      buffer.reserve(capacity + padding);
      buffer.resize(capacity);
    }
    ssize_t n = ::read(fd.get(), buffer.data() + size, capacity - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(path, "cannot read", lastError());
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  buffer.resize(size);
  buffer.append(padding, '\0');
  return size;
}

long FileSystem::write(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
int FileSystem::sync(int fd) { return ::fsync(fd); }
int FileSystem::rename(const char* from, const char* to) { return ::rename(from, to); }

int FileSystem::create(const std::string& folder, const std::string& base, std::string& name) {
  // An unnamed file vanishes by itself if the process dies before it is
  // complete; it gets a name only once its bytes are on disk.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    name.clear();
    return fd;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  name = folder + "." + base + ".XXXXXX";
  return ::mkostemp(name.data(), O_CLOEXEC);
}

namespace {

// Gives an unnamed file a new name beside the target.
bool linkUnnamed(int fd, const std::string& folder, const std::string& base, std::string& name) {
  std::string procPath = "/proc/self/fd/" + std::to_string(fd);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    name = folder + "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
    if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) break;
  }
  name.clear();
  return false;
}

}  // namespace

void writeFileAtomic(const std::string& path, std::string_view bytes, FileSystem& fs) {
  // Replacing a link would cut it; replace the file it points to instead.
  std::string target = path;
  struct stat st;
  bool exists = false;
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      char resolved[PATH_MAX];
      if (::realpath(path.c_str(), resolved) != nullptr) target = resolved;
    }
    exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) throw FileError(path, "cannot write", "it is a folder");
  }

  std::string::size_type slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp;
  Fd fd(fs.create(folder, base, temp));
  if (fd.get() < 0) throw FileError(path, "cannot create a file in its folder", lastError());

  auto fail = [&](std::string_view action, std::error_code code) {
    if (!temp.empty()) ::unlink(temp.c_str());
    throw FileError(path, action, code);
  };

  // A new file gets the usual permissions; a replaced one keeps its own.
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd.get(), mode) != 0) fail("cannot write", lastError());

  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    long n = fs.write(fd.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", lastError());
    }
    if (n == 0) fail("cannot write", std::make_error_code(std::errc::no_space_on_device));
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (fs.sync(fd.get()) != 0) fail("cannot write", lastError());
  if (temp.empty() && !linkUnnamed(fd.get(), folder, base, temp)) fail("cannot write", lastError());
  if (!fd.close()) fail("cannot write", lastError());
  if (fs.rename(temp.c_str(), target.c_str()) != 0) fail("cannot replace", lastError());
}

std::optional<std::int64_t> modifiedTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtime);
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

}  // namespace draftsrt::platform
