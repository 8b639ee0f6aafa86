// The large-block allocator behind operator new, and the page-aligned buffer.
// The allocator is called directly, so that its tests run in sanitizer builds
// too, where operator new stays the sanitizer's.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "reader/run.h"
#include "test_util.h"
#include "tools/draftgen.h"

#if defined(__SANITIZE_ADDRESS__)
#define DRAFTSRT_TEST_ASAN 1
#include <sanitizer/lsan_interface.h>
#endif
#ifdef DRAFTSRT_SANITIZED
// The sanitizer runtime's count of the bytes its allocator has handed out and
// not had back (GCC installs no header that declares it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace draftsrt::platform {
namespace {

bool pageAligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % kPageAlignment == 0; }

struct Freer {
  void operator()(void* p) const noexcept { freeMemory(p); }
};
using Memory = std::unique_ptr<char[], Freer>;
Memory allocated(std::size_t size) { return Memory(static_cast<char*>(allocateMemory(size))); }

TEST(LargeBlocks, LargeRequestsArePageAlignedAndSmallOnesAreNot) {
  for (std::size_t size : {kLargeBlock, kLargeBlock + 1, std::size_t(21) << 20}) {
    LargeBlockStats before = largeBlockStats();
    Memory block = allocated(size);
    EXPECT_TRUE(pageAligned(block.get())) << size;
    EXPECT_EQ(largeBlockStats().liveBlocks, before.liveBlocks + 1) << size;
    // Every byte asked for is there.
    block[0] = 1;
    block[size - 1] = 2;
  }
  LargeBlockStats before = largeBlockStats();
  std::vector<Memory> small;
  for (std::size_t size : {std::size_t(1), std::size_t(4096), kLargeBlock - 1}) small.push_back(allocated(size));
  EXPECT_EQ(largeBlockStats().liveBlocks, before.liveBlocks);
}

// Outside sanitizer builds, what a library allocates with new comes from the
// large blocks too; in them, it stays with the sanitizer.
TEST(LargeBlocks, OperatorNewIsTheAllocatorOnlyWithoutASanitizer) {
  LargeBlockStats before = largeBlockStats();
  std::unique_ptr<char[]> block(new char[2 * kLargeBlock]);
  block[0] = 1;
  EXPECT_EQ(largeBlockStats().liveBlocks, before.liveBlocks + (kReplacesGlobalNew ? 1 : 0));
  if (kReplacesGlobalNew) {
    EXPECT_TRUE(pageAligned(block.get()));
  }
  block.reset();
  EXPECT_EQ(largeBlockStats().liveBlocks, before.liveBlocks);
}

TEST(LargeBlocks, FreedBlockIsReusedForTheNextRequestThatFits) {
  releaseCachedBlocks();
  LargeBlockStats start = largeBlockStats();
  char* first = static_cast<char*>(allocateMemory(5u << 20));
  auto firstAddress = reinterpret_cast<std::uintptr_t>(first);
  std::memset(first, 7, 5u << 20);
  freeMemory(first);
  EXPECT_EQ(largeBlockStats().cachedBlocks, start.cachedBlocks + 1);
  // Smaller than the first, so the same mapping serves it.
  void* second = allocateMemory((5u << 20) - 100);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second), firstAddress);
  EXPECT_EQ(largeBlockStats().mappings, start.mappings + 1);
  // Larger: a new mapping (the system may place it where the outgrown one
  // was), and the outgrown kept one goes back.
  freeMemory(second);
  void* third = allocateMemory(64u << 20);
  EXPECT_EQ(largeBlockStats().mappings, start.mappings + 2);
  EXPECT_EQ(largeBlockStats().cachedBlocks, start.cachedBlocks);
  freeMemory(third);
}

TEST(LargeBlocks, KeepsNoMoreThanWasInUseAtOnceAndReleasesOnRequest) {
  releaseCachedBlocks();
  LargeBlockStats start = largeBlockStats();
  // Ever larger blocks, one at a time: none fits the next request.
  for (std::size_t mib = 2; mib <= 32; mib *= 2) freeMemory(allocateMemory(mib << 20));
  LargeBlockStats after = largeBlockStats();
  EXPECT_EQ(after.cachedBlocks, 1u);
  EXPECT_EQ(after.cachedBytes, std::size_t(32) << 20);
  EXPECT_EQ(after.unmappings, start.unmappings + 4);
  // Two in use at once may both be kept. The kept block is more than twice
  // either request, so each maps its own; freed, the three add up to more
  // than was ever asked for at once (32 MiB), and the oldest goes.
  void* a = allocateMemory(8u << 20);
  void* b = allocateMemory(8u << 20);
  EXPECT_EQ(largeBlockStats().mappings, after.mappings + 2);
  freeMemory(a);
  freeMemory(b);
  EXPECT_EQ(largeBlockStats().cachedBlocks, 2u);
  EXPECT_EQ(largeBlockStats().cachedBytes, std::size_t(16) << 20);
  // A request the 8 MiB blocks fit within twice takes one of them.
  void* c = allocateMemory(5u << 20);
  EXPECT_EQ(largeBlockStats().mappings, after.mappings + 2);
  freeMemory(c);

  releaseCachedBlocks();
  after = largeBlockStats();
  EXPECT_EQ(after.cachedBlocks, 0u);
  EXPECT_EQ(after.cachedBytes, 0u);
  EXPECT_EQ(after.liveBlocks, start.liveBlocks);
}

