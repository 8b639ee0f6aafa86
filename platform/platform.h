// Operating-system services the rest of the program needs, behind one
// interface. Every path crosses this interface as UTF-8 text; a platform
// source converts it to the system's own form where it must.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/memory.h"

namespace draftsrt::platform {

// A failed file-system call. what() reads "<path>: <action>: <reason>".
class FileError : public std::runtime_error {
 public:
  // What was wrong: the system's error, or what the program itself found.
  enum class Reason {
    System,         // the system refused; code() tells why
    Folder,         // a folder where a file is wanted
    NotRegular,     // not a regular file: a FIFO, a device, a socket, a pipe
    TooLarge,       // more bytes than may be read, or than the memory there is to read them
    LinkNoFolder,   // a link to a file whose folder does not exist
    LinkNoFile,     // a link whose target names no file (it ends in "." or "..")
    FileOnTheWay,   // a file where a folder is to be made
    SavedAlready,   // a file that the same batch of saves has written already
    UnreadableName,        // a name from the system that does not convert to UTF-8 text
  };
  // A Reason::System error.
  FileError(std::string path, std::string_view action, std::error_code code);
  // Any other reason, text telling it in what().
  FileError(std::string path, std::string_view action, Reason reason, std::string_view text);
  const std::string& path() const noexcept { return path_; }
  std::error_code code() const noexcept { return code_; }
  Reason reason() const noexcept { return reason_; }

 private:
  std::string path_;
  std::error_code code_;
  Reason reason_;
};

// The separator the reader joins paths with, and the line end text files get.
extern const char kPathSeparator;
extern const std::string_view kLineEnd;

std::optional<std::string> getEnv(const std::string& name);
void setEnv(const std::string& name, const std::string& value);

// The user's home folder (HOME on POSIX, USERPROFILE on Windows), when set
// and not empty.
std::optional<std::string> homeFolder();
// The name of the user running the program (USER, else the account's name on
// POSIX; USERNAME on Windows), when known.
std::optional<std::string> userName();

// Entry names of a folder in the order the system yields them, without "."
// and "..", each exactly as the system keeps it: on Windows, paths made from
// a name that ends in a dot or a space lead to that entry and no other. A
// name that does not convert to UTF-8 text (on Windows, one that
// holds a lone UTF-16 surrogate) does not end the listing: it is left out,
// and where unconvertible is given, a message naming it is added there.
// Throws FileError.
std::vector<std::string> listDir(const std::string& path, std::vector<std::string>* unconvertible = nullptr);

// path, that of an entry listDir gave (a folder's path joined with the
// entry's name), in a form that reaches that entry whatever its name. On
// Windows a last name that the system would take for a device (isDeviceName
// in platform/win32_path.h: "con", "nul.txt") makes it the extended-length
// full path (\\?\C:\...), which reaches the entry; elsewhere, and for any
// other name, path as it is.
std::string entryPath(const std::string& path);

// Creates a folder and any missing parents; an existing folder is fine.
// Throws FileError.
void createDirectories(const std::string& path);

// True when path names a folder or a link to one; false when it does not or
// cannot be tested.
bool isDir(const std::string& path);

// Reads a whole regular file into buffer, which ends up holding the file's
// bytes followed by padding zero bytes; returns the file's size. The buffer is
// kept and grown across calls. Anything that is not a regular file (a folder,
// a FIFO, a device) is refused, so that a read never blocks, and so is a file
// larger than limit bytes or than the memory the buffer can get (the error
// says the file's size). Throws FileError.
std::size_t readFile(const std::string& path, PageBuffer& buffer, std::size_t padding = 0,
                     std::uint64_t limit = UINT64_MAX);

// A regular file opened to be read a piece at a time, from the start, into
// the caller's own memory. What is not a regular file is refused as readFile
// refuses it, and so is a file of more than limit bytes, whether its size says
// so when it is opened or its bytes do while they are read (the error says how
// many). Throws FileError.
class FileReader {
 public:
  FileReader(const std::string& path, std::uint64_t limit = UINT64_MAX);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Reads at most room bytes into into; 0 only at the end of the file.
  std::size_t read(char* into, std::size_t room);
  // The file's size when it was opened: a hint, as it may change meanwhile.
  std::uint64_t sizeHint() const noexcept { return sizeHint_; }
  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
  std::intptr_t handle_ = -1;
  std::uint64_t limit_;
  std::uint64_t sizeHint_ = 0;
  std::uint64_t done_ = 0;
};

// Hands the bytes of a regular file to take, a piece of at most pieceSize
// bytes at a time, from the start, until take returns false or the file ends;
// what take does not ask for is never read. Refuses what is not a regular
// file, as readFile does. Throws FileError.
void scanFile(const std::string& path, std::size_t pieceSize, const std::function<bool(std::string_view)>& take);

// The whole of a small regular file: its bytes, or nothing when it cannot be
// read, is not a regular file or holds more than limit bytes (of which at
// most limit plus one piece are read).
std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit, std::size_t pieceSize);

