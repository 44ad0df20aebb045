/* Decimal digits and text of floating-point values: float_digits
   [edge|denormals|format|peer]. edge tries _ecvt, _fcvt and _gcvt, format
   _floatfmt through a sink of the output engine's contract that gathers the
   text and can fail, denormals both, peer the formatting engine's e, f and g
   against the host's; each under the library's control word, which every call
   leaves as it was with the exception flags. Only the multithread library
   exports _floatfmt: the single-thread build leaves its calls out. */
#include <stdlib.h>

#include "test_output.h"

#ifdef TEST_PEER
#include <stdio.h>
#else
#include <float.h>

char* _ecvt(double value, int ndigits, int* decpt, int* sign);
char* _fcvt(double value, int ndigits, int* decpt, int* sign);
char* _gcvt(double value, int ndigits, char* buffer);

static void state(void) {
  say(" control ");
  sayHex(_control87(0, 0));
  say(" flags ");
  sayHex(_status87() & 0x3F);
  say("\n");
}

static void digits(const char* label, int mode, double value, int n) {
  int position = -1, sign = -1;
  const char* text = mode == 0 ? _ecvt(value, n, &position, &sign) : _fcvt(value, n, &position, &sign);
  say(label);
  say(" ");
  sayNumber(n);
  say(" [");
  say(text);
  say("] ");
  sayNumber(position);
  say(" ");
  sayNumber(sign);
  state();
}

static void general(const char* label, double value, int n) {
  char buffer[48];
  say(label);
  say(" ");
  sayNumber(n);
  say(" [");
  say(_gcvt(value, n, buffer));
  say("]");
  state();
}

static double fromBits(unsigned long high, unsigned long low) {
  union {
    double value;
    unsigned long words[2];
  } u;
  u.words[0] = low;
  u.words[1] = high;
  return u.value;
}

static void edge(void) {
  _fpreset();
  digits("ecvt -1234.5", 0, -1234.5, 3);
  digits("ecvt 0", 0, 0, 4);
  digits("ecvt 9.9999", 0, 9.9999, 3);
  digits("ecvt 1e300", 0, 1e300, 17);
  digits("ecvt 1/3", 0, 1.0 / 3, 20);
  digits("ecvt 0.1", 0, 0.1, 0);
  digits("ecvt 0.1", 0, 0.1, -2);
  digits("ecvt -infinity", 0, fromBits(0xFFF00000ul, 0), 5);
  digits("ecvt DBL_MAX", 0, fromBits(0x7FEFFFFFul, 0xFFFFFFFFul), 17);
  digits("fcvt 0.5", 1, 0.5, 0);
  digits("fcvt 0.4", 1, 0.4, 0);
  digits("fcvt 0.04", 1, 0.04, 1);
  digits("fcvt 9.96", 1, 9.96, 1);
  digits("fcvt 1234.5678", 1, 1234.5678, 2);
  digits("fcvt 1e-5", 1, 1e-5, 3);
  digits("fcvt 1e20", 1, 1e20, 2);
  digits("fcvt 1", 1, 1, 400);
  general("gcvt 0", 0, 3);
  general("gcvt 0", 0, 0);
  general("gcvt 100", 100, 5);
  general("gcvt 100", 100, 3);
  general("gcvt 123456", 123456.0, 3);
  general("gcvt 0.05", 0.05, 2);
  general("gcvt 0.05", 0.05, 1);
  general("gcvt -0.25", -0.25, 4);
  general("gcvt 1.5", 1.5, 0);
  general("gcvt 1e-300", 1e-300, 2);
  general("gcvt 1e100", 1e100, -1);
  general("gcvt nan", fromBits(0x7FF80000ul, 0), 3);
}

#if CRT_MULTITHREAD
#include "runtime_internals.h"

static char gathered[600];
static int failAfter;

/* The output function: pad characters before (pad > 0) or after the text. */
static int gather(Sink* sink, const char* text, int length, int pad, char padCharacter) {
  int before = pad > 0 ? pad : 0, after = pad < 0 ? -pad : 0;
  (void)sink;
  if (failAfter-- == 0) return -6;
  for (int i = 0; i < before; ++i) gathered[sink->count++] = padCharacter;
  for (int i = 0; i < length; ++i) gathered[sink->count++] = text[i];
  for (int i = 0; i < after; ++i) gathered[sink->count++] = padCharacter;
  return length + before + after;
}

static void format(const void* value, int flags, int width, int precision, const char* conversion, int ieee) {
  Sink sink = {0, 0, gather, 0, 0};
  int result = _floatfmt(value, &sink, flags, width, precision, conversion, ieee);
  gathered[sink.count] = 0;
  say(conversion);
  say(" flags ");
  sayNumber(flags);
  say(" width ");
  sayNumber(width);
  say(" precision ");
  sayNumber(precision);
  say(" [");
  say(gathered);
  say("] ");
  sayNumber(result);
  state();
}

