// The element count of a parsed JSON array. simdjson's DOM keeps the count in
// 24 bits, so dom::array::size() stops at 0xFFFFFF; a larger array is counted
// by walking it, so that no draft is ever read in part.
#pragma once

#include <simdjson.h>

#include <cstddef>

namespace draftsrt {

inline std::size_t arraySize(simdjson::dom::array array) {
  std::size_t n = array.size();
  if (n < 0xFFFFFF) return n;
  n = 0;
  for (auto it = array.begin(), end = array.end(); it != end; ++it) ++n;
  return n;
}

}  // namespace draftsrt
