/* The buddy heap. */
#include "crt_internal.h"

/* The position of the highest set bit; callers never pass 0. */
int _ilog2(uint32_t x) {
  int position;
  __asm__("bsrl %1, %0" : "=r"(position) : "rm"(x));
  return position;
}
