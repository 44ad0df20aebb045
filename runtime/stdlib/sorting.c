/* Binary search and sorting over arrays of elements of any size; the
   comparison function is program code. */
#include <string.h>

#include "crt_internal.h"

typedef int (*Compare)(const void*, const void*);

static int compare(Compare cmp, const void* a, const void* b) {
  return (int)_CrtCallProgram2((void*)cmp, (uint32_t)a, (uint32_t)b);
}

/* The probe stays in the middle of a window of n elements. */
void* bsearch(const void* key, const void* base, size_t n, size_t size, Compare cmp) {
  const char* probe = (const char*)base + n / 2 * size;
  while (n > 0) {
    int r = compare(cmp, key, probe);
    if (r == 0) return (void*)probe;
    if (r > 0) {
      probe += (n + 3) / 4 * size;
      n = (n - 1) / 2;
    } else {
      probe -= (n + 2) / 4 * size;
      n /= 2;
    }
  }
  return 0;
}

/* Element copies by size: the common sizes as one or two word moves. */
typedef struct {
  uint32_t __attribute__((may_alias, aligned(1))) w;
} Word4;
typedef struct {
  uint16_t __attribute__((may_alias, aligned(1))) h;
} Word2;
typedef struct {
  Word4 w[2];
} Word8;
typedef struct {
  Word4 w[4];
} Word16;
typedef void Mover(void* to, const void* from, size_t size);

static void move1(void* to, const void* from, size_t size) { (void)size, *(char*)to = *(const char*)from; }
static void move2(void* to, const void* from, size_t size) { (void)size, *(Word2*)to = *(const Word2*)from; }
static void move4(void* to, const void* from, size_t size) { (void)size, *(Word4*)to = *(const Word4*)from; }
static void move8(void* to, const void* from, size_t size) { (void)size, *(Word8*)to = *(const Word8*)from; }
static void move16(void* to, const void* from, size_t size) { (void)size, *(Word16*)to = *(const Word16*)from; }
static void moveAny(void* to, const void* from, size_t size) { memcpy(to, from, size); }

static Mover* moverFor(size_t size) {
  switch (size) {
    case 1: return move1;
    case 2: return move2;
    case 4: return move4;
    case 8: return move8;
    case 16: return move16;
    default: return moveAny;
  }
}

typedef struct {
  size_t size;
  Compare cmp;
  Mover* move;
  char* pivot; /* the temporary element */
} Sort;

enum { STACK_TEMPORARY = 256, SORT_STACK = 40, INSERTION_LIMIT = 8 };

/* The pivot generator of a sort. */
static uint32_t nextPivot(uint32_t r) { return (r * 211 + 1663) % 7875; }

/* Partitions lo..hi around the pivot at p, moving elements into a hole that
   starts at lo; the pivot's final place. */
static char* partition(const Sort* s, char* lo, char* hi, char* p) {
  s->move(s->pivot, p, s->size);
  s->move(p, lo, s->size);
  char *i = lo, *j = hi;
  for (;;) {
    while (j >= i && compare(s->cmp, s->pivot, j) < 0) j -= s->size;
    if (j <= i) {
      s->move(i, s->pivot, s->size);
      return i;
    }
    s->move(i, j, s->size);
    i += s->size;
    while (i <= j && compare(s->cmp, s->pivot, i) > 0) i += s->size;
    if (i >= j) {
      s->move(j, s->pivot, s->size);
      return j;
    }
    s->move(j, i, s->size);
    j -= s->size;
  }
}

/* Straight insertion: each element steps back over the greater ones before it,
   which move up by one as a block. */
static void insertionSort(const Sort* s, char* lo, char* hi) {
  for (char* e = lo + s->size; e <= hi; e += s->size) {
    char* place = e;
    while (place > lo && compare(s->cmp, place - s->size, e) > 0) place -= s->size;
    if (place == e) continue;
    s->move(s->pivot, e, s->size);
    memmove(place + s->size, place, (size_t)(e - place));
    s->move(place, s->pivot, s->size);
  }
}

/* Quicksort down to ranges of at most eight elements, the larger part of each
   split waiting on a stack, so that the stack holds at most one range per
   halving. The pivot generator starts at 0 in every call, which makes the
   sequence of comparisons the same for the same input. */
static void sortRanges(const Sort* s, char* lo, char* hi) {
  struct {
    char *lo, *hi;
  } stack[SORT_STACK];
  int depth = 0;
  uint32_t r = 0;
  for (;;) {
    while (hi > lo && (size_t)(hi - lo) >= INSERTION_LIMIT * s->size) {
      r = nextPivot(r);
      char* m = partition(s, lo, hi, lo + s->size * ((size_t)(hi - lo) / s->size * r / 7875));
      size_t left = (size_t)(m - lo) / s->size, right = (size_t)(hi - m) / s->size;
      if (left <= 1) {
        lo = m + s->size;
      } else if (right <= 1) {
        hi = m - s->size;
      } else if (left > right) {
        stack[depth].lo = lo, stack[depth++].hi = m - s->size;
        lo = m + s->size;
      } else {
        stack[depth].lo = m + s->size, stack[depth++].hi = hi;
        hi = m - s->size;
      }
    }
    insertionSort(s, lo, hi);
    if (depth == 0) return;
    --depth;
    lo = stack[depth].lo, hi = stack[depth].hi;
  }
}

void qsort(void* base, size_t n, size_t size, Compare cmp) {
  if (n < 2 || size == 0) return;
  uint32_t temporary[STACK_TEMPORARY / 4];
  Sort s = {size, cmp, moverFor(size), (char*)temporary};
  if (size > STACK_TEMPORARY) {
    s.pivot = malloc(size);
    if (s.pivot == 0) {
      *_errno() = CRT_ENOMEM;
      return;
    }
  }
  sortRanges(&s, base, (char*)base + (n - 1) * size);
  if (s.pivot != (char*)temporary) free(s.pivot);
}
