#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "platform/win32_text.h"
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "reader/srt.h"
#include "test_util.h"

namespace draftsrt {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

struct BytesCase {
  const char* name;
  SrtDict subtitles;
  const char* lineEnd;
  std::string bytes;
};

class SrtBytesTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(SrtBytesTest, Bytes) {
  EXPECT_EQ(srtBytes(GetParam().subtitles, GetParam().lineEnd), GetParam().bytes);
}

const SrtDict kTwo = {{"K1", "V1"}, {"K2", "V2"}};

INSTANTIATE_TEST_SUITE_P(
    Maps, SrtBytesTest,
    ::testing::Values(
        BytesCase{"TwoEntriesLf", kTwo, "\n", "1\nK1\nV1\n\n2\nK2\nV2\n\n"},
        BytesCase{"TwoEntriesCrLf", kTwo, "\r\n", "1\r\nK1\r\nV1\r\n\r\n2\r\nK2\r\nV2\r\n\r\n"},
        BytesCase{"EmptyMap", {}, "\r\n", ""},
        BytesCase{"TextsByteForByteOnLf", {{"K", "a\nb\r\nc\r"}}, "\n", "1\nK\na\nb\r\nc\r\n\n"},
        // Each LF becomes CR LF, and an existing CR LF is not doubled.
        BytesCase{"TextsOnCrLf", {{"K", "a\nb\r\nc\r"}}, "\r\n", "1\r\nK\r\na\r\nb\r\nc\r\r\n\r\n"},
        // Lines that are empty or hold only spaces and tabs are left out with
        // their line breaks, and so is a line break at the text's end.
        BytesCase{"LeadingAndTrailingBreaks", {{"K", "\n\nx\n"}}, "\r\n", "1\r\nK\r\nx\r\n\r\n"},
        BytesCase{"EmptyLineInside", {{"K", "a\n\nb"}}, "\n", "1\nK\na\nb\n\n"},
        BytesCase{"EmptyLineInsideCrLf", {{"K", "a\r\n\r\nb"}}, "\n", "1\nK\na\r\nb\n\n"},
        BytesCase{"BlankLinesOfSpacesAndTabs", {{"K", "a\n \t \r\n\t\nb\n  "}}, "\r\n", "1\r\nK\r\na\r\nb\r\n\r\n"},
        BytesCase{"SpacesInsideALineStay", {{"K", "  a  \n b"}}, "\n", "1\nK\n  a  \n b\n\n"},
        BytesCase{"LoneCrIsText", {{"K", "a\n\r\nb\n\r"}}, "\n", "1\nK\na\nb\n\r\n\n"},
        BytesCase{"OtherWhitespaceIsText", {{"K", "a\n\xE3\x80\x80\n\v"}}, "\n", "1\nK\na\n\xE3\x80\x80\n\v\n\n"},
        // A text left empty is still an entry.
        BytesCase{"BlankTextKeepsItsEntry", {{"K", " \n\t"}, {"L", "x"}}, "\n", "1\nK\n\n\n2\nL\nx\n\n"},
        BytesCase{"Utf8AsIs", {{"K", "字幕 🎬"}}, "\n", "1\nK\n字幕 🎬\n\n"},
        // No line of a text reads as a time line: U+2060 WORD JOINER between
        // "--" and ">", and before a later line that begins like a stamp.
        BytesCase{"ArrowsJoined", {{"K", "a-->b --> ---> -- > ->"}}, "\n",
                  "1\nK\na--\u2060>b --\u2060> ---\u2060> -- > ->\n\n"},
        BytesCase{"TimeLineInsideAText", {{"K", "上\n5\n00:00:01,000 --> 00:00:02,000\n假"}}, "\n",
                  "1\nK\n上\n5\n\u206000:00:01,000 --\u2060> 00:00:02,000\n假\n\n"},
        BytesCase{"LinesThatBeginLikeStamps", {{"K", "1:2:3 first\n1.2.3\n1，2：3\n12:30\n1:2:x\n1::2:3\r\n4,5.6"}}, "\r\n",
                  "1\r\nK\r\n1:2:3 first\r\n\u20601.2.3\r\n\u20601，2：3\r\n12:30\r\n1:2:x\r\n1::2:3\r\n\u20604,5.6\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SrtBytes, NumbersWithoutLeadingZeros) {
  SrtDict map;
  for (int i = 0; i < 11; ++i) map.assign("K" + std::to_string(i), "V");
  std::string bytes = srtBytes(map, "\n");
  EXPECT_TRUE(bytes.starts_with("1\nK0\nV\n\n2\nK1\n"));
  EXPECT_TRUE(bytes.ends_with("\n\n9\nK8\nV\n\n10\nK9\nV\n\n11\nK10\nV\n\n"));
  EXPECT_EQ(bytes, srtBytes(map, "\n"));
}

// Fails one step of the write, as a full disk or a failing device would.
class FailingFileSystem : public platform::FileSystem {
 public:
  enum class Step { Write, ShortWrite, Sync, Rename };
  FailingFileSystem(Step step, bool preferUnnamed) : platform::FileSystem(preferUnnamed), step_(step) {}
  std::error_code write(platform::TempFile& file, const char* data, std::size_t size, std::size_t& written) override {
    if (step_ == Step::Write || (step_ == Step::ShortWrite && calls_++ > 0))
      return std::make_error_code(std::errc::no_space_on_device);
    return platform::FileSystem::write(file, data, step_ == Step::ShortWrite ? size / 2 : size, written);
  }
  std::error_code sync(platform::TempFile& file) override {
    return step_ == Step::Sync ? std::make_error_code(std::errc::io_error) : platform::FileSystem::sync(file);
  }
  std::error_code rename(platform::TempFile& file, const std::string& target) override {
    return step_ == Step::Rename ? std::make_error_code(std::errc::device_or_resource_busy)
                                 : platform::FileSystem::rename(file, target);
  }

 private:
  Step step_;
  int calls_ = 0;
};

// Records the order of the steps of one save.
class RecordingFileSystem : public platform::FileSystem {
 public:
  std::error_code create(const std::string& target, platform::TempFile& file) override {
    steps += "create ";
    return platform::FileSystem::create(target, file);
  }
  std::error_code write(platform::TempFile& file, const char* data, std::size_t size, std::size_t& written) override {
    if (!steps.ends_with("write ")) steps += "write ";
    return platform::FileSystem::write(file, data, size, written);
  }
  std::error_code sync(platform::TempFile& file) override {
    steps += "sync ";
    return platform::FileSystem::sync(file);
  }
  std::error_code rename(platform::TempFile& file, const std::string& target) override {
    steps += "rename ";
    return platform::FileSystem::rename(file, target);
  }
  std::error_code syncFolder(const std::string& target) override {
    steps += "syncFolder";
    return platform::FileSystem::syncFolder(target);
  }
  std::string steps;
};

std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(WriteFileAtomic, CreatesAndReplaces) {
  TempDir dir;
  std::string path = dir / "out.srt";
  platform::writeFileAtomic(path, "first");
  EXPECT_EQ(readFile(path), "first");
  platform::writeFileAtomic(path, "");
  EXPECT_EQ(readFile(path), "");
  platform::writeFileAtomic(path, "second");
  EXPECT_EQ(readFile(path), "second");
  EXPECT_EQ(entries(dir.path()), 1u);
}

#ifndef _WIN32
// A new file's mode comes from the umask, which the save leaves as it was.
TEST(WriteFileAtomic, NewFileModeFollowsTheUmask) {
  TempDir dir;
  mode_t before = ::umask(027);
  for (bool unnamed : {true, false}) {
    std::string path = dir / (unnamed ? "unnamed.srt" : "named.srt");
    platform::FileSystem fs(unnamed);
    platform::writeFileAtomic(path, "x", fs);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << path;
  }
  EXPECT_EQ(::umask(before), 027u);
}

TEST(WriteFileAtomic, KeepsTheModeOfAReplacedFile) {
  TempDir dir;
  std::string path = dir / "out.srt";
  writeFile(path, "old");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  platform::writeFileAtomic(path, "new");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}
#endif

using Step = FailingFileSystem::Step;

// Each failing step, with an unnamed temporary file where the system has
// them and with the named one that other systems get.
class WriteFaultTest : public ::testing::TestWithParam<std::tuple<Step, bool>> {};

std::string faultName(const std::tuple<Step, bool>& fault) {
  const char* names[] = {"Write", "ShortWrite", "Sync", "Rename"};
  return std::string(names[static_cast<int>(std::get<0>(fault))]) + (std::get<1>(fault) ? "Unnamed" : "Named");
}

TEST_P(WriteFaultTest, LeavesTheTargetAsItWasAndNoTemporaryFile) {
  TempDir dir;
  std::string path = dir / "out.srt";
  writeFile(path, "precious bytes");
  FailingFileSystem failing(std::get<0>(GetParam()), std::get<1>(GetParam()));
  EXPECT_THROW(platform::writeFileAtomic(path, std::string(100000, 'x'), failing), platform::FileError);
  EXPECT_EQ(readFile(path), "precious bytes");
  EXPECT_EQ(entries(dir.path()), 1u);
}

INSTANTIATE_TEST_SUITE_P(Steps, WriteFaultTest,
                         ::testing::Combine(::testing::Values(Step::Write, Step::ShortWrite, Step::Sync, Step::Rename),
                                            ::testing::Bool()),
                         [](const auto& info) { return faultName(info.param); });

TEST(WriteFileAtomic, NamedTemporaryFileWritesAndReplaces) {
  TempDir dir;
  std::string path = dir / "out.srt";
  writeFile(path, "old");
  platform::FileSystem named(false);
  platform::writeFileAtomic(path, "new", named);
  EXPECT_EQ(readFile(path), "new");
  EXPECT_EQ(entries(dir.path()), 1u);
}

// The bytes are on disk before the new name, and the name before success.
TEST(WriteFileAtomic, FlushesTheFileBeforeTheRenameAndTheFolderAfterIt) {
  TempDir dir;
  RecordingFileSystem recording;
  platform::writeFileAtomic(dir / "out.srt", "bytes", recording);
  EXPECT_EQ(recording.steps, "create write sync rename syncFolder");
  EXPECT_EQ(readFile(dir.path() / "out.srt"), "bytes");
}

TEST(WriteFileAtomic, MissingFolderFailsAndCreatesNothing) {
  TempDir dir;
  EXPECT_THROW(platform::writeFileAtomic(dir / "no/such/out.srt", "x"), platform::FileError);
  EXPECT_EQ(entries(dir.path()), 0u);
}

TEST(WriteFileAtomic, FolderTargetFails) {
  TempDir dir;
  fs::create_directory(dir.path() / "out.srt");
  try {
    platform::writeFileAtomic(dir / "out.srt", "x");
    FAIL();
  } catch (const platform::FileError& e) {
    EXPECT_EQ(std::string(e.what()), (dir / "out.srt") + ": cannot write: it is a folder");
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / "out.srt"));
  EXPECT_EQ(entries(dir.path()), 1u);
}

#ifndef _WIN32
TEST(WriteFileAtomic, FollowsASymbolicLink) {
  TempDir dir;
  writeFile(dir.path() / "real" / "file.srt", "old");
  fs::create_symlink(dir.path() / "real" / "file.srt", dir.path() / "link.srt");
  platform::writeFileAtomic(dir / "link.srt", "new");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.srt"));
  EXPECT_EQ(readFile(dir.path() / "real" / "file.srt"), "new");
  EXPECT_EQ(entries(dir.path() / "real"), 1u);
}
#endif

#ifndef _WIN32
// A link whose target is missing leads to that target, which the save
// creates; one whose target has no folder, or a loop, fails and leaves every
// link as it was.
TEST(WriteFileAtomic, LinksWhoseTargetIsMissing) {
  TempDir dir;
  fs::create_directories(dir.path() / "real");
  fs::create_symlink("real/new.srt", dir.path() / "dangling.srt");
  fs::create_symlink("dangling.srt", dir.path() / "chain.srt");
  fs::create_symlink("../nowhere/x.srt", dir.path() / "real" / "lost.srt");
  fs::create_symlink("loop-b", dir.path() / "loop-a");
  fs::create_symlink("loop-a", dir.path() / "loop-b");
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    platform::FileSystem fs(unnamed);
    platform::writeFileAtomic(dir / "dangling.srt", "through", fs);
    EXPECT_EQ(readFile(dir.path() / "real" / "new.srt"), "through");
    platform::writeFileAtomic(dir / "chain.srt", "chain", fs);
    EXPECT_EQ(readFile(dir.path() / "real" / "new.srt"), "chain");
    fs::remove(dir.path() / "real" / "new.srt");
    platform::writeFileAtomic(dir / "chain.srt", "again", fs);
    EXPECT_EQ(readFile(dir.path() / "real" / "new.srt"), "again");
    fs::remove(dir.path() / "real" / "new.srt");

    struct Failure {
      std::string link, says;
    } failures[] = {
        {dir / "real/lost.srt", ": cannot write: it is a link to " + (dir / "real/") + "../nowhere/x.srt, whose folder does not exist"},
        {dir / "loop-a", ": cannot write: Too many levels of symbolic links"},
    };
    for (const Failure& f : failures) {
      try {
        platform::writeFileAtomic(f.link, "x", fs);
        ADD_FAILURE() << "saved through " << f.link;
      } catch (const platform::FileError& e) {
        EXPECT_EQ(std::string(e.what()), f.link + f.says);
        EXPECT_EQ(e.path(), f.link);
      }
    }
  }
  for (const char* link : {"dangling.srt", "chain.srt", "loop-a", "loop-b"})
    EXPECT_TRUE(fs::is_symlink(dir.path() / link)) << link;
  EXPECT_TRUE(fs::is_symlink(dir.path() / "real" / "lost.srt"));
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  EXPECT_EQ(entries(dir.path()), 5u);
  EXPECT_EQ(entries(dir.path() / "real"), 1u);
}

// What a save to target puts into the FIFO fifo. The FIFO is held open for
// writing meanwhile, so that its reader sees the end only after the save,
// whether or not the save opened it.
std::string fedThrough(const std::string& fifo, const std::string& target, const std::string& bytes) {
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  int holder = ::open(fifo.c_str(), O_WRONLY);
  EXPECT_GE(reader, 0);
  EXPECT_GE(holder, 0);
  ::fcntl(reader, F_SETFL, 0);
  std::string received;
  std::thread drain([&] {
    char buffer[8192];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
  });
  try {
    platform::writeFileAtomic(target, bytes);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  ::close(holder);
  drain.join();
  ::close(reader);
  return received;
}

// A FIFO is fed in place and stays a FIFO; a socket cannot be opened and
// stays a socket; nothing else appears beside them.
TEST(WriteFileAtomic, WritesOtherKindsOfNodeInPlace) {
  TempDir dir;
  std::string fifo = dir / "pipe.srt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string bytes(200000, 'x');
  EXPECT_EQ(fedThrough(fifo, fifo, bytes), bytes);
  struct stat st;
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // A link to the FIFO feeds it too.
  fs::create_symlink("pipe.srt", dir.path() / "link.srt");
  EXPECT_EQ(fedThrough(fifo, dir / "link.srt", "through the link"), "through the link");
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  std::string socketPath = dir / "socket.srt";
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  try {
    platform::writeFileAtomic(socketPath, "x");
    ADD_FAILURE() << "saved over a socket";
  } catch (const platform::FileError& e) {
    EXPECT_EQ(std::string(e.what()), socketPath + ": cannot open for writing: No such device or address");
  }
  ::close(sock);
  ASSERT_EQ(::lstat(socketPath.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(entries(dir.path()), 3u);
}
#endif

// Fails the folder flush, as a device that cannot flush does.
class FolderFlushFails : public platform::FileSystem {
 public:
  std::error_code syncFolder(const std::string&) override { return std::make_error_code(std::errc::io_error); }
};

// After the rename the new bytes are in place, whatever the folder flush says.
TEST(WriteFileAtomic, FailedFolderFlushLeavesTheNewBytes) {
  TempDir dir;
  std::string path = dir / "out.srt";
  writeFile(path, "old");
  FolderFlushFails failing;
  try {
    platform::writeFileAtomic(path, "new", failing);
    ADD_FAILURE() << "no error";
  } catch (const platform::FileError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with(path + ": saved, but cannot flush its folder to disk: ")) << e.what();
  }
  EXPECT_EQ(readFile(path), "new");
  EXPECT_EQ(entries(dir.path()), 1u);

  platform::SaveBatch batch(failing);
  batch.save(dir / "a.srt", "a");
  batch.save(dir / "b.srt", "b");
  std::vector<platform::FileError> failures = batch.finish();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(std::string(failures[0].what()).find(": saved, but cannot flush its folder to disk: "), std::string::npos);
  EXPECT_TRUE(failures[0].path() == dir / "a.srt" || failures[0].path() == dir / "b.srt") << failures[0].path();
  EXPECT_EQ(readFile(dir.path() / "a.srt"), "a");
  EXPECT_EQ(readFile(dir.path() / "b.srt"), "b");
}

// A batch flushes each file before its rename, and each folder once, at the
// end, for all the files renamed into it.
TEST(SaveBatch, FlushesEachFolderOnceForAllItsFiles) {
  TempDir dir;
  fs::create_directories(dir.path() / "other");
  RecordingFileSystem recording;
  platform::SaveBatch batch(recording);
  for (const char* name : {"a.srt", "b.srt", "c.srt"}) batch.save(dir / name, name);
  batch.save(dir / "other/d.srt", "d");
  EXPECT_EQ(recording.steps, "create write sync rename create write sync rename create write sync rename "
                             "create write sync rename ");
  EXPECT_TRUE(batch.finish().empty());
  EXPECT_TRUE(recording.steps.ends_with("rename syncFoldersyncFolder")) << recording.steps;
  EXPECT_EQ(readFile(dir.path() / "b.srt"), "b.srt");
  EXPECT_EQ(readFile(dir.path() / "other" / "d.srt"), "d");
  EXPECT_EQ(entries(dir.path()), 4u);
  // A failing save leaves its target as it was and the others saved.
  FailingFileSystem failing(Step::Rename, true);
  platform::SaveBatch failingBatch(failing);
  EXPECT_THROW(failingBatch.save(dir / "a.srt", "new"), platform::FileError);
  EXPECT_EQ(readFile(dir.path() / "a.srt"), "a.srt");
  EXPECT_EQ(entries(dir.path()), 4u);
}

// Saves from many threads at once, as export-all makes them, each get a
// temporary file of their own.
TEST(SaveBatch, SavesFromManyThreads) {
  TempDir dir;
  for (bool unnamed : {true, false}) {
    platform::FileSystem fs(unnamed);
    platform::SaveBatch batch(fs);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 40; ++i) {
          std::string name = std::to_string(t) + "-" + std::to_string(i) + ".srt";
          batch.save(dir / name, name + (unnamed ? " unnamed" : " named"));
        }
      });
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(batch.finish().empty());
    EXPECT_EQ(entries(dir.path()), 320u);
    EXPECT_EQ(readFile(dir.path() / "7-39.srt"), std::string("7-39.srt") + (unnamed ? " unnamed" : " named"));
  }
}

