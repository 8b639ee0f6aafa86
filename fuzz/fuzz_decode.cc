// Decodes arbitrary bytes as a draft document, as decodeJson does once the
// file is read, with visible and with stored texts, and writes the result as
// SRT bytes. Both forms give the same time lines in the same order.
#include <cstddef>
#include <cstdint>
#include <string>

#include "reader/run.h"
#include "reader/srt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static draftsrt::DraftDecoder decoder;
  static const std::string name = "fuzz.json";
  try {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    draftsrt::SrtDict map = decoder.decodeBytes(bytes, name);
    std::string lf = draftsrt::srtBytes(map, "\n");
    std::string crlf = draftsrt::srtBytes(map, "\r\n");
    if (map.empty() != lf.empty() || crlf.size() < lf.size()) __builtin_trap();
    draftsrt::SrtDict stored = decoder.decodeBytes(bytes, name, draftsrt::TextForm::Stored);
    if (stored.size() != map.size()) __builtin_trap();
    for (auto a = map.begin(), b = stored.begin(); a != map.end(); ++a, ++b)
      if (a->first != b->first) __builtin_trap();
    // Entries in time order: each start stamp no earlier than the one before.
    auto earlier = [](const std::string& x, const std::string& y) {
      std::string_view a = std::string_view(x).substr(0, x.find(" --> "));
      std::string_view b = std::string_view(y).substr(0, y.find(" --> "));
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    };
    for (auto a = map.begin(), b = a; a != map.end(); b = a++)
      if (a != b && earlier(a->first, b->first)) __builtin_trap();
  } catch (const draftsrt::DraftError& e) {
    if (std::string_view(e.what()).substr(0, name.size()) != name) __builtin_trap();
  }
  return 0;
}
