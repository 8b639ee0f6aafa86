// Windows paths: the root part of a path, which no folder is made at, and the
// names Windows takes for devices; under Wine, folders made in every form of
// path, the extended-length form chosen from the full path, names that do not
// convert, and folders named like devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32_path.h"
#include "reader/run.h"
#include "test_util.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32_text.h"
#endif

namespace draftsrt::platform {
namespace {

TEST(WindowsPathRoot, IsTheDriveTheShareOrTheExtendedPrefix) {
  struct Case {
    std::string path, root;
  } cases[] = {
      {"C:\\out\\a", "C:\\"},
      {"c:/out", "c:/"},
      {"C:", "C:"},
      {"C:out", "C:"},
      {"\\out\\a", "\\"},
      {"out\\a", ""},
      {"", ""},
      {"\\\\server\\share\\out\\a", "\\\\server\\share\\"},
      {"//server/share/out", "//server/share/"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\server", "\\\\server"},
      {"\\\\?\\C:\\out\\a", "\\\\?\\C:\\"},
      {"\\\\?\\C:", "\\\\?\\C:"},
      {"\\\\?\\UNC\\server\\share\\out", "\\\\?\\UNC\\server\\share\\"},
      {"\\\\?\\unc\\server\\share", "\\\\?\\unc\\server\\share"},
      {"\\\\?\\Volume{0a1b}\\out", "\\\\?\\Volume{0a1b}\\"},
      {"\\\\.\\C:\\out", "\\\\.\\C:\\"},
      {"\\\\?\\UNCLE\\out", "\\\\?\\UNCLE\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(c.path.substr(0, rootLength(c.path))), c.root) << c.path;
}

TEST(WindowsDeviceNames, InAnyCaseWithOrWithoutAnExtension) {
  for (const char* name : {"nul", "NUL", "con", "Con", "aux", "prn", "com1", "COM9", "com0", "lpt1", "LpT9",
                           "aux.txt", "con.srt", "nul.tar.gz", "con ", "nul  .txt", "com1.", "COM\u00B9", "lpt\u00B2.x",
                           "com\u00B3"})
    EXPECT_TRUE(isDeviceName(name)) << name;
  for (const char* name : {"", "nu", "nulx", "null", "console", "com", "com10", "lpt", "com1x", " con", "c.on", "con_",
                           "con_.srt", "x.nul", "com\u00B4", "com\u2074", ".nul", "n\u00FAl", "\u00B9com"})
    EXPECT_FALSE(isDeviceName(name)) << name;
}

#ifdef _WIN32

TEST(WindowsPaths, FoldersAreMadeBelowEveryKindOfRoot) {
  testing::TempDir dir;
  std::string base = testing::u8(dir.path());
  ASSERT_EQ(rootLength(base), 3u) << base;  // a drive letter
  for (const std::string& path : {"\\\\?\\" + base + "\\long\\a\\b", base + "\\drive\\a", base + "\\\\doubled\\\\a\\",
                                  "\\\\?\\" + base + "\\long\\a\\b"}) {
    createDirectories(path);
    EXPECT_TRUE(isDir(path)) << path;
  }
  EXPECT_TRUE(isDir(base + "\\long\\a\\b"));
  EXPECT_TRUE(isDir(base + "\\doubled\\a"));
  // A file in the way is named.
  testing::writeFile(dir.path() / "file", "x");
  try {
    createDirectories("\\\\?\\" + base + "\\file\\below");
    ADD_FAILURE() << "made a folder below a file";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(base + "\\file is a file"), std::string::npos) << e.what();
  }
}

TEST(WindowsPaths, ExtendedFormIsChosenFromTheFullPath) {
  testing::TempDir dir;
  std::string base = testing::u8(dir.path());
  std::string longName = base;
  while (longName.size() < 300) longName += "\\" + std::string(40, 'n');
  std::wstring wideLong = widen(longName);
  struct Case {
    std::string path;
    std::wstring system;
  } cases[] = {
      {base + "\\short.srt", widen(base + "\\short.srt")},
      {"relative.srt", L"relative.srt"},
      {longName, L"\\\\?\\" + wideLong},
      {"\\\\?\\" + longName, L"\\\\?\\" + wideLong},
      {"\\\\server\\share\\" + std::string(260, 'u'), L"\\\\?\\UNC\\server\\share\\" + std::wstring(260, L'u')},
  };
  for (const Case& c : cases) EXPECT_EQ(systemPath(c.path), c.system) << c.path;

  // A deep current folder: a short relative path there is a long one.
  std::string deep = base;
  while (deep.size() < 200) deep += "\\" + std::string(40, 'd');
  deep += '\\';
  deep.resize(245, 'e');  // 245 characters: under the 258 a current folder may have
  createDirectories(deep);
  wchar_t saved[MAX_PATH + 1];
  ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH + 1, saved), 0u);
  ASSERT_TRUE(::SetCurrentDirectoryW(widen(deep).c_str())) << deep.size();
  std::wstring relative = systemPath("sub\\x.srt");
  std::wstring up = systemPath("..\\x.srt");
  std::wstring upLong = systemPath("..\\" + std::string(40, 'y'));
  std::wstring shortAbsolute = systemPath(base + "\\x.srt");
  ::SetCurrentDirectoryW(saved);
  EXPECT_EQ(relative, L"\\\\?\\" + widen(deep) + L"\\sub\\x.srt");
  EXPECT_EQ(up, L"..\\x.srt");  // short in full
  EXPECT_EQ(upLong, L"\\\\?\\" + widen(deep.substr(0, deep.rfind('\\'))) + L"\\" + std::wstring(40, L'y'));
  EXPECT_EQ(shortAbsolute, widen(base + "\\x.srt"));
}

TEST(WindowsPaths, ANameThatDoesNotConvertIsReportedAndTheListingGoesOn) {
  std::vector<std::string> names, unconvertible;
  for (std::wstring name : {std::wstring(L"a.json"), std::wstring(L"bad") + wchar_t(0xD800) + L"name",
                            std::wstring(L"\u5b57\u5e55")})
    addListedName(name, names, &unconvertible);
  EXPECT_EQ(names, (std::vector<std::string>{"a.json", "字幕"}));
  ASSERT_EQ(unconvertible.size(), 1u);
  EXPECT_NE(unconvertible[0].find("\"bad?name\") holds a lone UTF-16 surrogate"), std::string::npos)
      << unconvertible[0];
  // Without a place for them, such names are only left out.
  addListedName(std::wstring(1, wchar_t(0xDC00)), names, nullptr);
  EXPECT_EQ(names.size(), 2u);

  // A real folder, listed in full.
  testing::TempDir dir;
  for (int i = 0; i < 50; ++i) testing::writeFile(dir.path() / (std::to_string(i) + ".srt"), "");
  std::vector<std::string> listed = listDir(testing::u8(dir.path()), &unconvertible);
  EXPECT_EQ(listed.size(), 50u);
  EXPECT_EQ(unconvertible.size(), 1u);
}

// Names that end in a dot or a space (folders copied from macOS or Linux)
// are taken as they are: the path goes in extended-length form, its full form
// made without the system cutting those characters off.
TEST(WindowsPaths, NamesEndingInADotOrASpaceAreKeptWhole) {
  testing::TempDir dir;
  std::string base = testing::u8(dir.path());
  std::wstring wideBase = widen(base);
  wchar_t current[MAX_PATH + 1];
  ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH + 1, current), 0u);
  std::wstring cwd = current;
  if (!cwd.empty() && cwd.back() == L'\\') cwd.pop_back();
  struct Case {
    std::string path;
    std::wstring system;
  } cases[] = {
      {base + "\\abc.\\draft.json", L"\\\\?\\" + wideBase + L"\\abc.\\draft.json"},
      {base + "/xyz /draft.json", L"\\\\?\\" + wideBase + L"\\xyz \\draft.json"},
      {base + "\\.\\a\\..\\only.\\\\x", L"\\\\?\\" + wideBase + L"\\only.\\x"},
      {base + "\\...", L"\\\\?\\" + wideBase + L"\\..."},
      {"rel.\\x", L"\\\\?\\" + cwd + L"\\rel.\\x"},
      {"\\\\server\\share\\p.\\x", L"\\\\?\\UNC\\server\\share\\p.\\x"},
      {"\\\\?\\" + base + "\\abc.", L"\\\\?\\" + wideBase + L"\\abc."},
      // "." and ".." themselves, and dots inside names, are no such names.
      {base + "\\a.b\\.\\c", widen(base + "\\a.b\\.\\c")},
  };
  for (const Case& c : cases) EXPECT_EQ(systemPath(c.path), c.system) << c.path;

