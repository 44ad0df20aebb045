// The per-compilation arena, never given back, and the size-class pools that recycle
// fixed-size records through free lists.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

inline constexpr uint32_t arenaBlockSize = 0x80000;
inline constexpr uint32_t arenaOwnRegionSize = 0x20000;  // requests from here get a region

// size bytes rounded up to a multiple of 4, 4-aligned; never null (failure ends the run).
void* arenaAlloc(uint32_t size);
// The same, aligned for a host record that holds pointers (8 bytes).
void* arenaAllocRecord(uint32_t size);

// A size class: released objects of one size, linked through their first word.
struct PoolClass {
  uint32_t size;     // a multiple of the record alignment
  void* freeList;
};
// The class of an object size, created on first use; a 513th class ends the run.
PoolClass* poolForSize(uint32_t size);
// An object of the class: the first free one, or a new one from the arena. Not cleared.
void* poolAlloc(PoolClass* pool);
// Links the object in front of the class's free list.
void poolRelease(PoolClass* pool, void* object);

// A record of type T from the arena, value-initialised.
template <class T>
T* arenaNew() {
  return new (arenaAllocRecord(sizeof(T))) T{};
}

// Back to the state at program start (the blocks are kept), for the tests.
void resetArena();
