/* Tiled memory from the migration library: tiled_memory edges | foreign |
   fallback | lock | random SEED COUNT. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "runtime_internals.h"
#include "test_output.h"

#define SMALLEST 0xFFF0ul

/* What the allocator keeps in front of a small block: its class and flags. */
static int classOf(const void* p) { return ((const unsigned char*)p)[-4]; }

static unsigned long address(const void* p) { return (unsigned long)p; }

/* The bytes of the smallest class that holds n bytes and the 16-byte header. */
static unsigned long classBytes(unsigned long n) {
  unsigned long size = 32;
  while (size < ((n + 7) & ~7ul) + 16) size *= 2;
  return size;
}

static int reachable(const void* p, unsigned long n) {
  unsigned long flat = address(p), far16 = _DosFlatToSel(flat);
  return far16 != 0 && _DosSelToFlat(far16) == flat && (far16 & 0xFFFF) + n <= 0x10000;
}

static void sizes(void) {
  static const unsigned long table[] = {1, 16, 17, 1000, 0xFFF0};
  unsigned i;
  void* large;
  for (i = 0; i < sizeof table / sizeof table[0]; ++i) {
    char* p = _tmalloc(table[i]);
    sayNumber((long)table[i]);
    sayValue(" class", classOf(p));
    sayValue("  aligned to it", (address(p) - 16) % (32ul << classOf(p)) == 0);
    sayValue("  reachable from 16-bit code", reachable(p, table[i]));
  }
  large = _tmalloc(0xFFF1);
  sayValue("65521 on a 64 KB boundary", large != 0 && address(large) % 0x10000 == 0);
  sayValue("  reachable from 16-bit code", reachable(large, 0xFFF1));
  _tfree(large);
  sayValue("0 bytes", _tmalloc(0) == 0);
  sayValue("calloc overflow", _tcalloc(0x10000, 0x10000) == 0);
}

/* On a fresh library: blocks split off in ascending order go out highest first;
   a freed block comes back zeroed through _tcalloc; shrinking frees the upper
   halves, which the next requests of their classes get. */
static void edges(void) {
  char *a, *b, *c, *q;
  int zero = 1;
  unsigned i;
  a = _tmalloc(100);
  b = _tmalloc(100);
  sayValue("second 100 below the first by", (long)(address(a) - address(b)));
  memset(a, 0x5A, 100);
  _tfree(a);
  c = _tcalloc(4, 25);
  for (i = 0; i < 100; ++i) zero &= c[i] == 0;
  sayValue("calloc after free: the same block", c == a);
  sayValue("  zeroed", zero);
  q = _tmalloc(1000);
  memset(q, 0x33, 1000);
  sayValue("realloc 1000 to 100 stays", _trealloc(q, 100) == q);
  sayValue("  class", classOf(q));
  sayValue("  its bytes kept", q[0] == 0x33 && q[99] == 0x33);
  sayValue("  a 128-byte part at +", (long)(address(_tmalloc(100)) - address(q)));
  sayValue("  a 256-byte part at +", (long)(address(_tmalloc(200)) - address(q)));
  sayValue("  a 512-byte part at +", (long)(address(_tmalloc(400)) - address(q)));
  sayValue("realloc to 0", _trealloc(c, 0) == 0);
  sayValue("  freed", _tmalloc(100) == c);
  sizes();
}

/* Pointers that these functions never handed out: a static buffer, a block of
   the standard heap, a 64 KB-aligned tiled allocation of the system, a fake
   header that carries the mark outside the allocator's segments, and the
   inside of a block. Freeing each changes nothing; reallocating each fails. */
static void foreign(void) {
  static unsigned long area[24];
  unsigned long* fake = (unsigned long*)((address(area) + 31) & ~31ul);
  static char buffer[64] = "static";
  void* system = 0;
  char* heap = malloc(100);
  char* inside;
  unsigned long pages;
  unsigned i;
  void* pointers[5];
  static const char* const names[5] = {"static buffer", "heap block", "system tiles", "fake header",
                                       "inside of a block"};
  fake[0] = 100, fake[3] = 0xFDDF0000ul; /* the mark, class 0, at a block's alignment */
  vtxAllocTiledMem(&system, 0x10000);
  memcpy(system, "system", 7);
  inside = (char*)_tmalloc(100) + 8;
  pointers[0] = buffer, pointers[1] = heap, pointers[2] = system, pointers[3] = &fake[4], pointers[4] = inside;
  for (i = 0; i < 5; ++i) {
    pages = vtxQueryCommittedPages();
    _tfree(pointers[i]);
    say(names[i]);
    sayValue(" pages kept", vtxQueryCommittedPages() == pages);
    sayValue("  realloc refused", _trealloc(pointers[i], 10) == 0);
  }
  sayValue("system tiles readable", memcmp(system, "system", 7) == 0);
  sayValue("the fake header not handed out", _tmalloc(10) != (void*)&fake[4] && _tmalloc(10) != (void*)&fake[4]);
  sayValue("system tiles freed by the system", vtxFreeMem(system) == 0);
  {
    char* p = _tmalloc(40);
    _tfree(p);
    _tfree(p);
    sayValue("freed twice: once on the list", _tmalloc(40) == p && _tmalloc(40) != p);
  }
  free(heap);
}

/* Without a new segment a request splits the smallest larger free block; with
   none, null. */
