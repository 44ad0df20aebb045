/* Byte strings and memory blocks. Bytes compare as unsigned; the comparisons
   give -1, 0 or 1, and the case-insensitive ones the difference of the lower-case
   forms. */
#include <string.h>

#include "crt_internal.h"
#include "integer_text.h"

/* These loops are the copies and fills themselves, which gcc also calls for
   copies of its own: they must not become calls. */
#pragma GCC optimize("no-tree-loop-distribute-patterns")

/* A word that may sit at any address. */
typedef uint32_t __attribute__((may_alias, aligned(1))) CrtWord;

static inline int lowerOf(unsigned char c) { return _CrtLowerForm(c); }
static inline int upperOf(unsigned char c) { return _CrtUpperForm(c); }

static inline int sign(int difference) { return (difference > 0) - (difference < 0); }

void* memcpy(void* to, const void* from, size_t n) {
  unsigned char* d = to;
  const unsigned char* s = from;
  for (; n >= 4; n -= 4, d += 4, s += 4) *(CrtWord*)d = *(const CrtWord*)s;
  while (n-- > 0) *d++ = *s++;
  return to;
}

/* Forwards unless the destination lies above the source, so that an overlap
   is never read after it was written. */
void* memmove(void* to, const void* from, size_t n) {
  unsigned char* d = to;
  const unsigned char* s = from;
  if (d <= s) return memcpy(to, from, n);
  while (n-- > 0) d[n] = s[n];
  return to;
}

void* memset(void* to, int c, size_t n) {
  unsigned char* d = to;
  uint32_t word = (unsigned char)c * 0x01010101u;
  for (; n >= 4; n -= 4, d += 4) *(CrtWord*)d = word;
  while (n-- > 0) *d++ = (unsigned char)c;
  return to;
}

void* memchr(const void* s, int c, size_t n) {
  for (const unsigned char* p = s; n > 0; ++p, --n)
    if (*p == (unsigned char)c) return (void*)p;
  return 0;
}

int memcmp(const void* a, const void* b, size_t n) {
  const unsigned char *x = a, *y = b;
  for (; n > 0; ++x, ++y, --n)
    if (*x != *y) return sign(*x - *y);
  return 0;
}

void* memccpy(void* to, const void* from, int c, size_t n) {
  unsigned char* d = to;
  const unsigned char* s = from;
  for (; n > 0; --n)
    if ((*d++ = *s++) == (unsigned char)c) return d;
  return 0;
}

int memicmp(const void* a, const void* b, size_t n) {
  const unsigned char *x = a, *y = b;
  for (; n > 0; ++x, ++y, --n)
    if (lowerOf(*x) != lowerOf(*y)) return lowerOf(*x) - lowerOf(*y);
  return 0;
}

size_t strlen(const char* s) {
  const char* p = s;
  while (*p != 0) ++p;
  return (size_t)(p - s);
}

char* strcpy(char* to, const char* from) {
  char* d = to;
  while ((*d++ = *from++) != 0) continue;
  return to;
}

/* Pads with zeros up to n. */
char* strncpy(char* to, const char* from, size_t n) {
  size_t i = 0;
  for (; i < n && from[i] != 0; ++i) to[i] = from[i];
  for (; i < n; ++i) to[i] = 0;
  return to;
}

char* strcat(char* to, const char* from) {
  strcpy(to + strlen(to), from);
  return to;
}

/* At most n bytes of from, and always a terminator. */
char* strncat(char* to, const char* from, size_t n) {
  char* d = to + strlen(to);
  for (; n > 0 && *from != 0; --n) *d++ = *from++;
  *d = 0;
  return to;
}

int strcmp(const char* a, const char* b) {
  const unsigned char *x = (const unsigned char*)a, *y = (const unsigned char*)b;
  for (; *x == *y; ++x, ++y)
    if (*x == 0) return 0;
  return sign(*x - *y);
}

int strncmp(const char* a, const char* b, size_t n) {
  const unsigned char *x = (const unsigned char*)a, *y = (const unsigned char*)b;
  for (; n > 0; ++x, ++y, --n) {
    if (*x != *y) return sign(*x - *y);
    if (*x == 0) return 0;
  }
  return 0;
}

int strnicmp(const char* a, const char* b, size_t n) {
  const unsigned char *x = (const unsigned char*)a, *y = (const unsigned char*)b;
  for (; n > 0; ++x, ++y, --n) {
    int difference = lowerOf(*x) - lowerOf(*y);
    if (difference != 0 || *x == 0) return difference;
  }
  return 0;
}

int stricmp(const char* a, const char* b) { return strnicmp(a, b, (size_t)-1); }

/* Finds the terminator when asked for 0. */
char* strchr(const char* s, int c) {
  for (;; ++s) {
    if (*s == (char)c) return (char*)s;
    if (*s == 0) return 0;
  }
}

char* strrchr(const char* s, int c) {
  const char* found = 0;
  for (;; ++s) {
    if (*s == (char)c) found = s;
    if (*s == 0) return (char*)found;
  }
}

size_t strspn(const char* s, const char* set) {
  size_t n = 0;
  while (s[n] != 0 && strchr(set, s[n]) != 0) ++n;
  return n;
}

size_t strcspn(const char* s, const char* set) {
  size_t n = 0;
  while (s[n] != 0 && strchr(set, s[n]) == 0) ++n;
  return n;
}

char* strpbrk(const char* s, const char* set) {
  s += strcspn(s, set);
  return *s != 0 ? (char*)s : 0;
}

char* strstr(const char* s, const char* sub) {
  size_t length = strlen(sub);
  for (; *s != 0; ++s)
    if (strncmp(s, sub, length) == 0) return (char*)s;
  return length == 0 ? (char*)s : 0;
}

char* strlwr(char* s) {
  for (unsigned char* p = (unsigned char*)s; *p != 0; ++p) *p = (unsigned char)lowerOf(*p);
  return s;
}

char* strupr(char* s) {
  for (unsigned char* p = (unsigned char*)s; *p != 0; ++p) *p = (unsigned char)upperOf(*p);
  return s;
}

char* strdup(const char* s) {
  size_t size = strlen(s) + 1;
  char* copy = malloc(size);
  if (copy == 0) {
    *_errno() = CRT_ENOMEM;
    return 0;
  }
  return memcpy(copy, s, size);
}

#if !CRT_SUBSYSTEM
/* The continuation pointer is the calling thread's. */
char* strtok(char* s, const char* delimiters) {
  char** position = &_CrtGetLocalData()->strtokPosition;
  if (s == 0) s = *position;
  if (s == 0) return 0;
  s += strspn(s, delimiters);
  if (*s == 0) {
    *position = 0;
    return 0;
  }
  char* end = s + strcspn(s, delimiters);
  if (*end != 0) *end++ = 0;
  else end = 0;
  *position = end;
  return s;
}

char* strerror(int errorNumber) { return _GetErrMsg(&errorNumber, 0); }
#endif
