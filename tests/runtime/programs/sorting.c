/* Sorting and binary search: sorting [random|counts]. random sorts random
   arrays of 0 to 64 elements of several sizes, many keys equal, and searches
   every key in them, printing the same on the host's C library; counts shows
   how many comparisons sorts of the same input make, and a sort whose
   temporary element the heap cannot give. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "test_output.h"

enum { MOST = 64, LARGEST = 300 };

static unsigned long state = 2024;
static unsigned long next(void) {
  state = state * 1103515245ul + 12345ul;
  return (state >> 8) & 0xFFFFFF;
}

static size_t elementSize;
static unsigned long comparisons;

/* The key of an element: its first byte, its first two, or its first word. */
static long keyOf(const void* element) {
  const unsigned char* e = element;
  if (elementSize == 1) return e[0];
  if (elementSize == 2) return e[0] | e[1] << 8;
  return (long)(e[0] | e[1] << 8 | e[2] << 16 | (unsigned long)e[3] << 24);
}

static void setKey(unsigned char* e, unsigned long key) {
  for (size_t i = 0; i < elementSize && i < 4; ++i) e[i] = (unsigned char)(key >> (8 * i));
}

static int byKey(const void* a, const void* b) {
  ++comparisons;
  long x = keyOf(a), y = keyOf(b);
  return (x > y) - (x < y);
}

/* Elements of 8 bytes and more carry their number behind the key and a pattern
   of it after that, which must stay whole. */
static unsigned char pattern(unsigned long id, size_t at) { return (unsigned char)(id * 7 + at); }

static void fillElement(unsigned char* e, unsigned long id, unsigned long key) {
  setKey(e, key);
  if (elementSize < 8) return;
  for (size_t i = 0; i < 4; ++i) e[4 + i] = (unsigned char)(id >> (8 * i));
  for (size_t i = 8; i < elementSize; ++i) e[i] = pattern(id, i);
}

/* 1 when the elements are whole and their numbers a permutation of 0..n-1. */
static int intact(const unsigned char* array, size_t n) {
  if (elementSize < 8) return 1;
  unsigned long seen[2] = {0, 0};
  for (size_t k = 0; k < n; ++k) {
    const unsigned char* e = array + k * elementSize;
    unsigned long id = e[4] | e[5] << 8;
    if (id >= n || (seen[id / 32] >> (id % 32) & 1)) return 0;
    seen[id / 32] |= 1ul << (id % 32);
    for (size_t i = 8; i < elementSize; ++i)
      if (e[i] != pattern(id, i)) return 0;
  }
  return 1;
}

static unsigned char array[MOST * LARGEST];

static void sortAndSearch(size_t n) {
  unsigned long range = n / 3 + 1;
  for (size_t k = 0; k < n; ++k) fillElement(array + k * elementSize, k, 2 * (next() % range) + 1);
  comparisons = 0;
  qsort(array, n, elementSize, byKey);
  unsigned long sortComparisons = comparisons;
  int ordered = 1;
  unsigned long hash = 0;
  for (size_t k = 0; k < n; ++k) {
    long key = keyOf(array + k * elementSize);
    if (k > 0 && key < keyOf(array + (k - 1) * elementSize)) ordered = 0;
    hash = hash * 31 + (unsigned long)key;
  }
  /* The keys are odd: every even value up to the last key plus 2 is absent. */
  unsigned long found = 0, absent = 0, wrong = 0;
  for (unsigned long key = 0; key <= 2 * range + 2; ++key) {
    unsigned char probe[LARGEST] = {0};
    setKey(probe, key);
    const unsigned char* hit = bsearch(probe, array, n, elementSize, byKey);
    if (hit == 0) ++absent;
    else if (keyOf(hit) == (long)key && (size_t)(hit - array) % elementSize == 0) ++found;
    else ++wrong;
  }
  sayNumber((long)elementSize), say(" "), sayNumber((long)n);
  say(" ordered "), sayNumber(ordered);
  say(" intact "), sayNumber(intact(array, n));
  say(" keys "), sayHex(hash & 0xFFFFFFFF);
  say(" found "), sayNumber((long)found);
  say(" absent "), sayNumber((long)absent);
  say(" wrong "), sayNumber((long)wrong);
  if (n <= 1) say(" sort comparisons "), sayNumber((long)sortComparisons);
  say("\n");
}

static void randomArrays(void) {
  static const size_t sizes[] = {1, 2, 4, 8, 12, 16, LARGEST};
  for (int s = 0; s < 7; ++s) {
    elementSize = sizes[s];
    for (size_t n = 0; n <= MOST; ++n) sortAndSearch(n);
  }
  comparisons = 0;
  sayValue("bsearch of an empty array is null", bsearch(array, array, 0, 4, byKey) == 0);
  sayValue("  comparisons", (long)comparisons);
}

#ifndef TEST_PEER
/* The same input sorted twice makes the same comparisons: the pivots start
   anew in every call. */
static void counts(void) {
  static const size_t lengths[] = {2, 8, 9, 40};
  elementSize = 4;
  for (int i = 0; i < 4; ++i) {
    size_t n = lengths[i];
    unsigned long made[2];
    for (int round = 0; round < 2; ++round) {
      state = 7;
      for (size_t k = 0; k < n; ++k) fillElement(array + k * 4, k, next() % 50);
      comparisons = 0;
      qsort(array, n, 4, byKey);
      made[round] = comparisons;
    }
    sayNumber((long)n);
    say(" elements: comparisons "), sayNumber((long)made[0]);
    say(", again "), sayNumber((long)made[1]);
    say("\n");
  }
  /* A temporary element that the heap cannot give: nothing is sorted. */
  comparisons = 0;
  errno = 0;
  qsort(array, 2, 0xFFFFFFF0u, byKey);
  sayValue("no temporary: errno", errno);
  sayValue("  comparisons", (long)comparisons);
}
#endif

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "random")) randomArrays();
#ifndef TEST_PEER
  if (sameText(test, "counts")) counts();
#endif
  return 0;
}
