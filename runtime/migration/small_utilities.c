/* The small utilities: string reversal and filling, byte swapping, rotations,
   linear search and the complex magnitude. None takes a lock or sets errno. */
#include <math.h>
#include <search.h>
#include <stdlib.h>
#include <string.h>

#include "migration.h"

uint32_t _CrtCallProgram2(void* function, uint32_t first, uint32_t second);

char* strrev(char* s) {
  size_t n = strlen(s);
  /* The test avoids n - 1, which would wrap for an empty string. With five characters, 0 swaps
     with 4 and 1 with 3, and the middle one stays. */
  for (size_t i = 0; i + 1 < n - i; ++i) {
    char c = s[i];
    s[i] = s[n - 1 - i];
    s[n - 1 - i] = c;
  }
  return s;
}

char* strset(char* s, int c) {
  for (char* p = s; *p; ++p) *p = (char)c;
  return s;
}

/* Stops at n characters or at the terminator, which is neither overwritten nor added. */
char* strnset(char* s, int c, size_t n) {
  for (char* p = s; n > 0 && *p; ++p, --n) *p = (char)c;
  return s;
}

/* Pairs swapped; a last odd byte becomes 0 in the destination. */
void swab(char* from, char* to, int n) {
  for (; n > 1; n -= 2, from += 2, to += 2) {
    /* Saved first, so that from and to may be the same buffer. */
    char first = from[0];
    to[0] = from[1];
    to[1] = first;
  }
  if (n == 1) *to = 0;
}

static uint32_t rotateLeft(uint32_t value, int count) {
  unsigned n = (unsigned)count & 31;
  /* A count of 0 is kept apart because shifting 32 bits by 32 is undefined. A negative count wraps
     through the mask: -1 becomes 31, a right rotation by 1. */
  return n ? value << n | value >> (32 - n) : value;
}

/* Right by 8 is left by 24; right by 0 gives 32, which the mask in rotateLeft turns back into 0. */
static uint32_t rotateRight(uint32_t value, int count) { return rotateLeft(value, 32 - ((unsigned)count & 31)); }

/* The back end calls the names without the underscore for its rotate
   built-ins below level 1. */
unsigned _rotl(unsigned value, int count) { return rotateLeft(value, count); }
unsigned _rotr(unsigned value, int count) { return rotateRight(value, count); }
unsigned long _lrotl(unsigned long value, int count) { return rotateLeft(value, count); }
unsigned long _lrotr(unsigned long value, int count) { return rotateRight(value, count); }
unsigned rotl(unsigned value, int count) { return rotateLeft(value, count); }
unsigned rotr(unsigned value, int count) { return rotateRight(value, count); }
unsigned long lrotl(unsigned long value, int count) { return rotateLeft(value, count); }
unsigned long lrotr(unsigned long value, int count) { return rotateRight(value, count); }

typedef int (*Compare)(const void*, const void*);

/* The key is passed first and the element second; the first element comparing as 0 wins. */
void* lfind(const void* key, const void* base, unsigned* count, unsigned width, Compare compare) {
  const char* e = base;
  for (unsigned i = 0; i < *count; ++i, e += width)
    if (_CrtCallProgram2((void*)compare, (uint32_t)key, (uint32_t)e) == 0) return (void*)e;
  return 0;
}

/* A missing key is appended, so the array needs room for one more element whenever the search can
   fail. */
void* lsearch(const void* key, void* base, unsigned* count, unsigned width, Compare compare) {
  void* found = lfind(key, base, count, width, compare);
  if (found) return found;
  char* end = (char*)base + *count * width;
  memcpy(end, key, width);
  ++*count;
  return end;
}

/* The parts 3 and 4 give 5. */
double cabs(struct complex z) { return _hypot(z.x, z.y); }

int strcmpi(const char* a, const char* b) { return stricmp(a, b); }
