// The in-memory file tree that serves the single-file program's script
// libraries to Tcl: which paths it claims, what stat, access, open and glob
// see there, damaged images, and Tcl starting from a packed copy of its own
// library.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "test_util.h"
#include "tk/runtime.h"

#if defined(__SANITIZE_ADDRESS__)
#define DRAFTSRT_TEST_ASAN 1
// The sanitizer's allocator counts what is in use (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32)
#include <windows.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace draftsrt::tk {
namespace {

using testing::TempDir;
using testing::u8;
using testing::writeFile;

// The folder as Tcl writes it: "/" separated on every platform.
std::string tclPath(const std::filesystem::path& path) {
  std::string s = u8(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// A bare interpreter: the core commands, no script library needed.
class Tcl {
 public:
  Tcl() : interp_(Tcl_CreateInterp()) {}
  ~Tcl() { Tcl_DeleteInterp(interp_); }
  Tcl_Interp* raw() { return interp_; }
  // Runs a command given as words (never as script text); throws the error.
  std::string run(std::vector<std::string> words) {
    std::vector<Tcl_Obj*> objv;
    for (const std::string& w : words) {
      objv.push_back(Tcl_NewStringObj(w.data(), static_cast<int>(w.size())));
      Tcl_IncrRefCount(objv.back());
    }
    int status = Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
    std::string result = Tcl_GetStringResult(interp_);
    if (status != TCL_OK) throw std::runtime_error(result);
    return result;
  }
  bool fails(std::vector<std::string> words, std::string* message = nullptr) {
    try {
      run(std::move(words));
      return false;
    } catch (const std::runtime_error& e) {
      if (message != nullptr) *message = e.what();
      return true;
    }
  }

 private:
  Tcl_Interp* interp_;
};

// Packs NAME=FOLDER pairs with the program's own packer into an image.
std::string pack(const std::vector<std::string>& roots, const TempDir& work) {
  Tcl tcl;
  std::string out = work / "image.bin";
  std::vector<const char*> args{out.c_str()};
  for (const std::string& r : roots) args.push_back(r.c_str());
  char* list = Tcl_Merge(static_cast<int>(args.size()), args.data());
  tcl.run({"set", "argv", list});
  Tcl_Free(list);
  tcl.run({"source", DRAFTSRT_PACKER});
  return testing::readFile(testing::fromU8(out));
}

std::string bytesOf(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  return s;
}

// The bytes the process holds from its allocator: what a leak makes grow.
// Under AddressSanitizer, what is allocated and not yet freed (freed memory
// waits in its quarantine a while).
std::size_t heldBytes() {
#if defined(DRAFTSRT_TEST_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32)
  // The blocks in use in every heap of the process (the C runtime's too).
  std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr));
  heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
  std::size_t held = 0;
  for (HANDLE heap : heaps) {
    PROCESS_HEAP_ENTRY entry{};
    HeapLock(heap);
    while (HeapWalk(heap, &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) held += entry.cbData;
    HeapUnlock(heap);
  }
  return held;
#elif defined(__GLIBC__)
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#else
  return 0;
#endif
}

void putU32(std::string& image, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>(value >> (8 * i));
}

// Where the index entry of name starts in an image.
std::size_t entryOf(const std::string& image, const std::string& name) {
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(image.at(at + i));
    return v;
  };
  std::size_t at = 12;
  for (std::uint32_t i = 0, count = u32(8); i < count; ++i) {
    std::uint32_t length = u32(at);
    if (image.compare(at + 20, length, name) == 0) return at;
    at += 20 + length;
  }
  throw std::runtime_error(name + " is not in the image");
}

class FileTreeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Tcl_FindExecutable(nullptr); }

  void SetUp() override {
    // A small library: a compressible file larger than one inflate chunk, a
    // file that does not compress (stored), an empty file, nested folders.
    big_ = std::string(200000, 'x') + "end";
    noise_ = bytesOf(5000, 7);
    auto src = source_.path();
    writeFile(src / "lib/init.tcl", "set answer 42\n");
    writeFile(src / "lib/big.txt", big_);
    writeFile(src / "lib/noise.bin", noise_);
    writeFile(src / "lib/empty", "");
    writeFile(src / "lib/encoding/cp936.enc", "936");
    writeFile(src / "lib/encoding/utf-8.enc", "u");
    writeFile(src / "tklib/ttk/button.tcl", "# button");
    writeFile(src / "tklib/demos/skip.tcl", "# left out");
    writeFile(src / "mods/8.5/msgcat-1.6.1.tm", "package provide msgcat 1.6.1\n");
    image_ = pack({"tcl=" + (source_ / "lib"), "tk=" + (source_ / "tklib"), "tcl8=" + (source_ / "mods"),
                   "-exclude", "tk/demos"},
                  work_);
    // The folder the tree is served under holds real files of its own.
    writeFile(program_.path() / "draftsrt.exe", "MZ");
    writeFile(program_.path() / "tclx/real.txt", "real");
    folder_ = tclPath(program_.path());
  }

  void TearDown() override { unmountFileTree(); }

  std::string at(const std::string& relative) { return folder_ + "/" + relative; }

  TempDir source_, work_, program_;
  std::string big_, noise_, image_, folder_;
};

