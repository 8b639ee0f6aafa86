// Decodes arbitrary bytes as a draft document, as decodeJson does once the
// file is read, and writes the result as SRT bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "reader/run.h"
#include "reader/srt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static draftsrt::DraftDecoder decoder;
  static const std::string name = "fuzz.json";
  try {
    draftsrt::SrtDict map = decoder.decodeBytes(std::string_view(reinterpret_cast<const char*>(data), size), name);
    std::string lf = draftsrt::srtBytes(map, "\n");
    std::string crlf = draftsrt::srtBytes(map, "\r\n");
    if (map.empty() != lf.empty() || crlf.size() < lf.size()) __builtin_trap();
  } catch (const draftsrt::DraftError& e) {
    if (std::string_view(e.what()).substr(0, name.size()) != name) __builtin_trap();
  }
  return 0;
}
