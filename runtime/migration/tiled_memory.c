/* Tiled memory: blocks that 16-bit code addresses through the tiles. Small
   blocks (up to 0xFFF0 bytes) come from 64 KB segments by a binary buddy scheme
   without merging: class k holds blocks of 2^(k+5) bytes, each aligned to its
   size inside its segment, so that no block crosses a 64 KB boundary. Larger
   blocks are tiled system allocations of their own. The system commits tiled
   memory in 64 KB pieces below 512 MB; two bitmaps over those pieces record
   which segments hold small blocks and where the large blocks start, so that a
   pointer these functions never handed out changes nothing. */
#include <stddef.h>

#include "migration.h"
#include "vtx386.h"

int _ilog2(uint32_t x);

enum {
  CLASS_COUNT = 12,
  PAGE_CLASS = 7,       /* 4 KB blocks */
  SEGMENT_CLASS = 11,   /* a whole segment */
  SMALLEST_SHIFT = 5,   /* class 0: 32 bytes */
  HEADER_SIZE = 16,
  SEGMENT_SIZE = 0x10000,
  LARGEST_SMALL = 0xFFF0,
  HANDED_OUT = 0xFDDF,
  USED_BEFORE = 0x20,   /* the block's memory may hold old data */
  KEPT_FLAGS = 0xE0,    /* what the parts of a split block keep */
  TILED_PIECES = 0x20000000 / SEGMENT_SIZE
};

/* The first 16 bytes of every small block. */
typedef struct TiledHeader {
  uint32_t word; /* the requested size while handed out; the next free block while free */
  uint8_t reserved[8];
  uint8_t sizeClass;
  uint8_t flags;
  uint16_t mark;
} TiledHeader;

static TiledHeader* freeLists[CLASS_COUNT];
static uint32_t smallSegments[TILED_PIECES / 32]; /* pieces that are segments of small blocks */
static uint32_t largeStarts[TILED_PIECES / 32];   /* pieces where a large block starts */

#if CRT_MULTITHREAD
extern CrtSemField _tmemory_sem;
#define TILED_SEM (&_tmemory_sem)
#else
#define TILED_SEM ((CrtSemField*)0)
#endif

static uint32_t classSize(int k) { return (uint32_t)1 << (k + SMALLEST_SHIFT); }

static int pieceMarked(const uint32_t* bits, uint32_t address) {
  uint32_t piece = address / SEGMENT_SIZE;
  return piece < TILED_PIECES && (bits[piece / 32] >> (piece % 32) & 1);
}

static void markPiece(uint32_t* bits, uint32_t address, int on) {
  uint32_t piece = address / SEGMENT_SIZE, bit = (uint32_t)1 << (piece % 32);
  if (on) bits[piece / 32] |= bit;
  else bits[piece / 32] &= ~bit;
}

/* size bytes of tiled memory from a piece's start below 512 MB, or null. */
static void* tiledPieces(uint32_t size) {
  void* base = 0;
  if (vtxAllocTiledMem(&base, size) != VTX_RC_OK) return 0;
  if ((uint32_t)base % SEGMENT_SIZE != 0 || (uint32_t)base / SEGMENT_SIZE + (size - 1) / SEGMENT_SIZE >= TILED_PIECES) {
    vtxFreeMem(base);
    return 0;
  }
  return base;
}

static int isLarge(const void* p) {
  return (uint32_t)p % SEGMENT_SIZE == 0 && pieceMarked(largeStarts, (uint32_t)p);
}

/* The header of a small block that is handed out, or null for any other pointer. */
static TiledHeader* handedOut(const void* p) {
  uint32_t address = (uint32_t)p;
  if (address % 32 != HEADER_SIZE || !pieceMarked(smallSegments, address)) return 0;
  TiledHeader* h = (TiledHeader*)(address - HEADER_SIZE);
  if (h->mark != HANDED_OUT || h->sizeClass >= CLASS_COUNT || (address - HEADER_SIZE) % classSize(h->sizeClass) != 0)
    return 0;
  return h;
}

static void push(TiledHeader* h, int k) {
  h->word = (uint32_t)freeLists[k];
  freeLists[k] = h;
}

static TiledHeader* pop(int k) {
  TiledHeader* h = freeLists[k];
  freeLists[k] = (TiledHeader*)h->word;
  return h;
}

/* Puts the parts of class k of the memory at block (of class from) onto list
   k in ascending address order, each with the given flags and no mark. */
static void split(uint32_t block, int from, int k, uint8_t flags) {
  uint32_t size = classSize(k);
  for (uint32_t at = block, end = block + classSize(from); at < end; at += size) {
    TiledHeader* part = (TiledHeader*)at;
    part->sizeClass = (uint8_t)k;
    part->flags = flags;
    part->mark = 0;
    push(part, k);
  }
}

static void splitFree(int from, int k) {
  TiledHeader* h = pop(from);
  split((uint32_t)h, from, k, (uint8_t)(h->flags & KEPT_FLAGS));
}

