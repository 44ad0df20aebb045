/* The heap: heap [classes|twice|shrink|overflow|heapmin|random]. */
#include <stdlib.h>

#include "test_output.h"
#ifndef TEST_PEER
#include "crt_records.h"
#include "vtx386.h"

/* Each test is picked by one argument and prints labelled results. Most drive the allocator
   directly and read the block header just before the returned pointer, or the system's count of
   committed pages. The random run instead keeps its own table of live blocks, filled with a
   computable pattern, and counts every disagreement; it alone remains when TEST_PEER is defined,
   then without the header checks. */
static const HeapHeader* headerOf(const void* p) { return (const HeapHeader*)p - 1; }
#endif

#ifndef TEST_PEER
/* The size classes at their edges, and what each takes from the system. */
static void classes(void) {
  /* A class c below 16 holds 32 << c bytes, 16 of them header: 16 just fits class 0 and 17 does
     not, 1048560 just fits class 15 and 1048561 does not. */
  static const unsigned long sizes[] = {16, 17, 1048560, 1048561};
  for (unsigned i = 0; i < 4; ++i) {
    long before = (long)vtxQueryCommittedPages();
    void* p = malloc(sizes[i]);
    sayNumber((long)sizes[i]);
    sayValue(" class", headerOf(p)->sizeClass);
    sayValue("  pages taken", (long)vtxQueryCommittedPages() - before);
    free(p);
    sayValue("  pages kept after free", (long)vtxQueryCommittedPages() - before);
  }
}

/* A second free of a block changes nothing. */
static void twice(void) {
  void* p = malloc(40);
  free(p);
  free(p);
  void* a = malloc(40);
  /* Had the second free listed the block twice, this call would return the same pointer as the one
     before. */
  void* b = malloc(40);
  sayValue("first again", a == p);
  sayValue("distinct", a != b);
}

/* realloc to a smaller class keeps the block; the parts it splits off are
   handed out again, cleared, by calloc. */
static void shrink(void) {
  unsigned char* p = malloc(4000);
  /* A nonzero pattern, so that bytes calloc fails to clear show up below. */
  for (int i = 0; i < 4000; ++i) p[i] = 0xAB;
  unsigned char* q = realloc(p, 100);
  sayValue("same pointer", q == p);
  sayValue("class", headerOf(q)->sizeClass);
  int kept = 1;
  for (int i = 0; i < 100; ++i) kept &= q[i] == 0xAB;
  sayValue("contents kept", kept);
  unsigned char* c = calloc(1, 200);
  sayValue("calloc inside the old block", c > p && c < p + 4000);
  int cleared = 1;
  for (int i = 0; i < 200; ++i) cleared &= c[i] == 0;
  sayValue("cleared", cleared);
}

/* Freeing every block of a chunk and _heapmin gives the chunk back. */
static void heapmin(void) {
  sayValue("empty heap", _heapmin());
  /* Taken after the first _heapmin, so pages the heap could already give back don't count. */
  long before = (long)vtxQueryCommittedPages();
  void* blocks[100];
  for (int i = 0; i < 100; ++i) blocks[i] = malloc(16 + i % 50);
  void* big = malloc(300000);
  sayValue("pages in use", (long)vtxQueryCommittedPages() - before);
  for (int i = 0; i < 100; ++i) free(blocks[i]);
  free(big);
  sayValue("heapmin", _heapmin());
  sayValue("pages left", (long)vtxQueryCommittedPages() - before);
}

/* A product beyond 32 bits, and sizes no block can have. */
static void overflow(void) {
  /* 65536 x 65537 wraps to 65536 in 32 bits and 0x40000000 x 4 to 0, so an unchecked product would
     yield a block far too small; 0xFFFFFFF0 wraps to 0 once a 16-byte header is added. */
  volatile unsigned long big = 65536, bigger = 65537, quarter = 0x40000000ul, top = 0xFFFFFFF0ul;
  sayValue("calloc 65536 x 65537", calloc(big, bigger) == 0);
  sayValue("calloc 0x40000000 x 4", calloc(quarter, 4) == 0);
  sayValue("malloc 0", malloc(0) == 0);
  sayValue("malloc 0xFFFFFFF0", malloc(top) == 0);
}
#endif

