// The large blocks, and the replacement of the global operator new and delete
// (outside sanitizer builds): requests of kLargeBlock bytes and more get a page
// mapping of their own, kept for reuse once freed; all others go to malloc as
// before.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "platform/memory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define DRAFTSRT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRAFTSRT_ASAN 1
#endif
#endif

#ifdef DRAFTSRT_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace draftsrt::platform {

namespace {

// Under AddressSanitizer the bytes of a block past what was asked for, and
// every byte of a kept free block, are poisoned, so that an overrun or a use
// after delete is reported as it would be for malloc's blocks. (There only
// byte buffers live in the blocks, as operator new stays the sanitizer's: the
// blocks hold no pointers that LeakSanitizer would have to follow.)
void handOut(void* block, std::size_t requested, std::size_t length) noexcept {
#ifdef DRAFTSRT_ASAN
  ASAN_UNPOISON_MEMORY_REGION(block, requested);
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + requested, length - requested);
#else
  (void)block, (void)requested, (void)length;
#endif
}

void takeBack(void* block, std::size_t requested, std::size_t length) noexcept {
#ifdef DRAFTSRT_ASAN
  (void)requested;
  ASAN_POISON_MEMORY_REGION(block, length);
#else
  (void)block, (void)requested, (void)length;
#endif
}

void unmapBlock(void* block, std::size_t length) noexcept {
#ifdef DRAFTSRT_ASAN
  // Whatever the system maps here next must not inherit the poison.
  ASAN_UNPOISON_MEMORY_REGION(block, length);
#endif
  pages::unmap(block, length);
}

struct Block {
  void* start;
  std::size_t length;     // mapped
  std::size_t requested;  // asked for
  std::size_t needed;     // asked for, rounded up to whole mapping units
};