// A file system that ignores the letter case of ASCII letters in names, as
// Windows and macOS do, and keeps every new name in small letters.
class CaseBlindFileSystem : public platform::FileSystem {
 public:
  using platform::FileSystem::FileSystem;
  std::string replacedFile(const std::string& path) override {
    std::string folded = path;
    std::size_t slash = folded.find_last_of("/\\");
    for (std::size_t i = slash == std::string::npos ? 0 : slash + 1; i < folded.size(); ++i)
      if (folded[i] >= 'A' && folded[i] <= 'Z') folded[i] += 'a' - 'A';
    return platform::FileSystem::replacedFile(folded);
  }
};

// The paths of a list, one per call, as a batch asks for further names.
platform::SaveBatch::Another offering(std::vector<std::string> paths) {
  return [paths, next = std::size_t(0)]() mutable { return paths.at(next++); };
}

// Where the file system takes a name for that of a file the batch saved
// before, the batch does not replace that file: the save fails, or goes to
// the first name offered that is not one of its files. A file that was there
// before the batch is replaced as ever.
TEST(SaveBatch, NeverReplacesAFileItSaved) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed);
    TempDir dir;
    writeFile(dir / "old.srt", "before");
    CaseBlindFileSystem fs(unnamed);
    platform::SaveBatch batch(fs);
    EXPECT_EQ(batch.save(dir / "A.srt", "first").path, dir / "A.srt");
    try {
      batch.save(dir / "a.srt", "second");
      ADD_FAILURE() << "no error";
    } catch (const platform::FileError& e) {
      EXPECT_EQ(std::string(e.what()), dir / "a.srt" + ": cannot replace: it is the file just saved as " + dir / "A.srt");
    }
    EXPECT_EQ(readFile(dir.path() / "a.srt"), "first");
    EXPECT_EQ(entries(dir.path()), 2u);
    EXPECT_TRUE(batch.save(dir / "OLD.srt", "after").wanted.empty());
    EXPECT_EQ(readFile(dir.path() / "old.srt"), "after");

    platform::SaveBatch::Saved saved = batch.save(dir / "a.srt", "third", offering({dir / "A (2).srt"}));
    EXPECT_EQ(saved.path, dir / "A (2).srt");
    EXPECT_EQ(saved.wanted, dir / "a.srt");
    EXPECT_EQ(saved.sameAs, dir / "A.srt");
    // Every name offered that is one of the batch's files is passed over.
    saved = batch.save(dir / "A.SRT", "fourth", offering({dir / "a (2).srt", dir / "OLD.srt", dir / "a (3).srt"}));
    EXPECT_EQ(saved.path, dir / "a (3).srt");
    EXPECT_EQ(saved.wanted, dir / "A.SRT");
    EXPECT_EQ(saved.sameAs, dir / "A.srt");
    EXPECT_TRUE(batch.finish().empty());
    EXPECT_EQ(readFile(dir.path() / "a.srt"), "first");
    EXPECT_EQ(readFile(dir.path() / "a (2).srt"), "third");
    EXPECT_EQ(readFile(dir.path() / "a (3).srt"), "fourth");
    EXPECT_EQ(readFile(dir.path() / "old.srt"), "after");
    EXPECT_EQ(entries(dir.path()), 4u);
  }
}

