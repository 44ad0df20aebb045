/* Integer utilities and the pseudo-random generator, whose seed each thread
   keeps in its own block (one process-wide block in the single-thread build). */
#include "crt_internal.h"
#include "rand_step.h"

/* The negation is done unsigned, so that the most negative value gives itself
   instead of overflowing. */
int abs(int value) { return value < 0 ? (int)(0u - (unsigned)value) : value; }
long labs(long value) { return value < 0 ? (long)(0ul - (unsigned long)value) : value; }

/* C division truncates toward zero and gives the remainder the dividend's sign. */
div_t div(int numerator, int denominator) {
  div_t r = {numerator / denominator, numerator % denominator};
  return r;
}

ldiv_t ldiv(long numerator, long denominator) {
  ldiv_t r = {numerator / denominator, numerator % denominator};
  return r;
}

#if !CRT_SUBSYSTEM
int rand(void) { return _CrtRandStep(&_CrtGetLocalData()->randSeed); }
void srand(unsigned int seed) { _CrtGetLocalData()->randSeed = seed; }
#endif
