/* What the heap (heap.c) and the debug heap (debug_heap.c) share: the block
   layout, the free lists and the workers under both. All of it assumes that
   _HeapSem is held. */
#ifndef HEAP_BLOCKS_H
#define HEAP_BLOCKS_H
#include "crt_internal.h"

enum {
  HEAP_HEADER = sizeof(HeapHeader),
  HEAP_MAGIC = 0xA5D5,
  HEAP_CLASSES = 16,       /* classes 0 to 15 come from the free lists */
  HEAP_CHUNK_CLASS = 11,   /* 64 KB */
  HEAP_DEPTH = 0x1F,
  HEAP_DIRTY = 0x20,
  HEAP_MERGE_MARK = 0x40,
  HEAP_SIDE_LEVEL = 7,     /* from 4 KB up, the side bits tell the buddy */
  HEAP_LINE_LIMIT = 0xFFFFFF,
};
/* The guard words of a free block that the debug heap freed, split off or
   merged: its first user word, and the last 8 bytes of the block (the guard,
   then a copy of the block's free-list link). */
#define HEAP_FREE_GUARD 0xA5A5B5B5u

int _ilog2(uint32_t x);
extern HeapHeader* _HeapFreeLists[HEAP_CLASSES];

static inline uint32_t _HeapClassBytes(int sizeClass) { return 1u << (sizeClass + 5); }

/* ceil(log2(bytes)) - 5, for the bytes that a block needs, header included. */
static inline int _HeapClassOf(uint32_t bytes) { return bytes <= 32 ? 0 : _ilog2(bytes - 1) + 1 - 5; }

static inline uint32_t _HeapLine(const HeapHeader* block) {
  return block->lineLow | (uint32_t)block->lineHigh << 16;
}

/* The words at the end of a free block: the guard, then the link's copy. */
static inline uint32_t* _HeapEndWords(HeapHeader* block) {
  return (uint32_t*)((uint8_t*)block + _HeapClassBytes(block->sizeClass) - 8);
}

/* Whether a free block carries the guards: the plain heap's leave no file. */
static inline int _HeapGuarded(const HeapHeader* block) { return block->file != 0 && _HeapLine(block) != 0; }

/* Stores the file and line of the call that freed, split off or merged a free
   block; with both given the block gets the guards and becomes dirty. */
void _HeapMarkFree(HeapHeader* block, const char* file, uint32_t line);
/* A block of the class: from its list, split from a larger free block, or from
   a new system chunk; bytes is the exact system allocation of a class of 16 or
   more. The parts split off, and a new chunk, are marked with file and line. */
HeapHeader* _HeapTake(int sizeClass, uint32_t bytes, const char* file, uint32_t line);
/* Clears the magic and gives the block back: to the system from class 16 up,
   otherwise dirty, marked and at the front of its list. */
void _HeapRelease(HeapHeader* block, const char* file, uint32_t line);
/* _HeapSplit, with each part split off marked. */
void _DebugHeapSplit(int targetClass, int currentClass, HeapHeader* block, const char* file, uint32_t line);
/* The walk of _heapmin, each merged block marked: 0, or -1 when the heap is
   damaged. */
int _HeapMerge(const char* file, uint32_t line);
/* _heapmin's work under _HeapSem, marking merged blocks with file and line;
   with check, the debug heap's check of the whole heap first. */
int _HeapMinimize(const char* file, uint32_t line, int check);
/* The debug heap's check of the whole heap: every allocated debug block and
   every guarded free block; the first damage is reported and ends the program. */
void _CheckAllBlocks(void);

#endif
