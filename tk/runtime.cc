#include "tk/runtime.h"

#include <tcl.h>
#include <tk.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <sys/stat.h>

namespace draftsrt::tk {

namespace {

std::uint32_t u32(std::string_view image, std::size_t at) {
  if (at + 4 > image.size()) throw FileTreeError("the file tree image is cut short");
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(image[at + i])); };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// Deflate turns at most 1032 bytes into one (a longest match in two bits):
// a declared size beyond that is a damaged entry.
constexpr std::uint32_t kMaxInflation = 1032;

// One reference to a Tcl value, held for as long as this lives.
class ObjRef {
 public:
  explicit ObjRef(Tcl_Obj* obj) : obj_(obj) { Tcl_IncrRefCount(obj_); }
  ObjRef(const ObjRef&) = delete;
  ObjRef& operator=(const ObjRef&) = delete;
  ~ObjRef() { Tcl_DecrRefCount(obj_); }
  Tcl_Obj* get() const { return obj_; }

 private:
  Tcl_Obj* obj_;
};

char fold(char c, bool ignoreCase) {
  if (c == '\\') return '/';
  if (ignoreCase && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

}  // namespace

FileTree::FileTree(std::string_view image, bool ignoreCase) : ignoreCase_(ignoreCase) {
  root_.folder = true;
  if (image.substr(0, 4) != "DSFT") throw FileTreeError("not a file tree image");
  if (u32(image, 4) != 1) throw FileTreeError("file tree image of an unknown version");
  std::uint32_t count = u32(image, 8);
  std::size_t at = 12;
  // Every entry takes kEntryHeader bytes of the index at least: a count the
  // image cannot hold is refused before anything is set aside for it.
  constexpr std::size_t kEntryHeader = 20;
  if (count > (image.size() - at) / kEntryHeader)
    throw FileTreeError("the file tree image is cut short or damaged: it cannot hold an index of " +
                        std::to_string(count) + " entries");
  files_.reserve(count);  // stays put: nodes point into it
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t nameLength = u32(image, at), size = u32(image, at + 4), stored = u32(image, at + 8),
                  offset = u32(image, at + 12), method = u32(image, at + 16);
    at += 20;
    if (at + nameLength > image.size() || offset > image.size() || stored > image.size() - offset || method > 1 ||
        (method == 0 && stored != size) || (method == 1 && size / kMaxInflation > stored))
      throw FileTreeError("file tree image entry " + std::to_string(i) + " is damaged");
    std::string name(image.substr(at, nameLength));
    at += nameLength;
    if (name.empty() || name.front() == '/' || name.back() == '/' || name.find("//") != std::string::npos)
      throw FileTreeError("file tree image entry " + std::to_string(i) + " has a bad name: " + name);
    files_.push_back(File{image.substr(offset, stored), size, method == 1});

    // The file, and every folder above it.
    std::string folded = key(name);
    std::size_t slash = name.rfind('/');
    Node& parent = slash == std::string::npos ? root_ : folderAt(folded.substr(0, slash), name.substr(0, slash));
    Node& node = nodes_[folded];
    if (node.folder || node.file != nullptr)
      throw FileTreeError("file tree image holds " + name + " twice");
    node.file = &files_.back();
    parent.children.push_back(name.substr(slash + 1));
  }
}

FileTree::Node& FileTree::folderAt(const std::string& folded, const std::string& name) {
  auto found = nodes_.find(folded);
  if (found != nodes_.end()) {
    if (!found->second.folder) throw FileTreeError("file tree image holds " + name + " as a file and a folder");
    return found->second;
  }
  std::size_t slash = name.rfind('/');
  Node& parent = slash == std::string::npos ? root_ : folderAt(folded.substr(0, slash), name.substr(0, slash));
  parent.children.push_back(name.substr(slash + 1));
  Node& node = nodes_[folded];
  node.folder = true;
  return node;
}

std::string FileTree::key(std::string_view relative) const {
  std::string k;
  k.reserve(relative.size());
  for (char c : relative) k += fold(c, ignoreCase_);
  while (!k.empty() && k.back() == '/') k.pop_back();
  return k;
}

const FileTree::Node* FileTree::find(std::string_view relative) const {
  std::string k = key(relative);
  if (k.empty()) return &root_;
  auto found = nodes_.find(k);
  return found == nodes_.end() ? nullptr : &found->second;
}

std::string FileTree::read(const File& file) const {
  if (!file.deflated) return std::string(file.stored);
  // The declared size is what the bytes may grow to, never beyond: a stream
  // that would inflate further is found out one byte past it.
  std::string bytes;
  bytes.reserve(std::min<std::size_t>(file.size, std::size_t(1) << 20));
  Tcl_ZlibStream stream;
  if (Tcl_ZlibStreamInit(nullptr, TCL_ZLIB_STREAM_INFLATE, TCL_ZLIB_FORMAT_RAW, 0, nullptr, &stream) != TCL_OK)
    throw FileTreeError("cannot start inflating a file of the file tree");
  std::unique_ptr<std::remove_pointer_t<Tcl_ZlibStream>, int (*)(Tcl_ZlibStream)> closer(stream, Tcl_ZlibStreamClose);
  ObjRef in(Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>(file.stored.data()),
                                static_cast<int>(file.stored.size())));
  if (Tcl_ZlibStreamPut(stream, in.get(), TCL_ZLIB_FINALIZE) != TCL_OK)
    throw FileTreeError("a file of the file tree does not inflate");
  ObjRef out(Tcl_NewObj());
  while (!Tcl_ZlibStreamEof(stream)) {
    Tcl_SetByteArrayLength(out.get(), 0);
    std::size_t room = file.size - bytes.size() + 1;
    if (Tcl_ZlibStreamGet(stream, out.get(), static_cast<int>(std::min<std::size_t>(room, 65536))) != TCL_OK)
      throw FileTreeError("a file of the file tree does not inflate");
    int n = 0;
    unsigned char* got = Tcl_GetByteArrayFromObj(out.get(), &n);
    if (n == 0) break;
    if (static_cast<std::size_t>(n) >= room)
      throw FileTreeError("a file of the file tree inflates to more than its size");
    bytes.append(reinterpret_cast<const char*>(got), static_cast<std::size_t>(n));
  }
  if (bytes.size() != file.size) throw FileTreeError("a file of the file tree inflates to the wrong size");
  return bytes;
}

