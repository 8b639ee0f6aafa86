#include "cli/outputnames.h"

#include <map>

#include "reader/text.h"

namespace draftsrt::cli {

namespace {

char32_t foldLetter(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if (c < 0x80) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  // Latin Extended-A: pairs of capital and small letters.
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
    return c | 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  // Greek, the final sigma as the other.
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c == 0x3C2) return 0x3C3;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  // Cyrillic.
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  // Fullwidth Latin.
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

}  // namespace

std::string foldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t c = 0;
    std::size_t n = text::decodeUtf8(text, c);
    if (n == 0) {
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    text::appendUtf8(out, foldLetter(c));
    text.remove_prefix(n);
  }
  return out;
}

std::vector<OutputName> outputNames(const std::vector<std::string>& projects, std::string_view extension) {
  std::vector<OutputName> names;
  names.reserve(projects.size());
  // Each name given so far, case-folded, with the name itself.
  std::map<std::string, std::string> given;
  for (const std::string& project : projects) {
    OutputName out;
    out.name = out.wanted = project + std::string(extension);
    auto clash = given.find(foldCase(out.name));
    if (clash != given.end()) {
      out.taken = clash->second;
      for (unsigned n = 2; given.count(foldCase(out.name)); ++n)
        out.name = project + " (" + std::to_string(n) + ")" + std::string(extension);
    }
    given.emplace(foldCase(out.name), out.name);
    names.push_back(std::move(out));
  }
  return names;
}

}  // namespace draftsrt::cli
