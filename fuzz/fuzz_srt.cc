// SRT bytes of arbitrary subtitle maps: entries are the input split at NUL
// bytes, alternately time line and text.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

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

// A line of a text as no reader takes for a time line: U+2060 between "--"
// and ">", and before a line after the first that begins like a stamp.
std::string guarded(const std::string& line, bool first) {
  static const std::regex stamp("^[0-9]+([,.:]|\xEF\xBC\x8C|\xEF\xBC\x8E|\xE3\x80\x82|\xEF\xBC\x9A)[0-9]+"
                                "([,.:]|\xEF\xBC\x8C|\xEF\xBC\x8E|\xE3\x80\x82|\xEF\xBC\x9A)[0-9]");
  std::string out = !first && std::regex_search(line, stamp, std::regex_constants::match_continuous) ? "\u2060" : "";
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '>' && i >= 2 && line[i - 1] == '-' && line[i - 2] == '-') out += "\u2060";
    out += line[i];
  }
  return out;
}

// text without its lines of nothing but spaces and tabs and without a final
// line break, each line guarded; lines end at LF, a CR right before it
// belongs to the break.
std::string withoutBlankLines(const std::string& text) {
  std::vector<std::string> lines, breaks;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      bool cr = !line.empty() && line.back() == '\r';
      if (cr) line.pop_back();
      lines.push_back(line);
      breaks.push_back(cr ? "\r\n" : "\n");
      line.clear();
    } else {
      line += c;
    }
  }
  lines.push_back(line);
  breaks.push_back("");
  std::string out;
  bool first = true;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find_first_not_of(" \t") == std::string::npos) continue;
    out += guarded(lines[i], first) + breaks[i];
    first = false;
  }
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0 && out.size() > 0)
    out.resize(out.size() - 2);
  else if (!out.empty() && out.back() == '\n')
    out.pop_back();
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
    std::string text = withoutBlankLines(v);
    expectLf += n + "\n" + k + "\n" + text + "\n\n";
    expectCrlf += n + "\r\n" + crlfText(k) + "\r\n" + crlfText(text) + "\r\n\r\n";
  }
  if (lf != expectLf || crlf != expectCrlf) __builtin_trap();
  // With CR LF line ends no LF stands alone.
  for (std::size_t i = 0; i < crlf.size(); ++i)
    if (crlf[i] == '\n' && (i == 0 || crlf[i - 1] != '\r')) __builtin_trap();
  return 0;
}
