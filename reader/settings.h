// The editor's own settings file, globalSetting: an INI file written with Qt,
// in which the user may have moved the drafts root elsewhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace draftsrt::settings {

// One INI value as Qt writes it, decoded to UTF-8. raw is the text after '='
// with the blanks around it removed. Double quotes group text and are
// dropped; "\\" is one backslash; "\"", "\n", "\t" and "\r" are as in C;
// "\x" with one to four hex digits is one UTF-16 code unit, and consecutive
// units make up surrogate pairs. A backslash before anything else stays as it
// is, so that a hand-edited "D:\Drafts" keeps its separator. A lone surrogate
// and each byte that is not UTF-8 become U+FFFD.
std::string decodeValue(std::string_view raw);

// The drafts folder that settings text names: the decoded value of the last
// currentCustomDraftPath under a section headed exactly [General]; nullopt
// when there is none, or when that last value is empty or holds a NUL
// character. Lines end with LF, CR LF or CR; a line whose first non-blank
// character is ';' or '#' is a comment; a UTF-8 byte-order mark at the start
// is skipped.
std::optional<std::string> customDraftsFolder(std::string_view text);

// The editor's own folder under the user's application data: the Chinese
// edition's, and the international edition's.
constexpr std::string_view kChineseEdition = "JianyingPro";
constexpr std::string_view kInternationalEdition = "CapCut";

// The settings file of an edition (its folder under LOCALAPPDATA, such as
// kChineseEdition) under the folder of the user's application data
// (LOCALAPPDATA), joined with separator.
std::string settingsFile(std::string_view localAppData, char separator, std::string_view edition = kChineseEdition);

// A Windows path as the Wine prefix at winePrefix shows it to this system:
// "D:\a\b" becomes "<winePrefix>/dosdevices/d:/a/b". Any other path is
// returned as it is.
std::string throughWine(std::string_view windowsPath, std::string_view winePrefix);

// The drafts root that an edition's settings file under localAppData names, when it
// names a folder that exists. With winePrefix (outside Windows, where the
// folder belongs to a Wine prefix) the Windows path in the file is looked up
// through that prefix. On Windows each '/' of the folder becomes '\'. A
// settings file that is missing, cannot be read or is larger than any the
// editor writes names none.
std::optional<std::string> namedDraftsRoot(const std::string& localAppData,
                                           const std::optional<std::string>& winePrefix,
                                           std::string_view edition = kChineseEdition);

}  // namespace draftsrt::settings
