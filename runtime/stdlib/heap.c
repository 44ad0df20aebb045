/* The buddy heap: blocks of 32 bytes to 1 MB, powers of two, cut from 64 KB
   chunks of the system's memory; larger requests get a system allocation of
   their own. One free list per size class; free blocks merge with their
   buddies only in _heapmin. */
#include "heap_blocks.h"
#include "vtx386.h"

HeapHeader* _HeapFreeLists[HEAP_CLASSES];

/* The position of the highest set bit; callers never pass 0. */
int _ilog2(uint32_t x) {
  int position;
  __asm__("bsrl %1, %0" : "=r"(position) : "rm"(x));
  return position;
}

static void push(HeapHeader* block, int sizeClass) {
  block->linkOrSize = (uint32_t)_HeapFreeLists[sizeClass];
  _HeapFreeLists[sizeClass] = block;
}

static HeapHeader* pop(int sizeClass) {
  HeapHeader* block = _HeapFreeLists[sizeClass];
  _HeapFreeLists[sizeClass] = (HeapHeader*)block->linkOrSize;
  block->linkOrSize = 0;
  return block;
}

static HeapHeader* systemBlock(uint32_t bytes) {
  void* base = 0;
  return vtxAllocMem(&base, bytes) == VTX_RC_OK ? base : 0;
}

void _HeapMarkFree(HeapHeader* block, const char* file, uint32_t line) {
  if (line > HEAP_LINE_LIMIT) line = HEAP_LINE_LIMIT;
  block->file = file;
  block->lineLow = (uint16_t)line;
  block->lineHigh = (uint8_t)(line >> 16);
  if (!_HeapGuarded(block)) return;
  block->depthFlags |= HEAP_DIRTY;
  *(uint32_t*)(block + 1) = HEAP_FREE_GUARD;
  uint32_t* end = _HeapEndWords(block);
  end[0] = HEAP_FREE_GUARD;
  end[1] = block->linkOrSize;
}

void _DebugHeapSplit(int targetClass, int currentClass, HeapHeader* block, const char* file, uint32_t line) {
  uint32_t depth = block->depthFlags & HEAP_DEPTH;
  for (int k = currentClass - 1; k >= targetClass; --k) {
    HeapHeader* buddy = (HeapHeader*)((uint8_t*)block + _HeapClassBytes(k));
    buddy->sideBits = block->sideBits;
    if (k >= HEAP_SIDE_LEVEL) block->sideBits |= (uint8_t)(1u << (k - HEAP_SIDE_LEVEL));
    buddy->sizeClass = (uint8_t)k;
    ++depth;
    buddy->depthFlags = (uint8_t)((block->depthFlags & ~HEAP_DEPTH) | depth);
    buddy->magic = 0;
    push(buddy, k);
    _HeapMarkFree(buddy, file, line);
  }
  block->depthFlags = (uint8_t)((block->depthFlags & ~HEAP_DEPTH) | depth);
  block->sizeClass = (uint8_t)targetClass;
}

void _HeapSplit(int targetClass, int currentClass, HeapHeader* block) {
  _DebugHeapSplit(targetClass, currentClass, block, 0, 0);
}

/* A new system chunk: 64 KB below class 11, split down to the class; from 11
   to 15 exactly the class's size. */
static HeapHeader* newChunk(int c, const char* file, uint32_t line) {
  int chunkClass = c < HEAP_CHUNK_CLASS ? HEAP_CHUNK_CLASS : c;
  HeapHeader* block = systemBlock(_HeapClassBytes(chunkClass));
  if (block == 0) return 0;
  block->sizeClass = (uint8_t)chunkClass;
  _HeapMarkFree(block, file, line);
  _DebugHeapSplit(c, chunkClass, block, file, line);
  return block;
}

HeapHeader* _HeapTake(int c, uint32_t bytes, const char* file, uint32_t line) {
  if (c >= HEAP_CLASSES) return systemBlock(bytes);
  if (_HeapFreeLists[c] != 0) return pop(c);
  int i = c + 1;
  while (i < HEAP_CLASSES && _HeapFreeLists[i] == 0) ++i;
  if (i == HEAP_CLASSES) return newChunk(c, file, line);
  HeapHeader* block = pop(i);
  _DebugHeapSplit(c, i, block, file, line);
  return block;
}

