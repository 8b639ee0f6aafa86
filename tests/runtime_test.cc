// The in-memory file tree that serves the single-file program's script
// libraries to Tcl: which paths it claims, what stat, access, open and glob
// see there, damaged images, and Tcl starting from a packed copy of its own
// library.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_util.h"
#include "tk/runtime.h"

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
