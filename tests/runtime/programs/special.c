/* The Bessel functions, erf, erfc and the logarithm of gamma: special
   [edges|answers|reference|compare].
   edges prints the result bits and errno of the edge cases and the matherr
   record that the program's matherr saw (it leaves the default result);
   answers does the same with a matherr that answers 42; reference (on the
   host's C library) prints sampled arguments with the host's results; compare
   reads those lines and prints, per function, the samples and the largest
   distance in units of the last place, and each sample farther than 4. */
#include <errno.h>
#include <math.h>
#include <stdio.h>
#ifndef TEST_PEER
#include <float.h>
#endif

#include "test_output.h"

#ifdef TEST_PEER
#define _j0 j0
#define _j1 j1
#define _jn jn
#define _y0 y0
#define _y1 y1
#define _yn yn
#define _erf erf
#define _erfc erfc
#define _gamma lgamma
#endif

typedef union {
  double value;
  unsigned long words[2]; /* low, high */
} Bits;

/* Doubles move as bytes where they may be denormal: under the library's
   control word an x87 store of a denormal faults. */
static void copyDouble(void* to, const void* from) {
  unsigned char* t = (unsigned char*)to;
  const unsigned char* f = (const unsigned char*)from;
  int i;
  for (i = 0; i < 8; ++i) t[i] = f[i];
}

static void sayWords(const void* x) {
  Bits b;
  copyDouble(&b, x);
  sayHex(b.words[1]);
  say(":");
  sayHex(b.words[0]);
}

static void sayBits(double x) { sayWords(&x); }

/* The functions by number: one argument, or an order and an argument. */
enum { J0, J1, JN, Y0, Y1, YN, ERF, ERFC, GAMMA, FUNCTIONS };

static double call(int function, int n, double x) {
  switch (function) {
    case J0: return _j0(x);
    case J1: return _j1(x);
    case JN: return _jn(n, x);
    case Y0: return _y0(x);
    case Y1: return _y1(x);
    case YN: return _yn(n, x);
    case ERF: return _erf(x);
    case ERFC: return _erfc(x);
    default: return _gamma(x);
  }
}

#ifndef TEST_PEER
static const char* const names[FUNCTIONS] = {"j0", "j1", "jn", "y0", "y1", "yn", "erf", "erfc", "gamma"};

static double fromBits(unsigned long high, unsigned long low) {
  Bits b;
  b.words[0] = low;
  b.words[1] = high;
  return b.value;
}

static struct {
  int count, answer, type;
  const char* name;
  Bits first, second, result;
} seen;

int matherr(struct exception* record) {
  ++seen.count;
  seen.type = record->type;
  seen.name = record->name;
  copyDouble(&seen.first, &record->arg1);
  copyDouble(&seen.second, &record->arg2);
  copyDouble(&seen.result, &record->retval);
  if (!seen.answer) return 0;
  record->retval = 42.0;
  return 1;
}

/* 2^52, the first argument whose phase is lost. */
#define LIMIT 4503599627370496.0

static const struct {
  const char* label;
  int function, n;
  double x;
} edges[] = {
    {"j0 1e-9 (exactly 1)", J0, 0, 1e-9},
    {"j0 2^52 - 1", J0, 0, LIMIT - 1},
    {"j0 2^52 (loss)", J0, 0, LIMIT},
    {"j0 -inf (loss)", J0, 0, -1.0 / 0.0},
    {"j1 -2^52 (loss)", J1, 0, -LIMIT},
    {"j1 2^-1021 (0)", J1, 0, 4.4501477170144028e-308},
    {"j1 1e-308 (0)", J1, 0, 1e-308},
    {"j1 -1e-9 (x/2)", J1, 0, -1e-9},
    {"y0 0 (domain)", Y0, 0, 0.0},
    {"y0 -1 (domain)", Y0, 0, -1.0},
    {"y0 2^52 (loss)", Y0, 0, LIMIT},
    {"y1 -0 (domain)", Y1, 0, -0.0},
    {"y1 1e-300", Y1, 0, 1e-300},
    {"y1 1e-309 (overflow)", Y1, 0, 1e-309},
    {"jn 0 2.5 (j0)", JN, 0, 2.5},
    {"jn -1 2.5 (-j1)", JN, -1, 2.5},
    {"jn 3 0", JN, 3, 0.0},
    {"jn 3 -2.5", JN, 3, -2.5},
    {"jn -3 2.5", JN, -3, 2.5},
    {"jn 2 1e-150", JN, 2, 1e-150},
    {"jn 2 1e-160 (underflow)", JN, 2, 1e-160},
    {"jn 100 1", JN, 100, 1.0},
    {"jn 200 1 (underflow)", JN, 200, 1.0},
    {"jn 5 2^52 (loss)", JN, 5, LIMIT},
    {"yn 1 1e-309 (overflow)", YN, 1, 1e-309},
    {"yn 2 0 (domain)", YN, 2, 0.0},
    {"yn 3 1e-110 (overflow)", YN, 3, 1e-110},
    {"yn -3 1e-110 (overflow, positive)", YN, -3, 1e-110},
    {"yn 200 1 (overflow)", YN, 200, 1.0},
    {"yn -2 3", YN, -2, 3.0},
    {"yn 4 2^52 (loss)", YN, 4, LIMIT},
    {"erf 0.5", ERF, 0, 0.5},
    {"erf -9", ERF, 0, -9.0},
    {"erf inf", ERF, 0, 1.0 / 0.0},
    {"erf 1e-310 (underflow)", ERF, 0, 1e-310},
    {"erf -1e-310 (underflow)", ERF, 0, -1e-310},
    {"erfc -9", ERFC, 0, -9.0},
    {"erfc 10", ERFC, 0, 10.0},
    {"erfc 27 (underflow)", ERFC, 0, 27.0},
    {"erfc 1e10 (underflow)", ERFC, 0, 1e10},
    {"erfc inf", ERFC, 0, 1.0 / 0.0},
    {"gamma 1", GAMMA, 0, 1.0},
    {"gamma 2", GAMMA, 0, 2.0},
    {"gamma 0.5", GAMMA, 0, 0.5},
    {"gamma 1e-300", GAMMA, 0, 1e-300},
    {"gamma 1e306 (overflow)", GAMMA, 0, 1e306},
    {"gamma inf", GAMMA, 0, 1.0 / 0.0},
    {"gamma 0 (domain)", GAMMA, 0, 0.0},
    {"gamma -1.5 (domain)", GAMMA, 0, -1.5},
};