// A small request never holds a kept block far larger than itself: the kept
// blocks and the live ones stay within three times the most ever asked for at
// once, however long the pattern goes on.
TEST(LargeBlocks, SmallRequestsLeaveLargeKeptBlocksAlone) {
  releaseCachedBlocks();
  LargeBlockStats start = largeBlockStats();
  std::vector<Memory> held;
  // At most 100 MiB and 19 blocks of 1 MiB are asked for at once.
  for (int round = 0; round < 20; ++round) {
    freeMemory(allocateMemory(100u << 20));
    held.push_back(allocated(1u << 20));
  }
  LargeBlockStats after = largeBlockStats();
  std::size_t kept = after.liveBytes + after.cachedBytes - start.liveBytes - start.cachedBytes;
  EXPECT_LT(kept, 3 * (std::size_t(119) << 20)) << (kept >> 20) << " MiB";
  held.clear();
  releaseCachedBlocks();
}

TEST(LargeBlocks, AlignedAndNoThrowFormsPairWithTheirDeletes) {
  void* direct = allocateMemory(100, 4096);
  EXPECT_TRUE(pageAligned(direct));
  freeMemory(direct, 4096);
  volatile std::size_t impossible = SIZE_MAX - 10;
  EXPECT_THROW((void)allocateMemory(impossible), std::bad_alloc);
  if (!kReplacesGlobalNew) GTEST_SKIP() << "operator new is the sanitizer's";

  void* a = ::operator new(3u << 20, std::align_val_t(64));
  void* b = ::operator new(100, std::align_val_t(4096));
  void* c = ::operator new[](2u << 20, std::nothrow);
  EXPECT_TRUE(pageAligned(a));
  EXPECT_TRUE(pageAligned(b));
  EXPECT_TRUE(pageAligned(c));
  ::operator delete(a, std::align_val_t(64));
  ::operator delete(b, 100, std::align_val_t(4096));
  ::operator delete[](c, std::nothrow);
  // An impossible request fails as operator new must.
  EXPECT_THROW((void)::operator new(impossible), std::bad_alloc);
  EXPECT_EQ(::operator new(impossible, std::nothrow), nullptr);
}

TEST(LargeBlocks, ThreadsAllocateAndFreeAtOnce) {
  LargeBlockStats start = largeBlockStats();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        std::size_t size = (std::size_t(1 + (t + i) % 5) << 20) + static_cast<std::size_t>(i);
        Memory block = allocated(size);
        block[0] = static_cast<char>(t);
        block[size - 1] = static_cast<char>(i);
        ASSERT_EQ(block[0], t);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(largeBlockStats().liveBlocks, start.liveBlocks);
}

// The window lives on after a fetch: it keeps the maps, not the parse's blocks.
TEST(LargeBlocks, AFetchHandsItsKeptBlocksBack) {
  testing::TempDir root;
  gen::DraftShape shape;
  shape.subtitles = gen::sampleSubtitles(50, 3);
  shape.minimumBytes = 3u << 20;
  // A draft is read a small window at a time; a string of 2 MB, which no map
  // keeps, takes large blocks to read.
  std::string draft = gen::makeDraft(shape);
  std::size_t materials = draft.find("\"materials\":{");
  ASSERT_NE(materials, std::string::npos);
  draft.insert(materials + 13, "\"notes\":\"" + std::string(2u << 20, 'x') + "\",");
  testing::writeFile(root.path() / "a" / "draft.json", draft);
  testing::writeFile(root.path() / "b" / "draft.json", "{");
  draftsrt::Run run(testing::u8(root.path()));
  // Nothing kept from before that the fetch could take instead of mapping.
  releaseCachedBlocks();
  LargeBlockStats before = largeBlockStats();
  auto maps = run.createSrt({root / "a/draft.json"});
  ASSERT_TRUE(maps);
  EXPECT_EQ((*maps)[0].size(), 50u);
  LargeBlockStats after = largeBlockStats();
  EXPECT_GT(after.mappings, before.mappings);
  EXPECT_EQ(after.cachedBlocks, 0u);
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
  // A fetch that fails does the same.
  EXPECT_THROW(run.createSrt({root / "a/draft.json", root / "b/draft.json"}), DraftError);
  EXPECT_EQ(largeBlockStats().cachedBlocks, 0u);
}

#ifdef __linux__
// Large blocks are advised for huge pages unless the advice is turned off, as
// export-all's workers turn it off while they run; it is on again after.
TEST(LargeBlocks, HugePageAdviceCanBeTurnedOff) {
  if (!testing::hugePageAdviceKept()) GTEST_SKIP() << "no transparent huge pages here";
  const std::size_t bytes = pages::granularity() * 2;
  for (bool advise : {true, false, true}) {
    adviseHugePages(advise);
    void* block = pages::map(bytes);
    ASSERT_NE(block, nullptr);
    std::string flags = testing::mappingFlags(block);
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(flags.find(" hg") != std::string::npos, advise) << flags;
    pages::unmap(block, bytes);
  }
}
#endif