// ---- the Tcl filesystem ----

namespace {

struct Mount {
  const FileTree* tree;
  std::string folder;  // Tcl's normalized form, folded, without a trailing "/"
};
Mount* mounted = nullptr;

// The path relative to the tree's root when the path belongs to the tree.
std::optional<std::string> relativePath(Tcl_Obj* path) {
  if (mounted == nullptr || mounted->tree == nullptr) return std::nullopt;
  Tcl_Obj* normal = Tcl_FSGetNormalizedPath(nullptr, path);
  if (normal == nullptr) return std::nullopt;
  int length = 0;
  const char* text = Tcl_GetStringFromObj(normal, &length);
  std::string_view p(text, static_cast<std::size_t>(length));
  const std::string& folder = mounted->folder;
  if (p.size() <= folder.size() + 1) return std::nullopt;
  for (std::size_t i = 0; i < folder.size(); ++i)
    if (fold(p[i], mounted->tree->ignoreCase()) != folder[i]) return std::nullopt;
  if (p[folder.size()] != '/' && p[folder.size()] != '\\') return std::nullopt;
  std::string relative(p.substr(folder.size() + 1));
  // Only the tree's own top-level names belong to it.
  std::string top = relative.substr(0, relative.find_first_of("/\\"));
  const FileTree::Node* node = mounted->tree->find(top);
  if (node == nullptr || node == &mounted->tree->root()) return std::nullopt;
  return relative;
}

const FileTree::Node* lookUp(Tcl_Obj* path) {
  auto relative = relativePath(path);
  return relative ? mounted->tree->find(*relative) : nullptr;
}

// Tcl calls what follows from C: no exception may leave it. What a callback
// did not foresee (no memory, mostly) becomes errno or a Tcl error instead.
template <class F>
int errnoOnThrow(F&& body, int* error = nullptr) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    (error != nullptr ? *error : errno) = ENOMEM;
  } catch (...) {
    (error != nullptr ? *error : errno) = EIO;
  }
  return -1;
}