// The category of the error codes the system's own calls give: errno values
// on POSIX, GetLastError() values on Windows (their messages come from the
// system, in the user's language, and say what a user can do about the common
// ones: a file open in another program, access denied, a path too long, a
// full disk).
const std::error_category& systemCategory();

// The system's own text for an error, as a window shows it: on Windows the
// text FormatMessageW gives, in the user's language, without any advice of ours.
std::string systemMessage(std::error_code code);

// Whether an error says that the path, or a folder on the way to it, does not exist.
bool isNotFound(std::error_code code);

// The temporary file of one save, as the file-system seam hands it around.
struct TempFile {
  // The descriptor (POSIX) or HANDLE (Windows); -1 once closed.
  std::intptr_t handle = -1;
  // The file's path, or "" while it has none (an unnamed file on POSIX).
  std::string name;
  // True when this is the target itself, opened to be written in place (a
  // device or a pipe): it is neither renamed nor removed.
  bool inPlace = false;
};

// What tells one file from another: the device or volume it is on and its
// number there (the inode on POSIX, the file index on Windows).
struct FileId {
  std::uint64_t volume = 0, index = 0;
  auto operator<=>(const FileId&) const = default;
};

// The seam through which writeFileAtomic touches the disk, so that tests can
// make any step fail; each step returns the system's error or none. The
// default is the system's own.
class FileSystem {
 public:
  // preferUnnamed false takes the way of a system without unnamed temporary
  // files (POSIX O_TMPFILE) even where they exist.
  explicit FileSystem(bool preferUnnamed = true) : preferUnnamed_(preferUnnamed) {}
  virtual ~FileSystem() = default;

  // The file that a save to path replaces. A symbolic link is followed (on
  // Windows a file symbolic link, to its final target), so that the file it
  // points to is replaced and the link stays; a link whose target does not
  // exist leads to that target, which the save creates when its folder
  // exists. Throws FileError when path is a folder, when a link's target has
  // no folder, and on a loop of links.
  virtual std::string replacedFile(const std::string& path);
  // When target exists and is not a regular file (a FIFO, a device or a
  // socket on POSIX; on Windows anything that is not a disk file, such as NUL
  // or a pipe), opens it for writing in place, with file.inPlace set;
  // otherwise leaves file closed.
  virtual std::error_code openInPlace(const std::string& target, TempFile& file);
  // Opens a new temporary file in the folder of target. On POSIX with
  // O_TMPFILE it is unnamed, so that it vanishes by itself if the process
  // dies while it is written; rename() gives it a temporary name just before
  // the rename, so a kill between those two steps leaves a named temporary
  // file beside the target. Without O_TMPFILE it is named from the start, and
  // a kill leaves it. On Windows it is marked to be deleted when closed until
  // rename() clears the mark, just before the rename: only a kill between
  // those two steps leaves it. Every failure the process survives removes it.
  // On POSIX a file that replaces another gets its mode.
  virtual std::error_code create(const std::string& target, TempFile& file);
  // Writes up to size bytes; written tells how many.
  virtual std::error_code write(TempFile& file, const char* data, std::size_t size, std::size_t& written);
  // Flushes the file's bytes to disk.
  virtual std::error_code sync(TempFile& file);
  // Gives the file the name target, replacing the file of that name in one
  // step, and closes it.
  virtual std::error_code rename(TempFile& file, const std::string& target);
  // Closes a file; one that has not been renamed and is not the target
  // itself is removed.
  virtual void close(TempFile& file) noexcept;
  // Flushes the folder of target, so that the new name survives a power cut.
  virtual std::error_code syncFolder(const std::string& target);
  // The file that path names (a link followed), told apart from every other
  // file on the system whatever name it goes by; nothing when there is none
  // or it cannot be told.
  virtual std::optional<FileId> fileId(const std::string& path);

 private:
  bool preferUnnamed_;
};

// Replaces the file at path with bytes, whole or not at all: the bytes go to a
// new temporary file in the same folder, are flushed to disk and then renamed
// over the target, and then the folder is flushed. On any failure up to the
// rename, the target keeps its former bytes and the temporary file is removed
// (for a kill of the process, see FileSystem::create). A failure to flush the
// folder after the rename throws FileError ("saved, but cannot flush its
// folder to disk") with the new bytes in place: only a power cut before the
// system writes the folder could still bring the former file back.
// A target that is not a regular file (a pipe, a device) is written in
// place: no temporary file, no rename. Throws FileError.
void writeFileAtomic(const std::string& path, std::string_view bytes);
void writeFileAtomic(const std::string& path, std::string_view bytes, FileSystem& fs);

