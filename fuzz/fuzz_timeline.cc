// Time lines of arbitrary start / duration values, checked against the same
// rounding computed in 128-bit integers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "reader/timeline.h"

namespace {

__int128 roundedMs(__int128 micros) {
  if (micros < 0) return 0;
  __int128 q = micros / 1000, r = micros % 1000;
  if (r > 500 || (r == 500 && (q & 1))) ++q;
  return q;
}

// Total milliseconds of one "H:MM:SS,mmm" stamp.
__int128 parseStamp(const std::string& stamp) {
  unsigned long long h = 0;
  unsigned m = 0, s = 0, ms = 0;
  if (std::sscanf(stamp.c_str(), "%llu:%2u:%2u,%3u", &h, &m, &s, &ms) != 4 || m > 59 || s > 59) __builtin_trap();
  return ((static_cast<__int128>(h) * 60 + m) * 60 + s) * 1000 + ms;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 17) return 0;
  std::int64_t a, b;
  std::memcpy(&a, data + 1, 8);
  std::memcpy(&b, data + 9, 8);
  draftsrt::Microseconds start = a, duration = b;
  if (data[0] & 1) start = static_cast<double>(a) / 1024.0;
  if (data[0] & 2) duration = static_cast<double>(b) / 1024.0;
  std::string line;
  try {
    line = draftsrt::timeLine({start, duration});
  } catch (const std::range_error&) {
    std::int64_t sum;
    if (!(data[0] & 3) && !__builtin_add_overflow(a, b, &sum)) __builtin_trap();
    return 0;
  }
  std::size_t arrow = line.find(" --> ");
  if (arrow == std::string::npos) __builtin_trap();
  std::string first = line.substr(0, arrow), second = line.substr(arrow + 5);
  if (first.size() < 12 || second.size() < 12) __builtin_trap();
  if (!(data[0] & 3)) {
    if (parseStamp(first) != roundedMs(a) || parseStamp(second) != roundedMs(static_cast<__int128>(a) + b))
      __builtin_trap();
  }
  return 0;
}
