// The toolkit's runtime files: a read-only file tree held in memory, served
// to Tcl as a filesystem, and the start-up steps that go with it.
//
// The single-file program carries Tcl's and Tk's script libraries in its own
// image (packed by tools/pack_files.tcl). mountFileTree makes Tcl see them as
// the folders FOLDER/tcl, FOLDER/tk and FOLDER/tcl8 (one per top-level name
// of the tree), so Tcl and Tk find their libraries where they would look for
// real folders beside the program. Nothing is unpacked to disk.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace draftsrt::tk {

// A malformed file tree image.
class FileTreeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FileTree {
 public:
  struct File {
    std::string_view stored;  // the bytes in the image
    std::uint32_t size;       // the file's size
    bool deflated;            // stored as raw deflate data
  };
  struct Node {
    bool folder = false;
    const File* file = nullptr;          // for a file
    std::vector<std::string> children;   // for a folder: names in image order
  };

  // Reads the index of an image; the image's bytes must outlive the tree.
  // With ignoreCase, names are looked up regardless of ASCII letter case (as
  // Windows does). Throws FileTreeError.
  FileTree(std::string_view image, bool ignoreCase);

  // A path relative to the tree's root, "/" or "\" separated ("tcl/init.tcl",
  // "tcl8/8.6"); "" is the root folder itself. nullptr when there is no such
  // entry.
  const Node* find(std::string_view relative) const;
  const Node& root() const { return root_; }
  bool ignoreCase() const { return ignoreCase_; }
  // The file's bytes, inflated when stored compressed. Throws FileTreeError.
  std::string read(const File& file) const;

 private:
  std::string key(std::string_view relative) const;
  Node& folderAt(const std::string& key, const std::string& name);

  bool ignoreCase_;
  std::vector<File> files_;
  std::map<std::string, Node> nodes_;  // by key: folded, "/" separated
  Node root_;
};

// Serves tree to every Tcl interpreter of the process under folder: the
// paths folder/<top-level name>/... belong to the tree, everything else stays
// with the other filesystems. Paths are matched by Tcl's normalized form of
// folder (long names, "/" separators). Needs Tcl_FindExecutable first; the tree
// must live as long as the process. Throws FileTreeError when Tcl refuses.
void mountFileTree(const FileTree& tree, const std::string& folder);
// The tree's paths belong to the other filesystems again (for a tree that goes
// before the process does).
void unmountFileTree() noexcept;

// After the tree is mounted: Tcl's encoding files are looked for in
// encodingFolder too (the system encoding is settled inside
// Tcl_FindExecutable, before any tree can be mounted), and the system
// encoding is settled again from the environment.
void settleSystemEncoding(const std::string& encodingFolder);

// Tcl's first start-up step: where the program is, the system encoding.
// Tcl's interpreters call it too; calling it earlier is harmless.
void findExecutable(const char* argv0);

// Tk linked into the program is known to Tcl as a static package, so that
// "load {} Tk" and child interpreters find it.
void registerStaticTk();

}  // namespace draftsrt::tk
