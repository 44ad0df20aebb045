#include "base/arena.h"

#include <cstdint>

#include "base/messages.h"

VtxRc (*arenaPageSource)(uint32_t size, void** base) = vtxAllocMem;

namespace {

constexpr uint32_t pieceAlignment = 4;
constexpr uint32_t recordAlignment = 8;

// The block that requests are carved from; none at the start.
struct Arena {
  char* block = nullptr;
  uint32_t used = 0;  // bytes of the block handed out
  PoolClass classes[poolClassLimit] = {};
  uint32_t classCount = 0;
};
Arena arena;

[[noreturn]] void outOfMemory() {
  reportMessage(MOD_NONE, msg::KJT4004, 0, 0);
  backEndExit(16);  // not reached: severity 16 ends the run
}

// size rounded up to a multiple of alignment; a size that would wrap cannot be had.
uint32_t roundedSize(uint32_t size, uint32_t alignment) {
  uint64_t rounded = (uint64_t{size} + alignment - 1) & ~uint64_t{alignment - 1};
  if (rounded > UINT32_MAX) outOfMemory();
  return static_cast<uint32_t>(rounded);
}

void* pagesFromSystem(uint32_t size) {
  void* base = nullptr;
  if (arenaPageSource(size, &base) != VTX_RC_OK || base == nullptr) outOfMemory();
  return base;
}

// rounded bytes at the alignment from the current block, or from a new one when the rest
// is too small.
void* carve(uint32_t rounded, uint32_t alignment) {
  uint32_t start = (arena.used + alignment - 1) & ~(alignment - 1);
  if (arena.block == nullptr || arenaBlockSize - start < rounded) {
    arena.block = static_cast<char*>(pagesFromSystem(arenaBlockSize));
    start = 0;
  }
  arena.used = start + rounded;
  return arena.block + start;
}

void* allocate(uint32_t size, uint32_t alignment) {
  uint32_t rounded = roundedSize(size, alignment);
  if (size < arenaOwnRegionSize) return carve(rounded, alignment);
  return pagesFromSystem(rounded);
}

}  // namespace

void* arenaAlloc(uint32_t size) { return allocate(size, pieceAlignment); }
void* arenaAllocRecord(uint32_t size) { return allocate(size, recordAlignment); }

PoolClass* poolForSize(uint32_t size) {
  size = roundedSize(size < sizeof(void*) ? sizeof(void*) : size, recordAlignment);
  for (uint32_t i = 0; i < arena.classCount; ++i)
    if (arena.classes[i].size == size) return &arena.classes[i];
  if (arena.classCount == poolClassLimit) outOfMemory();
  arena.classes[arena.classCount] = PoolClass{size, nullptr};
  return &arena.classes[arena.classCount++];
}

void* poolAlloc(PoolClass* pool) {
  if (void* object = pool->freeList) {
    pool->freeList = *static_cast<void**>(object);
    return object;
  }
  return arenaAllocRecord(pool->size);
}

void poolRelease(PoolClass* pool, void* object) {
  *static_cast<void**>(object) = pool->freeList;
  pool->freeList = object;
}

void resetArena() { arena = Arena{}; }
