// The per-compilation arena, never given back, and the size-class pools that recycle
// fixed-size records through free lists.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

#include "vtx.h"

inline constexpr uint32_t arenaBlockSize = 0x80000;
inline constexpr uint32_t arenaOwnRegionSize = 0x20000;  // requests from here get a region
inline constexpr uint32_t poolClassLimit = 512;

// size bytes rounded up to a multiple of 4, 4-aligned; never null (failure ends the run).
// A request below arenaOwnRegionSize (before rounding) is carved from the current block;
// one that does not fit the rest opens a new block at its first byte. A larger request
// gets a region of its own.
void* arenaAlloc(uint32_t size);
// The same, rounded to 8 and 8-aligned, for a host record that holds pointers.
void* arenaAllocRecord(uint32_t size);

// Where the arena's blocks and regions come from (vtxAllocMem); tests make it fail.
extern VtxRc (*arenaPageSource)(uint32_t size, void** base);

// A size class: released objects of one size, linked through their first word.
struct PoolClass {
  uint32_t size;     // a multiple of the record alignment (8), at least a link's size
  void* freeList;
};
// The class of an object size rounded up to 8, created on first use; a 513th class ends
// the run.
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

// Back to the state at program start, for the tests: no current block and no classes
// (blocks and objects handed out stay allocated).
void resetArena();
