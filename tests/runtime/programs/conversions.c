/* Text to number and number to text: conversions [peer|own].
   peer prints what strtol, strtoul, atoi and the radix writers give on random
   texts and values, the same on the host's C library (its range errors shown as
   2); own tries the library's edge cases. */
#include <errno.h>
#include <stdlib.h>
#ifndef TEST_PEER
#include <float.h>
#endif

#include "test_output.h"

#ifdef TEST_PEER
#include <stdio.h>

#define ERROR_NUMBER() (errno == ERANGE ? 2 : errno)

/* The radix writers in the host's formatting. */
static const char* radixFormat(int radix, int isSigned) {
  if (radix == 8) return "%lo";
  if (radix == 16) return "%lx";
  return isSigned ? "%ld" : "%lu";
}
static char* _ltoa(long value, char* buffer, int radix) {
  sprintf(buffer, radixFormat(radix, 1), value);
  return buffer;
}
static char* _ultoa(unsigned long value, char* buffer, int radix) {
  sprintf(buffer, radixFormat(radix, 0), value);
  return buffer;
}
static char* _itoa(int value, char* buffer, int radix) { return _ltoa(value, buffer, radix); }
#else
#define ERROR_NUMBER() errno
#endif

static unsigned long state = 7;

static unsigned long next(unsigned long limit) {
  state = state * 1103515245ul + 12345ul;
  return (state >> 8) % limit;
}

static void conversion(const char* label, const char* text, long value, const char* end) {
  say(label);
  say(" [");
  say(text);
  say("] ");
  sayNumber(value);
  say(" ");
  sayNumber(end ? (long)(end - text) : -1);
  say(" ");
  sayNumber(ERROR_NUMBER());
  say("\n");
}

/* A text of white space, a sign, a prefix and digits of several bases. */
static void randomText(char* text) {
  static const char* const leads[] = {"", " ", "\t ", "+", "-", " -", "+0x", "-0X", "0", "0x", "00"};
  static const char digits[] = "0123456789abcdefghxyzABCFXZ";
  int n = 0, length = (int)next(14);
  const char* lead = leads[next(sizeof leads / sizeof leads[0])];
  while (*lead) text[n++] = *lead++;
  while (length-- > 0) text[n++] = digits[next(sizeof digits - 1)];
  text[n] = 0;
}

static void randomIntegers(void) {
  char text[40];
  char* end;
  for (int i = 0; i < 400; ++i) {
    int base = (int)next(36);
    randomText(text);
    if (base == 1) base = 0;
    sayNumber(base);
    errno = 0;
    long value = strtol(text, &end, base);
    conversion(" strtol", text, value, end);
    sayNumber(base);
    errno = 0;
    unsigned long unsignedValue = strtoul(text, &end, base);
    conversion(" strtoul", text, (long)unsignedValue, end);
  }
}

static void radixValues(void) {
  static const long fixed[] = {0, 1, -1, 7, 8, 2147483647, -2147483647 - 1};
  static const int radixes[] = {8, 10, 16};
  char buffer[40];
  for (int i = 0; i < 60; ++i) {
    long value = i < 7 ? fixed[i] : (long)(next(0x7FFFFFFF) * 3 + next(3));
    for (int r = 0; r < 3; ++r) {
      sayNumber(radixes[r]);
      say(" ");
      say(_itoa((int)value, buffer, radixes[r]));
      say(" ");
      say(_ltoa(value, buffer, radixes[r]));
      say(" ");
      say(_ultoa((unsigned long)value, buffer, radixes[r]));
      say("\n");
    }
  }
  static const char* const decimals[] = {"0", "  -17x", "+2147483647", "-2147483648", "12a", "\n\t9"};
  for (int i = 0; i < 6; ++i) conversion("atoi", decimals[i], atoi(decimals[i]), 0);
}

static void sayBits(const void* value, int n) {
  const unsigned char* p = (const unsigned char*)value;
  while (n-- > 0) sayHex(p[n] >> 4), sayHex(p[n] & 15);
}

/* A decimal text of up to digits significant digits, a point somewhere in them
   or not, and an exponent of up to maxExponent in magnitude. */
static void randomDecimal(char* text, int digits, int maxExponent) {
  int n = 0, count = 1 + (int)next((unsigned long)digits), point = (int)next((unsigned long)count + 2);
  if (next(4) == 0) text[n++] = '-';
  for (int i = 0; i < count; ++i) {
    if (i == point) text[n++] = '.';
    text[n++] = (char)('0' + (i == 0 ? 1 + next(9) : next(10)));
  }
  if (next(3) != 0) {
    int exponent = (int)next((unsigned long)(2 * maxExponent + 1)) - maxExponent;
    text[n++] = 'e';
    if (exponent < 0) text[n++] = '-', exponent = -exponent;
    if (exponent >= 100) text[n++] = (char)('0' + exponent / 100);
    if (exponent >= 10) text[n++] = (char)('0' + exponent / 10 % 10);
    text[n++] = (char)('0' + exponent % 10);
  }
  text[n] = 0;
}

/* strtod of decimal texts: 15 significant digits with exponents up to 22,
   and 17 digits anywhere in the range. */
