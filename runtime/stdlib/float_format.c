/* The e, f and g conversions of the output engine: _floatfmt lays a value out
   as sign, integer digits, point, fraction and exponent, with counts of the
   zeros that need no digits, and writes the parts through the sink. */
#include <locale.h>
#include <string.h>

#include "float_format.h"

enum { FLAG_LEFT = 1, FLAG_PLUS = 2, FLAG_SPACE = 4, FLAG_ALTERNATE = 8, FLAG_ZERO = 16 };

/* The parts of one conversion. Digit strings hold at most the generated
   digits and a carry; the zeros beyond them are counts. */
typedef struct {
  char sign[2];
  char integer[24];
  int integerZeros; /* after the integer digits */
  int point;
  int fractionLead; /* zeros before the fraction digits */
  char fraction[24];
  int fractionZeros; /* after the fraction digits */
  char exponent[8];
} Layout;

typedef struct {
  char digits[24];
  int count;    /* generated digits */
  int position; /* the value is 0.digits x 10^position */
} Digits;

static void generate(long double magnitude, int n, int isLong, Digits* d) {
  _FloatToDigits(magnitude, n, &d->position, 0, d->digits, isLong);
  d->count = (int)strlen(d->digits);
}

static void copyDigits(char* to, const char* from, int n) {
  memcpy(to, from, (size_t)n);
  to[n] = 0;
}

/* The first n digits of d rounded by the next one; 1 when a carry passed the
   first, which then is the '1' before n zeros. */
static int roundedPrefix(const Digits* d, int n, char* to) {
  copyDigits(to, d->digits, n);
  if (d->digits[n] < '5') return 0;
  for (int i = n - 1; i >= 0; --i) {
    if (to[i] != '9') {
      ++to[i];
      return 0;
    }
    to[i] = '0';
  }
  memmove(to + 1, to, (size_t)n + 1);
  to[0] = '1';
  return 1;
}

/* Digits from index from on as the fraction, zeros beyond the generated ones. */
static void fractionFrom(const Digits* d, int from, int wanted, Layout* l) {
  int have = d->count - from;
  if (have < 0) have = 0;
  if (have > wanted) have = wanted;
  copyDigits(l->fraction, d->digits + (from < d->count ? from : d->count), have);
  l->fractionZeros = wanted - have;
}

static void exponentStyle(const Digits* d, int precision, int exponent, char letter, Layout* l) {
  copyDigits(l->integer, d->digits, 1);
  fractionFrom(d, 1, precision, l);
  l->exponent[0] = letter;
  l->exponent[_CrtWriteExponent(l->exponent + 1, exponent) + 1] = 0;
}

static void layoutE(long double magnitude, int precision, int isLong, char letter, Layout* l) {
  Digits d;
  int n = precision + 1, most = isLong ? 19 : 16;
  generate(magnitude, n < most ? n : most, isLong, &d);
  exponentStyle(&d, precision, magnitude == 0 ? 0 : d.position - 1, letter, l);
}

static void layoutF(long double magnitude, int precision, int isLong, Layout* l) {
  Digits d;
  generate(magnitude, isLong ? 19 : 16, isLong, &d);
  int p = d.position;
  if (p <= 0) {
    strcpy(l->integer, "0");
    if (-p > precision) {
      l->fractionLead = precision;
      return;
    }
    int r = precision + p;
    l->fractionLead = -p;
    if (r >= d.count) {
      fractionFrom(&d, 0, r, l);
    } else if (roundedPrefix(&d, r, l->fraction)) {
      if (l->fractionLead > 0) {
        --l->fractionLead;
      } else {
        strcpy(l->integer, "1");
        memmove(l->fraction, l->fraction + 1, (size_t)r + 1);
      }
    }
  } else if (p < d.count) {
    if (p + precision < d.count) {
      char all[24];
      int carried = roundedPrefix(&d, p + precision, all);
      copyDigits(l->integer, all, p + carried);
      strcpy(l->fraction, all + p + carried);
    } else {
      copyDigits(l->integer, d.digits, p);
      fractionFrom(&d, p, precision, l);
    }
  } else {
    strcpy(l->integer, d.digits);
    l->integerZeros = p - d.count;
    l->fractionLead = precision;
  }
}

static void layoutG(long double magnitude, int precision, int isLong, int alternate, char letter, Layout* l) {
  Digits d;
  int most = isLong ? 19 : 16;
  if (precision == 0) precision = 1;
  generate(magnitude, precision < most ? precision : most, isLong, &d);
  int p = d.position;
  if (p > precision || p < -3) {
    exponentStyle(&d, precision - 1, p - 1, letter, l);
  } else if (p <= 0) {
    strcpy(l->integer, "0");
    l->fractionLead = -p;
    fractionFrom(&d, 0, precision, l);
  } else {
    int have = p < d.count ? p : d.count;
    copyDigits(l->integer, d.digits, have);
    l->integerZeros = p - have;
    fractionFrom(&d, p, precision - p, l);
  }
  if (!alternate) {
    size_t n = strlen(l->fraction);
    l->fractionZeros = 0;
    while (n > 0 && l->fraction[n - 1] == '0') l->fraction[--n] = 0;
    if (n == 0) l->fractionLead = 0;
    l->point = n != 0;
  }
}

