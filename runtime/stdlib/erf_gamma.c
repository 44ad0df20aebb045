/* The values behind _erf, _erfc and _gamma (erf.S, erfc.S, gamma.S): computed
   in extended precision with every x87 exception masked, the caller's control
   word and flags given back before they return. The entries round the value to
   double themselves, so that an overflow or underflow faults in their code. */
#include "crt_internal.h"
#include "special_tables.h"
#include "x87_ops.h"

/* The polynomial c[0] + c[1] u + ... + c[n-1] u^(n-1). */
static long double polynomial(const Extended* c, int n, long double u) {
  long double sum = _CrtExtended(&c[n - 1]);
  for (int k = n - 2; k >= 0; --k) sum = sum * u + _CrtExtended(&c[k]);
  return sum;
}

/* erfc(x) for x >= 1; x e^(x^2) erfc(x) in 1/x from 3 on, the middle table up
   to middleEnd. Beyond 100 the value is that of 100, far below the doubles. */
static long double erfcFromOne(long double x, long double middleEnd) {
  if (x < 2) return polynomial(_CrtErfc15, 21, x - 1.5L);
  if (x < 3) return polynomial(_CrtErfc25, 21, x - 2.5L);
  if (x > 100) x = 100;
  long double u = 1 / x;
  long double scaled = x < middleEnd ? polynomial(_CrtErfcMiddle, 21, u) : polynomial(_CrtErfcLarge, 14, u);
  return _CrtExpl(-x * x) * u * scaled;
}

static long double erfSmall(long double x) { return x * polynomial(_CrtErfSmall, 13, x * x); }

static long double erfValue(long double x) {
  long double ax = _CrtFabsl(x);
  if (!(ax >= 1)) return erfSmall(x); /* a NaN too */
  long double e = ax < 8 ? 1 - erfcFromOne(ax, 8) : 1;
  return x < 0 ? -e : e;
}

static long double erfcValue(long double x) {
  if (!(_CrtFabsl(x) >= 1)) return 1 - erfSmall(x);
  if (x == __builtin_infl()) return 0;
  if (x < 0) return x > -8 ? 2 - erfcFromOne(-x, 8) : 2;
  return erfcFromOne(x, 6.6L);
}

/* ln gamma(x) for x > 0 (or a NaN): Stirling's series from 10 on, polynomials
   within 1/64 of 1 and 2, else gamma on [3, 4) and the recurrence. */
static long double lgammaValue(long double x) {
  if (x == __builtin_infl()) return x;
  if (x >= 10) {
    long double u = 1 / x;
    return (x - 0.5L) * _CrtLogl(x) - x + 0.91893853320467274178L + u * polynomial(_CrtGammaStirling, 8, u * u);
  }
  if (x == 1 || x == 2) return 0;
  if (_CrtFabsl(x - 1) < 0.015625L) return (x - 1) * polynomial(_CrtGammaNear1, 9, x - 1);
  if (_CrtFabsl(x - 2) < 0.015625L) return (x - 2) * polynomial(_CrtGammaNear2, 9, x - 2);
  if (x != x) return x;
  long double factor = 1;
  for (; x < 3; x += 1) factor /= x;
  for (; x >= 4; factor *= x) x -= 1;
  return _CrtLogl(polynomial(_CrtGamma3, 16, x - 3) * factor);
}

enum { ERF, ERFC, LGAMMA };

long double _CrtSpecialValue(double x, int function) {
  X87Environment saved;
  _CrtMaskX87(&saved);
  long double arg = x;
  volatile long double value = function == ERF ? erfValue(arg) : function == ERFC ? erfcValue(arg) : lgammaValue(arg);
  _CrtRestoreX87(&saved);
  return value;
}