/* A new segment split into blocks of class k; 0 when the system has none. */
static int newSegment(int k) {
  uint32_t segment = (uint32_t)tiledPieces(SEGMENT_SIZE);
  if (segment == 0) return 0;
  markPiece(smallSegments, segment, 1);
  split(segment, SEGMENT_CLASS, k < PAGE_CLASS ? PAGE_CLASS : k, 0);
  if (k < PAGE_CLASS) splitFree(PAGE_CLASS, k);
  return 1;
}

/* Fills list k from the smallest larger class that has a block; 0 when none has. */
static int fromLargerClass(int k) {
  for (int j = k + 1; j < CLASS_COUNT; ++j) {
    if (freeLists[j] != 0) {
      splitFree(j, k);
      return 1;
    }
  }
  return 0;
}

/* The class of a small request. */
static int classFor(uint32_t n) {
  uint32_t need = ((n + 7) & ~(uint32_t)7) + HEADER_SIZE;
  return _ilog2(need) - SMALLEST_SHIFT + ((need & (need - 1)) != 0);
}

static void* largeBlock(uint32_t n) {
  void* base = tiledPieces(n);
  if (base != 0) markPiece(largeStarts, (uint32_t)base, 1);
  return base;
}

void* _TiledAlloc(uint32_t n) {
  if (n == 0) return 0;
  if (n > LARGEST_SMALL) return largeBlock(n);
  int k = classFor(n);
  if (freeLists[k] == 0) {
    int filled = k < PAGE_CLASS && freeLists[PAGE_CLASS] != 0 ? (splitFree(PAGE_CLASS, k), 1) : newSegment(k);
    if (!filled && !fromLargerClass(k)) return 0;
  }
  TiledHeader* h = pop(k);
  h->mark = HANDED_OUT;
  h->sizeClass = (uint8_t)k;
  h->word = n;
  return (char*)h + HEADER_SIZE;
}

void _TiledFree(void* p) {
  if (isLarge(p)) {
    markPiece(largeStarts, (uint32_t)p, 0);
    vtxFreeMem(p);
    return;
  }
  TiledHeader* h = handedOut(p);
  if (h == 0) return;
  h->mark = 0;
  h->flags |= USED_BEFORE;
  push(h, h->sizeClass);
}

/* count x size zero bytes; null when the product does not fit in 32 bits. */
void* _TiledCalloc(uint32_t count, uint32_t size) {
  if (size != 0 && count > 0xFFFFFFFFu / size) return 0;
  uint32_t n = count * size;
  char* p = _TiledAlloc(n);
  if (p != 0 && n <= LARGEST_SMALL && (((TiledHeader*)(p - HEADER_SIZE))->flags & USED_BEFORE)) {
    for (uint32_t i = 0; i < n; ++i) p[i] = 0;
  }
  return p;
}

/* A new block of n bytes with the first count bytes of p, which is freed; null
   (p kept) when there is no memory. */
static void* moved(void* p, uint32_t n, uint32_t count) {
  char* q = _TiledAlloc(n);
  if (q == 0) return 0;
  for (uint32_t i = 0; i < count; ++i) q[i] = ((const char*)p)[i];
  _TiledFree(p);
  return q;
}

void* _TiledRealloc(void* p, uint32_t n) {
  if (p == 0) return _TiledAlloc(n);
  if (n == 0) {
    _TiledFree(p);
    return 0;
  }
  if (isLarge(p)) return n > LARGEST_SMALL ? 0 : moved(p, n, n);
  TiledHeader* h = handedOut(p);
  if (h == 0) return 0;
  int i = n > LARGEST_SMALL ? CLASS_COUNT : classFor(n);
  if (i > h->sizeClass) return moved(p, n, h->word);
  for (int j = i; j < h->sizeClass; ++j) {
    TiledHeader* part = (TiledHeader*)((uint32_t)h + classSize(j));
    part->sizeClass = (uint8_t)j;
    part->flags = USED_BEFORE;
    part->mark = 0;
    push(part, j);
  }
  h->sizeClass = (uint8_t)i;
  h->word = n;
  return p;
}

/* The entries: each worker under _tmemory_sem (the single-thread library takes
   none). */
void* _tmalloc(size_t size) {
  if (_MigLock(TILED_SEM) != 0) return 0;
  void* p = _TiledAlloc(size);
  _MigUnlock(TILED_SEM, "_tmalloc", __LINE__);
  return p;
}

void* _tcalloc(size_t count, size_t size) {
  if (_MigLock(TILED_SEM) != 0) return 0;
  void* p = _TiledCalloc(count, size);
  _MigUnlock(TILED_SEM, "_tcalloc", __LINE__);
  return p;
}

void* _trealloc(void* pointer, size_t size) {
  if (_MigLock(TILED_SEM) != 0) return 0;
  void* p = _TiledRealloc(pointer, size);
  _MigUnlock(TILED_SEM, "_trealloc", __LINE__);
  return p;
}

void _tfree(void* pointer) {
  if (_MigLock(TILED_SEM) != 0) _internal_err("_tfree", __LINE__);
  _TiledFree(pointer);
  _MigUnlock(TILED_SEM, "_tfree", __LINE__);
}
