/* Extended-precision operations of the x87 for the library's C code that
   computes under masked exceptions (_CrtMaskX87): roots, logarithms, the
   exponential, sine and cosine of a reduced argument, and the reduction by
   multiples of pi/2. */
#ifndef CRT_X87_OPS_H
#define CRT_X87_OPS_H
#include "pow10_tables.h"

/* One x87 instruction on ST(0). */
#define CRT_X87_UNARY(name, instruction)           \
  static inline long double name(long double x) { \
    __asm__(instruction : "+t"(x));                 \
    return x;                                       \
  }
CRT_X87_UNARY(_CrtSqrtl, "fsqrt")
CRT_X87_UNARY(_CrtRintl, "frndint")
CRT_X87_UNARY(_CrtSinl, "fsin")
CRT_X87_UNARY(_CrtCosl, "fcos")
CRT_X87_UNARY(_CrtFabsl, "fabs")

static inline long double _CrtLogl(long double x) {
  long double r;
  __asm__("fldln2\n\tfxch\n\tfyl2x" : "=t"(r) : "0"(x));
  return r;
}

static inline long double _CrtPil(void) {
  long double pi;
  __asm__("fldpi" : "=t"(pi));
  return pi;
}

/* e^y: 2^f - 1 by the x87 for the fraction f of y log2 e, scaled by its integer. */
static inline long double _CrtExpl(long double y) {
  long double log2e, scaled;
  __asm__("fldl2e" : "=t"(log2e));
  long double t = y * log2e, n = _CrtRintl(t), p = t - n;
  __asm__("f2xm1" : "+t"(p));
  __asm__("fscale" : "=t"(scaled) : "0"(p + 1), "u"(n));
  return scaled;
}

/* x - k pi/2 for the nearest whole k (|x| below 2^63), and k mod 4: the exact
   remainder by the x87's pi/2, then k times what that lacks of pi/2. */
static inline long double _CrtReduceHalfPi(long double x, int* quadrant) {
  static const Extended shortfall = {{0x8CBB, 0xFC8F, 0x75D1, 0xECE6, 0xBFBD}}; /* pi/2 - P */
  long double halfPi = _CrtPil() * 0.5L, r = x;
  __asm__("1:\n\tfprem1\n\tfnstsw %%ax\n\ttestw $0x400, %%ax\n\tjnz 1b" : "+t"(r) : "u"(halfPi) : "eax", "cc");
  long double k = _CrtRintl((x - r) / halfPi);
  *quadrant = (int)(k - 4 * _CrtRintl(k * 0.25L)) & 3;
  return r - k * _CrtExtended(&shortfall);
}

#endif