// The bytes the program holds from the heap: the sanitizer's count where
// operator new is its own, else the live large blocks (which is where a
// parser's buffers for a large text come from).
std::size_t heldBytes() {
#ifdef DRAFTSRT_SANITIZED
  return __sanitizer_get_current_allocated_bytes();
#else
  return largeBlockStats().liveBytes;
#endif
}

// The window's thread lives on after a fetch: the parse of a large styled
// text (a JSON-object content) leaves nothing behind on it but the maps.
TEST(LargeBlocks, AFetchKeepsNothingOfItsStyledTexts) {
  testing::TempDir root;
  std::string styles;
  for (int i = 0; i < 50000; ++i)
    styles += std::string(i ? "," : "") + R"({"range":[0,1],"size":)" + std::to_string(i) + R"(,"fill":{"r":1,"g":0}})";
  std::string content = R"({"styles":[)" + styles + R"(],"text":"大家好"})";
  ASSERT_GT(content.size(), std::size_t(2) << 20);
  testing::writeFile(root.path() / "a" / "draft.json",
                     R"({"materials":{"texts":[{"id":"A","content":)" + gen::jsonString(content) +
                         R"(}]},"tracks":[{"segments":[{"material_id":"A","target_timerange":{"start":0,"duration":1000000}}]}]})");
  draftsrt::Run run(testing::u8(root.path()));
  std::vector<DraftDocument> drafts = run.findDrafts().drafts;
  ASSERT_EQ(drafts.size(), 1u);
  // A thread of its own, which no earlier parse has used; it is asked while
  // it still runs.
  std::thread fetch([&] {
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      releaseCachedBlocks();
      std::size_t before = heldBytes();
      std::size_t after = 0;
      if (round == 0) {
        auto maps = run.createSrt({drafts[0].path});
        ASSERT_TRUE(maps);
        EXPECT_EQ((*maps)[0].front().second, "大家好");
        after = heldBytes();
      } else {
        SrtReading reading = run.readSrt(drafts);
        ASSERT_EQ(reading.srtDicts.size(), 1u);
        EXPECT_EQ(reading.srtDicts[0].front().second, "大家好");
        after = heldBytes();
      }
      // The maps themselves are a few hundred bytes.
      EXPECT_LT(after, before + (std::size_t(64) << 10)) << (after - before) << " bytes more";
    }
  });
  fetch.join();
}

TEST(PageBuffer, StartsOnAPageAndKeepsItsBytesWhenItGrows) {
  PageBuffer buffer;
  EXPECT_EQ(buffer.capacity(), 0u);
  buffer.reserve(10);
  EXPECT_TRUE(pageAligned(buffer.data()));
  std::memcpy(buffer.data(), "0123456789", 10);
  buffer.reserve(3u << 20, 10);
  EXPECT_TRUE(pageAligned(buffer.data()));
  EXPECT_EQ(std::string(buffer.data(), 10), "0123456789");
  EXPECT_GE(buffer.capacity(), 3u << 20);
  const char* kept = buffer.data();
  buffer.reserve(100);
  EXPECT_EQ(buffer.data(), kept);

  PageBuffer moved = std::move(buffer);
  EXPECT_EQ(moved.data(), kept);
  EXPECT_EQ(buffer.data(), nullptr);
}

#ifdef DRAFTSRT_TEST_ASAN
// The sanitizer watches large blocks as it watches malloc's: the bytes past
// the request and a freed block are poisoned.
TEST(LargeBlocksDeathTest, SanitizerSeesOverrunsAndUseAfterDelete) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        volatile char* block = static_cast<char*>(allocateMemory(kLargeBlock + 3));
        block[kLargeBlock + 3] = 1;
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        volatile char* block = static_cast<char*>(allocateMemory(kLargeBlock));
        freeMemory(const_cast<char*>(block));
        block[10] = 1;
      },
      "use-after-poison");
}

[[gnu::noinline]] void leakLargeArray() {
  volatile char* lost = new char[kLargeBlock + 7];
  lost[0] = 1;
}

[[gnu::noinline]] void deleteArrayAsOne(std::size_t size) {
  char* block = new char[size];
  block[0] = 1;
  void* volatile opaque = block;
  ::operator delete(opaque);
}

// What new hands out is the sanitizer's own: it reports a large block that
// leaks, and a delete that does not match its new.
TEST(LargeBlocksDeathTest, SanitizerSeesLeaksAndMismatchesOfOperatorNew) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        leakLargeArray();
        __lsan_do_leak_check();
      },
      "leak of 1048583 byte");
  EXPECT_DEATH(deleteArrayAsOne(2 * kLargeBlock), "alloc-dealloc-mismatch");
}
#endif

}  // namespace
}  // namespace draftsrt::platform
