// Windows paths: the part of a path that is its root, and (on Windows) the
// form in which the wide-character API takes a path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace draftsrt::platform {

// How many bytes at the start of path name its root, where no folder can be
// made: "\\?\C:\", "\\?\UNC\server\share\", "\\server\share\" (the share as
// a whole), "C:\", "C:" and "\"; 0 for a relative path. Both "\" and "/"
// separate, as the system takes them.
inline std::size_t rootLength(std::string_view path) {
  auto separator = [&](std::size_t i) { return i < path.size() && (path[i] == '\\' || path[i] == '/'); };
  // Past the component that starts at i and the separator after it.
  auto pastComponent = [&](std::size_t i) {
    std::size_t end = path.find_first_of("\\/", i);
    return end == std::string_view::npos ? path.size() : end + 1;
  };
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (separator(0) && separator(1)) {
    if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && separator(3)) {
      // \\?\UNC\server\share\ or \\?\C:\ (and \\.\ the same way).
      std::string_view rest = path.substr(4);
      if (rest.size() >= 3 && (rest[0] == 'U' || rest[0] == 'u') && (rest[1] == 'N' || rest[1] == 'n') &&
          (rest[2] == 'C' || rest[2] == 'c') && separator(7))
        return pastComponent(pastComponent(8));
      return pastComponent(4);
    }
    return pastComponent(pastComponent(2));
  }
  if (path.size() >= 2 && letter(path[0]) && path[1] == ':') return separator(2) ? 3 : 2;
  return separator(0) ? 1 : 0;
}

// Whether Windows takes a file name for a device rather than an entry of its
// folder: CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to LPT9 (COM and LPT with
// a superscript 1, 2 or 3 too), in any letter case, alone or followed by
// spaces or by an extension ("nul.txt", "Con .srt"), as a folder copied from
// a Mac or Linux may be named.
inline bool isDeviceName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  auto is = [&](std::string_view prefix) {
    if (stem.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (upper(stem[i]) != prefix[i]) return false;
    return true;
  };
  if (stem.size() == 3) return is("CON") || is("PRN") || is("AUX") || is("NUL");
  if (!is("COM") && !is("LPT")) return false;
  std::string_view number = stem.substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" || number == "\xC2\xB2" ||
         number == "\xC2\xB3";
}

#ifdef _WIN32
// The path as the wide-character API takes it. A path whose full form (the
// current folder's path before a relative one) is long becomes that full
// form in extended-length form (\\?\, \\?\UNC\), which the API takes
// whatever the system's long-path setting. So does a path with a name that
// ends in a dot or a space, which the system would otherwise cut off (a
// folder "abc." copied from macOS or Linux would be read as "abc"); its full
// form is made here, "." and ".." taken away, '/' as '\', and each name kept
// as it is. Throws TextError.
std::wstring systemPath(const std::string& utf8);

// What a symbolic link or a junction holds, read from its reparse data (as
// FSCTL_GET_REPARSE_POINT gives it): the path it leads to, and whether that
// path is relative to the link's folder.
struct LinkText {
  std::wstring target;
  bool relative = false;
};

// The link text in reparse data: the name shown to users where the data has
// one, else the name the system substitutes, without its "\??\" prefix;
// nullopt for data that is not a symbolic link's or a junction's, or that is
// cut short.
std::optional<LinkText> linkText(std::string_view reparseData);

// Where a link at link (a UTF-8 path) leads: an absolute target as it is, a
// relative one from the link's folder (a target that starts with '\' from
// the root of the link's drive). Throws TextError.
std::string linkDestination(const std::string& link, const LinkText& text);

// Adds a name the system listed to names as UTF-8 text; a name that does not
// convert (a lone UTF-16 surrogate) is left out, and where unconvertible is
// given, described there instead.
void addListedName(std::wstring_view name, std::vector<std::string>& names, std::vector<std::string>* unconvertible);
#endif

}  // namespace draftsrt::platform