void* _HeapAlloc(uint32_t size) {
  if (size == 0 || size >= 0xFFFFFFF0u) return 0;
  int c = _HeapClassOf(size + HEAP_HEADER);
  HeapHeader* block = _HeapTake(c, size + HEAP_HEADER, 0, 0);
  if (block == 0) return 0;
  block->magic = HEAP_MAGIC;
  block->sizeClass = (uint8_t)c;
  block->linkOrSize = size;
  return block + 1;
}

void* _HeapAllocZeroed(uint32_t size) {
  uint8_t* user = _HeapAlloc(size);
  if (user != 0 && (((HeapHeader*)user - 1)->depthFlags & HEAP_DIRTY)) {
    for (uint32_t i = 0; i < size; ++i) user[i] = 0;
  }
  return user;
}

void _HeapRelease(HeapHeader* block, const char* file, uint32_t line) {
  block->magic = 0;
  if (block->sizeClass >= HEAP_CLASSES) {
    vtxFreeMem(block);
    return;
  }
  block->depthFlags |= HEAP_DIRTY;
  push(block, block->sizeClass);
  _HeapMarkFree(block, file, line);
}

/* A block freed twice, or not from this heap, is left alone. */
void _HeapFree(void* pointer) {
  if (pointer == 0) return;
  HeapHeader* block = (HeapHeader*)pointer - 1;
  if (block->magic != HEAP_MAGIC) return;
  _HeapRelease(block, 0, 0);
}

static void* moveBlock(HeapHeader* block, uint32_t size, uint32_t keep) {
  uint8_t* moved = _HeapAlloc(size);
  if (moved == 0) return 0;
  const uint8_t* old = (const uint8_t*)(block + 1);
  for (uint32_t i = 0; i < keep; ++i) moved[i] = old[i];
  _HeapFree(block + 1);
  return moved;
}

void* _HeapRealloc(void* pointer, uint32_t size) {
  if (pointer == 0) return _HeapAlloc(size);
  if (size == 0) {
    _HeapFree(pointer);
    return 0;
  }
  HeapHeader* block = (HeapHeader*)pointer - 1;
  if (block->magic != HEAP_MAGIC) return 0;
  uint32_t old = block->linkOrSize;
  if (block->sizeClass >= HEAP_CLASSES) return moveBlock(block, size, old < size ? old : size);
  if (size >= 0xFFFFFFF0u) return 0;
  int c = _HeapClassOf(size + HEAP_HEADER);
  if (c > block->sizeClass) return moveBlock(block, size, old);
  if (c < block->sizeClass) {
    /* The parts split off may hold the caller's bytes. */
    block->depthFlags |= HEAP_DIRTY;
    _HeapSplit(c, block->sizeClass, block);
  }
  block->linkOrSize = size;
  return pointer;
}

/* The buddy of a block at a level, and the lower block of the pair. */
static HeapHeader* _BuddyOf(HeapHeader* block, int level) {
  uint32_t bytes = _HeapClassBytes(level);
  if (level < HEAP_SIDE_LEVEL) return (HeapHeader*)((uint32_t)block ^ bytes);
  int lower = (block->sideBits >> (level - HEAP_SIDE_LEVEL)) & 1;
  return (HeapHeader*)((uint8_t*)block + (lower ? (int32_t)bytes : -(int32_t)bytes));
}

static HeapHeader* _BuddyBase(HeapHeader* block, int level) {
  uint32_t bytes = _HeapClassBytes(level);
  if (level < HEAP_SIDE_LEVEL) return (HeapHeader*)((uint32_t)block & ~bytes);
  int lower = (block->sideBits >> (level - HEAP_SIDE_LEVEL)) & 1;
  return lower ? block : (HeapHeader*)((uint8_t*)block - bytes);
}

/* Takes the block behind previous (the list's head when previous is null) off
   list i; a guarded block before it gets its end copy of the new link. */
static void unlinkAfter(HeapHeader* previous, HeapHeader* block, int i) {
  if (previous == 0) {
    _HeapFreeLists[i] = (HeapHeader*)block->linkOrSize;
    return;
  }
  previous->linkOrSize = block->linkOrSize;
  if (_HeapGuarded(previous)) _HeapEndWords(previous)[1] = previous->linkOrSize;
}

/* Walks the lists from the smallest class up, gives whole system allocations
   back and merges free pairs into the next list, which the walk reaches later,
   so that merges cascade in one call. */
