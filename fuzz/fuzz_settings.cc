// Arbitrary bytes as the editor's settings file, as one of its values, as
// Timelines/project.json and as the first bytes of a draft document
// candidate.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "reader/discovery.h"
#include "reader/settings.h"

namespace {

using namespace draftsrt;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool validUtf8(const std::string& s) { return simdjson::validate_utf8(s.data(), s.size()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  // Whatever the file holds, a named folder is valid UTF-8 without NUL, so
  // that every system can take it as a path.
  if (auto folder = settings::customDraftsFolder(input)) {
    check(!folder->empty());
    check(folder->find('\0') == std::string::npos);
    check(validUtf8(*folder));
  }
  std::string value = settings::decodeValue(input);
  check(validUtf8(value));
  // Decoding never makes text longer than three bytes per input byte.
  check(value.size() <= 3 * input.size());
  std::string wine = settings::throughWine(value, "/prefix");
  check(wine == value || wine.rfind("/prefix/dosdevices/", 0) == 0);

  if (auto id = discovery::mainTimelineId(input)) {
    check(!id->empty() && id->find_first_of(std::string_view("/\\\0", 3)) == std::string::npos);
    check(id->find_first_not_of(". ") != std::string::npos);
  }
  // One byte-order mark before the text changes nothing.
  if (input.substr(0, 3) != "\xEF\xBB\xBF")
    check(discovery::mainTimelineId("\xEF\xBB\xBF" + std::string(input)) == discovery::mainTimelineId(input));

  // The answer does not depend on how the bytes are cut into pieces.
  discovery::JsonTextTest whole, split;
  whole.take(input);
  std::size_t step = size == 0 ? 1 : 1 + data[0] % 7;
  for (std::size_t at = 0; at < size; at += step)
    if (!split.take(input.substr(at, step))) break;
  check(whole.holdsJsonText() == split.holdsJsonText());
  return 0;
}