// Names are taken in the order of the commits, not of the writes; a file
// prepared and never committed leaves nothing behind.
TEST(SaveBatch, NamesGoInTheOrderOfTheCommits) {
  TempDir dir;
  // Named temporary files, which must not outlast the batch.
  CaseBlindFileSystem fs(false);
  platform::SaveBatch batch(fs);
  platform::SaveBatch::Prepared first = batch.prepare(dir / "Vlog.srt", "first");
  platform::SaveBatch::Prepared second = batch.prepare(dir / "VLOG.srt", "second");
  { platform::SaveBatch::Prepared dropped = batch.prepare(dir / "other.srt", "dropped"); }
  EXPECT_FALSE(fs::exists(dir.path() / "vlog.srt"));
  EXPECT_FALSE(fs::exists(dir.path() / "other.srt"));
  EXPECT_EQ(batch.commit(second).path, dir / "VLOG.srt");
  EXPECT_EQ(batch.commit(first, offering({dir / "Vlog (2).srt"})).path, dir / "Vlog (2).srt");
  EXPECT_EQ(readFile(dir.path() / "vlog.srt"), "second");
  EXPECT_EQ(readFile(dir.path() / "vlog (2).srt"), "first");
  EXPECT_THROW(batch.commit(first), platform::FileError);
  EXPECT_EQ(entries(dir.path()), 2u);
}

