// SRT bytes of arbitrary subtitle maps: entries are the input split at NUL
// bytes, alternately time line and text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "reader/srt.h"

namespace {

// Each LF of text that has no CR before it, made CR LF.
std::string crlfText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  draftsrt::SrtDict map;
  std::size_t from = 0;
  std::string key;
  bool haveKey = false;
  while (from <= input.size()) {
    std::size_t nul = input.find('\0', from);
    std::string part = input.substr(from, nul == std::string::npos ? std::string::npos : nul - from);
    if (haveKey)
      map.assign(key, part);
    else
      key = part;
    haveKey = !haveKey;
    if (nul == std::string::npos) break;
    from = nul + 1;
  }
  std::string lf = draftsrt::srtBytes(map, "\n");
  std::string crlf = draftsrt::srtBytes(map, "\r\n");
  std::string expectLf, expectCrlf;
  std::size_t number = 1;
  for (const auto& [k, v] : map) {
    std::string n = std::to_string(number++);
    expectLf += n + "\n" + k + "\n" + v + "\n\n";
    expectCrlf += n + "\r\n" + crlfText(k) + "\r\n" + crlfText(v) + "\r\n\r\n";
  }
  if (lf != expectLf || crlf != expectCrlf) __builtin_trap();
  // With CR LF line ends no LF stands alone.
  for (std::size_t i = 0; i < crlf.size(); ++i)
    if (crlf[i] == '\n' && (i == 0 || crlf[i - 1] != '\r')) __builtin_trap();
  return 0;
}