int inTree(Tcl_Obj* path, ClientData*) {
  try {
    return relativePath(path) ? TCL_OK : -1;
  } catch (...) {
    return -1;  // the other filesystems may have it
  }
}

int statPath(Tcl_Obj* path, Tcl_StatBuf* buf) {
  return errnoOnThrow([&] {
    const FileTree::Node* node = lookUp(path);
    if (node == nullptr) {
      errno = ENOENT;
      return -1;
    }
    std::memset(buf, 0, sizeof *buf);
    buf->st_mode = node->folder ? (S_IFDIR | 0555) : (S_IFREG | 0444);
    buf->st_nlink = 1;
    buf->st_size = node->folder ? 0 : node->file->size;
    return 0;
  });
}

int accessPath(Tcl_Obj* path, int mode) {
  return errnoOnThrow([&] {
    const FileTree::Node* node = lookUp(path);
    if (node == nullptr) {
      errno = ENOENT;
      return -1;
    }
    if (mode & 2) {  // W_OK: nothing here can be written
      errno = EROFS;
      return -1;
    }
    return 0;
  });
}

// A channel reading one file's bytes from memory, as a read-only file on disk
// reads: the position may go past the end, where reads find the end of the
// file, and the channel is readable all the while it is watched.
struct Reader {
  std::string owned;  // the inflated bytes, when the file is stored compressed
  std::string_view bytes;
  Tcl_WideInt at = 0;
  Tcl_Channel channel = nullptr;
  Tcl_TimerToken ready = nullptr;  // a readable event on its way
};

int closeReader(ClientData data, Tcl_Interp*) {
  auto* r = static_cast<Reader*>(data);
  if (r->ready != nullptr) Tcl_DeleteTimerHandler(r->ready);
  delete r;
  return 0;
}

int inputReader(ClientData data, char* buf, int size, int* error) {
  return errnoOnThrow(
      [&] {
        auto* r = static_cast<Reader*>(data);
        auto length = static_cast<Tcl_WideInt>(r->bytes.size());
        if (size <= 0 || r->at >= length) return 0;
        auto n = static_cast<std::size_t>(std::min<Tcl_WideInt>(size, length - r->at));
        std::memcpy(buf, r->bytes.data() + r->at, n);
        r->at += static_cast<Tcl_WideInt>(n);
        return static_cast<int>(n);
      },
      error);
}

int outputReader(ClientData, const char*, int, int* error) {
  *error = EROFS;
  return -1;
}

Tcl_WideInt wideSeekReader(ClientData data, Tcl_WideInt offset, int mode, int* error) {
  auto* r = static_cast<Reader*>(data);
  Tcl_WideInt base = mode == SEEK_SET ? 0 : mode == SEEK_CUR ? r->at : static_cast<Tcl_WideInt>(r->bytes.size());
  if (mode != SEEK_SET && mode != SEEK_CUR && mode != SEEK_END) {
    *error = EINVAL;
    return -1;
  }
  if (offset > 0 && base > std::numeric_limits<Tcl_WideInt>::max() - offset) {
    *error = EOVERFLOW;
    return -1;
  }
  Tcl_WideInt to = base + offset;
  if (to < 0) {
    *error = EINVAL;
    return -1;
  }
  r->at = to;
  return to;
}

int seekReader(ClientData data, long offset, int mode, int* error) {
  Tcl_WideInt to = wideSeekReader(data, offset, mode, error);
  if (to > std::numeric_limits<int>::max()) {
    *error = EOVERFLOW;
    return -1;
  }
  return static_cast<int>(to);
}

void readerReady(ClientData data) {
  auto* r = static_cast<Reader*>(data);
  r->ready = nullptr;
  // Tcl asks for the next event through watchReader after the handlers have
  // run, unless one of them closed the channel.
  Tcl_NotifyChannel(r->channel, TCL_READABLE);
}