#ifdef _WIN32
// The system's own message, and for the common failures what to do.
TEST(WindowsErrors, MessagesSayWhatWentWrong) {
  struct Case {
    DWORD code;
    const char* says;
  } cases[] = {
      {ERROR_SHARING_VIOLATION, "the file is open in another program"},
      {ERROR_LOCK_VIOLATION, "the file is open in another program"},
      {ERROR_ACCESS_DENIED, "access denied"},
      {ERROR_FILENAME_EXCED_RANGE, "the path is too long"},
      {ERROR_DISK_FULL, "the disk is full"},
      {ERROR_HANDLE_DISK_FULL, "the disk is full"},
  };
  for (const Case& c : cases) {
    std::string message = std::error_code(static_cast<int>(c.code), platform::systemCategory()).message();
    EXPECT_NE(message.find(c.says), std::string::npos) << c.code << ": " << message;
    // The system's own text comes first, without its line end.
    EXPECT_FALSE(message.starts_with("(")) << message;
    EXPECT_EQ(message.find('\r'), std::string::npos) << message;
  }
  std::string plain = std::error_code(ERROR_FILE_NOT_FOUND, platform::systemCategory()).message();
  EXPECT_FALSE(plain.empty());
  EXPECT_EQ(plain.find('('), std::string::npos) << plain;
}

