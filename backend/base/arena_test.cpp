/*
 * Exercises the arena and its size-class pools and compares the addresses they return with the
 * pages asked of the system. The fixture routes arenaPageSource through a logging wrapper, so the
 * length of the log tells a piece carved from a block from one with its own region. Arena and log
 * are globals and are reset together, which makes a test's first carved request open logged block
 * 0. Requests that end the run execute in a child process.
 */
#include "base/arena.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "base/messages.h"

namespace {

// What the arena asked of the system, in order.
struct PageRequest {
  uint32_t size;
  char* base;
};
std::vector<PageRequest> pageRequests;

// Logs refused requests too; *base is defined even then, because pagesFromSystem sets it to null
// before the call.
VtxRc loggedPages(uint32_t size, void** base) {
  VtxRc rc = vtxAllocMem(size, base);
  pageRequests.push_back({size, static_cast<char*>(*base)});
  return rc;
}
VtxRc noPages(uint32_t, void**) { return VTX_RC_NOT_ENOUGH_MEMORY; }

char* piece(uint32_t size) { return static_cast<char*>(arenaAlloc(size)); }
char* record(uint32_t size) { return static_cast<char*>(arenaAllocRecord(size)); }

class Arena : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    resetArena();
    resetMessages();
    pageRequests.clear();
    arenaPageSource = loggedPages;
  }
  void TearDown() override {
    arenaPageSource = vtxAllocMem;
    resetArena();
  }
  // Holds the first block only when the test's first request is carved, not given its own region;
  // at(0) throws if nothing was requested.
  char* block() const { return pageRequests.at(0).base; }
};

// Offsets in the block: 1 takes 0 to 4, the sixes take 4 to 12 and 12 to 20, the record of 12
// takes 24 to 40.
TEST_F(Arena, PiecesRoundTo4AndRecordsTo8) {
  char* one = piece(1);
  char* six = piece(6);
  char* nextSix = piece(6);
  char* aligned = record(12);
  char* next = record(1);
  ASSERT_EQ(pageRequests.size(), 1u);
  EXPECT_EQ(pageRequests[0].size, arenaBlockSize);
  EXPECT_EQ(one, block()) << "the first request opens a block at its first byte";
  EXPECT_EQ(six - one, 4);
  EXPECT_EQ(nextSix - six, 8);
  EXPECT_EQ(aligned - block(), 24) << "20 rounded up to the record alignment";
  EXPECT_EQ(next - aligned, 16);
}

TEST_F(Arena, RequestsFrom131072OnGetARegionOfTheirOwn) {
  char* first = piece(131071);
  char* after = piece(4);
  // The limit is compared before rounding, so 131071 is carved although it rounds to 131072.
  char* own = piece(131072);
  char* ownRecord = record(131073);
  char* carvedRecord = record(131071);
  ASSERT_EQ(pageRequests.size(), 3u);
  EXPECT_EQ(first, block());
  EXPECT_EQ(after - first, 131072) << "131071 is carved, rounded to 131072";
  EXPECT_EQ(pageRequests[1].size, 131072u);
  EXPECT_EQ(own, pageRequests[1].base);
  EXPECT_EQ(pageRequests[2].size, 131080u);
  EXPECT_EQ(ownRecord, pageRequests[2].base);
  EXPECT_EQ(carvedRecord - after, 8) << "the block goes on where it was";
}

TEST_F(Arena, ARequestThatDoesNotFitTheRestOpensANewBlock) {
  piece(4);
  // 131068 stays below the own-region limit; 4 + 4 * 131068 = 524276 of 524288 bytes.
  for (int i = 0; i < 4; ++i) piece(131068);  // 12 bytes left
  char* last = piece(12);
  ASSERT_EQ(pageRequests.size(), 1u);
  EXPECT_EQ(last, block() + arenaBlockSize - 12) << "an exact fit stays in the block";
  char* fresh = piece(1);
  ASSERT_EQ(pageRequests.size(), 2u);
  EXPECT_EQ(fresh, pageRequests[1].base);
  EXPECT_EQ(piece(4) - fresh, 4);
}

TEST_F(Arena, ASystemThatRefusesMemoryEndsWithMessage5) {
  // One size reaches the page source through carve, the other directly.
  for (uint32_t size : {16u, arenaOwnRegionSize}) {
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          dup2(2, 1);
          arenaPageSource = noPages;
          piece(size);
        },
        ::testing::ExitedWithCode(16),
        "^severe error KJT4004: There is not enough memory to continue the compilation\\.\n$")
        << size;
  }
}

TEST_F(Arena, SizeClassesAreSharedBySizesThatRoundAlike) {
  PoolClass* c25 = poolForSize(25);
  EXPECT_EQ(c25->size, 32u);
  EXPECT_EQ(poolForSize(28), c25);
  EXPECT_EQ(poolForSize(32), c25);
  EXPECT_NE(poolForSize(33), c25);
  EXPECT_EQ(poolForSize(0), poolForSize(8)) << "a class holds at least the free-list link";
  EXPECT_EQ(poolForSize(1)->size, 8u);
}

TEST_F(Arena, ReleasedObjectsComeBackLastInFirstOut) {
  PoolClass* pool = poolForSize(24);
  void* a = poolAlloc(pool);
  void* b = poolAlloc(pool);
  EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 24);
  poolRelease(pool, a);
  poolRelease(pool, b);
  EXPECT_EQ(poolAlloc(pool), b);
  EXPECT_EQ(poolAlloc(pool), a);
  // The free list is empty again, so this one is carved right behind b.
  EXPECT_EQ(static_cast<char*>(poolAlloc(pool)) - static_cast<char*>(b), 24);
}

TEST_F(Arena, The513thSizeClassEndsWithMessage5) {
  for (uint32_t i = 1; i <= poolClassLimit; ++i) poolForSize(8 * i);
  EXPECT_EQ(poolForSize(8 * poolClassLimit)->size, 8 * poolClassLimit) << "known sizes still";
  // 4097 rounds to 4104, a new size with the table full; the lookup of known sizes comes before
  // that check.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        poolForSize(8 * poolClassLimit + 1);
      },
      ::testing::ExitedWithCode(16), "^severe error KJT4004: There is not enough memory");
}

}  // namespace