static void formatDouble(double value, int flags, int width, int precision, const char* conversion) {
  format(&value, flags, width, precision, conversion, 0);
}

enum { LEFT = 1, PLUS = 2, SPACE = 4, ALTERNATE = 8, ZERO = 16 };

static void formats(void) {
  long double wide = 1e300L;
  double negativeNan = fromBits(0xFFF80000ul, 0), infinity = fromBits(0x7FF00000ul, 0);
  _fpreset();
  failAfter = -1;
  formatDouble(0, 0, 0, 6, " e");
  formatDouble(1e-100, 0, 0, 6, " e");
  format(&wide, 0, 0, 2, "Le", 0);
  formatDouble(1.5, 0, 0, 0, " E");
  formatDouble(1.5, ALTERNATE, 0, 0, " E");
  formatDouble(1e-300, PLUS, 0, 3, " e");
  formatDouble(9.9996, SPACE, 0, 3, " e");
  formatDouble(0.005, 0, 0, 2, " f");
  formatDouble(0.004, 0, 0, 2, " f");
  formatDouble(0.0009, 0, 0, 2, " f");
  formatDouble(9.996, 0, 0, 2, " f");
  formatDouble(0.5, 0, 0, 0, " f");
  formatDouble(2.5, 0, 0, 0, " f");
  formatDouble(0.001, 0, 0, 20, " f");
  formatDouble(1e20, 0, 0, -1, " f");
  formatDouble(0.95, 0, 0, 1, " f");
  formatDouble(123.456, ALTERNATE, 0, 0, " f");
  formatDouble(1e5, 0, 0, -1, " g");
  formatDouble(1e6, 0, 0, -1, " g");
  formatDouble(0.0001, 0, 0, -1, " g");
  formatDouble(0.00001, 0, 0, -1, " g");
  formatDouble(0, 0, 0, -1, " g");
  formatDouble(1, ALTERNATE, 0, -1, " g");
  formatDouble(1e17, 0, 0, 20, " G");
  formatDouble(123456789, 0, 0, 0, " G");
  formatDouble(-1.5, ZERO, 10, 1, " f");
  formatDouble(-1.5, LEFT, 10, 1, " f");
  formatDouble(1.5, 0, 10, 1, " f");
  format(&infinity, 0, 0, -1, " F", 1);
  format(&negativeNan, 0, 0, -1, " f", 1);
  format(&infinity, ZERO, 10, -1, " f", 1);
  format(&infinity, LEFT | PLUS, 10, -1, " E", 0);
  failAfter = 2;
  formatDouble(-12.5, 0, 8, 2, " f");
}
#endif

/* _ecvt of the double of these bits. The program's own copy of a denormal
   would fault under the library's word, so the argument goes from its bits to
   the call; the caller stub loads it into the x87 stack, and the library's
   entry stores it again. */
static char* ecvtOnBits(unsigned long high, unsigned long low, int count, int* position, int* sign) {
  char* (*function)(double, int, int*, int*) = _ecvt;
  unsigned long words[5];
  char* text;
  words[0] = low;
  words[1] = high;
  words[2] = (unsigned long)count;
  words[3] = (unsigned long)position;
  words[4] = (unsigned long)sign;
  __asm__ volatile("subl $32, %%esp\n\t"
                   "movl (%%esi), %%eax\n\tmovl %%eax, (%%esp)\n\t"
                   "movl 4(%%esi), %%eax\n\tmovl %%eax, 4(%%esp)\n\t"
                   "movl 8(%%esi), %%eax\n\tmovl %%eax, 8(%%esp)\n\t"
                   "movl 12(%%esi), %%eax\n\tmovl %%eax, 12(%%esp)\n\t"
                   "movl 16(%%esi), %%eax\n\tmovl %%eax, 16(%%esp)\n\t"
                   "call *%%ecx\n\taddl $32, %%esp"
                   : "=a"(text), "+c"(function)
                   : "S"(words)
                   : "memory", "edx", "st");
  return text;
}

/* Denormals, made with every exception masked (their store would trap under
   the library's word), then formatted under that word through _ecvt, whose entry
   stores its argument from the x87 stack again on its way in, and through
   _floatfmt, which takes the value by its address. */
