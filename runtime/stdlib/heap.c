/* The buddy heap: blocks of 32 bytes to 1 MB, powers of two, cut from 64 KB
   chunks of the system's memory; larger requests get a system allocation of
   their own. One free list per size class; free blocks merge with their
   buddies only in _heapmin. */
#include "crt_internal.h"
#include "vtx386.h"

enum {
  HEADER = sizeof(HeapHeader),
  MAGIC = 0xA5D5,
  CLASSES = 16,
  CHUNK_CLASS = 11, /* 64 KB */
  LARGEST = 0xFFFF0, /* more than this gets its own system allocation */
  DEPTH = 0x1F,
  DIRTY = 0x20,
  MERGE_MARK = 0x40,
  SIDE_LEVEL = 7, /* from 4 KB up, the side bits tell the buddy */
};

static HeapHeader* _HeapFreeLists[CLASSES];

/* The position of the highest set bit; callers never pass 0. */
int _ilog2(uint32_t x) {
  int position;
  __asm__("bsrl %1, %0" : "=r"(position) : "rm"(x));
  return position;
}

static uint32_t classBytes(int sizeClass) { return 1u << (sizeClass + 5); }

/* ceil(log2(size + 16)) - 5 */
static int classOf(uint32_t size) {
  uint32_t bytes = size + HEADER;
  return bytes <= 32 ? 0 : _ilog2(bytes - 1) + 1 - 5;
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

void _HeapSplit(int targetClass, int currentClass, HeapHeader* block) {
  uint32_t depth = block->depthFlags & DEPTH;
  for (int k = currentClass - 1; k >= targetClass; --k) {
    HeapHeader* buddy = (HeapHeader*)((uint8_t*)block + classBytes(k));
    buddy->sideBits = block->sideBits;
    if (k >= SIDE_LEVEL) block->sideBits |= (uint8_t)(1u << (k - SIDE_LEVEL));
    buddy->sizeClass = (uint8_t)k;
    ++depth;
    buddy->depthFlags = (uint8_t)((block->depthFlags & ~DEPTH) | depth);
    buddy->file = 0;
    buddy->lineLow = 0;
    buddy->lineHigh = 0;
    buddy->magic = 0;
    push(buddy, k);
  }
  block->depthFlags = (uint8_t)((block->depthFlags & ~DEPTH) | depth);
  block->sizeClass = (uint8_t)targetClass;
}

void* _HeapAlloc(uint32_t size) {
  if (size == 0 || size >= 0xFFFFFFF0u) return 0;
  int c = classOf(size);
  HeapHeader* block = 0;
  if (size > LARGEST) {
    block = systemBlock(size + HEADER);
  } else if (_HeapFreeLists[c] != 0) {
    block = pop(c);
  } else {
    int i = c + 1;
    while (i < CLASSES && _HeapFreeLists[i] == 0) ++i;
    if (i < CLASSES) {
      block = pop(i);
      _HeapSplit(c, i, block);
    } else if (c < CHUNK_CLASS) {
      block = systemBlock(classBytes(CHUNK_CLASS));
      if (block != 0) _HeapSplit(c, CHUNK_CLASS, block);
    } else {
      block = systemBlock(classBytes(c));
    }
  }
  if (block == 0) return 0;
  block->magic = MAGIC;
  block->sizeClass = (uint8_t)c;
  block->linkOrSize = size;
  return block + 1;
}

void* _HeapAllocZeroed(uint32_t size) {
  uint8_t* user = _HeapAlloc(size);
  if (user != 0 && (((HeapHeader*)user - 1)->depthFlags & DIRTY)) {
    for (uint32_t i = 0; i < size; ++i) user[i] = 0;
  }
  return user;
}

/* A block freed twice, or not from this heap, is left alone. */
void _HeapFree(void* pointer) {
  if (pointer == 0) return;
  HeapHeader* block = (HeapHeader*)pointer - 1;
  if (block->magic != MAGIC) return;
  block->magic = 0;
  if (block->sizeClass >= CLASSES) {
    vtxFreeMem(block);
    return;
  }
  block->depthFlags |= DIRTY;
  block->file = 0;
  block->lineLow = 0;
  block->lineHigh = 0;
  push(block, block->sizeClass);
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
  if (block->magic != MAGIC) return 0;
  uint32_t old = block->linkOrSize;
  if (block->sizeClass >= CLASSES) return moveBlock(block, size, old < size ? old : size);
  if (size >= 0xFFFFFFF0u) return 0;
  int c = classOf(size);
  if (c > block->sizeClass) return moveBlock(block, size, old);
  if (c < block->sizeClass) {
    /* The parts split off may hold the caller's bytes. */
    block->depthFlags |= DIRTY;
    _HeapSplit(c, block->sizeClass, block);
  }
  block->linkOrSize = size;
  return pointer;
}

/* The buddy of a block at a level, and the lower block of the pair. */
static HeapHeader* _BuddyOf(HeapHeader* block, int level) {
  uint32_t bytes = classBytes(level);
  if (level < SIDE_LEVEL) return (HeapHeader*)((uint32_t)block ^ bytes);
  int lower = (block->sideBits >> (level - SIDE_LEVEL)) & 1;
  return (HeapHeader*)((uint8_t*)block + (lower ? (int32_t)bytes : -(int32_t)bytes));
}

static HeapHeader* _BuddyBase(HeapHeader* block, int level) {
  uint32_t bytes = classBytes(level);
  if (level < SIDE_LEVEL) return (HeapHeader*)((uint32_t)block & ~bytes);
  int lower = (block->sideBits >> (level - SIDE_LEVEL)) & 1;
  return lower ? block : (HeapHeader*)((uint8_t*)block - bytes);
}

/* Walks the lists from the smallest class up, gives whole system allocations
   back and merges free pairs into the next list, which the walk reaches later,
   so that merges cascade in one call. -1 when the heap is found damaged. */
static int mergeFreeBlocks(void) {
  for (int i = 0; i < CLASSES; ++i) {
    HeapHeader** link = &_HeapFreeLists[i];
    while (*link != 0) {
      HeapHeader* block = *link;
      uint32_t depth = block->depthFlags & DEPTH;
      if (depth == 0) {
        *link = (HeapHeader*)block->linkOrSize;
        vtxFreeMem(block);
        continue;
      }
      HeapHeader* buddy = _BuddyOf(block, i);
      if ((buddy->depthFlags & DEPTH) != depth || buddy->magic == MAGIC) {
        link = (HeapHeader**)&block->linkOrSize;
        continue;
      }
      *link = (HeapHeader*)block->linkOrSize;
      if (!(buddy->depthFlags & MERGE_MARK)) {
        block->depthFlags |= MERGE_MARK;
        continue;
      }
      HeapHeader* base = _BuddyBase(block, i);
      if ((base->depthFlags & DEPTH) == 0 && depth >= 2) return -1;
      if (depth == 1) {
        vtxFreeMem(base);
        continue;
      }
      base->depthFlags = (uint8_t)(((base->depthFlags & ~(DEPTH | MERGE_MARK)) | (depth - 1)) | DIRTY);
      if (i >= SIDE_LEVEL) base->sideBits &= (uint8_t)~(1u << (i - SIDE_LEVEL));
      base->file = 0;
      base->lineLow = 0;
      base->lineHigh = 0;
      base->magic = 0;
      base->sizeClass = (uint8_t)(i + 1);
      push(base, i + 1);
    }
  }
  return 0;
}

int _heapmin(void) {
  uint32_t rc = (uint32_t)_CrtLock(&_HeapSem);
  if (rc != 0) {
    _CrtSetSystemError(rc);
    return -1;
  }
  int result = mergeFreeBlocks();
  if (result != 0) {
    if (_CrtUnlock(&_HeapSem) != 0) _internal_err("HEAPMIN", 194);
    return -1;
  }
  if (_CrtUnlock(&_HeapSem) != 0) _internal_err("_heapmin", 252);
  return 0;
}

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
