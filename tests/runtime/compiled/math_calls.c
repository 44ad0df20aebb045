/* The math functions called from compiled code: doubles in the x87 registers,
   the pointers of modf and frexp and the integer of ldexp in EAX, directly and
   through a table of function pointers. Exact results print by their bits, the
   others scaled to whole numbers; an error only by whether errno was set. */
#include <errno.h>
#include <math.h>
#include <stdio.h>

static void putNumber(long value) {
  char digits[12];
  int n = 0;
  unsigned long magnitude = value < 0 ? 0ul - (unsigned long)value : (unsigned long)value;
  if (value < 0) putchar('-');
  do digits[n++] = (char)('0' + magnitude % 10), magnitude /= 10;
  while (magnitude != 0);
  while (n > 0) putchar(digits[--n]);
}

static void putBits(const char *label, double value) {
  const unsigned char *bytes = (const unsigned char *)&value;
  int i;
  fputs(label, stdout);
  putchar(' ');
  for (i = 7; i >= 0; --i) {
    putchar("0123456789abcdef"[bytes[i] >> 4]);
    putchar("0123456789abcdef"[bytes[i] & 15]);
  }
  puts(errno != 0 ? " errno" : "");
  errno = 0;
}

/* value times 10^8, rounded */
static void putScaled(const char *label, double value) {
  double scaled = value * 1e8;
  fputs(label, stdout);
  putchar(' ');
  putNumber((long)(scaled < 0 ? scaled - 0.5 : scaled + 0.5));
  putchar('\n');
}

static const struct {
  const char *name;
  double (*function)(double);
  double argument;
} table[] = {{"log(10)", log, 10.0},   {"exp(-2.5)", exp, -2.5},  {"sin(1)", sin, 1.0},
             {"cos(1)", cos, 1.0},     {"tan(1)", tan, 1.0},      {"asin(0.5)", asin, 0.5},
             {"acos(0.5)", acos, 0.5}, {"atan(1)", atan, 1.0},    {"sinh(1)", sinh, 1.0},
             {"cosh(1)", cosh, 1.0},   {"tanh(0.5)", tanh, 0.5},  {"sin(1e6)", sin, 1e6},
             {"cos(-3e9)", cos, -3e9}, {"log10(0.02)", log10, 0.02}};

int main(void) {
  double integral = 0, x = 2.0;
  int exponent = 0;
  unsigned i;
  errno = 0;
  putBits("sqrt(2)", sqrt(x));
  putBits("fabs(-3.5)", fabs(-3.5));
  putBits("ceil(-0.5)", ceil(-0.5));
  putBits("floor(2.7)", floor(2.7));
  putBits("fmod(10, 3)", fmod(10.0, 3.0));
  putBits("modf(-2.5)", modf(-2.5, &integral));
  putBits("  integral", integral);
  putBits("frexp(-12)", frexp(-12.0, &exponent));
  fputs("  exponent ", stdout);
  putNumber(exponent);
  putchar('\n');
  putBits("ldexp(3, 4)", ldexp(3.0, exponent));
  putBits("pow(0, 2)", pow(0.0, x));
  putBits("pow(-8, 3)", pow(-8.0, 3.0));
  putBits("pow(2, 10)", pow(x, 10.0));
  putBits("atan2(0, -1)", atan2(0.0, -1.0));
  putBits("log10(1000)", log10(1000.0));
  putBits("exp(1)", exp(1.0));
  putBits("log(0)", log(0.0));
  putBits("exp(1000)", exp(1000.0));
  putBits("HUGE_VAL", HUGE_VAL);
  putScaled("pow(2, 0.5)", pow(x, 0.5));
  putScaled("sqrt(x) * log(x) + exp(x)", sqrt(x) * log(x) + exp(x));
  for (i = 0; i < sizeof table / sizeof table[0]; ++i) putScaled(table[i].name, table[i].function(table[i].argument));
  return (int)floor(sqrt(x) * 10.0);
}