static void denormals(void) {
  static const unsigned long lows[] = {1, 0xFFFFFFFFul, 0x12345678ul};
  static const unsigned long highs[] = {0, 0x000FFFFFul, 0x00000001ul};
#if CRT_MULTITHREAD
  failAfter = -1;
#endif
  for (int i = 0; i < 3; ++i) {
    int position, sign;
    char* text;
    double value;
    _control87(0x037F, 0xFFFF);
    value = fromBits(highs[i], lows[i]);
    _fpreset();
    text = ecvtOnBits(highs[i], lows[i], 17, &position, &sign);
    say("ecvt [");
    say(text);
    say("] ");
    sayNumber(position);
    say(" control ");
    sayHex(_control87(0, 0));
    say(" unmasked flags ");
    sayHex(_status87() & 0x1D);
    say("\n");
    _clear87();
#if CRT_MULTITHREAD
    format(&value, 0, 0, 16, " e", 0);
    format(&value, 0, 0, -1, " g", 0);
#else
    (void)value;
#endif
  }
}

#endif

static unsigned long state_ = 11;

/* "e" and the exponent's sign and digits; the length. */
static int writeExponent(char* out, int exponent) {
  int n = 0;
  out[n++] = 'e';
  if (exponent < 0) out[n++] = '-', exponent = -exponent;
  if (exponent >= 10) out[n++] = (char)('0' + exponent / 10);
  out[n++] = (char)('0' + exponent % 10);
  out[n] = 0;
  return n;
}

static unsigned long next(unsigned long limit) {
  state_ = state_ * 1103515245ul + 12345ul;
  return (state_ >> 8) % limit;
}

#ifndef TEST_PEER
int __dofmto(unsigned kind, void* destination, const char* format, const void* arguments, int ieee);
#endif

/* One conversion of value to text through a string: the library's formatting
   engine here, sprintf on the host. */
static void convert(double value, int flags, int width, int precision, char conversion, char* text) {
  char spec[16];
  int n = 0;
  spec[n++] = '%';
  if (flags & 1) spec[n++] = '-';
  if (flags & 2) spec[n++] = '+';
  if (flags & 4) spec[n++] = ' ';
  if (flags & 8) spec[n++] = '#';
  if (flags & 16) spec[n++] = '0';
  spec[n++] = '*', spec[n++] = '.', spec[n++] = '*', spec[n++] = conversion, spec[n] = 0;
#ifdef TEST_PEER
  sprintf(text, spec, width, precision, value);
#else
  struct {
    int width, precision;
    double value;
  } arguments = {width, precision, value};
  __dofmto(0, text, spec, &arguments, 0);
#endif
}

/* Random doubles of 15 significant digits (d.dddddddddddddd x 10^e, |e| up to
   22), each through e, f and g with at most 12 digits kept, so that the
   double's distance from its decimal text never decides a rounding; a text
   whose digits after the kept ones lie within 0.002 of a unit from a half is
   left out, as both roundings of it are right. */
static void randomFormats(void) {
  static const char conversions[] = "efgEG";
  char digits[16], text[64], result[600];
  for (int i = 0; i < 1500; ++i) {
    int exponent = (int)next(45) - 22, n = 0;
    digits[0] = (char)('1' + next(9));
    for (int k = 1; k < 15; ++k) digits[k] = (char)('0' + next(10));
    if (next(4) == 0) text[n++] = '-';
    text[n++] = digits[0];
    text[n++] = '.';
    for (int k = 1; k < 15; ++k) text[n++] = digits[k];
    n += writeExponent(text + n, exponent);
    char conversion = conversions[next(5)];
    int precision = (int)next(12), kept = precision + 1;
    if (conversion == 'f') {
      kept = exponent + 1 + precision;
      if (kept < 1 || kept > 12) continue;
    }
    if (conversion == 'g' || conversion == 'G') kept = precision == 0 ? 1 : precision;
    int tail = (digits[kept] - '0') * 100 + (digits[kept + 1] - '0') * 10 + (digits[kept + 2] - '0');
    if (tail >= 498 && tail <= 501) continue;
    int flags = (int)next(32), width = (int)next(26);
    double value = strtod(text, 0);
    convert(value, flags, width, precision, conversion, result);
    say(text);
    say(" ");
    sayNumber(flags);
    say(" ");
    sayNumber(width);
    say(" ");
    sayNumber(precision);
    say(" ");
    say(conversion == 'e' ? "e" : conversion == 'f' ? "f" : conversion == 'g' ? "g" : conversion == 'E' ? "E" : "G");
    say(" [");
    say(result);
    say("]\n");
  }
}

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "peer")) randomFormats();
#ifndef TEST_PEER
  if (sameText(test, "edge")) edge();
  if (sameText(test, "denormals")) denormals();
#if CRT_MULTITHREAD
  if (sameText(test, "format")) formats();
#endif
#endif
  return 0;
}
