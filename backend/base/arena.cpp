#include "base/arena.h"

#include <cstdlib>
#include <vector>

// A first stand-in over the heap; the arena proper replaces it.
void* arenaAlloc(uint32_t size) { return std::calloc(1, (size + 3) & ~3u); }
void* arenaAllocRecord(uint32_t size) { return std::calloc(1, (size + 7) & ~7u); }

namespace {
std::vector<PoolClass*> poolClasses;
}

PoolClass* poolForSize(uint32_t size) {
  size = (size + 7) & ~7u;
  for (PoolClass* p : poolClasses)
    if (p->size == size) return p;
  poolClasses.push_back(new PoolClass{size, nullptr});
  return poolClasses.back();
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

void resetArena() {}
