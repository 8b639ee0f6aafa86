// Page mappings on Windows. Large pages need a privilege that ordinary users
// do not hold, so blocks have small pages, aligned to the allocation
// granularity of 64 KiB.
#include <windows.h>

#include "platform/memory.h"

namespace draftsrt::platform::pages {

std::size_t granularity() noexcept { return std::size_t(64) << 10; }

void* map(std::size_t bytes) noexcept {
  return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap(void* block, std::size_t) noexcept { ::VirtualFree(block, 0, MEM_RELEASE); }

}  // namespace draftsrt::platform::pages

namespace draftsrt::platform {

// Large pages need a privilege users do not have: nothing is advised.
void adviseHugePages(bool) noexcept {}

}  // namespace draftsrt::platform
