// The parts of the platform layer that are the same everywhere.
#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <memory>
#include <typeinfo>

#include "platform/platform.h"
#include "platform/platform_internal.h"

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
    : std::runtime_error(describe(path, action, code.message())),
      path_(std::move(path)),
      code_(code),
      reason_(Reason::System) {}

FileError::FileError(std::string path, std::string_view action, Reason reason, std::string_view text)
    : std::runtime_error(describe(path, action, text)), path_(std::move(path)), reason_(reason) {}

void checkReadableSize(const std::string& path, std::uint64_t size, std::uint64_t limit) {
  if (size > limit)
    throw FileError(path, "cannot read", FileError::Reason::TooLarge,
                    "it is " + std::to_string(size) + " bytes, more than the " + std::to_string(limit) +
                        " that can be read");
}

void reserveFor(const std::string& path, PageBuffer& buffer, std::size_t bytes, std::size_t keep,
                std::uint64_t fileSize) {
  try {
    buffer.reserve(bytes, keep);
  } catch (const std::bad_alloc&) {
    throw FileError(path, "cannot read", FileError::Reason::TooLarge,
                    "it is " + std::to_string(fileSize) + " bytes, more than the memory available to read it");
  }
}

std::size_t readFile(const std::string& path, PageBuffer& buffer, std::size_t padding, std::uint64_t limit) {
  FileReader file(path, limit);
  // The size is a hint: a file that grows or shrinks while it is read still
  // comes out whole as it was read. One byte more than the size lets the
  // read that finds the end come back at once.
  std::size_t size = 0;
  std::size_t capacity = static_cast<std::size_t>(file.sizeHint()) + 1;
  reserveFor(path, buffer, capacity + padding, 0, file.sizeHint());
  for (;;) {
    if (size == capacity) {
      capacity *= 2;
      reserveFor(path, buffer, capacity + padding, size, capacity);
    }
    std::size_t n = file.read(buffer.data() + size, capacity - size);
    if (n == 0) break;
    size += n;
  }
  std::memset(buffer.data() + size, 0, padding);
  return size;
}

void scanFile(const std::string& path, std::size_t pieceSize, const std::function<bool(std::string_view)>& take) {
  FileReader file(path);
  std::string piece(std::max<std::size_t>(pieceSize, 1), '\0');
  for (;;) {
    std::size_t n = file.read(piece.data(), piece.size());
    if (n == 0 || !take(std::string_view(piece.data(), n))) return;
  }
}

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

namespace {

void check(const std::string& path, std::error_code error, std::string_view action) {
  if (error) throw FileError(path, action, error);
}

// Writes bytes for path into temp, a new temporary file beside the file the
// save replaces (or that file itself, where it is written in place), and
// flushes them. Returns the file the save replaces. On a failure the caller
// closes temp, which removes it.
std::string writeUnnamed(const std::string& path, std::string_view bytes, FileSystem& fs, TempFile& temp) {
  std::string target = fs.replacedFile(path);
  check(path, fs.openInPlace(target, temp), "cannot open for writing");
  if (!temp.inPlace) check(path, fs.create(target, temp), "cannot create a file in its folder");

  for (std::size_t done = 0; done < bytes.size();) {
    std::size_t written = 0;
    check(path, fs.write(temp, bytes.data() + done, bytes.size() - done, written), "cannot write");
    if (written == 0) check(path, std::make_error_code(std::errc::no_space_on_device), "cannot write");
    done += written;
  }
  // A pipe or a device takes the bytes as they come: nothing to flush or rename.
  if (!temp.inPlace) check(path, fs.sync(temp), "cannot write");
  return target;
}

// On every way out before the rename, the temporary file goes.
struct Closer {
  FileSystem& fs;
  TempFile& file;
  ~Closer() { fs.close(file); }
};

// Saves bytes at path up to and including the rename. Returns the file whose
// folder is then to be flushed, or "" for a target written in place (no name
// changed).
std::string saveUnflushed(const std::string& path, std::string_view bytes, FileSystem& fs) {
  TempFile temp;
  Closer closer{fs, temp};
  std::string target = writeUnnamed(path, bytes, fs, temp);
  if (temp.inPlace) return "";
  check(path, fs.rename(temp, target), "cannot replace");
  return target;
}

constexpr std::string_view kFolderNotFlushed = "saved, but cannot flush its folder to disk";

}  // namespace

void writeFileAtomic(const std::string& path, std::string_view bytes, FileSystem& fs) {
  std::string saved = saveUnflushed(path, bytes, fs);
  if (saved.empty()) return;
  if (std::error_code error = fs.syncFolder(saved)) throw FileError(path, kFolderNotFlushed, error);
}

