// UTF-8 <-> UTF-16 at the boundary to the Windows API. Both ways are
// lossless: text that does not convert (bytes that are not UTF-8, a lone
// surrogate in a name from the system) is an error, never a replacement
// character that would then name some other file or none.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace draftsrt::platform {

// The conversion of a text that does not convert.
class TextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text for a message: ASCII as it is, every other byte as \xNN.
inline std::string escaped(std::string_view bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      const char* digits = "0123456789ABCDEF";
      shown += "\\x";
      shown += digits[c >> 4];
      shown += digits[c & 15];
    }
  }
  return shown;
}

inline std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0)
    throw TextError("the name \"" + escaped(utf8) +
                    "\" is not valid UTF-8 text, so it does not convert to a Windows name");
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

inline std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
  if (n <= 0) {
    // The part that converts still helps to find the name.
    std::string shown;
    for (wchar_t c : wide) shown += c < 0x80 ? static_cast<char>(c) : '?';
    throw TextError("a name from the system (\"" + shown +
                    "\") holds a lone UTF-16 surrogate, so it does not convert to UTF-8 text");
  }
  std::string utf8(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                        nullptr, nullptr);
  return utf8;
}

}  // namespace draftsrt::platform
