/*
 * Allocates and frees blocks through the public calls, then asks the kernel through isMapped
 * whether the pages are really there or gone.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "vtx.h"

namespace {

bool isMapped(void* base) {
  // mincore fails for an unmapped page and wants a page-aligned base; a length of 1 still covers
  // one page, so one result byte is enough.
  unsigned char resident = 0;
  return mincore(base, 1, &resident) == 0;
}

TEST(AllocMem, PagesAreZeroFilledWritableAndFreed) {
  // 12388 bytes, so the last write lands in a fourth 4096-byte page.
  const uint32_t size = 3 * 4096 + 100;
  void* base = nullptr;
  ASSERT_EQ(vtxAllocMem(size, &base), VTX_RC_OK);
  auto* bytes = static_cast<unsigned char*>(base);
  for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(bytes[i], 0u) << "offset " << i;
  bytes[0] = 1;
  bytes[size - 1] = 2;
  EXPECT_EQ(vtxFreeMem(base), VTX_RC_OK);
  EXPECT_FALSE(isMapped(base));
}

TEST(AllocMem, RejectsBadArguments) {
  void* base = reinterpret_cast<void*>(1);
  EXPECT_EQ(vtxAllocMem(0, &base), VTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(vtxAllocMem(4096, nullptr), VTX_RC_INVALID_PARAMETER);
}

TEST(FreeMem, AcceptsOnlyTheBaseOfALiveBlock) {
  void* base = nullptr;
  ASSERT_EQ(vtxAllocMem(8192, &base), VTX_RC_OK);
  // Inside the block but not its registered base, so nothing may be released.
  EXPECT_EQ(vtxFreeMem(static_cast<char*>(base) + 4096), VTX_RC_INVALID_PARAMETER);
  EXPECT_TRUE(isMapped(base));
  EXPECT_EQ(vtxFreeMem(base), VTX_RC_OK);
  EXPECT_EQ(vtxFreeMem(base), VTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(vtxFreeMem(nullptr), VTX_RC_INVALID_PARAMETER);
}

}  // namespace
