// Page mappings on POSIX systems, aligned for transparent huge pages.
#include <sys/mman.h>

#include <atomic>
#include <cstdint>

#include "platform/memory.h"

namespace draftsrt::platform::pages {

namespace {
// A transparent huge page on x86-64 and on most 64-bit ARM kernels.
constexpr std::size_t kHugePage = std::size_t(2) << 20;
std::atomic<bool> hugePages{true};
}  // namespace

std::size_t granularity() noexcept { return kHugePage; }

void* map(std::size_t bytes) noexcept {
  // Over-map by one huge page and trim, so that the block starts on a huge
  // page boundary and every 2 MiB of it can be one page.
  std::size_t span = bytes + kHugePage;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  auto aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  std::size_t tail = start + span - (aligned + bytes);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Only advice: where huge pages are off the block simply has small ones.
  if (hugePages.load(std::memory_order_relaxed)) ::madvise(block, bytes, MADV_HUGEPAGE);
#endif
  return block;
}

void unmap(void* block, std::size_t bytes) noexcept { ::munmap(block, bytes); }

}  // namespace draftsrt::platform::pages

namespace draftsrt::platform {

void adviseHugePages(bool advise) noexcept { pages::hugePages.store(advise, std::memory_order_relaxed); }

}  // namespace draftsrt::platform
