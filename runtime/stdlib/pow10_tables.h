/* The powers of ten of the floating-point conversions, as extended values. */
#ifndef CRT_POW10_TABLES_H
#define CRT_POW10_TABLES_H
#include <stdint.h>

/* An extended value as it lies in memory: four significand words from the
   least significant, then the sign and exponent word. */
typedef struct {
  uint16_t words[5];
} Extended;

/* 10^k for k = 0 to 63, 10^(64 j) for j = 0 to 77, and 10^1000. */
extern const Extended _Pow10Small[64];
extern const Extended _Pow10Large[78];
extern const Extended _CrtPow10_1000;

static inline long double _CrtExtended(const Extended* e) {
  union {
    long double value;
    uint16_t words[sizeof(long double) / 2];
  } u = {0};
  for (int i = 0; i < 5; ++i) u.words[i] = e->words[i];
  return u.value;
}

/* 10^m for m below 4992: two entries multiplied in extended precision. */
static inline long double _CrtPow10(uint32_t m) {
  long double p = _CrtExtended(&_Pow10Small[m % 64]);
  if (m >= 64) p *= _CrtExtended(&_Pow10Large[m / 64]);
  return p;
}

#endif