/* The call with the argument's words on the stack, as the caller's double would
   lie there: the caller stub loads it into ST(0) without storing it. */
typedef void (*Function)(void);
typedef double (*OfWords)(unsigned long, unsigned long);
typedef double (*OfOrderWords)(int, unsigned long, unsigned long);

static double callWords(int function, int n, const double* x) {
  static const Function functions[FUNCTIONS] = {(Function)_j0, (Function)_j1, (Function)_jn,
                                                (Function)_y0, (Function)_y1, (Function)_yn,
                                                (Function)_erf, (Function)_erfc, (Function)_gamma};
  Function volatile target = functions[function];
  Bits b;
  copyDouble(&b, x);
  if (function == JN || function == YN) return ((OfOrderWords)target)(n, b.words[0], b.words[1]);
  return ((OfWords)target)(b.words[0], b.words[1]);
}

static void runEdges(void) {
  unsigned i;
  for (i = 0; i < sizeof edges / sizeof edges[0]; ++i) {
    int before = seen.count;
    double r;
    errno = 0;
    r = callWords(edges[i].function, edges[i].n, &edges[i].x);
    if (seen.answer && seen.count == before) continue;
    say(edges[i].label);
    say(": ");
    sayBits(r);
    say(" errno ");
    sayNumber(errno);
    if (seen.count != before) {
      say(" record ");
      sayNumber(seen.type);
      say(" ");
      say(seen.name);
      say(" ");
      sayWords(&seen.first);
      say(" ");
      sayWords(&seen.second);
      say(" ");
      sayWords(&seen.result);
    }
    say("\n");
  }
}

/* The distance of two doubles in units of the last place, at most 2^31 - 1. */
static long ulps(double a, double b) {
  Bits x, y;
  unsigned long xh, yh, high, low;
  x.value = a;
  y.value = b;
  if (a != a || b != b) return (a != a && b != b) ? 0 : 0x7FFFFFFFL;
  if (a == b) return 0;
  if ((x.words[1] ^ y.words[1]) & 0x80000000ul) return 0x7FFFFFFFL;
  xh = x.words[1] & 0x7FFFFFFFul;
  yh = y.words[1] & 0x7FFFFFFFul;
  if (xh < yh || (xh == yh && x.words[0] < y.words[0])) {
    Bits t = x;
    unsigned long th = xh;
    x = y;
    xh = yh;
    y = t;
    yh = th;
  }
  high = xh - yh - (x.words[0] < y.words[0]);
  low = x.words[0] - y.words[0];
  return high != 0 || low > 0x7FFFFFFFul ? 0x7FFFFFFFL : (long)low;
}

static unsigned long hexOf(const char** p) {
  unsigned long v = 0;
  while (**p == ' ' || **p == ':') ++*p;
  for (;; ++*p) {
    char c = **p;
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return v;
    v = v * 16 + (unsigned long)d;
  }
}

