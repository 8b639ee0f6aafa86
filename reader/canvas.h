// The size of the video frame a draft is made for.
#pragma once

#include <cstdint>

namespace draftsrt {

struct Canvas {
  std::int64_t width = 1920;
  std::int64_t height = 1080;
  bool operator==(const Canvas&) const = default;
};

}  // namespace draftsrt