void watchReader(ClientData data, int mask) {
  auto* r = static_cast<Reader*>(data);
  if ((mask & TCL_READABLE) == 0) {
    if (r->ready != nullptr) Tcl_DeleteTimerHandler(r->ready);
    r->ready = nullptr;
  } else if (r->ready == nullptr) {
    r->ready = Tcl_CreateTimerHandler(0, readerReady, r);
  }
}

int handleOfReader(ClientData, int, ClientData*) { return TCL_ERROR; }

const Tcl_ChannelType readerType = {
    "draftsrt-memory",       TCL_CHANNEL_VERSION_5, closeReader, inputReader, outputReader, seekReader,
    nullptr,                 nullptr,               watchReader, handleOfReader, nullptr,  nullptr,
    nullptr,                 nullptr,               wideSeekReader, nullptr,    nullptr,
};

Tcl_Channel openPath(Tcl_Interp* interp, Tcl_Obj* path, int mode, int) {
  auto refuse = [&](int error) -> Tcl_Channel {
    errno = error;
    if (interp != nullptr)
      Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't open \"%s\": %s", Tcl_GetString(path), Tcl_PosixError(interp)));
    return nullptr;
  };
  try {
    const FileTree::Node* node = lookUp(path);
    if (node == nullptr) return refuse(ENOENT);
    if ((mode & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0) return refuse(EROFS);
    if (node->folder) return refuse(EISDIR);
    auto reader = std::make_unique<Reader>();
    if (node->file->deflated) {
      reader->owned = mounted->tree->read(*node->file);
      reader->bytes = reader->owned;
    } else {
      reader->bytes = node->file->stored;
    }
    static unsigned serial = 0;
    char name[40];
    std::snprintf(name, sizeof name, "memfile%u", ++serial);
    Reader* r = reader.release();
    r->channel = Tcl_CreateChannel(&readerType, name, r, TCL_READABLE);
    return r->channel;
  } catch (const FileTreeError&) {
    return refuse(EIO);
  } catch (const std::bad_alloc&) {
    return refuse(ENOMEM);
  } catch (...) {
    return refuse(EIO);
  }
}

bool typeMatches(const FileTree::Node& node, Tcl_GlobTypeData* types) {
  if (types == nullptr) return true;
  if (types->perm & (TCL_GLOB_PERM_W | TCL_GLOB_PERM_HIDDEN)) return false;
  if (types->type == 0) return true;
  return (node.folder && (types->type & TCL_GLOB_TYPE_DIR)) || (!node.folder && (types->type & TCL_GLOB_TYPE_FILE));
}

// Appends folder/name to result.
void appendJoined(Tcl_Obj* result, Tcl_Obj* folder, const std::string& name) {
  ObjRef nameObj(Tcl_NewStringObj(name.data(), static_cast<int>(name.size())));
  Tcl_Obj* element = nameObj.get();
  Tcl_ListObjAppendElement(nullptr, result, Tcl_FSJoinToPath(folder, 1, &element));
}

int matchInTree(Tcl_Obj* result, Tcl_Obj* path, const char* pattern, Tcl_GlobTypeData* types) {
  if (mounted == nullptr || mounted->tree == nullptr) return TCL_OK;
  bool nocase = mounted->tree->ignoreCase();
  if (types != nullptr && (types->type & TCL_GLOB_TYPE_MOUNT)) {
    // The tree's top-level folders are mount points in the mounted folder.
    Tcl_Obj* normal = Tcl_FSGetNormalizedPath(nullptr, path);
    if (normal == nullptr) return TCL_OK;
    std::string p = Tcl_GetString(normal);
    std::string folded;
    for (char c : p) folded += fold(c, nocase);
    while (!folded.empty() && folded.back() == '/') folded.pop_back();
    if (folded != mounted->folder) return TCL_OK;
    for (const std::string& name : mounted->tree->root().children) {
      if (pattern != nullptr && !Tcl_StringCaseMatch(name.c_str(), pattern, nocase)) continue;
      appendJoined(result, path, name);
    }
    return TCL_OK;
  }
  const FileTree::Node* node = lookUp(path);
  if (node == nullptr) return TCL_OK;
  if (pattern == nullptr) {
    if (typeMatches(*node, types)) Tcl_ListObjAppendElement(nullptr, result, path);
    return TCL_OK;
  }
  if (!node->folder) return TCL_OK;
  auto relative = relativePath(path);
  for (const std::string& name : node->children) {
    if (!Tcl_StringCaseMatch(name.c_str(), pattern, nocase)) continue;
    const FileTree::Node* child = mounted->tree->find(*relative + "/" + name);
    if (child == nullptr || !typeMatches(*child, types)) continue;
    appendJoined(result, path, name);
  }
  return TCL_OK;
}

int matchPath(Tcl_Interp* interp, Tcl_Obj* result, Tcl_Obj* path, const char* pattern, Tcl_GlobTypeData* types) {
  int error = 0;
  int status = errnoOnThrow([&] { return matchInTree(result, path, pattern, types); }, &error);
  if (status == TCL_OK) return TCL_OK;
  if (interp != nullptr) {
    errno = error;
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't read folder \"%s\": %s", Tcl_GetString(path),
                                           Tcl_PosixError(interp)));
  }
  return TCL_ERROR;
}

