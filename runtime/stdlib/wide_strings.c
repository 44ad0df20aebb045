/* Strings of 16-bit wide codes, as the byte-string functions on codes. The
   comparisons give the difference of the first two codes that differ. */
#include <wchar.h>

#include "crt_internal.h"

#pragma GCC optimize("no-tree-loop-distribute-patterns")

size_t wcslen(const wchar_t* s) {
  const wchar_t* p = s;
  while (*p != 0) ++p;
  return (size_t)(p - s);
}

wchar_t* wcscpy(wchar_t* to, const wchar_t* from) {
  wchar_t* d = to;
  while ((*d++ = *from++) != 0) continue;
  return to;
}

/* Pads with zeros up to n. */
wchar_t* wcsncpy(wchar_t* to, const wchar_t* from, size_t n) {
  size_t i = 0;
  for (; i < n && from[i] != 0; ++i) to[i] = from[i];
  for (; i < n; ++i) to[i] = 0;
  return to;
}

wchar_t* wcscat(wchar_t* to, const wchar_t* from) {
  wcscpy(to + wcslen(to), from);
  return to;
}

/* At most n codes of from, and always a terminator. */
wchar_t* wcsncat(wchar_t* to, const wchar_t* from, size_t n) {
  wchar_t* d = to + wcslen(to);
  for (; n > 0 && *from != 0; --n) *d++ = *from++;
  *d = 0;
  return to;
}

int wcsncmp(const wchar_t* a, const wchar_t* b, size_t n) {
  for (; n > 0; ++a, ++b, --n) {
    if (*a != *b) return (int)*a - (int)*b;
    if (*a == 0) return 0;
  }
  return 0;
}

int wcscmp(const wchar_t* a, const wchar_t* b) { return wcsncmp(a, b, (size_t)-1); }

/* Finds the terminator when asked for 0. */
wchar_t* wcschr(const wchar_t* s, wchar_t c) {
  for (;; ++s) {
    if (*s == c) return (wchar_t*)s;
    if (*s == 0) return 0;
  }
}

wchar_t* wcsrchr(const wchar_t* s, wchar_t c) {
  const wchar_t* found = 0;
  for (;; ++s) {
    if (*s == c) found = s;
    if (*s == 0) return (wchar_t*)found;
  }
}

size_t wcsspn(const wchar_t* s, const wchar_t* set) {
  size_t n = 0;
  while (s[n] != 0 && wcschr(set, s[n]) != 0) ++n;
  return n;
}

size_t wcscspn(const wchar_t* s, const wchar_t* set) {
  size_t n = 0;
  while (s[n] != 0 && wcschr(set, s[n]) == 0) ++n;
  return n;
}

wchar_t* wcspbrk(const wchar_t* s, const wchar_t* set) {
  s += wcscspn(s, set);
  return *s != 0 ? (wchar_t*)s : 0;
}

/* An empty sub is found at s. */
wchar_t* wcswcs(const wchar_t* s, const wchar_t* sub) {
  size_t length = wcslen(sub);
  for (; *s != 0; ++s)
    if (wcsncmp(s, sub, length) == 0) return (wchar_t*)s;
  return length == 0 ? (wchar_t*)s : 0;
}
