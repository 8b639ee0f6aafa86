// The baseline decoder: texts paired with the second track's segments, one
// segment per text material, contents as stored.
#pragma once

#include <simdjson.h>

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "reader/run.h"

namespace draftsrt::bench {

class BaselineDecoder {
 public:
  SrtDict decodeFile(const std::string& path);
  SrtDict decodeBytes(std::string_view bytes, const std::string& path);

 private:
  simdjson::dom::parser parser_;
  platform::PageBuffer buffer_;
};

}  // namespace draftsrt::bench