/* Random malloc, free and realloc against a model of the live blocks: contents
   kept, no overlap, each block within its size class. */
enum { SLOTS = 48, STEPS = 3000 };
/* A null p marks an empty slot. Byte k of a block is seed + 7k modulo 256, so contents are checked
   without a copy. */
static struct {
  unsigned char* p;
  unsigned long size;
  unsigned char seed;
} live[SLOTS];
static unsigned long state = 12345;

/* A fixed start makes each run repeat the same steps; the result is bits 8 to 31 of the state. */
static unsigned long next(void) {
  state = state * 1103515245ul + 12345ul;
  return (state >> 8) & 0xFFFFFF;
}

/* Never 0, so a block has a last byte to read. The rare largest sizes, 1048000 to 1049999,
   straddle the 1048560 edge. */
static unsigned long randomSize(void) {
  unsigned long pick = next() % 100;
  if (pick < 60) return 1 + next() % 200;
  if (pick < 90) return 1 + next() % 5000;
  if (pick < 99) return 1 + next() % 200000;
  return 1048000 + next() % 2000;
}

static void fill(int i) {
  for (unsigned long k = 0; k < live[i].size; ++k) live[i].p[k] = (unsigned char)(live[i].seed + k * 7);
}

static int intact(int i, unsigned long length) {
  for (unsigned long k = 0; k < length; ++k)
    if (live[i].p[k] != (unsigned char)(live[i].seed + k * 7)) return 0;
  return 1;
}

static int overlaps(int i) {
  for (int j = 0; j < SLOTS; ++j) {
    if (j == i || live[j].p == 0) continue;
    /* Half-open ranges: blocks that merely touch do not overlap. */
    if (live[i].p < live[j].p + live[j].size && live[j].p < live[i].p + live[i].size) return 1;
  }
#ifndef TEST_PEER
  const HeapHeader* h = headerOf(live[i].p);
  if (h->magic != 0xA5D5 || h->linkOrSize != live[i].size) return 1;
  /* For example, 100 bytes need 116 with the header, so class 2 (128) passes and class 1 (64) is
     an error. */
  if (h->sizeClass < 16 && live[i].size + 16 > (1ul << (h->sizeClass + 5))) return 1;
#endif
  return 0;
}

static void randomSequence(void) {
  unsigned long errors = 0, checksum = 0;
  for (int step = 0; step < STEPS; ++step) {
    int i = (int)(next() % SLOTS);
    unsigned long action = next() % 3;
    if (live[i].p == 0 || action == 0) {
      if (live[i].p != 0) {
        errors += !intact(i, live[i].size);
        free(live[i].p);
      }
      live[i].size = randomSize();
      live[i].p = malloc(live[i].size);
      /* Drawn before the null check, so a failed malloc doesn't shift the random sequence. */
      live[i].seed = (unsigned char)next();
      if (live[i].p == 0) {
        ++errors;
        continue;
      }
      fill(i);
    } else if (action == 1) {
      errors += !intact(i, live[i].size);
      checksum = checksum * 31 + live[i].p[live[i].size - 1];
      free(live[i].p);
      live[i].p = 0;
      continue;
    } else {
      unsigned long size = randomSize();
      unsigned char* moved = realloc(live[i].p, size);
      if (moved == 0) {
        ++errors;
        /* A failed realloc leaves the old block valid, so the slot keeps its pointer and size. */
        continue;
      }
      live[i].p = moved;
      /* Only the shorter of the two lengths is preserved; the refill below extends the pattern
         over any new tail. */
      unsigned long keep = size < live[i].size ? size : live[i].size;
      errors += !intact(i, keep);
      live[i].size = size;
      fill(i);
    }
    errors += overlaps(i);
  }
  /* Empty slots pass null, which free ignores. */
  for (int i = 0; i < SLOTS; ++i) free(live[i].p);
  sayValue("steps", STEPS);
  sayValue("errors", (long)errors);
  sayValue("checksum", (long)(checksum & 0x7FFFFFFF));
}

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "random")) randomSequence();
#ifndef TEST_PEER
  if (sameText(test, "overflow")) overflow();
  if (sameText(test, "classes")) classes();
  if (sameText(test, "twice")) twice();
  if (sameText(test, "shrink")) shrink();
  if (sameText(test, "heapmin")) heapmin();
#endif
  return 0;
}
