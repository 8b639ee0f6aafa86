// Operating-system services the rest of the program needs, behind one
// interface. Every path crosses this interface as UTF-8 text; a platform
// source converts it to the system's own form where it must.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace draftsrt::platform {

// A failed file-system call. what() reads "<path>: <action>: <reason>".
class FileError : public std::runtime_error {
 public:
  FileError(std::string path, std::string_view action, std::error_code code);
  FileError(std::string path, std::string_view action, std::string_view reason);
  const std::string& path() const noexcept { return path_; }
  std::error_code code() const noexcept { return code_; }

 private:
  std::string path_;
  std::error_code code_;
};

// The separator the reader joins paths with, and the line end text files get.
extern const char kPathSeparator;
extern const std::string_view kLineEnd;

std::optional<std::string> getEnv(const std::string& name);
void setEnv(const std::string& name, const std::string& value);

// The folder in which the editor keeps its per-user application data on this
// platform: LOCALAPPDATA where it is set; on POSIX, where the editor can only
// run under Wine, the matching folder inside the Wine prefix. Throws
// std::runtime_error naming what is missing.
std::string localAppData();

// Entry names of a folder in the order the system yields them, without "."
// and "..". Throws FileError.
std::vector<std::string> listDir(const std::string& path);

// Creates a folder and any missing parents; an existing folder is fine.
// Throws FileError.
void createDirectories(const std::string& path);

// True when path names a folder or a link to one; false when it does not or
// cannot be tested.
bool isDir(const std::string& path);

// Reads a whole regular file into buffer, which ends up holding the file's
// bytes followed by padding zero bytes; returns the file's size. Anything that
// is not a regular file (a folder, a FIFO, a device) is refused, so that a
// read never blocks. Throws FileError.
std::size_t readFile(const std::string& path, std::string& buffer, std::size_t padding = 0);

// The seam through which writeFileAtomic touches the disk, so that tests can
// make any step fail. The default forwards to the system.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Writes up to size bytes; returns how many were written or -1 with errno set.
  virtual long write(int fd, const char* data, std::size_t size);
  // Flushes to disk; 0 or -1 with errno set.
  virtual int sync(int fd);
  // Replaces to with from (UTF-8 paths); 0 or -1 with errno set.
  virtual int rename(const char* from, const char* to);
  // Opens a new file for writing in folder (empty, or ending with a
  // separator) for a target named base. Sets name to the new file's path, or
  // to "" when the file has no name yet. Returns the descriptor or -1 with
  // errno set.
  virtual int create(const std::string& folder, const std::string& base, std::string& name);
};

// Replaces the file at path with bytes, whole or not at all: the bytes go to a
// new temporary file in the same folder, are flushed to disk and then renamed
// over the target. On any failure the target keeps its former bytes and the
// temporary file is removed. A symbolic link is followed, so the file it points
// to is the one replaced. Throws FileError.
void writeFileAtomic(const std::string& path, std::string_view bytes);
void writeFileAtomic(const std::string& path, std::string_view bytes, FileSystem& fs);

// The folder that holds the running executable.
std::string programFolder();
// The running executable itself.
std::string programFile();

// Start-up steps of the window program: the program folder on the library
// search path (Windows), and any missing standard stream opened on the null
// device.
void prepareProcess(const std::string& programFolder);

// The program's arguments as UTF-8, the program's name first.
std::vector<std::string> commandLine(int argc, char** argv);

// Makes standard output take bytes as they are (no line-end translation).
void setBinaryOutput();

// Writes text to standard error; a report that cannot be written is dropped.
void reportError(std::string_view text) noexcept;

// "<type>: <message>" for an error report, the type named as the program
// knows it ("draftsrt::platform::FileError: ...").
std::string describe(const std::exception& e);

}  // namespace draftsrt::platform
