/* The Bessel functions of the first and second kind, _j0 to _yn, and the
   routine through which they report their errors. Each computes in extended
   precision with every x87 exception masked and rounds its result to double
   before the caller's control word comes back. */
#include <math.h>

#include "crt_internal.h"
#include "special_tables.h"
#include "x87_ops.h"

enum { TYPE_NONE = 0, TYPE_DOMAIN = 1, TYPE_OVERFLOW = 3, TYPE_UNDERFLOW = 4, TYPE_TLOSS = 5 };

/* From 2^52 on, a double holds no fraction and the phase is lost. */
static const long double significanceLimit = 4503599627370496.0L;
/* Below it, 1 - x^2/4 is 1 in double. */
static const long double tinyArgument = 2.1073424255447014e-08L;
static const long double doubleMin = 2.2250738585072014e-308L;
static const long double doubleMax = 1.7976931348623157e+308L;
/* Below it _jn takes the backward recurrence also above the order, where the
   forward one loses up to a few units near the order. */
static const long double backwardLimit = 1000;
/* 2^-1021: half of it would be denormal. */
static const long double j1Vanishes = 4.4501477170144028e-308L;

/* The matherr record of the error (its return value preset to the default),
   offered to the hook; without its answer errno and the default. */
double _BesselError(int type, const char* name, int errnoValue, double first, double second, double result) {
  struct exception record = {type, (char*)name, first, second, result};
  if (_CrtCallProgram3((void*)_CrtMatherrHook, (uint32_t)&record, 0, 0) != 0) return record.retval;
  *_errno() = errnoValue;
  return result;
}

/* The Clenshaw sum of the Chebyshev series c[0..n-1] at t, c[0] counted half. */
static long double chebyshev(const double* c, int n, long double t) {
  long double b = 0, b1 = 0, b2 = 0;
  for (int k = n - 1; k >= 0; --k) {
    b2 = b1;
    b1 = b;
    b = 2 * t * b1 - b2 + c[k];
  }
  return (b - b2) * 0.5L;
}

static long double smallArgument(long double x) { return x * x * 0.125L - 1; }

/* Above 4: the amplitude times the cosine (J) or the sine (Y) of the phase
   x - (2 order + 1) pi/4 + Q/x, x reduced by multiples of pi/2 first. */
static long double oscillating(int order, long double x, int sine) {
  static const struct {
    const double* amplitude;
    const double* phase;
  } tables[2] = {{_CrtJ0Amplitude, _CrtJ0Phase}, {_CrtJ1Amplitude, _CrtJ1Phase}};
  long double t = 32 / (x * x) - 1;
  long double amplitude = (chebyshev(tables[order].amplitude, 20, t) + 0.75L) / _CrtSqrtl(x);
  int quadrant;
  long double s = _CrtReduceHalfPi(x, &quadrant) - (2 * order + 1) * _CrtPil() * 0.25L +
                  chebyshev(tables[order].phase, 23, t) / x;
  quadrant = (quadrant + sine * 3) & 3; /* sin s = cos(s - pi/2) */
  long double v = (quadrant & 1) ? _CrtSinl(s) : _CrtCosl(s);
  return amplitude * ((quadrant == 1 || quadrant == 2) ? -v : v);
}

static long double j0Value(long double x) {
  long double ax = _CrtFabsl(x);
  if (ax > 4) return oscillating(0, ax, 0);
  return ax < tinyArgument ? 1 : chebyshev(_CrtJ0Small, 12, smallArgument(ax));
}

static long double j1Value(long double x) {
  long double ax = _CrtFabsl(x);
  if (ax > 4) return x < 0 ? -oscillating(1, ax, 0) : oscillating(1, ax, 0);
  return ax < tinyArgument ? x * 0.5L : x * (chebyshev(_CrtJ1Small, 12, smallArgument(ax)) + 0.25L);
}

static long double twoOverPi(void) { return 2 / _CrtPil(); }

/* x > 0. */
static long double y0Value(long double x) {
  if (x > 4) return oscillating(0, x, 1);
  return twoOverPi() * _CrtLogl(x * 0.5L) * j0Value(x) + chebyshev(_CrtY0Small, 12, smallArgument(x));
}

static long double y1Value(long double x) {
  if (x > 4) return oscillating(1, x, 1);
  return twoOverPi() * (_CrtLogl(x * 0.5L) * j1Value(x) - 1 / x) + x * chebyshev(_CrtY1Small, 12, smallArgument(x));
}

/* A result and its error type; value is the default result when type is not 0. */
typedef struct {
  long double value;
  int type;
} Outcome;

static Outcome done(long double value) { return (Outcome){value, TYPE_NONE}; }
static Outcome failed(int type, long double value) { return (Outcome){value, type}; }
static long double infinity(void) { return __builtin_infl(); }

static int isNan(long double x) { return x != x; }

/* The checks that every function shares: a NaN stays, |x| from 2^52 on has lost
   its phase, and the second kind is defined for x > 0 only. */
static int checked(long double x, int secondKind, Outcome* out) {
  if (isNan(x)) {
    *out = done(x);
  } else if (secondKind && x <= 0) {
    *out = failed(TYPE_DOMAIN, -infinity());
  } else if (_CrtFabsl(x) >= significanceLimit) {
    *out = failed(TYPE_TLOSS, 0);
  } else {
    return 0;
  }
  return 1;
}

/* A function of order 0 or 1 once the shared checks pass. */
static Outcome outcomeOf(long double (*value)(long double), int secondKind, long double x) {
  Outcome out;
  return checked(x, secondKind, &out) ? out : done(value(x));
}

