/* The copies and clears that gcc may call even in freestanding code. Hidden:
   the exported memory functions are entries of their own. */
#include "crt_internal.h"

void* memcpy(void* to, const void* from, size_t n) {
  uint8_t* t = to;
  const uint8_t* f = from;
  for (size_t i = 0; i < n; ++i) t[i] = f[i];
  return to;
}

void* memset(void* to, int byte, size_t n) {
  uint8_t* t = to;
  for (size_t i = 0; i < n; ++i) t[i] = (uint8_t)byte;
  return to;
}