TEST(WindowsErrors, TargetOpenInAnotherProgram) {
  TempDir dir;
  std::string path = dir / "open.srt";
  writeFile(path, "old");
  // Open as an editor would: others may read, none may delete or rename.
  HANDLE other = ::CreateFileW(testing::fromU8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  try {
    platform::writeFileAtomic(path, "new");
    ADD_FAILURE() << "saved over an open file";
  } catch (const platform::FileError& e) {
    EXPECT_NE(std::string(e.what()).find(path + ": cannot replace: "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("the file is open in another program"), std::string::npos) << e.what();
  }
  ::CloseHandle(other);
  EXPECT_EQ(readFile(path), "old");
  EXPECT_EQ(entries(dir.path()), 1u);
  platform::writeFileAtomic(path, "new");
  EXPECT_EQ(readFile(path), "new");
}

// A named pipe is fed in place, through the one handle that connects to it.
TEST(WindowsTargets, PipeIsWrittenInPlace) {
  std::random_device random;
  std::wstring name = L"\\\\.\\pipe\\draftsrt-test-" + std::to_wstring(random());
  HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::string received;
  std::thread reader([&] {
    if (!::ConnectNamedPipe(server, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return;
    char buffer[8192];
    DWORD got = 0;
    while (::ReadFile(server, buffer, sizeof buffer, &got, nullptr) && got > 0) received.append(buffer, got);
  });
  std::string bytes(200000, 'p');
  try {
    platform::writeFileAtomic(platform::narrow(name), bytes);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  // Connects once more in case the save never did, so that the reader ends.
  HANDLE again = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (again != INVALID_HANDLE_VALUE) ::CloseHandle(again);
  reader.join();
  ::CloseHandle(server);
  EXPECT_EQ(received, bytes);
}

// NUL takes the bytes and nothing appears in the folder, or anywhere else.
TEST(WindowsTargets, NulDiscards) {
  TempDir dir;
  fs::path before = fs::current_path();
  fs::current_path(dir.path());
  for (const char* target : {"NUL", "nul"}) {
    try {
      platform::writeFileAtomic(target, "discarded");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  fs::current_path(before);
  EXPECT_EQ(entries(dir.path()), 0u);
}

TEST(WindowsErrors, NameTooLong) {
  TempDir dir;
  std::string path = dir / (std::string(252, 'n') + ".srt");
  try {
    platform::writeFileAtomic(path, "x");
    ADD_FAILURE() << "saved";
  } catch (const platform::FileError& e) {
    EXPECT_NE(std::string(e.what()).find(": cannot write: "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("the path is too long"), std::string::npos) << e.what();
  }
  EXPECT_EQ(entries(dir.path()), 0u);
}
#endif

// A name as long as file systems allow is saved: the temporary name is short.
TEST(WriteFileAtomic, LongestNameIsSaved) {
  TempDir dir;
  std::string path = dir / (std::string(251, 'n') + ".srt");
  for (bool unnamed : {true, false}) {
    platform::FileSystem fs(unnamed);
    platform::writeFileAtomic(path, unnamed ? "first" : "second", fs);
    EXPECT_EQ(readFile(path), unnamed ? "first" : "second");
  }
  EXPECT_EQ(entries(dir.path()), 1u);
}

#ifdef _WIN32

TEST(WindowsText, ConversionIsLosslessOrFails) {
  EXPECT_EQ(platform::narrow(platform::widen("字幕 🎬")), "字幕 🎬");
  EXPECT_THROW(platform::widen("a\xC3("), platform::TextError);
  EXPECT_THROW(platform::widen("\xED\xA0\x80"), platform::TextError);  // an encoded surrogate
  try {
    platform::narrow(std::wstring(L"name") + wchar_t(0xD800));
    ADD_FAILURE() << "converted";
  } catch (const platform::TextError& e) {
    EXPECT_NE(std::string(e.what()).find("\"name?\") holds a lone UTF-16 surrogate"), std::string::npos) << e.what();
  }
}

TEST(WindowsErrors, NameThatIsNotUtf8) {
  TempDir dir;
  try {
    platform::writeFileAtomic(testing::u8(dir.path()) + "\\bad\xFF.srt", "x");
    ADD_FAILURE() << "saved";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("bad\\xFF.srt\" is not valid UTF-8 text, so it does not convert"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(entries(dir.path()), 0u);
}
#endif

}  // namespace
}  // namespace draftsrt
