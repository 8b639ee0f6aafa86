// The large-block allocator behind operator new, and the page-aligned buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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
#endif

namespace draftsrt::platform {
namespace {

bool pageAligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % kPageAlignment == 0; }

TEST(LargeBlocks, LargeRequestsArePageAlignedAndSmallOnesAreNot) {
  for (std::size_t size : {kLargeBlock, kLargeBlock + 1, std::size_t(21) << 20}) {
    LargeBlockStats before = largeBlockStats();
    std::unique_ptr<char[]> block(new char[size]);
    EXPECT_TRUE(pageAligned(block.get())) << size;
    EXPECT_EQ(largeBlockStats().liveBlocks, before.liveBlocks + 1) << size;
    // Every byte asked for is there.
    block[0] = 1;
    block[size - 1] = 2;
  }
  LargeBlockStats before = largeBlockStats();
  std::vector<std::unique_ptr<char[]>> small;
  for (std::size_t size : {std::size_t(1), std::size_t(4096), kLargeBlock - 1}) small.emplace_back(new char[size]);
  EXPECT_EQ(largeBlockStats().liveBlocks, before.liveBlocks);
}

TEST(LargeBlocks, FreedBlockIsReusedForTheNextRequestThatFits) {
  releaseCachedBlocks();
  LargeBlockStats start = largeBlockStats();
  char* first = static_cast<char*>(::operator new(5u << 20));
  auto firstAddress = reinterpret_cast<std::uintptr_t>(first);
  std::memset(first, 7, 5u << 20);
  ::operator delete(first);
  EXPECT_EQ(largeBlockStats().cachedBlocks, start.cachedBlocks + 1);
  // Smaller than the first, so the same mapping serves it.
  void* second = ::operator new((5u << 20) - 100);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second), firstAddress);
  EXPECT_EQ(largeBlockStats().mappings, start.mappings + 1);
  // Larger: a new mapping (the system may place it where the outgrown one
  // was), and the outgrown kept one goes back.
  ::operator delete(second);
  void* third = ::operator new(64u << 20);
  EXPECT_EQ(largeBlockStats().mappings, start.mappings + 2);
  EXPECT_EQ(largeBlockStats().cachedBlocks, start.cachedBlocks);
  ::operator delete(third);
}

TEST(LargeBlocks, KeepsNoMoreThanWasInUseAtOnceAndReleasesOnRequest) {
  releaseCachedBlocks();
  LargeBlockStats start = largeBlockStats();
  // Ever larger blocks, one at a time: none fits the next request.
  for (std::size_t mib = 2; mib <= 32; mib *= 2) ::operator delete(::operator new(mib << 20));
  LargeBlockStats after = largeBlockStats();
  EXPECT_EQ(after.cachedBlocks, 1u);
  EXPECT_EQ(after.cachedBytes, std::size_t(32) << 20);
  EXPECT_EQ(after.unmappings, start.unmappings + 4);
  // Two in use at once may both be kept: the first takes the kept block.
  void* a = ::operator new(8u << 20);
  void* b = ::operator new(8u << 20);
  ::operator delete(a);
  ::operator delete(b);
  EXPECT_EQ(largeBlockStats().cachedBlocks, 2u);
  EXPECT_EQ(largeBlockStats().cachedBytes, std::size_t(40) << 20);

  releaseCachedBlocks();
  after = largeBlockStats();
  EXPECT_EQ(after.cachedBlocks, 0u);
  EXPECT_EQ(after.cachedBytes, 0u);
  EXPECT_EQ(after.liveBlocks, start.liveBlocks);
}

TEST(LargeBlocks, AlignedAndNoThrowFormsPairWithTheirDeletes) {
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
  volatile std::size_t impossible = SIZE_MAX - 10;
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
        std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
        block[0] = static_cast<unsigned char>(t);
        block[size - 1] = static_cast<unsigned char>(i);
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
  testing::writeFile(root.path() / "a" / "draft.json", gen::makeDraft(shape));
  testing::writeFile(root.path() / "b" / "draft.json", "{");
  draftsrt::Run run(testing::u8(root.path()));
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
        volatile char* block = new char[kLargeBlock + 3];
        block[kLargeBlock + 3] = 1;
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        volatile char* block = new char[kLargeBlock];
        delete[] block;
        block[10] = 1;
      },
      "use-after-poison");
}
#endif

}  // namespace
}  // namespace draftsrt::platform
