/* Floating-point values from decimal text: the readers of strtod, strtold and
   their relatives, and the converters of a digit string and a power of ten to a
   double or a long double. The converters compute with every x87 exception
   masked and leave the caller's control word and flags as they were. */
#include <locale.h>
#include <string.h>

#include "crt_internal.h"
#include "integer_text.h"
#include "pow10_tables.h"

enum {
  DOUBLE_DIGITS = 20,
  LONG_DOUBLE_DIGITS = 36,
  EXPONENT_LIMIT = 107374182,
  DOUBLE_SCALE_LIMIT = 512,
  LONG_DOUBLE_SCALE_LIMIT = 4992,
  RANGE_OVERFLOW = 1,
  RANGE_UNDERFLOW = 2,
  STATUS_UNDERFLOW = 0x10,
};

/* What a reader found: a number's retained digits and scale, an infinity, a
   NaN, or nothing. */
enum { TEXT_NONE, TEXT_NUMBER, TEXT_INFINITY, TEXT_NAN };

typedef struct {
  int kind;
  int negative;
  int exponentOutOfRange;
  int32_t scale, exponent;
  char digits[LONG_DOUBLE_DIGITS + 1];
} DecimalText;

static int isDigit(char c) { return _CrtClassBits((unsigned char)c) & CT_DIGIT; }

/* The infinity and NaN words at p; the end behind the word matched. */
static const char* specialWord(const char* p, DecimalText* t) {
  static const struct {
    const char* word;
    int length, kind;
  } words[] = {{"INFINITY", 8, TEXT_INFINITY}, {"INF", 3, TEXT_INFINITY}, {"NAN", 3, TEXT_NAN}};
  for (int i = 0; i < 3; ++i) {
    if (strnicmp(p, words[i].word, (size_t)words[i].length) == 0) {
      t->kind = words[i].kind;
      return p + words[i].length;
    }
  }
  return 0;
}

/* An exponent's digits, accumulated while below the limit; p stays before the
   e when no digit follows it and its sign. */
static const char* readExponent(const char* p, int32_t* exponent, int* outOfRange) {
  const char* q = p + 1;
  int negative = *q == '-';
  int32_t value = 0;
  if (*q == '-' || *q == '+') ++q;
  if (!isDigit(*q)) return p;
  for (; isDigit(*q); ++q) {
    if (value < EXPONENT_LIMIT) value = value * 10 + (*q - '0');
  }
  *outOfRange = value >= EXPONENT_LIMIT;
  *exponent = negative ? -value : value;
  return q;
}

/* The number at text with at most maxDigits digits retained; the end of what
   was read. */
static const char* readDecimal(const char* text, int maxDigits, int words, DecimalText* t) {
  const char* p = _CrtSkipSpace(text);
  char point = _CrtDecimalPoint();
  int count = 0;
  t->kind = TEXT_NONE;
  t->negative = *p == '-';
  t->exponentOutOfRange = 0;
  t->scale = t->exponent = 0;
  if (*p == '-' || *p == '+') ++p;
  if (!isDigit(*p) && *p != point) {
    const char* end = words && (*p == 'I' || *p == 'i' || *p == 'N' || *p == 'n') ? specialWord(p, t) : 0;
    return end ? end : text;
  }
  if (*p == point && !isDigit(p[1])) return text;
  t->kind = TEXT_NUMBER;
  while (*p == '0') ++p;
  for (; isDigit(*p); ++p) {
    if (count < maxDigits) t->digits[count++] = *p;
    else ++t->scale;
  }
  if (*p == point) {
    ++p;
    if (count == 0) {
      for (; *p == '0'; ++p) --t->scale;
    }
    for (; isDigit(*p); ++p) {
      if (count < maxDigits) t->digits[count++] = *p, --t->scale;
    }
  }
  t->digits[count] = 0;
  if (*p == 'e' || *p == 'E') p = readExponent(p, &t->exponent, &t->exponentOutOfRange);
  return p;
}

static long double accumulate(const char* digits) {
  long double v = 0;
  for (; *digits; ++digits) v = v * 10 + (*digits - '0');
  return v;
}

/* The range result of a scale outside (-limit, limit), else 0. */
static uint8_t rangeOfScale(int32_t scale, int32_t limit) {
  return scale >= limit ? RANGE_OVERFLOW : scale <= -limit ? RANGE_UNDERFLOW : 0;
}

static long double scaledBy(long double v, long double p, int32_t scale) { return scale < 0 ? v / p : v * p; }

