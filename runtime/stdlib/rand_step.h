/* The pseudo-random generator's step, shared by the libraries and the
   compilers' host build: the next state of a linear congruential sequence and
   the value in 0..32767 that it gives. */
#ifndef CRT_RAND_STEP_H
#define CRT_RAND_STEP_H
#include <stdint.h>

static inline int _CrtRandStep(uint32_t* seed) {
  *seed = *seed * 1103515245u + 12345u;
  return (int)(*seed >> 16 & 0x7FFF);
}

#endif