// Several saves, each as writeFileAtomic makes it, whole or not at all,
// except that the folders are flushed once for all of them, by finish():
// each file is written, flushed and renamed by save(), and finish() then
// flushes each folder that received a new name. Until then a power cut may
// take a new name (and so bring back the former file, or none). save() may
// be called from several threads at once.
//
// A batch never replaces a file it saved itself: where a name turns out to
// be that of a file saved before in the same batch (a file system that
// folds letter case, or normalises names, in ways the caller did not
// foresee), the file gets the next name the caller offers instead.
class SaveBatch {
 public:
  // A file written and flushed beside its target, not yet given its name;
  // removed when dropped unnamed.
  class Prepared {
   public:
    Prepared(Prepared&& other) noexcept;
    Prepared& operator=(Prepared&&) = delete;
    ~Prepared();

   private:
    friend class SaveBatch;
    Prepared(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
    FileSystem& fs_;
    std::string path_;    // as the caller named it
    std::string target_;  // the file it replaces
    TempFile file_;
  };

  // Where a save went.
  struct Saved {
    std::string path;    // the path saved as: the one asked for, or one that another gave
    std::string wanted;  // where path is another's: the path that was taken, else ""
    std::string sameAs;  // with wanted: the path of this batch's file that it turned out to be
  };

  // Gives further paths to try, one per call, where one turns out to be taken.
  using Another = std::function<std::string()>;

  explicit SaveBatch(FileSystem& fs);
  ~SaveBatch();
  SaveBatch(const SaveBatch&) = delete;
  SaveBatch& operator=(const SaveBatch&) = delete;

  // Writes bytes for path and flushes them; path is not touched yet (a
  // target that is not a regular file, written in place, excepted). Throws
  // FileError.
  Prepared prepare(const std::string& path, std::string_view bytes);
  // Gives a prepared file its path, replacing the file there, unless that is
  // one this batch saved: then each path another gives is tried in turn (with
  // no another, the save fails). The folder flush is left to finish(). Throws
  // FileError; the target then keeps its former bytes. Names are taken in
  // the order of the calls to commit.
  Saved commit(Prepared& file, const Another& another = {});
  // prepare and commit in one.
  Saved save(const std::string& path, std::string_view bytes, const Another& another = {});
  // Flushes each folder that save() renamed a file into, once, and returns
  // the failures, one per folder, each naming a file saved there: those
  // files hold their new bytes, but a power cut may still take their names.
  std::vector<FileError> finish();

 private:
  struct State;
  FileSystem& fs_;
  std::unique_ptr<State> state_;
};

// A moment as the local calendar and clock show it, with the offset from UTC
// in force at that moment (local time minus UTC, in minutes).
struct LocalTime {
  int year, month, day, hour, minute, second;
  int utcOffsetMinutes;
};

// The last-modified time of a file or folder in seconds since 1970-01-01 UTC;
// nullopt when it cannot be read.
std::optional<std::int64_t> modifiedTime(const std::string& path);

// What tells one version of a file from another: its size and its
// last-modified time as finely as the system keeps it, in nanoseconds since
// 1970-01-01 UTC (100-nanosecond steps on Windows).
struct FileStamp {
  std::uint64_t size;
  std::int64_t modifiedNs;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of a file; nullopt when it cannot be looked at.
std::optional<FileStamp> fileStamp(const std::string& path);

// secondsSinceEpoch in the system's local time zone.
LocalTime localTime(std::int64_t secondsSinceEpoch);

// Whether standard output goes to a terminal (a console on Windows), and how
// many columns wide it is: the terminal's own width where it tells, else
// COLUMNS, else 80.
bool standardOutputIsTerminal();
std::size_t terminalColumns();
// The width the system reports for the terminal on standard output, if any.
std::optional<std::size_t> systemTerminalColumns();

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

enum class Stream { Out, Err };

// Whether a standard stream is a Windows console, which takes text as
// characters rather than bytes in its code page. Always false outside Windows.
bool isConsole(Stream stream) noexcept;

// Writes UTF-8 text to a standard stream: to a console as characters
// (WriteConsoleW), so that every code page shows Chinese text right; to a
// file or a pipe as the UTF-8 bytes. A failed write to standard output is
// kept for flushStandardOutput(); one to standard error is dropped.
void writeText(Stream stream, std::string_view text) noexcept;

// Writes bytes to standard output exactly as they are, console or not (the
// bytes of an SRT file). A failure is kept as writeText keeps it.
void writeBytes(std::string_view bytes) noexcept;

// Flushes standard output and returns the first error any write to it gave
// since the program started, if one did.
std::optional<std::error_code> flushStandardOutput() noexcept;

// Whether error is the one a write to a pipe gives once its reader has gone
// (as with "| head -1"), which a program ends on quietly.
bool isBrokenPipe(std::error_code error) noexcept;

// Makes a write to a pipe whose reader has gone fail with an error instead
// of ending the process by a signal (POSIX SIGPIPE); nothing elsewhere.
void failWritesToClosedPipes() noexcept;

// Writes text to standard error; a report that cannot be written is dropped.
void reportError(std::string_view text) noexcept;

// "<type>: <message>" for an error report, the type named as the program
// knows it ("draftsrt::platform::FileError: ...").
std::string describe(const std::exception& e);

}  // namespace draftsrt::platform
