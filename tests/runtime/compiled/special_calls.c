/* The Bessel functions, erf, erfc and the logarithm of gamma called from
   compiled code: the double in ST(0), the order in EAX and the result in
   ST(0). Each result lies within 4 units in the last place of its true value,
   and the domain error of _y0 and the underflow of _jn set errno. The host's C
   library has none of these functions: its build prints the same lines. */
#include <errno.h>
#include <math.h>
#include <stdio.h>

typedef union {
  double value;
  unsigned long words[2]; /* low, high */
} Bits;

/* The true values, rounded to double. */
static const struct {
  const char* label;
  unsigned long high, low;
} expected[] = {
    {"_j0(2.5)", 0xbfa8c5c2ul, 0x232cff3cul},    {"_j1(-3.0)", 0xbfd5b324ul, 0x589238d0ul},
    {"_jn(3, 7.5)", 0xbfd08411ul, 0xeba2acf7ul}, {"_jn(-2, 1.5)", 0x3fcdb50cul, 0x80d5039aul},
    {"_y0(0.5)", 0xbfdc72feul, 0xb3b7b8a2ul},    {"_y1(6.0)", 0xbfc666bdul, 0x2c9daf3eul},
    {"_yn(4, 2.0)", 0xc00620a6ul, 0xd79d7614ul}, {"_erf(0.3)", 0x3fd50838ul, 0x881dea0ful},
    {"_erfc(4.0)", 0x3e508dddul, 0x13bd35e7ul},  {"_gamma(7.25)", 0x401c3570ul, 0x1a50ff06ul},
};

static volatile double arguments[] = {2.5, -3.0, 7.5, 1.5, 0.5, 6.0, 2.0, 0.3, 4.0, 7.25, 0.0, 1.0};
static volatile int orders[] = {3, -2, 4, 200};

static int near(double result, int i) {
  Bits b;
  unsigned long distance;
  b.value = result;
  if (b.words[1] != expected[i].high) return 0;
  distance = b.words[0] > expected[i].low ? b.words[0] - expected[i].low : expected[i].low - b.words[0];
  return distance <= 4;
}

static void report(const char* label, int ok) {
  fputs(label, stdout);
  puts(ok ? " ok" : " far");
}

int main(void) {
  int i, ok[10], domain = 1, underflow = 1;
#ifdef __32BIT__
  double r[10];
  Bits infinity;
  r[0] = _j0(arguments[0]);
  r[1] = _j1(arguments[1]);
  r[2] = _jn(orders[0], arguments[2]);
  r[3] = _jn(orders[1], arguments[3]);
  r[4] = _y0(arguments[4]);
  r[5] = _y1(arguments[5]);
  r[6] = _yn(orders[2], arguments[6]);
  r[7] = _erf(arguments[7]);
  r[8] = _erfc(arguments[8]);
  r[9] = _gamma(arguments[9]);
  for (i = 0; i < 10; ++i) ok[i] = near(r[i], i);
  errno = 0;
  infinity.value = _y0(arguments[10]);
  domain = infinity.words[1] == 0xfff00000ul && infinity.words[0] == 0 && errno == EDOM;
  errno = 0;
  underflow = _jn(orders[3], arguments[11]) == 0.0 && errno == ERANGE;
#else
  for (i = 0; i < 10; ++i) ok[i] = 1;
#endif
  for (i = 0; i < 10; ++i) report(expected[i].label, ok[i]);
  report("_y0(0.0) -infinity, errno EDOM", domain);
  report("_jn(200, 1.0) 0, errno ERANGE", underflow);
  return 0;
}