TEST_F(FileTreeTest, ClaimsOnlyItsTopLevelNamesUnderTheFolder) {
  FileTree tree(image_, false);
  mountFileTree(tree, folder_);
  Tcl tcl;
  struct Case {
    std::string path;
    bool claimed;
  } cases[] = {
      {at("tcl"), true},           {at("tcl/init.tcl"), true}, {at("tcl/missing.tcl"), true},
      {at("tk/ttk/button.tcl"), true}, {at("tcl8/8.5"), true},     {folder_, false},
      {at("draftsrt.exe"), false}, {at("tclx/real.txt"), false}, {at("tc"), false},
      {folder_ + "x/tcl", false},  {"/tcl/init.tcl", false},
  };
  for (const Case& c : cases) {
    std::string system = tcl.run({"file", "system", c.path});
    EXPECT_EQ(system == "draftsrt-memory", c.claimed) << c.path << ": " << system;
  }
  EXPECT_EQ(tcl.run({"file", "exists", at("tclx/real.txt")}), "1") << "the folder's own files stay visible";
}

TEST_F(FileTreeTest, StatAndAccess) {
  FileTree tree(image_, false);
  mountFileTree(tree, folder_);
  Tcl tcl;
  struct Case {
    std::string relative, exists, isdir, isfile, size;
  } cases[] = {
      {"tcl", "1", "1", "0", ""},
      {"tcl/encoding", "1", "1", "0", ""},
      {"tcl/encoding/", "1", "1", "0", ""},
      {"tcl/init.tcl", "1", "0", "1", "14"},
      {"tcl/big.txt", "1", "0", "1", std::to_string(big_.size())},
      {"tcl/noise.bin", "1", "0", "1", "5000"},
      {"tcl/empty", "1", "0", "1", "0"},
      {"tcl/nothing", "0", "0", "0", ""},
      {"tcl/init.tcl/below", "0", "0", "0", ""},
      {"tk/demos/skip.tcl", "0", "0", "0", ""},
      {"TCL/init.tcl", "0", "0", "0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(tcl.run({"file", "exists", at(c.relative)}), c.exists);
    EXPECT_EQ(tcl.run({"file", "isdirectory", at(c.relative)}), c.isdir);
    EXPECT_EQ(tcl.run({"file", "isfile", at(c.relative)}), c.isfile);
    if (!c.size.empty()) {
      EXPECT_EQ(tcl.run({"file", "size", at(c.relative)}), c.size);
    }
    if (c.exists == "1") {
      EXPECT_EQ(tcl.run({"file", "readable", at(c.relative)}), "1");
      EXPECT_EQ(tcl.run({"file", "writable", at(c.relative)}), "0");
    }
  }
  std::string message;
  EXPECT_TRUE(tcl.fails({"file", "size", at("tcl/nothing")}, &message));
  EXPECT_NE(message.find("no such file"), std::string::npos) << message;
}

TEST_F(FileTreeTest, ReadsStoredCompressedAndEmptyFilesAndRefusesWrites) {
  FileTree tree(image_, false);
  mountFileTree(tree, folder_);
  Tcl tcl;
  auto readAll = [&](const std::string& relative) {
    std::string channel = tcl.run({"open", at(relative), "rb"});
    std::string bytes = tcl.run({"read", channel});
    tcl.run({"close", channel});
    return bytes;
  };
  EXPECT_EQ(readAll("tcl/init.tcl"), "set answer 42\n");
  EXPECT_EQ(readAll("tcl/empty"), "");
  EXPECT_EQ(readAll("tcl/big.txt"), big_);
  // The stored file compared byte for byte through its hex form.
  std::string channel = tcl.run({"open", at("tcl/noise.bin"), "rb"});
  tcl.run({"set", "channel", channel});
  Tcl_Eval(tcl.raw(), "binary scan [read $channel] H* hex; close $channel; set hex");
  std::string hex = Tcl_GetStringResult(tcl.raw());
  std::string expected;
  for (unsigned char c : noise_) {
    const char* digits = "0123456789abcdef";
    expected += digits[c >> 4];
    expected += digits[c & 15];
  }
  EXPECT_EQ(hex, expected);
  // Seeking inside a file.
  channel = tcl.run({"open", at("tcl/big.txt"), "rb"});
  tcl.run({"seek", channel, "-3", "end"});
  EXPECT_EQ(tcl.run({"read", channel}), "end");
  tcl.run({"close", channel});
  // Scripts run from the tree.
  EXPECT_EQ(tcl.run({"source", at("tcl/init.tcl")}), "42");

  std::string message;
  for (const char* mode : {"w", "a", "r+"}) {
    EXPECT_TRUE(tcl.fails({"open", at("tcl/init.tcl"), mode}, &message)) << mode;
    EXPECT_NE(message.find("read-only"), std::string::npos) << message;
  }
  EXPECT_TRUE(tcl.fails({"open", at("tcl/missing.tcl")}, &message));
  EXPECT_NE(message.find("no such file"), std::string::npos) << message;
  EXPECT_TRUE(tcl.fails({"open", at("tcl/encoding")}));
  tcl.fails({"file", "delete", at("tcl/init.tcl")});
  EXPECT_EQ(tcl.run({"file", "exists", at("tcl/init.tcl")}), "1");
  EXPECT_TRUE(tcl.fails({"file", "mkdir", at("tcl/new")}));
  EXPECT_EQ(tree.read(*tree.find("tcl/big.txt")->file), big_);
}

TEST_F(FileTreeTest, GlobsWithPatternsAndTypes) {
  FileTree tree(image_, false);
  mountFileTree(tree, folder_);
  Tcl tcl;
  auto glob = [&](std::vector<std::string> args) {
    std::vector<std::string> words{"lsort"};
    std::vector<std::string> g{"glob", "-nocomplain"};
    g.insert(g.end(), args.begin(), args.end());
    std::string found = tcl.run(g);
    return tcl.run({"lsort", found});
  };
  std::string tcl_ = at("tcl"), enc = at("tcl/encoding");
  struct Case {
    std::vector<std::string> args;
    std::string found;
  } cases[] = {
      {{"-directory", tcl_, "-tails", "*"}, "big.txt empty encoding init.tcl noise.bin"},
      {{"-directory", tcl_, "-tails", "-types", "f", "*"}, "big.txt empty init.tcl noise.bin"},
      {{"-directory", tcl_, "-tails", "-types", "d", "*"}, "encoding"},
      {{"-directory", tcl_, "-tails", "*.tcl"}, "init.tcl"},
      {{"-directory", tcl_, "-tails", "{e,i}*"}, "empty encoding init.tcl"},
      {{"-directory", tcl_, "-tails", "-types", "f", "*/*.enc"}, "encoding/cp936.enc encoding/utf-8.enc"},
      {{"-directory", enc, "-tails", "cp9?6.enc"}, "cp936.enc"},
      {{"-directory", tcl_, "-tails", "nothing*"}, ""},
      {{"-directory", at("tcl8"), "-tails", "*/*.tm"}, "8.5/msgcat-1.6.1.tm"},
      {{"-directory", tcl_, "-tails", "-types", "w", "*"}, ""},
      // The tree's folders show among the folder's own entries.
      {{"-directory", folder_, "-tails", "*"}, "draftsrt.exe tcl tcl8 tclx tk"},
      {{"-directory", folder_, "-tails", "-types", "d", "tc*"}, "tcl tcl8 tclx"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (auto& a : c.args) joined += a + " ";
    EXPECT_EQ(glob(c.args), c.found) << joined;
  }
  // Matches keep the path prefix they were asked with.
  EXPECT_EQ(tcl.run({"glob", "-directory", enc, "cp*"}), enc + "/cp936.enc");
  EXPECT_EQ(tcl.run({"glob", enc + "/utf-8.enc"}), enc + "/utf-8.enc");
}

TEST_F(FileTreeTest, ShadowsRealFoldersOfTheSameName) {
  writeFile(program_.path() / "tcl/init.tcl", "set answer 0\n");
  writeFile(program_.path() / "tcl/only-on-disk.tcl", "");
  FileTree tree(image_, false);
  mountFileTree(tree, folder_);
  Tcl tcl;
  EXPECT_EQ(tcl.run({"source", at("tcl/init.tcl")}), "42");
  EXPECT_EQ(tcl.run({"file", "exists", at("tcl/only-on-disk.tcl")}), "0");
  EXPECT_EQ(tcl.run({"lsort", tcl.run({"glob", "-directory", folder_, "-tails", "*"})}),
            "draftsrt.exe tcl tcl8 tclx tk");
}

TEST_F(FileTreeTest, IgnoresLetterCaseWhenAsked) {
  FileTree tree(image_, true);
  mountFileTree(tree, folder_);
  Tcl tcl;
  EXPECT_EQ(tcl.run({"file", "exists", at("TCL/Init.TCL")}), "1");
  EXPECT_EQ(tcl.run({"source", at("Tcl/INIT.tcl")}), "42");
  EXPECT_EQ(tcl.run({"glob", "-directory", at("tcl/encoding"), "-tails", "CP*"}), "cp936.enc");
  EXPECT_EQ(tree.find("TK\\TTK\\Button.tcl"), tree.find("tk/ttk/button.tcl"));
  EXPECT_NE(tree.find("tk/ttk/button.tcl"), nullptr);
}

TEST_F(FileTreeTest, DamagedImagesAreRefusedWithAReason) {
  std::string wrongOffset = image_;
  wrongOffset[12 + 12] = '\xff';  // the first entry's offset
  wrongOffset[12 + 15] = '\x7f';
  std::string badName = image_;
  badName[12 + 20] = '/';  // the first entry's name starts with a slash
  struct Case {
    std::string image, reason;
  } cases[] = {
      {"", "not a file tree image"},
      {"ZIP!" + image_.substr(4), "not a file tree image"},
      {image_.substr(0, 4) + std::string("\x02\0\0\0", 4) + image_.substr(8), "unknown version"},
      {image_.substr(0, 30), "cut short"},
      {wrongOffset, "damaged"},
      {badName, "bad name"},
  };
  for (const Case& c : cases) {
    try {
      FileTree tree(c.image, false);
      ADD_FAILURE() << "accepted an image that should fail with " << c.reason;
    } catch (const FileTreeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST_F(FileTreeTest, CountsAndSizesThatTheImageCannotHoldAreRefusedFirst) {
  std::string hugeCount = image_;
  putU32(hugeCount, 8, 0xffffffffu);
  std::string hugeSize = image_;
  putU32(hugeSize, entryOf(image_, "tcl/big.txt") + 4, 0xfffffff0u);
  for (const std::string& image : {hugeCount, hugeSize}) {
    try {
      FileTree tree(image, false);
      ADD_FAILURE() << "accepted a damaged image";
    } catch (const FileTreeError& e) {
      EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
    }
  }

  // A file that inflates to more than its declared size stops there.
  std::string understated = image_;
  putU32(understated, entryOf(image_, "tcl/big.txt") + 4, 1000);
  FileTree tree(understated, false);
  try {
    tree.read(*tree.find("tcl/big.txt")->file);
    ADD_FAILURE() << "read more than the declared size";
  } catch (const FileTreeError& e) {
    EXPECT_NE(std::string(e.what()).find("more than its size"), std::string::npos) << e.what();
  }
  mountFileTree(tree, folder_);
  Tcl tcl;
  std::string message;
  EXPECT_TRUE(tcl.fails({"open", at("tcl/big.txt"), "rb"}, &message));
  EXPECT_NE(message.find("couldn't open"), std::string::npos) << message;
  EXPECT_EQ(tcl.run({"source", at("tcl/init.tcl")}), "42");
}

TEST_F(FileTreeTest, ManyGlobsHoldNoMoreMemory) {
  FileTree tree(image_, false);
  mountFileTree(tree, folder_);
  Tcl tcl;
  tcl.run({"set", "inside", at("tcl")});
  tcl.run({"set", "folder", folder_});
  // Inside the tree (five matches) and in the folder that holds it (its
  // top-level names as mount points).
  auto globs = [&](int rounds) {
    tcl.run({"set", "rounds", std::to_string(rounds)});
    ASSERT_EQ(Tcl_Eval(tcl.raw(), "for {set i 0} {$i < $rounds} {incr i} {"
                                  "  glob -directory $inside *; glob -directory $folder -types d tc*"
                                  "}"),
              TCL_OK)
        << Tcl_GetStringResult(tcl.raw());
  };
#ifdef _WIN32
  constexpr int rounds = 5000;  // globs of a real folder are slow under Wine
#else
  constexpr int rounds = 40000;
#endif
  globs(rounds / 20);
  std::size_t before = heldBytes();
  globs(rounds);
  std::size_t after = heldBytes();
  // Leaking a value per match, the rounds would hold 500 bytes each or more.
  EXPECT_LT(after, before + rounds * std::size_t(50)) << before << " -> " << after;
}

TEST_F(FileTreeTest, ChannelSeeksAndReadsAsAReadOnlyFileOnDisk) {
  FileTree tree(image_, false);
  mountFileTree(tree, folder_);
  std::string onDisk = tclPath(work_.path() / "init.tcl");
  writeFile(work_.path() / "init.tcl", "set answer 42\n");
  Tcl tcl;
  // After a seek: where the channel says it is, what it reads there, whether
  // it is at the end; or that the seek fails.
  auto after = [&](const std::string& path, const std::string& offset, const std::string& origin) {
    std::string channel = tcl.run({"open", path, "rb"});
    std::string seen;
    if (tcl.fails({"seek", channel, offset, origin}))
      seen = "refused";
    else
      for (std::vector<std::string> words : {std::vector<std::string>{"tell", channel}, {"read", channel, "3"},
                                             {"eof", channel}, {"tell", channel}})
        seen += (seen.empty() ? "" : " ") + ("[" + tcl.run(words) + "]");
    tcl.run({"close", channel});
    return seen;
  };
  struct Case {
    std::string offset, origin, seen;
  } cases[] = {
      {"100", "start", "[100] [] [1] [100]"}, {"5", "end", "[19] [] [1] [19]"},
      {"0", "end", "[14] [] [1] [14]"},      {"-3", "end", "[11] [42\n] [0] [14]"},
      {"4", "current", "[4] [ans] [0] [7]"}, {"-1", "start", "refused"},
      {"-20", "end", "refused"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(after(onDisk, c.offset, c.origin), c.seen) << "on disk: seek " << c.offset << " " << c.origin;
    EXPECT_EQ(after(at("tcl/init.tcl"), c.offset, c.origin), c.seen) << "seek " << c.offset << " " << c.origin;
  }

  // Readable events fire while there is data, and at the end.
  auto events = [&](const std::string& path) {
    tcl.run({"set", "channel", tcl.run({"open", path, "rb"})});
    int status = Tcl_Eval(tcl.raw(),
                          "set events {}\n"
                          "fileevent $channel readable {\n"
                          "  lappend events [read $channel 4]\n"
                          "  if {[eof $channel]} { lappend events EOF; close $channel; set done 1 }\n"
                          "}\n"
                          "set guard [after 10000 {set done timeout}]\n"
                          "vwait done\n"
                          "after cancel $guard\n"
                          "list $done $events");
    EXPECT_EQ(status, TCL_OK) << Tcl_GetStringResult(tcl.raw());
    return std::string(Tcl_GetStringResult(tcl.raw()));
  };
  std::string expected = "1 {{set } answ {er 4} {2\n} EOF}";
  EXPECT_EQ(events(onDisk), expected);
  EXPECT_EQ(events(at("tcl/init.tcl")), expected);
  EXPECT_EQ(events(at("tcl/empty")), "1 {{} EOF}");
}

#if defined(__linux__) && !defined(DRAFTSRT_TEST_ASAN)
// An image of one file, given its stored bytes.
std::string oneFileImage(const std::string& name, std::uint32_t size, const std::string& stored, bool deflated) {
  std::string image = "DSFT" + std::string(8, '\0') + std::string(20, '\0') + name;
  putU32(image, 4, 1);
  putU32(image, 8, 1);
  putU32(image, 12, static_cast<std::uint32_t>(name.size()));
  putU32(image, 16, size);
  putU32(image, 20, static_cast<std::uint32_t>(stored.size()));
  putU32(image, 24, static_cast<std::uint32_t>(image.size()));
  putU32(image, 28, deflated ? 1 : 0);
  return image + stored;
}

// Raw deflate data of bytes.
std::string deflated(const std::string& bytes) {
  Tcl_Interp* interp = Tcl_CreateInterp();
  Tcl_Obj* data = Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  Tcl_IncrRefCount(data);
  int status = Tcl_ZlibDeflate(interp, TCL_ZLIB_FORMAT_RAW, data, 6, nullptr);
  Tcl_DecrRefCount(data);
  int n = 0;
  unsigned char* out = Tcl_GetByteArrayFromObj(Tcl_GetObjResult(interp), &n);
  std::string result(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  Tcl_DeleteInterp(interp);
  if (status != TCL_OK) throw std::runtime_error("cannot deflate");
  return result;
}

// A file that does not fit in the memory left is a Tcl error like any other;
// the process is held to little more memory than it has while it opens one.
TEST(FileTreeLimits, AFileThatDoesNotFitInMemoryFailsToOpen) {
  Tcl_FindExecutable(nullptr);
  std::string block = bytesOf(4096, 3), bytes;
  while (bytes.size() < (std::size_t(8) << 20)) bytes += block;
  FileTree tree(oneFileImage("tcl/huge.bin", static_cast<std::uint32_t>(bytes.size()), deflated(bytes), true),
                false);
  bytes = std::string();
  TempDir program;
  std::string folder = tclPath(program.path());
  mountFileTree(tree, folder);
  struct Unmount {
    ~Unmount() { unmountFileTree(); }
  } unmount;
  Tcl tcl;
  ASSERT_EQ(tcl.run({"file", "size", folder + "/tcl/huge.bin"}), std::to_string(8 << 20));

  // The memory the process has now, and a little more; none of it kept aside
  // for the next large request.
  platform::releaseCachedBlocks();
  long pages = 0;
  ASSERT_EQ(std::sscanf(testing::readFile(std::filesystem::path("/proc/self/statm")).c_str(), "%ld", &pages), 1);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2 << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  std::string message;
  bool failed = false;
  try {
    failed = tcl.fails({"open", folder + "/tcl/huge.bin", "rb"}, &message);
  } catch (...) {
    setrlimit(RLIMIT_AS, &old);
    throw;
  }
  setrlimit(RLIMIT_AS, &old);
  EXPECT_TRUE(failed);
  EXPECT_NE(message.find("not enough memory"), std::string::npos) << message;
}
#endif

// Tcl starts from a packed copy of its own script library: init.tcl, the
// encodings and the module folder (msgcat) are all found in the tree.
TEST(FileTreeStart, TclInitialisesFromThePackedLibrary) {
  std::string library = DRAFTSRT_TCL_LIBRARY;
  TempDir work, program;
  std::string image = pack({"tcl=" + library, "-exclude", "tcl/tcl8", std::string(DRAFTSRT_TCL_MODULES)}, work);
  Tcl_FindExecutable(nullptr);
  FileTree tree(image, false);
  std::string folder = tclPath(program.path());
  mountFileTree(tree, folder);
  struct Unmount {
    ~Unmount() { unmountFileTree(); }
  } unmount;
  settleSystemEncoding(folder + "/tcl/encoding");

  auto before = platform::getEnv("TCL_LIBRARY");
  platform::setEnv("TCL_LIBRARY", folder + "/tcl");
  Tcl tcl;
  int status = Tcl_Init(tcl.raw());
  platform::setEnv("TCL_LIBRARY", before.value_or(""));
  ASSERT_EQ(status, TCL_OK) << Tcl_GetStringResult(tcl.raw());
  EXPECT_EQ(tcl.run({"info", "library"}), folder + "/tcl");
  // Debian's Tcl adds module folders of the system; only the tree's are kept.
  std::string paths = tcl.run({"tcl::tm::path", "list"});
  int n = 0;
  const char** elements = nullptr;
  ASSERT_EQ(Tcl_SplitList(nullptr, paths.c_str(), &n, &elements), TCL_OK);
  for (int i = 0; i < n; ++i) tcl.run({"tcl::tm::path", "remove", elements[i]});
  Tcl_Free(reinterpret_cast<char*>(elements));
  const char* root[] = {nullptr};
  std::string modules = folder;  // roots adds tcl8/8.x below it
  root[0] = modules.c_str();
  char* roots = Tcl_Merge(1, root);
  tcl.run({"tcl::tm::roots", roots});
  Tcl_Free(roots);
  std::string version = tcl.run({"package", "require", "msgcat"});
  std::string loads = tcl.run({"package", "ifneeded", "msgcat", version});
  EXPECT_NE(loads.find(folder + "/tcl8/"), std::string::npos) << loads;
  EXPECT_EQ(tcl.run({"lsearch", "-exact", tcl.run({"encoding", "names"}), "cp936"}) == "-1", false);
  EXPECT_EQ(tcl.run({"string", "length", tcl.run({"encoding", "convertto", "cp936", "\u4e2d"})}), "2");
}

}  // namespace
}  // namespace draftsrt::tk