// A list that grows through malloc, so that the bookkeeping never comes back
// into operator new.
class BlockList {
 public:
  BlockList() = default;
  BlockList(const BlockList&) = delete;
  BlockList& operator=(const BlockList&) = delete;
  ~BlockList() { std::free(items_); }
  void swap(BlockList& other) noexcept {
    std::swap(items_, other.items_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  std::size_t size() const { return size_; }
  Block& operator[](std::size_t i) { return items_[i]; }
  bool push(const Block& block) {
    if (size_ == capacity_) {
      std::size_t grown = capacity_ ? capacity_ * 2 : 16;
      void* items = std::realloc(items_, grown * sizeof(Block));
      if (items == nullptr) return false;
      items_ = static_cast<Block*>(items);
      capacity_ = grown;
    }
    items_[size_++] = block;
    return true;
  }
  Block take(std::size_t i) {
    Block block = items_[i];
    items_[i] = items_[--size_];
    return block;
  }
  // Keeps the order, so that the oldest entry stays first.
  Block takeOrdered(std::size_t i) {
    Block block = items_[i];
    std::memmove(items_ + i, items_ + i + 1, (size_ - i - 1) * sizeof(Block));
    --size_;
    return block;
  }

 private:
  Block* items_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class Blocks {
 public:
  void* allocate(std::size_t requested) noexcept {
    std::size_t unit = pages::granularity();
    if (requested > SIZE_MAX - unit) return nullptr;
    std::size_t length = (requested + unit - 1) / unit * unit;
    if (void* block = reuse(requested, length)) return block;
    // Kept blocks too short for this request were most likely outgrown, as
    // when a parser moves on to a larger document: hand them back.
    releaseShorterThan(length);
    void* block = pages::map(length);
    if (block == nullptr) {
      releaseCached();
      block = pages::map(length);
      if (block == nullptr) return nullptr;
    }
    {
      std::lock_guard lock(mutex_);
      if (!live_.push({block, length, requested, length})) {
        unmapBlock(block, length);
        return nullptr;
      }
      ++stats_.mappings;
      noteLive(length, length);
    }
    handOut(block, requested, length);
    return block;
  }

  // False when block is not one of ours.
  bool deallocate(void* block) noexcept {
    if (reinterpret_cast<std::uintptr_t>(block) % pages::granularity() != 0) return false;
    BlockList doomed;
    {
      std::lock_guard lock(mutex_);
      std::size_t i = find(block);
      if (i == live_.size()) return false;
      Block freed = live_.take(i);
      stats_.liveBytes -= freed.length;
      --stats_.liveBlocks;
      liveNeeded_ -= freed.needed;
      takeBack(freed.start, freed.requested, freed.length);
      // Keep at most as much as was ever asked for at once; the oldest go
      // first.
      if (cached_.push(freed)) {
        stats_.cachedBytes += freed.length;
        ++stats_.cachedBlocks;
      } else {
        doomed.push(freed);
      }
      while (stats_.cachedBytes > peakNeeded_ && cached_.size() > 0) {
        Block old = cached_.takeOrdered(0);
        stats_.cachedBytes -= old.length;
        --stats_.cachedBlocks;
        if (!doomed.push(old)) unmapBlock(old.start, old.length);
      }
      stats_.unmappings += doomed.size();
    }
    for (std::size_t i = 0; i < doomed.size(); ++i) unmapBlock(doomed[i].start, doomed[i].length);
    return true;
  }

  void releaseCached() noexcept {
    BlockList doomed;
    {
      std::lock_guard lock(mutex_);
      doomed.swap(cached_);
      stats_.cachedBytes = 0;
      stats_.cachedBlocks = 0;
      stats_.unmappings += doomed.size();
      peakNeeded_ = liveNeeded_;
    }
    for (std::size_t i = 0; i < doomed.size(); ++i) unmapBlock(doomed[i].start, doomed[i].length);
  }

  void releaseShorterThan(std::size_t length) noexcept {
    BlockList doomed;
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < cached_.size();) {
        if (cached_[i].length < length && doomed.push(cached_[i])) {
          Block old = cached_.takeOrdered(i);
          stats_.cachedBytes -= old.length;
          --stats_.cachedBlocks;
        } else {
          ++i;
        }
      }
      stats_.unmappings += doomed.size();
    }
    for (std::size_t i = 0; i < doomed.size(); ++i) unmapBlock(doomed[i].start, doomed[i].length);
  }

  LargeBlockStats stats() noexcept {
    std::lock_guard lock(mutex_);
    return stats_;
  }

 private:
  // The smallest kept block that is long enough and at most twice the
  // request.
  void* reuse(std::size_t requested, std::size_t length) noexcept {
    Block found{};
    {
      std::lock_guard lock(mutex_);
      std::size_t best = cached_.size();
      for (std::size_t i = 0; i < cached_.size(); ++i) {
        std::size_t kept = cached_[i].length;
        if (kept >= length && kept - requested <= requested &&
            (best == cached_.size() || kept < cached_[best].length))
          best = i;
      }
      if (best == cached_.size()) return nullptr;
      found = cached_[best];
      found.requested = requested;
      found.needed = length;
      if (!live_.push(found)) return nullptr;
      cached_.takeOrdered(best);
      stats_.cachedBytes -= found.length;
      --stats_.cachedBlocks;
      noteLive(found.length, length);
    }
    handOut(found.start, requested, found.length);
    return found.start;
  }

  void noteLive(std::size_t length, std::size_t needed) {
    stats_.liveBytes += length;
    ++stats_.liveBlocks;
    liveNeeded_ += needed;
    if (liveNeeded_ > peakNeeded_) peakNeeded_ = liveNeeded_;
  }

  std::size_t find(void* block) {
    for (std::size_t i = 0; i < live_.size(); ++i)
      if (live_[i].start == block) return i;
    return live_.size();
  }

  std::mutex mutex_;
  BlockList live_;
  BlockList cached_;
  // What the live blocks were asked for, rounded up to whole units; and the
  // most that ever was at once (since the kept blocks were last released).
  std::size_t liveNeeded_ = 0;
  std::size_t peakNeeded_ = 0;
  LargeBlockStats stats_;
};

#ifdef __GLIBC__
// What is left to malloc, it keeps: by default it hands the top of its heap
// back once 128 KiB are free there, and maps blocks of 128 KiB and more on
// their own, so that each draft's maps and strings would be faulted in anew.
const bool kMallocTuned = [] {
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlock));
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // Each thread's heap grows by at least 16 MiB at a time (pages it does not
  // touch cost nothing), not by what one request needs: every growth is a
  // change of the process's mappings, which export-all's workers would
  // otherwise wait on one another for, a thousand times per hundred drafts.
  ::mallopt(M_TOP_PAD, 16 << 20);
  return true;
}();
#endif