static void fallback(void) {
  char* whole = _tmalloc(0xFFF0);
  char* part;
  _tfree(whole);
  part = _tmalloc(100);
  sayValue("from the freed segment", part != 0 && address(part) - address(whole) == 0xFF80);
  sayValue("  class", part ? classOf(part) : -1);
  sayValue("no block left for 4000", _tmalloc(4000) == 0);
  sayValue("none for 65521", _tmalloc(0xFFF1) == 0);
}

/* Random sequences of the four functions over a table of blocks, each filled
   with its own byte: every block lies within one 64 KB tile when it is small,
   is aligned to its class, overlaps no other, and keeps its bytes. */
#define SLOTS 48
static struct {
  unsigned char* p;
  unsigned long n;
  unsigned char fill;
} slots[SLOTS];
static unsigned long seed;
static long problems;

static unsigned long next(void) {
  seed = seed * 1103515245ul + 12345ul;
  return (seed >> 8) & 0xFFFFFF;
}

static unsigned long randomSize(void) {
  unsigned long pick = next() % 16;
  if (pick < 9) return 1 + next() % 200;
  if (pick < 14) return 1 + next() % 0x2000;
  if (pick < 15) return 0xF000 + next() % 0xFF1;
  return 0xFFF1 + next() % 0x20000;
}

static void problem(const char* what, int slot) {
  if (++problems > 10) return;
  say(what);
  sayValue(" in slot", slot);
}

static int keeps(int i, unsigned long n) {
  unsigned long k;
  for (k = 0; k < n; ++k)
    if (slots[i].p[k] != slots[i].fill) return 0;
  return 1;
}

static unsigned long startOf(int i) { return address(slots[i].p) - (slots[i].n <= SMALLEST ? 16 : 0); }
static unsigned long endOf(int i) { return startOf(i) + (slots[i].n <= SMALLEST ? classBytes(slots[i].n) : slots[i].n); }

static void checkBlock(int i) {
  unsigned long start = startOf(i);
  int j;
  if (slots[i].n <= SMALLEST) {
    if (start % classBytes(slots[i].n) != 0) problem("not aligned to its class", i);
    if (!reachable(slots[i].p, slots[i].n)) problem("crosses a 64 KB boundary", i);
  } else if (start % 0x10000 != 0) {
    problem("large block off a 64 KB boundary", i);
  }
  for (j = 0; j < SLOTS; ++j)
    if (j != i && slots[j].p != 0 && start < endOf(j) && startOf(j) < endOf(i)) problem("overlaps", i);
}

static void place(int i, void* p, unsigned long n, int zeroed) {
  if (p == 0) {
    problem("no memory", i);
    return;
  }
  slots[i].p = p;
  slots[i].n = n;
  if (zeroed) {
    slots[i].fill = 0;
    if (!keeps(i, n)) problem("calloc not zeroed", i);
  }
  slots[i].fill = (unsigned char)(1 + next() % 255);
  memset(slots[i].p, slots[i].fill, n);
  checkBlock(i);
}

static void randomStep(void) {
  int i = (int)(next() % SLOTS);
  unsigned long n = randomSize(), op = next() % 4;
  if (slots[i].p == 0) {
    if (op < 2) place(i, _tmalloc(n), n, 0);
    else place(i, _tcalloc(1, n), n, 1);
  } else if (op < 2) {
    unsigned char* q = _trealloc(slots[i].p, n);
    int large = slots[i].n > SMALLEST;
    if (q == 0 && large && n > SMALLEST) return; /* a large block does not grow */
    slots[i].p = q;
    if (q != 0 && !keeps(i, slots[i].n < n ? slots[i].n : n)) problem("bytes lost by realloc", i);
    place(i, q, n, 0);
  } else {
    if (!keeps(i, slots[i].n)) problem("bytes lost", i);
    _tfree(slots[i].p);
    slots[i].p = 0;
  }
}

static void randomSequence(unsigned long first, long count) {
  long step;
  int i;
  seed = first;
  for (step = 0; step < count; ++step) randomStep();
  for (i = 0; i < SLOTS; ++i)
    if (slots[i].p != 0 && !keeps(i, slots[i].n)) problem("bytes lost at the end", i);
  sayValue("problems", problems);
}

#if CRT_MULTITHREAD
extern CrtSemField _tmemory_sem;

/* With the semaphore held elsewhere, a request that the system fails: the
   entries give null with errno 60 and the code; for _tfree it is an internal
   error. */
static void locks(void) {
  char* kept = _tmalloc(10);
  _RequestSem(&_tmemory_sem);
  sayValue("refused lock: null", _tmalloc(10) == 0);
  sayValue("  errno", errno);
  sayValue("  _doserrno", _doserrno);
  sayValue("  calloc null", _tcalloc(1, 10) == 0);
  sayValue("  realloc null", _trealloc(kept, 20) == 0);
  _ReleaseSem(&_tmemory_sem);
  sayValue("released: the block kept", _trealloc(kept, 10) == kept);
  _RequestSem(&_tmemory_sem);
  _tfree(kept);
  say("unreached\n");
}
#endif

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "edges")) edges();
  if (sameText(test, "foreign")) foreign();
  if (sameText(test, "fallback")) fallback();
#if CRT_MULTITHREAD
  if (sameText(test, "lock")) locks();
#endif
  if (sameText(test, "random") && argc > 3) randomSequence((unsigned long)numberOf(argv[2]), numberOf(argv[3]));
  return 0;
}