int _HeapMerge(const char* file, uint32_t line) {
  for (int i = 0; i < HEAP_CLASSES; ++i) {
    HeapHeader* previous = 0;
    HeapHeader* block = _HeapFreeLists[i];
    for (; block != 0; block = previous == 0 ? _HeapFreeLists[i] : (HeapHeader*)previous->linkOrSize) {
      uint32_t depth = block->depthFlags & HEAP_DEPTH;
      if (depth == 0) {
        unlinkAfter(previous, block, i);
        vtxFreeMem(block);
        continue;
      }
      HeapHeader* buddy = _BuddyOf(block, i);
      if ((buddy->depthFlags & HEAP_DEPTH) != depth || buddy->magic == HEAP_MAGIC) {
        previous = block;
        continue;
      }
      unlinkAfter(previous, block, i);
      if (!(buddy->depthFlags & HEAP_MERGE_MARK)) {
        block->depthFlags |= HEAP_MERGE_MARK;
        continue;
      }
      HeapHeader* base = _BuddyBase(block, i);
      if ((base->depthFlags & HEAP_DEPTH) == 0 && depth >= 2) return -1;
      if (depth == 1) {
        vtxFreeMem(base);
        continue;
      }
      base->depthFlags =
          (uint8_t)(((base->depthFlags & ~(HEAP_DEPTH | HEAP_MERGE_MARK)) | (depth - 1)) | HEAP_DIRTY);
      if (i >= HEAP_SIDE_LEVEL) base->sideBits &= (uint8_t)~(1u << (i - HEAP_SIDE_LEVEL));
      base->magic = 0;
      base->sizeClass = (uint8_t)(i + 1);
      push(base, i + 1);
      _HeapMarkFree(base, file, line);
    }
  }
  return 0;
}

int _HeapMinimize(const char* file, uint32_t line, int check) {
  uint32_t rc = (uint32_t)_CrtLock(&_HeapSem);
  if (rc != 0) {
    _CrtSetSystemError(rc);
    return -1;
  }
  if (check) _CheckAllBlocks();
  int result = _HeapMerge(file, line);
  if (result != 0) {
    if (_CrtUnlock(&_HeapSem) != 0) _internal_err("HEAPMIN", 194);
    return -1;
  }
  if (_CrtUnlock(&_HeapSem) != 0) _internal_err("_heapmin", 252);
  return 0;
}

int _heapmin(void) { return _HeapMinimize(0, 0, 0); }

#if CRT_MULTITHREAD
/* The exported functions: each worker under _HeapSem. */
void* malloc(size_t size) {
  uint32_t rc = (uint32_t)_RequestSem(&_HeapSem);
  if (rc != 0) {
    _CrtSetSystemError(rc);
    return 0;
  }
  void* block = _HeapAlloc(size);
  if (_ReleaseSem(&_HeapSem) != 0) _internal_err("malloc", 252);
  return block;
}

void free(void* pointer) {
  if (_RequestSem(&_HeapSem) != 0) _internal_err("free", 145);
  _HeapFree(pointer);
  if (_ReleaseSem(&_HeapSem) != 0) _internal_err("free", 153);
}

void* realloc(void* pointer, size_t size) {
  uint32_t rc = (uint32_t)_RequestSem(&_HeapSem);
  if (rc != 0) {
    _CrtSetSystemError(rc);
    return 0;
  }
  void* block = _HeapRealloc(pointer, size);
  if (_ReleaseSem(&_HeapSem) != 0) _internal_err("realloc", 204);
  return block;
}
#else
/* The single-thread build's malloc, free and realloc are the workers themselves. */
void* malloc(size_t size) { return _HeapAlloc(size); }
void free(void* pointer) { _HeapFree(pointer); }
void* realloc(void* pointer, size_t size) { return _HeapRealloc(pointer, size); }
#endif

void* calloc(size_t count, size_t size) {
  uint64_t bytes = (uint64_t)count * size;
  uint32_t rc = (uint32_t)_CrtLock(&_HeapSem);
  if (rc != 0) {
    _CrtSetSystemError(rc);
    return 0;
  }
  void* block = bytes > 0xFFFFFFFFu ? 0 : _HeapAllocZeroed((uint32_t)bytes);
  if (_CrtUnlock(&_HeapSem) != 0) _internal_err("calloc", 196);
  return block;
}