static void runCompare(void) {
  long worst[FUNCTIONS], samples[FUNCTIONS];
  char line[200];
  int f;
  for (f = 0; f < FUNCTIONS; ++f) worst[f] = samples[f] = 0;
  while (fgets(line, sizeof line, stdin) != 0) {
    const char* p = line;
    int function = (int)hexOf(&p), n = (int)(long)hexOf(&p);
    unsigned long xh = hexOf(&p), xl = hexOf(&p), rh = hexOf(&p), rl = hexOf(&p);
    double x = fromBits(xh, xl), host = fromBits(rh, rl), ours;
    long d;
    if (function < 0 || function >= FUNCTIONS) continue;
    ours = call(function, n, x);
    d = ulps(ours, host);
    ++samples[function];
    if (d > worst[function]) worst[function] = d;
    if (d > 4) {
      say("far: ");
      say(names[function]);
      say(" ");
      sayNumber(n);
      say(" ");
      sayBits(x);
      say(" ours ");
      sayBits(ours);
      say(" host ");
      sayBits(host);
      say("\n");
    }
  }
  for (f = 0; f < FUNCTIONS; ++f) {
    say(names[f]);
    say(" samples ");
    sayNumber(samples[f]);
    say(" worst ");
    sayNumber(worst[f]);
    say("\n");
  }
}
#endif

#ifdef TEST_PEER
static unsigned long state = 11;

static double draw(void) {
  state = state * 1103515245ul + 12345ul;
  state &= 0xFFFFFFFFul;
  return (double)(state >> 6);
}

/* A uniform value in [0, 1) of 52 bits. */
static double uniform(void) {
  double high = draw();
  return (high * 67108864.0 + draw()) / 4503599627370496.0;
}

static double logUniform(double low, double high) { return exp(log(low) + (log(high) - log(low)) * uniform()); }

/* The order from which a Bessel function of order n >= 0 oscillates; below it,
   the function has no zero. */
static double firstZeroRegion(int function, int n) {
  switch (function) {
    case J0: return 2.0;
    case J1: return 3.5;
    case Y0: return 0.8;
    case Y1: return 2.0;
    default: return n < 0 ? -n : n;
  }
}

/* Away from a zero: where the function has none yet, or where it is at least a
   quarter of its modulus sqrt(J^2 + Y^2). */
static int awayFromZeros(int function, int n, double x, double r) {
  double ax = fabs(x), modulus;
  int order = function == J0 || function == Y0 ? 0 : function == J1 || function == Y1 ? 1 : n;
  if (function >= ERF) return 1;
  if (ax < firstZeroRegion(function, n)) return 1;
  modulus = hypot(jn(order, ax), yn(order, ax));
  return fabs(r) >= 0.25 * modulus;
}

static void sample(int function, int n, double x) {
  double r = call(function, n, x);
  if (!awayFromZeros(function, n, x, r) || r == 0 || fabs(r) < 2.2250738585072014e-308 || fabs(r) > 1.7e308)
    return;
  sayHex((unsigned long)function);
  say(" ");
  sayHex((unsigned long)n);
  say(" ");
  sayBits(x);
  say(" ");
  sayBits(r);
  say("\n");
}

static void runReference(void) {
  /* The host's yn drifts beyond 4 units at orders 30 and up: yn stops at 13. */
  static const int orders[] = {2, 3, 5, 8, 13, -2, 30, 60, -7};
  int f, i, k;
  for (f = J0; f <= Y1; ++f) {
    if (f == JN) continue;
    for (i = 0; i < 400; ++i) sample(f, 0, (f == J0 || f == J1 ? 80.0 : 40.0) * uniform() - (f < Y0 ? 40.0 : 0));
    for (i = 0; i < 200; ++i) sample(f, 0, logUniform(1e-300, 1e6));
  }
  for (k = 0; k < (int)(sizeof orders / sizeof orders[0]); ++k) {
    for (i = 0; i < 60; ++i) {
      double x = 2.0 * (orders[k] < 0 ? -orders[k] : orders[k]) * uniform() + 0.01;
      sample(JN, orders[k], i % 2 == 0 ? x : -x);
      if (k < 6) sample(YN, orders[k], x);
    }
    for (i = 0; i < 30; ++i) {
      sample(JN, orders[k], logUniform(1e-20, 1e4));
      if (k < 6) sample(YN, orders[k], logUniform(1e-20, 1e4));
    }
  }
  for (i = 0; i < 600; ++i) {
    sample(ERF, 0, 12.0 * uniform() - 6.0);
    sample(ERFC, 0, 32.0 * uniform() - 6.0);
  }
  for (i = 0; i < 200; ++i) {
    sample(ERF, 0, logUniform(1e-300, 10.0));
    sample(ERFC, 0, logUniform(1e-300, 26.0));
  }
  for (i = 0; i < 600; ++i) sample(GAMMA, 0, 20.0 * uniform());
  for (i = 0; i < 200; ++i) sample(GAMMA, 0, logUniform(1e-300, 1e300));
  for (i = 0; i < 100; ++i) sample(GAMMA, 0, (i < 50 ? 1.0 : 2.0) + (uniform() - 0.5) / 16);
}
#endif

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
#ifdef TEST_PEER
  if (sameText(test, "reference")) runReference();
#else
  _control87(0x0322, 0xFFFF);
  if (sameText(test, "answers")) seen.answer = 1;
  if (sameText(test, "edges") || sameText(test, "answers")) runEdges();
  if (sameText(test, "compare")) runCompare();
#endif
  return 0;
}