/* J1 as _j1 gives it: 0 where half of x would be denormal. */
static long double j1Given(long double x) { return _CrtFabsl(x) <= j1Vanishes ? 0 : j1Value(x); }

static Outcome j0Of(long double x) { return outcomeOf(j0Value, 0, x); }
static Outcome j1Of(long double x) { return outcomeOf(j1Given, 0, x); }
static Outcome y0Of(long double x) { return outcomeOf(y0Value, 1, x); }

static Outcome y1Of(long double x) {
  Outcome o = outcomeOf(y1Value, 1, x);
  return o.type == TYPE_NONE && o.value < -doubleMax ? failed(TYPE_OVERFLOW, -infinity()) : o;
}

/* J_n(x) for n >= 2 and x > 0 (below the order or below backwardLimit): the
   backward recurrence from an order m where the dominant solution, started at
   n, has grown past 2/1e-16, so that what the start neglects lies below 1e-16
   of the result; normalised by J_0 + 2 (J_2 + J_4 + ...) = 1. */
static long double backward(uint32_t n, long double x) {
  long double previous = 0, current = 1;
  uint32_t m = n;
  while (_CrtFabsl(current) < 2e16L) {
    long double next = 2.0L * m / x * current - previous;
    previous = current;
    current = next;
    ++m;
  }
  m += m & 1;
  long double above = 0, here = 1e-30L, sum = 0, result = 0;
  for (uint32_t k = m; k > 0; --k) {
    long double below = 2.0L * k / x * here - above;
    above = here;
    here = below;
    if (k - 1 == n) result = here;
    if (((k - 1) & 1) == 0) sum += (k - 1 == 0 ? 1 : 2) * here;
  }
  return result / sum;
}

/* Whether (x/2)^n / n!, which bounds |J_n(x)|, lies below DBL_MIN (x <= n):
   from k = x/2 on the terms only fall. A term beyond the doubles decides
   nothing. */
static int leadingTermUnderflows(uint32_t n, long double x) {
  long double term = 1, half = x * 0.5L;
  for (uint32_t k = 1; k <= n && term <= doubleMax; ++k) {
    term *= half / k;
    if (k >= half && term < doubleMin) return 1;
  }
  return 0;
}

/* The member of order n >= 2 of the solutions whose orders 0 and 1 are given,
   by the forward recurrence, stopped once it leaves the doubles. */
static long double forward(uint32_t n, long double x, long double previous, long double current) {
  for (uint32_t k = 1; k < n && _CrtFabsl(current) <= doubleMax; ++k) {
    long double next = 2.0L * k / x * current - previous;
    previous = current;
    current = next;
  }
  return current;
}

static Outcome negated(Outcome o, int negate) {
  if (negate) o.value = -o.value;
  return o;
}

static uint32_t orderOf(int n) { return n < 0 ? 0u - (uint32_t)n : (uint32_t)n; }

/* J_-n = (-1)^n J_n and J_n(-x) = (-1)^n J_n(x). */
static Outcome jnOf(int n, long double x) {
  uint32_t order = orderOf(n);
  int odd = order & 1;
  if (order == 0) return j0Of(x);
  if (order == 1) return negated(j1Of(x), n < 0);
  Outcome out;
  if (checked(x, 0, &out)) return out;
  if (x == 0) return done(0);
  long double ax = _CrtFabsl(x);
  if (ax <= order && leadingTermUnderflows(order, ax)) return failed(TYPE_UNDERFLOW, 0);
  long double j = ax > order && ax >= backwardLimit ? forward(order, ax, j0Value(ax), j1Value(ax)) : backward(order, ax);
  if (_CrtFabsl(j) < doubleMin) return failed(TYPE_UNDERFLOW, 0);
  return negated(done(j), odd && ((n < 0) != (x < 0)));
}

/* Y_-n = (-1)^n Y_n. */
static Outcome ynOf(int n, long double x) {
  uint32_t order = orderOf(n);
  int negate = n < 0 && (order & 1);
  if (order == 0) return y0Of(x);
  if (order == 1) return negated(y1Of(x), negate);
  Outcome out;
  if (checked(x, 1, &out)) return out;
  long double y = forward(order, x, y0Value(x), y1Value(x));
  if (_CrtFabsl(y) > doubleMax) return failed(TYPE_OVERFLOW, (y < 0) != negate ? -infinity() : infinity());
  return done(negate ? -y : y);
}

/* The function numbers of the entries (bessel_entries.S). */
enum { J0, J1, JN, Y0, Y1, YN };

static const char* const names[] = {"_j0", "_j1", "_jn", "_y0", "_y1", "_yn"};

/* Runs one function under masked exceptions, its error report too: the record
   carries the argument, which an x87 store under the caller's word would fault
   on when it is denormal. */
double _CrtBessel(int function, int n, double x) {
  X87Environment saved;
  _CrtMaskX87(&saved);
  long double arg = x;
  Outcome o;
  switch (function) {
    case J0: o = j0Of(arg); break;
    case J1: o = j1Of(arg); break;
    case JN: o = jnOf(n, arg); break;
    case Y0: o = y0Of(arg); break;
    case Y1: o = y1Of(arg); break;
    default: o = ynOf(n, arg); break;
  }
  volatile double result = (double)o.value;
  if (o.type != TYPE_NONE) {
    int withOrder = function == JN || function == YN;
    result = _BesselError(o.type, names[function], o.type == TYPE_DOMAIN ? CRT_EDOM : CRT_ERANGE,
                          withOrder ? (double)n : x, withOrder ? x : 0.0, result);
  }
  _CrtRestoreX87(&saved);
  return result;
}
