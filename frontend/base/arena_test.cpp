/*
 * Pins down the arithmetic of the permanent arena: rounding, chunk changes, alignment and zero
 * filling. The tests check returned addresses against the counters in permanentArena, so each one
 * needs to start from an empty arena.
 */
#include "base/arena.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

class ArenaTest : public ::testing::Test {
 protected:
  // With next null, the first allocation of each test fetches a fresh chunk. The old chunks are
  // simply forgotten.
  void SetUp() override { permanentArena = PermanentArena{}; }
};

TEST_F(ArenaTest, ConsecutiveAllocationsAreAdjacentAlignedAndZero) {
  auto* a = static_cast<uint8_t*>(permanentAlloc(5));
  auto* b = static_cast<uint8_t*>(permanentAlloc(3));
  auto* c = static_cast<uint8_t*>(permanentAlloc(4));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4, 0u);
  // 5 bytes are rounded up to 8, and 3 bytes to 4.
  EXPECT_EQ(b, a + 8);
  EXPECT_EQ(c, b + 4);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], 0) << i;
}

TEST_F(ArenaTest, ZeroBytesWithAChunkConsumeNothing) {
  permanentAlloc(8);
  uint8_t* before = permanentArena.next;
  uint32_t freeBefore = permanentArena.freeBytes;
  // The address is not reserved: the next 4-byte aligned request would return it as well.
  EXPECT_EQ(permanentAlloc(0), before);
  EXPECT_EQ(permanentArena.next, before);
  EXPECT_EQ(permanentArena.freeBytes, freeBefore);
}

TEST_F(ArenaTest, LargeRequestGetsAChunkOfItsOwnSize) {
  permanentAlloc(16);
  void* big = permanentAlloc(70001);  // aligned to 70004
  // The chunk is exactly the rounded size, 70004 bytes, so nothing is left over.
  EXPECT_EQ(permanentArena.freeBytes, 0u);
  EXPECT_EQ(permanentArena.next, static_cast<uint8_t*>(big) + 70004);
  // The big chunk is full, so the next small request needs a fresh 64 KB chunk.
  permanentAlloc(4);
  EXPECT_EQ(permanentArena.freeBytes, arenaChunkSize - 4);
}

TEST_F(ArenaTest, RequestThatDoesNotFitAbandonsTheRest) {
  permanentAlloc(arenaChunkSize - 8);
  ASSERT_EQ(permanentArena.freeBytes, 8u);
  // 12 bytes do not fit into the remaining 8, so a new chunk replaces the old one.
  auto* fresh = static_cast<uint8_t*>(permanentAlloc(12));
  EXPECT_EQ(permanentArena.freeBytes, arenaChunkSize - 12);
  // The 8 bytes left in the old chunk are never handed out again.
  auto* next = static_cast<uint8_t*>(permanentAlloc(4));
  EXPECT_EQ(next, fresh + 12);
}

TEST_F(ArenaTest, RecordsGetTheirOwnAlignment) {
  auto* a = static_cast<uint8_t*>(permanentAlloc(4));
  void** record = permanentArray<void*>(2);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % alignof(void*), 0u);
  // With 8-byte pointers, a is followed by 4 skipped bytes and the record starts at a + 8.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(record), a + alignof(void*));
  EXPECT_EQ(record[0], nullptr);
}

TEST_F(ArenaTest, CopiesAreTerminated) {
  // Only three of the six characters are copied; the terminator is the arena's zero byte.
  char* copy = permanentCopy("abcdef", 3);
  EXPECT_STREQ(copy, "abc");
}

}  // namespace
