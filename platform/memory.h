// Large blocks of memory (1 MiB and more) are served from whole-page mappings
// of their own rather than from malloc: they start on a page boundary (the
// system reads into such a buffer several times faster), on Linux they are
// advised for transparent huge pages (a first touch costs one fault per 2 MiB
// instead of one per 4 KiB), and a freed block is kept for the next request of
// its size instead of being handed back to the system page by page. The global
// operator new and delete are replaced so that this also covers the blocks a
// library allocates itself (simdjson's tape, string buffer and index).
//
// Not in a build checked by a sanitizer (DRAFTSRT_SANITIZED, which the build
// defines when its compiler flags ask for one): there operator new and delete
// stay the sanitizer's, which sees leaks and mismatched deletes that this
// allocator cannot. PageBuffer, and whoever calls allocateMemory, still get
// the large blocks.
#pragma once

#include <cstddef>

#if !defined(DRAFTSRT_SANITIZED) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#define DRAFTSRT_SANITIZED 1
#endif
#if !defined(DRAFTSRT_SANITIZED) && defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define DRAFTSRT_SANITIZED 1
#endif
#endif

namespace draftsrt::platform {

// Requests of at least this many bytes get a mapping of their own.
inline constexpr std::size_t kLargeBlock = std::size_t(1) << 20;

#ifdef DRAFTSRT_SANITIZED
inline constexpr bool kReplacesGlobalNew = false;
#else
inline constexpr bool kReplacesGlobalNew = true;
#endif

// What operator new and delete do where they are replaced: at least
// kLargeBlock bytes (and an alignment up to the mapping unit) come from the
// large blocks, the rest from malloc. allocateMemory throws std::bad_alloc;
// freeMemory takes the alignment that was asked for.
void* allocateMemory(std::size_t bytes, std::size_t alignment = alignof(std::max_align_t));
void freeMemory(void* p, std::size_t alignment = alignof(std::max_align_t)) noexcept;

struct LargeBlockStats {
  std::size_t liveBlocks = 0;    // handed out and not yet freed
  std::size_t liveBytes = 0;     // their mapped lengths
  std::size_t cachedBlocks = 0;  // freed and kept for reuse
  std::size_t cachedBytes = 0;
  std::size_t mappings = 0;      // mappings made since the process started
  std::size_t unmappings = 0;    // mappings handed back since the process started
};

LargeBlockStats largeBlockStats() noexcept;

// Blocks are aligned to at least this.
inline constexpr std::size_t kPageAlignment = 4096;

// A growable byte buffer that starts on a page boundary, whatever its size.
class PageBuffer {
 public:
  PageBuffer() noexcept = default;
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  ~PageBuffer();

  char* data() noexcept { return data_; }
  const char* data() const noexcept { return data_; }
  std::size_t capacity() const noexcept { return capacity_; }
  // Makes room for at least bytes, keeping the first keep bytes. Throws
  // std::bad_alloc.
  void reserve(std::size_t bytes, std::size_t keep = 0);

 private:
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
};

// A freed block is kept while the kept blocks' lengths add up to no more than
// was ever asked for at once (each request rounded up to whole mapping units,
// whatever the length of the block that served it), and until a request that
// none of them fits. A kept block serves a request only when it is at most
// twice as long as the request, so that a small request does not hold a far
// larger block while the next large one maps another.
//
// Hands the kept free blocks back to the system. A long-lived process calls
// this when a burst of work is over, so that it does not hold memory it no
// longer needs.
void releaseCachedBlocks() noexcept;

// Whether the large blocks mapped from now on are advised for huge pages,
// where the system has them (the default). A process that works on many
// threads at once turns the advice off: a fault that must first find or make
// a free 2 MiB page holds up the other threads' faults meanwhile, and with a
// dozen workers that stalls them all, again and again.
void adviseHugePages(bool advise) noexcept;

}  // namespace draftsrt::platform

namespace draftsrt::platform::pages {

// The system's side of the large blocks. map returns zeroed memory of bytes
// (a multiple of granularity()) aligned to granularity(), or nullptr.
std::size_t granularity() noexcept;
void* map(std::size_t bytes) noexcept;
void unmap(void* block, std::size_t bytes) noexcept;

}  // namespace draftsrt::platform::pages