Tcl_Filesystem treeFilesystem() {
  Tcl_Filesystem fs;
  std::memset(&fs, 0, sizeof fs);
  fs.typeName = "draftsrt-memory";
  fs.structureLength = sizeof(Tcl_Filesystem);
  fs.version = TCL_FILESYSTEM_VERSION_1;
  fs.pathInFilesystemProc = inTree;
  fs.statProc = statPath;
  fs.accessProc = accessPath;
  fs.openFileChannelProc = openPath;
  fs.matchInDirectoryProc = matchPath;
  return fs;
}

}  // namespace

void mountFileTree(const FileTree& tree, const std::string& folder) {
  static const Tcl_Filesystem filesystem = treeFilesystem();
  Tcl_DString utf;
  Tcl_ExternalToUtfDString(Tcl_GetEncoding(nullptr, "utf-8"), folder.data(), static_cast<int>(folder.size()), &utf);
  Tcl_Obj* path = Tcl_NewStringObj(Tcl_DStringValue(&utf), Tcl_DStringLength(&utf));
  Tcl_DStringFree(&utf);
  Tcl_IncrRefCount(path);
  Tcl_Obj* normal = Tcl_FSGetNormalizedPath(nullptr, path);
  std::string normalized = normal == nullptr ? "" : Tcl_GetString(normal);
  Tcl_DecrRefCount(path);
  if (normalized.empty()) throw FileTreeError("cannot normalize the folder " + folder);
  std::string folded;
  for (char c : normalized) folded += fold(c, tree.ignoreCase());
  while (folded.size() > 1 && folded.back() == '/') folded.pop_back();

  bool first = mounted == nullptr;
  delete mounted;
  mounted = new Mount{&tree, folded};
  if (first && Tcl_FSRegister(nullptr, &filesystem) != TCL_OK) {
    delete mounted;
    mounted = nullptr;
    throw FileTreeError("Tcl refuses the in-memory filesystem");
  }
  // Paths whose filesystem Tcl has already settled are looked at again.
  Tcl_FSMountsChanged(&filesystem);
}

void unmountFileTree() noexcept {
  if (mounted == nullptr) return;
  mounted->tree = nullptr;
  mounted->folder.clear();
  Tcl_FSMountsChanged(nullptr);
}

void settleSystemEncoding(const std::string& encodingFolder) {
  Tcl_Obj* search = Tcl_DuplicateObj(Tcl_GetEncodingSearchPath());
  Tcl_IncrRefCount(search);
  Tcl_ListObjAppendElement(nullptr, search,
                           Tcl_NewStringObj(encodingFolder.data(), static_cast<int>(encodingFolder.size())));
  Tcl_SetEncodingSearchPath(search);
  Tcl_DecrRefCount(search);
  Tcl_DString name;
  Tcl_SetSystemEncoding(nullptr, Tcl_GetEncodingNameFromEnvironment(&name));
  Tcl_DStringFree(&name);
}

void findExecutable(const char* argv0) { Tcl_FindExecutable(argv0); }

void registerStaticTk() { Tcl_StaticPackage(nullptr, "Tk", Tk_Init, Tk_SafeInit); }

}  // namespace draftsrt::tk
