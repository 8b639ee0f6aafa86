// Windows paths: the root part of a path, which no folder is made at; under
// Wine, folders made in every form of path, the extended-length form chosen
// from the full path, and names that do not convert.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32_path.h"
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

#endif

}  // namespace
}  // namespace draftsrt::platform