/* The value widened to extended with its sign bit cleared; 0 for a number,
   1 for an infinity, 2 for a NaN. */
static int readValue(const void* value, int isLong, long double* magnitude, int* negative) {
  union {
    long double value;
    uint16_t words[sizeof(long double) / 2];
    uint32_t dwords[sizeof(long double) / 4];
  } u = {0};
  if (isLong) {
    memcpy(&u, value, 10);
    *negative = u.words[4] >> 15;
    u.words[4] &= 0x7FFF;
    *magnitude = u.value;
    if (u.words[4] != 0x7FFF) return 0;
    return u.dwords[1] == 0x80000000u && u.dwords[0] == 0 ? 1 : 2;
  }
  uint64_t bits;
  double d;
  memcpy(&bits, value, sizeof bits);
  *negative = (int)(bits >> 63);
  bits &= ~(1ull << 63);
  memcpy(&d, &bits, sizeof d);
  *magnitude = d;
  if (bits < 0x7FF0000000000000ull) return 0;
  return bits == 0x7FF0000000000000ull ? 1 : 2;
}

static int lengthOf(const Layout* l) {
  return (int)(strlen(l->sign) + strlen(l->integer) + strlen(l->fraction) + strlen(l->exponent)) + l->integerZeros +
         l->point + l->fractionLead + l->fractionZeros;
}

typedef struct {
  FmtSink* sink;
  int total;
} Writer;

static int put(Writer* w, const char* text, int length, int pad, char padCharacter) {
  int n = w->sink->output(w->sink, text, length, pad, padCharacter);
  if (n == FMT_SINK_FAILED) return 0;
  w->total += n;
  return 1;
}

static int writeLayout(FmtSink* sink, const Layout* l, int flags, int width) {
  Writer w = {sink, 0};
  char point[1] = {_CrtDecimalPoint()};
  int fill = width - lengthOf(l), lead = 0, zeros = 0, trail = 0;
  if (fill > 0) {
    if (flags & FLAG_LEFT) trail = fill;
    else if (flags & FLAG_ZERO) zeros = fill;
    else lead = fill;
  }
  if (put(&w, l->sign, (int)strlen(l->sign), lead, ' ') &&
      put(&w, l->integer, (int)strlen(l->integer), zeros, '0') &&
      put(&w, point, l->point, l->integerZeros, '0') &&
      put(&w, l->fraction, (int)strlen(l->fraction), l->fractionLead, '0') &&
      put(&w, l->exponent, (int)strlen(l->exponent), l->fractionZeros, '0') && put(&w, 0, 0, trail, ' ')) {
    return w.total;
  }
  return FMT_SINK_FAILED;
}

/* An infinity or a NaN by its name, filled with spaces only. */
static int writeName(FmtSink* sink, const char* sign, int kind, int upper, int flags, int width) {
  static const char* const names[2][2] = {{"infinity", "nan"}, {"INFINITY", "NAN"}};
  const char* name = names[upper][kind - 1];
  Writer w = {sink, 0};
  int signLength = (int)strlen(sign), nameLength = (int)strlen(name);
  int fill = width - signLength - nameLength;
  if (fill < 0) fill = 0;
  if (put(&w, sign, signLength, flags & FLAG_LEFT ? 0 : fill, ' ') &&
      put(&w, name, nameLength, flags & FLAG_LEFT ? -fill : 0, ' ')) {
    return w.total;
  }
  return FMT_SINK_FAILED;
}

/* Infinities and NaNs are written by name whatever the ieee flag, so that they
   never reach the digit generator. */
int _floatfmt(const void* value, FmtSink* sink, int flags, int width, int precision, const char* sizeAndConversion,
              int ieee) {
  Layout l;
  X87Environment saved;
  long double magnitude;
  int negative, isLong = sizeAndConversion[0] == 'L';
  char conversion = sizeAndConversion[1];
  (void)ieee;
  memset(&l, 0, sizeof l);
  _CrtMaskX87(&saved);
  int kind = readValue(value, isLong, &magnitude, &negative);
  l.sign[0] = negative ? '-' : flags & FLAG_PLUS ? '+' : flags & FLAG_SPACE ? ' ' : 0;
  if (precision < 0) precision = 6;
  l.point = precision != 0 || (flags & FLAG_ALTERNATE);
  if (kind == 0) {
    if (conversion == 'e' || conversion == 'E') layoutE(magnitude, precision, isLong, conversion, &l);
    else if (conversion == 'f' || conversion == 'F') layoutF(magnitude, precision, isLong, &l);
    else layoutG(magnitude, precision, isLong, flags & FLAG_ALTERNATE, conversion == 'G' ? 'E' : 'e', &l);
  }
  _CrtRestoreX87(&saved);
  if (kind != 0) {
    int upper = conversion == 'E' || conversion == 'F' || conversion == 'G';
    return writeName(sink, l.sign, kind, upper, flags, width);
  }
  return writeLayout(sink, &l, flags, width);
}