  // "abc." and "abc" are two folders, each read as itself; "xyz " too. (Wine
  // finds "abc." by the name "abc" while there is no "abc": that one first.)
  // They go by the same paths before the folder does, which could not remove them.
  const char* names[] = {"abc", "abc.", "xyz "};
  struct Remove {
    std::string base;
    const char* const* names;
    ~Remove() {
      for (int i = 0; i < 3; ++i) {
        ::DeleteFileW(systemPath(base + "\\" + names[i] + "\\f").c_str());
        ::RemoveDirectoryW(systemPath(base + "\\" + names[i]).c_str());
      }
    }
  } remove{base, names};
  for (const char* name : names) {
    createDirectories(base + "\\" + name);
    writeFileAtomic(base + "\\" + name + "\\f", name);
  }
  std::vector<std::string> listed = listDir(base);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"abc", "abc.", "xyz "}));
  for (const char* name : {"abc.", "abc", "xyz "}) {
    EXPECT_TRUE(isDir(base + "\\" + name)) << name;
    EXPECT_EQ(readSmallFile(base + "\\" + name + "\\f", 100, 100), std::string(name)) << name;
    EXPECT_EQ(listDir(base + "\\" + name), std::vector<std::string>{"f"}) << name;
  }
  // The system's own listing, without our paths, sees the same names.
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW((wideBase + L"\\abc.\\*").c_str(), &entry);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  ::FindClose(find);
}