// Never destroyed: blocks are freed during static destruction too, and at
// the end of the process the system takes the mappings back at once, far
// cheaper than handing them back one by one.
Blocks& blocks() noexcept {
  alignas(Blocks) static unsigned char storage[sizeof(Blocks)];
  static Blocks* instance = new (storage) Blocks;
  return *instance;
}

void* smallAllocate(std::size_t size, std::size_t alignment) noexcept {
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
#ifdef _WIN32
  return ::_aligned_malloc(size, alignment);
#else
  void* p = nullptr;
  return ::posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
#endif
}

void smallFree(void* p, std::size_t alignment) noexcept {
#ifdef _WIN32
  if (alignment > alignof(std::max_align_t)) return ::_aligned_free(p);
#endif
  (void)alignment;
  std::free(p);
}

void* tryAllocate(std::size_t size, std::size_t alignment) noexcept {
  if (size >= kLargeBlock && alignment <= pages::granularity()) return blocks().allocate(size);
  return smallAllocate(size, alignment);
}

void* allocate(std::size_t size, std::size_t alignment) {
  for (;;) {
    if (void* p = tryAllocate(size, alignment)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

[[maybe_unused]] void* allocateNoThrow(std::size_t size, std::size_t alignment) noexcept {
  try {
    return allocate(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

void deallocate(void* p, std::size_t alignment) noexcept {
  if (p == nullptr) return;
  if (!blocks().deallocate(p)) smallFree(p, alignment);
}

[[maybe_unused]] constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

void* allocateMemory(std::size_t bytes, std::size_t alignment) { return allocate(bytes, alignment); }

void freeMemory(void* p, std::size_t alignment) noexcept { deallocate(p, alignment); }

LargeBlockStats largeBlockStats() noexcept { return blocks().stats(); }

void releaseCachedBlocks() noexcept { blocks().releaseCached(); }

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    deallocate(data_, kPageAlignment);
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

PageBuffer::~PageBuffer() { deallocate(data_, kPageAlignment); }

void PageBuffer::reserve(std::size_t bytes, std::size_t keep) {
  if (bytes <= capacity_) return;
  char* grown = static_cast<char*>(allocate(bytes, kPageAlignment));
  if (keep > 0) std::memcpy(grown, data_, keep < capacity_ ? keep : capacity_);
  deallocate(data_, kPageAlignment);
  data_ = grown;
  capacity_ = bytes;
}

}  // namespace draftsrt::platform

#ifndef DRAFTSRT_SANITIZED

using draftsrt::platform::allocate;
using draftsrt::platform::allocateNoThrow;
using draftsrt::platform::deallocate;
using draftsrt::platform::kPlain;

void* operator new(std::size_t size) { return allocate(size, kPlain); }
void* operator new[](std::size_t size) { return allocate(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow(size, kPlain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow(size, kPlain); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, std::size_t(a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateNoThrow(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateNoThrow(size, std::size_t(a));
}

void operator delete(void* p) noexcept { deallocate(p, kPlain); }
void operator delete[](void* p) noexcept { deallocate(p, kPlain); }
void operator delete(void* p, std::size_t) noexcept { deallocate(p, kPlain); }
void operator delete[](void* p, std::size_t) noexcept { deallocate(p, kPlain); }
void operator delete(void* p, const std::nothrow_t&) noexcept { deallocate(p, kPlain); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { deallocate(p, kPlain); }
void operator delete(void* p, std::align_val_t a) noexcept { deallocate(p, std::size_t(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { deallocate(p, std::size_t(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { deallocate(p, std::size_t(a)); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { deallocate(p, std::size_t(a)); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept { deallocate(p, std::size_t(a)); }
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  deallocate(p, std::size_t(a));
}

#endif  // DRAFTSRT_SANITIZED