struct SaveBatch::State {
  std::mutex mutex;
  // Each folder to flush, by a file saved in it, with the path that file was
  // saved as (for the report).
  std::map<std::string, std::pair<std::string, std::string>> folders;
  // Each file saved, with the path it was saved as.
  std::map<FileId, std::string> saved;
};

SaveBatch::SaveBatch(FileSystem& fs) : fs_(fs), state_(std::make_unique<State>()) {}
SaveBatch::~SaveBatch() = default;

SaveBatch::Prepared::Prepared(Prepared&& other) noexcept
    : fs_(other.fs_), path_(std::move(other.path_)), target_(std::move(other.target_)), file_(std::move(other.file_)) {
  other.file_ = TempFile();
}

SaveBatch::Prepared::~Prepared() { fs_.close(file_); }

SaveBatch::Prepared SaveBatch::prepare(const std::string& path, std::string_view bytes) {
  Prepared prepared(fs_, path);
  prepared.target_ = writeUnnamed(path, bytes, fs_, prepared.file_);
  return prepared;
}

SaveBatch::Saved SaveBatch::commit(Prepared& file, const Another& another) {
  Saved saved{file.path_, "", ""};
  // Closed whether or not the rename takes place: a file that is not renamed goes.
  Closer closer{fs_, file.file_};
  if (file.file_.inPlace) return saved;
  if (file.file_.handle == -1) throw FileError(saved.path, "cannot replace", FileError::Reason::SavedAlready, "it has been saved already");
  std::string target = file.target_;
  std::lock_guard lock(state_->mutex);
  for (;;) {
    std::optional<FileId> id = fs_.fileId(target);
    auto ours = id ? state_->saved.find(*id) : state_->saved.end();
    if (ours == state_->saved.end()) break;
    if (saved.wanted.empty()) {
      saved.wanted = saved.path;
      saved.sameAs = ours->second;
    }
    if (!another) throw FileError(saved.path, "cannot replace", FileError::Reason::SavedAlready,
                                    "it is the file just saved as " + ours->second);
    saved.path = another();
    target = fs_.replacedFile(saved.path);
  }
  check(saved.path, fs_.rename(file.file_, target), "cannot replace");
  if (std::optional<FileId> id = fs_.fileId(target)) state_->saved.try_emplace(*id, saved.path);
  std::string::size_type slash = target.find_last_of(kPathSeparator == '/' ? "/" : "\\/:");
  std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  state_->folders.try_emplace(folder, target, saved.path);
  return saved;
}

SaveBatch::Saved SaveBatch::save(const std::string& path, std::string_view bytes, const Another& another) {
  Prepared prepared = prepare(path, bytes);
  return commit(prepared, another);
}

std::vector<FileError> SaveBatch::finish() {
  std::vector<FileError> failures;
  std::lock_guard lock(state_->mutex);
  for (const auto& [folder, file] : state_->folders)
    if (std::error_code error = fs_.syncFolder(file.first))
      failures.emplace_back(file.second, kFolderNotFlushed, error);
  state_->folders.clear();
  return failures;
}

namespace {

std::mutex outputMutex;
std::error_code outputError;

}  // namespace

void noteStandardOutputFailure(std::error_code error) noexcept {
  std::lock_guard lock(outputMutex);
  if (!outputError) outputError = error;
}

std::optional<std::error_code> flushStandardOutput() noexcept {
  if (std::fflush(stdout) != 0) noteStandardOutputFailure(streamWriteError());
  std::lock_guard lock(outputMutex);
  if (!outputError && std::ferror(stdout)) outputError = std::make_error_code(std::errc::io_error);
  if (outputError) return outputError;
  return std::nullopt;
}

void writeBytes(std::string_view bytes) noexcept {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) noteStandardOutputFailure(streamWriteError());
}

void reportError(std::string_view text) noexcept {
  writeText(Stream::Err, text);
  std::fflush(stderr);
}

std::string describe(const std::exception& e) { return demangle(typeid(e).name()) + ": " + e.what(); }

std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit, std::size_t pieceSize) {
  std::string bytes;
  bool tooLarge = false;
  try {
    scanFile(path, pieceSize, [&](std::string_view piece) {
      if (bytes.size() + piece.size() > limit) {
        tooLarge = true;
        return false;
      }
      bytes += piece;
      return true;
    });
  } catch (const FileError&) {
    return std::nullopt;
  }
  if (tooLarge) return std::nullopt;
  return bytes;
}

}  // namespace draftsrt::platform