// Project folders named like devices (copied from a Mac) are read like any
// other: the paths made from their listed names reach them, and a reader
// finds the draft in each; other names keep their plain paths.
TEST(WindowsPaths, FoldersNamedLikeDevicesAreReadAsFolders) {
  testing::TempDir dir;
  std::string base = testing::u8(dir.path());
  const char* names[] = {"nul", "CON", "aux.txt", "com1", "Lpt9 .x", "vlog"};
  struct Remove {
    std::string base;
    const char* const* names;
    ~Remove() {
      for (int i = 0; i < 6; ++i) {
        ::DeleteFileW(widen(entryPath(base + "\\" + names[i]) + "\\draft.json").c_str());
        ::RemoveDirectoryW(widen(entryPath(base + "\\" + names[i])).c_str());
      }
    }
  } remove{base, names};
  for (const char* name : names) {
    std::string folder = entryPath(base + "\\" + name);
    if (std::string_view(name) == "vlog")
      EXPECT_EQ(folder, base + "\\vlog");
    else
      EXPECT_EQ(folder, "\\\\?\\" + base + "\\" + name);
    createDirectories(folder);
    writeFileAtomic(folder + "\\draft.json",
                    R"({"materials":{"texts":[{"id":"a","content":")" + std::string(name) +
                        R"("}]},"tracks":[{"segments":[{"material_id":"a","target_timerange":{"start":0,"duration":1000}}]}]})");
  }
  std::vector<std::string> listed = listDir(base);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"CON", "Lpt9 .x", "aux.txt", "com1", "nul", "vlog"}));
  DraftListing found = draftsrt::Run(base).findDrafts();
  EXPECT_TRUE(found.unread.empty());
  std::vector<std::string> projects;
  for (const DraftDocument& draft : found.drafts) {
    projects.push_back(draft.project);
    EXPECT_EQ(draft.document, "draft.json");
    SrtDict map = draftsrt::Run::decodeJson(draft.path);
    ASSERT_EQ(map.size(), 1u) << draft.path;
    EXPECT_EQ(map.front().second, draft.project);
  }
  std::sort(projects.begin(), projects.end());
  EXPECT_EQ(projects, listed);
}

