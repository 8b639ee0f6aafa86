#pragma once

#include <string>
#include <string_view>

namespace draftsrt {

// Joins two path parts with one separator between them. Nothing is added when
// the left part is empty or already ends with a separator; with the Windows
// separator '\\' that also holds after '/' and after a drive colon.
std::string joinPath(std::string_view left, std::string_view right, char separator);

}  // namespace draftsrt