double _DigitsToDouble(const char* digits, int32_t scale, uint8_t* range) {
  X87Environment saved;
  volatile double result;
  _CrtMaskX87(&saved);
  *range = rangeOfScale(scale, DOUBLE_SCALE_LIMIT);
  if (*range) {
    result = *range == RANGE_OVERFLOW ? __builtin_inf() : 0;
  } else {
    uint32_t m = (uint32_t)(scale < 0 ? -scale : scale);
    result = (double)scaledBy(accumulate(digits), _CrtPow10(m), scale);
    if (result > __DBL_MAX__) {
      *range = RANGE_OVERFLOW;
    } else if (result < __DBL_MIN__) {
      *range = RANGE_UNDERFLOW;
    }
  }
  _CrtRestoreX87(&saved);
  return result;
}

long double _DigitsToLongDouble(const char* digits, int32_t scale, uint8_t* range) {
  X87Environment saved;
  volatile long double result;
  _CrtMaskX87(&saved);
  *range = rangeOfScale(scale, LONG_DOUBLE_SCALE_LIMIT);
  if (*range) {
    result = *range == RANGE_OVERFLOW ? __builtin_infl() : 0;
  } else {
    uint32_t m = (uint32_t)(scale < 0 ? -scale : scale);
    long double v = scaledBy(accumulate(digits), _CrtExtended(&_Pow10Small[m % 64]), scale);
    if (m >= 64) v = scaledBy(v, _CrtExtended(&_Pow10Large[m / 64]), scale);
    result = v;
  }
  uint16_t status = _CrtRestoreX87(&saved);
  if (result == __builtin_infl()) {
    *range = RANGE_OVERFLOW;
  } else if (*range == 0 && (status & STATUS_UNDERFLOW)) {
    *range = RANGE_UNDERFLOW;
  }
  return result;
}

/* The value of a reader's find, before its sign. An exponent out of range
   gives an infinity or zero, unless there are no digits to scale. */
static long double magnitude(const DecimalText* t, uint8_t* range, int isLong) {
  if (t->kind == TEXT_INFINITY) return __builtin_infl();
  if (t->kind == TEXT_NAN) return __builtin_nanl("");
  if (t->kind == TEXT_NONE || t->digits[0] == 0) return 0;
  if (t->exponentOutOfRange) {
    *range = t->exponent > 0 ? RANGE_OVERFLOW : RANGE_UNDERFLOW;
    return t->exponent > 0 ? __builtin_infl() : 0;
  }
  int32_t scale = t->scale + t->exponent;
  return isLong ? _DigitsToLongDouble(t->digits, scale, range) : _DigitsToDouble(t->digits, scale, range);
}

/* The value, rounded to double unless isLong, is stored with the exceptions
   masked: the store of a denormal would trap under the library's word. */
static void readFloating(const char* text, char** end, uint8_t* range, int ieee, int isLong,
                         volatile long double* wide, volatile double* narrow) {
  DecimalText t;
  X87Environment saved;
  const char* stop = readDecimal(text, isLong ? LONG_DOUBLE_DIGITS : DOUBLE_DIGITS, ieee, &t);
  *range = 0;
  if (end) *end = (char*)stop;
  _CrtMaskX87(&saved);
  long double v = magnitude(&t, range, isLong);
  if (isLong) *wide = t.negative ? -v : v;
  else *narrow = (double)(t.negative ? -v : v);
  _CrtRestoreX87(&saved);
}

double _StrToDouble(const char* text, char** end, uint8_t* range, int ieee) {
  volatile double v;
  readFloating(text, end, range, ieee, 0, 0, &v);
  return v;
}

long double _StrToLongDouble(const char* text, char** end, uint8_t* range) {
  volatile long double v;
  readFloating(text, end, range, 1, 1, &v, 0);
  return v;
}

static double checkedDouble(const char* text, char** end, int ieee) {
  uint8_t range;
  double v = _StrToDouble(text, end, &range, ieee);
  if (range) *_errno() = CRT_ERANGE;
  return v;
}

double strtod(const char* text, char** end) { return checkedDouble(text, end, 0); }
double _strtodieee(const char* text, char** end) { return checkedDouble(text, end, 1); }

double atof(const char* text) {
  uint8_t range;
  return _StrToDouble(text, 0, &range, 0);
}

double _atofieee(const char* text) {
  uint8_t range;
  return _StrToDouble(text, 0, &range, 1);
}

long double strtold(const char* text, char** end) {
  uint8_t range;
  long double v = _StrToLongDouble(text, end, &range);
  if (range) *_errno() = CRT_ERANGE;
  return v;
}

long double _atold(const char* text) {
  uint8_t range;
  return _StrToLongDouble(text, 0, &range);
}