// The link text in a symbolic link's or a junction's reparse data, and where
// the link leads: what a save to a link whose target does not exist creates.
TEST(WindowsPaths, LinksLeadWhereTheirReparseDataSays) {
  // Reparse data as the system gives it: the tag, the names' offsets and
  // lengths, the flags of a symbolic link, then the names.
  auto data = [](ULONG tag, const std::wstring& substitute, const std::wstring& print, ULONG flags) {
    std::string bytes;
    auto put16 = [&](std::size_t v) {
      bytes += static_cast<char>(v & 0xFF);
      bytes += static_cast<char>(v >> 8 & 0xFF);
    };
    auto put32 = [&](std::size_t v) {
      put16(v & 0xFFFF);
      put16(v >> 16);
    };
    bool symlink = tag == IO_REPARSE_TAG_SYMLINK;
    std::size_t names = 2 * (substitute.size() + print.size());
    put32(tag);
    put16(8 + (symlink ? 4 : 0) + names);
    put16(0);
    put16(0);
    put16(2 * substitute.size());
    put16(2 * substitute.size());
    put16(2 * print.size());
    if (symlink) put32(flags);
    for (wchar_t c : substitute + print) put16(static_cast<std::size_t>(c));
    return bytes;
  };
  struct Case {
    const char* what;
    std::string data;
    std::optional<std::wstring> target;
    bool relative;
    std::string destination;  // from C:\\d\\link.srt
  } cases[] = {
      {"relative", data(IO_REPARSE_TAG_SYMLINK, L"..\\out\\a.srt", L"..\\out\\a.srt", 1), L"..\\out\\a.srt", true,
       "C:\\d\\..\\out\\a.srt"},
      {"absolute", data(IO_REPARSE_TAG_SYMLINK, L"\\??\\D:\\字幕\\a.srt", L"D:\\字幕\\a.srt", 0), L"D:\\字幕\\a.srt", false,
       "D:\\字幕\\a.srt"},
      {"no print name", data(IO_REPARSE_TAG_SYMLINK, L"\\??\\UNC\\srv\\share\\a.srt", L"", 0),
       L"\\\\srv\\share\\a.srt", false, "\\\\srv\\share\\a.srt"},
      {"from the drive's root", data(IO_REPARSE_TAG_SYMLINK, L"\\x\\a.srt", L"\\x\\a.srt", 1), L"\\x\\a.srt", true,
       "C:\\x\\a.srt"},
      {"junction", data(IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\E:\\drafts", L"", 0), L"E:\\drafts", false, "E:\\drafts"},
      {"another kind", data(0x80000017, L"x", L"x", 0), std::nullopt, false, ""},
      {"cut short", data(IO_REPARSE_TAG_SYMLINK, L"abc", L"abc", 1).substr(0, 24), std::nullopt, false, ""},
      {"too short for a header", std::string(10, '\0'), std::nullopt, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<LinkText> text = linkText(c.data);
    ASSERT_EQ(text.has_value(), c.target.has_value());
    if (!text) continue;
    EXPECT_EQ(text->target, *c.target);
    EXPECT_EQ(text->relative, c.relative);
    EXPECT_EQ(linkDestination("C:\\d\\link.srt", *text), c.destination);
  }
}

#endif

}  // namespace
}  // namespace draftsrt::platform