static void randomDoubles(void) {
  char text[40];
  char* end;
  for (int i = 0; i < 600; ++i) {
    randomDecimal(text, i < 400 ? 15 : 17, i < 400 ? 22 : 300);
    errno = 0;
    double value = strtod(text, &end);
    say(text);
    say(" ");
    sayBits(&value, 8);
    say(" ");
    sayNumber((long)(end - text));
    say(" ");
    sayNumber(ERROR_NUMBER());
    say("\n");
  }
}

#ifndef TEST_PEER
/* The library's own rules: the bad base, a digit-seen "0" of base 0, wrapping
   atoi and atol, radix 2 and 36, and a radix the writers have no digits for. */
static void own(void) {
  static const struct {
    const char* text;
    int base;
  } texts[] = {{"10", 1}, {"10", 37}, {" -12", -1}, {"0x", 0}, {"0xg", 16}, {"-0", 0}, {"zz", 36}};
  char buffer[40];
  char* end;
  for (int i = 0; i < 7; ++i) {
    errno = 0;
    sayNumber(texts[i].base);
    long value = strtol(texts[i].text, &end, texts[i].base);
    conversion(" strtol", texts[i].text, value, end);
    errno = 0;
    sayNumber(texts[i].base);
    value = (long)strtoul(texts[i].text, &end, texts[i].base);
    conversion(" strtoul", texts[i].text, value, end);
  }
  errno = 0;
  conversion("atoi", "4294967297", atoi("4294967297"), 0);
  conversion("atol", "-2147483649", atol("-2147483649"), 0);
  sayText("_ltoa -5 radix 2", _ltoa(-5, buffer, 2));
  sayText("_itoa -5 radix 10", _itoa(-5, buffer, 10));
  sayText("_ultoa max radix 36", _ultoa(0xFFFFFFFFul, buffer, 36));
  sayText("_itoa -255 radix 16", _itoa(-255, buffer, 16));
  sayText("_ultoa 0 radix 2", _ultoa(0, buffer, 2));
  static const int badRadixes[] = {0, 1, 37, -8};
  for (int i = 0; i < 4; ++i) {
    sayNumber(badRadixes[i]);
    sayText(" _ltoa 255", _ltoa(255, buffer, badRadixes[i]));
  }
}

/* The floating readers by their edge cases, under the library's control word
   (with every exception masked for a denormal result, which the program's own
   store would trap on): each leaves the control word and the flags as they
   were. */
enum { STRTOD, STRTODIEEE, STRTOLD, ATOF, ATOFIEEE, ATOLD };

static void floatingCase(int function, const char* text) {
  static const char* const names[] = {"strtod", "_strtodieee", "strtold", "atof", "_atofieee", "_atold"};
  char* end = 0;
  long double wide = 0;
  double value = 0;
  errno = 0;
  switch (function) {
    case STRTOD: value = strtod(text, &end); break;
    case STRTODIEEE: value = _strtodieee(text, &end); break;
    case STRTOLD: wide = strtold(text, &end); break;
    case ATOF: value = atof(text); break;
    case ATOFIEEE: value = _atofieee(text); break;
    default: wide = _atold(text); break;
  }
  say(names[function]);
  say(" [");
  say(text);
  say("] ");
  if (function == STRTOLD || function == ATOLD) {
    sayBits(&wide, 10);
  } else {
    sayBits(&value, 8);
  }
  say(" ");
  sayNumber(end ? (long)(end - text) : -1);
  say(" ");
  sayNumber(errno);
  say(" control ");
  sayHex(_control87(0, 0));
  say(" flags ");
  sayHex(_status87() & 0x3F);
  say("\n");
}

static void floating(void) {
  static const struct {
    int function;
    const char* text;
  } cases[] = {
      {STRTOD, "  -1.5e3xyz"}, {STRTOD, "1e"}, {STRTOD, "1e+"}, {STRTOD, "."}, {STRTOD, "-.5"},
      {STRTOD, "5."}, {STRTOD, "1e400"}, {STRTOD, "-1e-400"}, {STRTOD, "1e999999999"},
      {STRTOD, "1e-999999999"}, {STRTOD, "0e999999999"}, {STRTOD, "1234567890123456789012345"},
      {STRTOD, "0.0000000000000000000000000001"}, {STRTOD, "INF"}, {STRTOD, "-0"}, {STRTOD, "-0.000"},
      {STRTOD, "1.7976931348623159e308"}, {STRTODIEEE, "inf"}, {STRTODIEEE, "infinity"},
      {STRTODIEEE, "infx"}, {STRTODIEEE, "-nan"}, {STRTODIEEE, "nano"}, {STRTODIEEE, "in"},
      {STRTOLD, "nan"}, {STRTOLD, "1e4000"}, {STRTOLD, "1e-4940"}, {STRTOLD, "1e5000"}, {STRTOLD, "0.1"},
      {ATOF, "1e400"}, {ATOFIEEE, "-Infinity"}, {ATOLD, "1e-5000"},
  };
  static const char* const denormals[] = {"4.9e-324", "2.2250738585072011e-308", "-1e-310"};
  _fpreset();
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) floatingCase(cases[i].function, cases[i].text);
  for (unsigned i = 0; i < 3; ++i) {
    _control87(0x037F, 0xFFFF);
    floatingCase(STRTOD, denormals[i]);
  }
  _fpreset();
}
#endif

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "peer")) randomIntegers(), radixValues();
  if (sameText(test, "doubles")) randomDoubles();
#ifndef TEST_PEER
  if (sameText(test, "own")) own();
  if (sameText(test, "floating")) floating();
#endif
  return 0;
}
