#include "reader/pathjoin.h"

namespace draftsrt {

std::string joinPath(std::string_view left, std::string_view right, char separator) {
  std::string joined(left);
  if (!left.empty()) {
    char last = left.back();
    bool ends = last == separator || (separator == '\\' && (last == '/' || last == ':'));
    if (!ends) joined += separator;
  }
  joined += right;
  return joined;
}

}  // namespace draftsrt
