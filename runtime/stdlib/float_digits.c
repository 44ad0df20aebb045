/* Decimal digits of floating-point values: the digit generator, and _ecvt,
   _fcvt and _gcvt over the thread's conversion buffer. The generator computes
   with every x87 exception masked and gives back the caller's environment. */
#include <string.h>

#include "crt_internal.h"
#include "pow10_tables.h"

enum {
  DOUBLE_SIGNIFICANT = 16,
  LONG_SIGNIFICANT = 19,
  DOUBLE_ALL_DIGITS = 342,
  LONG_ALL_DIGITS = 4969,
  CVT_BUFFER_SIZE = 343,
  DENORMAL_CORRECTION = -999,
};

static int biasedExponent(long double value) {
  union {
    long double value;
    uint16_t words[sizeof(long double) / 2];
  } u = {value};
  return u.words[4] & 0x7FFF;
}

/* The position of the value's first digit, the value brought into [1, 10). */
static int32_t normalise(long double* value) {
  int32_t correction = 1;
  int exponent = biasedExponent(*value);
  if (exponent == 0) {
    *value *= _CrtExtended(&_CrtPow10_1000);
    exponent = biasedExponent(*value);
    correction = DENORMAL_CORRECTION;
  }
  int32_t k = (int32_t)((double)(exponent - 16382) * 0.3010299956639812);
  if (k < 0) *value *= _CrtPow10((uint32_t)-k);
  if (k > 0) *value /= _CrtPow10((uint32_t)k);
  int32_t position = k + correction;
  for (; *value < 1; --position) *value *= 10;
  for (; *value >= 10; ++position) *value /= 10;
  return position;
}

/* Adds one to the digit at last, carrying to the left; 1 when the carry
   passed the first digit, which then is '1'. */
static int roundUp(char* digits, int last) {
  for (int i = last; i >= 0; --i) {
    if (digits[i] != '9') {
      ++digits[i];
      return 0;
    }
    digits[i] = '0';
  }
  digits[0] = '1';
  return 1;
}

char* _FloatToDigits(long double value, int n, int* position, int mode, char* buffer, int isLong) {
  int significant = isLong ? LONG_SIGNIFICANT : DOUBLE_SIGNIFICANT;
  int limit = isLong ? LONG_ALL_DIGITS : DOUBLE_ALL_DIGITS;
  X87Environment saved;
  _CrtMaskX87(&saved);
  *position = value == 0 ? 0 : normalise(&value);
  int count = mode == 0 ? n : n + *position, at = 0;
  if (count > limit) count = limit;
  if (mode == 1 && count == 0 && value >= 5) {
    buffer[at++] = '1';
    ++*position;
  }
  for (; at < count; ++at) {
    int digit = at < significant ? (int)value : 0;
    buffer[at] = (char)('0' + digit);
    if (at < significant) value = (value - digit) * 10;
  }
  if (count > 0 && value >= 5 && roundUp(buffer, (count < significant ? count : significant) - 1)) {
    ++*position;
    if (mode == 1 && at < limit) buffer[at++] = '0';
  }
  buffer[at] = 0;
  _CrtRestoreX87(&saved);
  return buffer;
}

static uint64_t bitsOf(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

static double fromBits(uint64_t bits) {
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

char* _CvtDigits(double value, int n, int* position, int* sign, int mode) {
  CrtLocalData* data = _CrtGetLocalData();
  if (!data->cvtBuffer && !(data->cvtBuffer = malloc(CVT_BUFFER_SIZE))) {
    *_errno() = CRT_ENOMEM;
    return 0;
  }
  uint64_t bits = bitsOf(value);
  *sign = (int)(bits >> 63);
  *position = 0;
  bits &= ~(1ull << 63);
  if (bits >= 0x7FF0000000000000ull) return strcpy(data->cvtBuffer, bits == 0x7FF0000000000000ull ? "INFINITY" : "NAN");
  return _FloatToDigits(fromBits(bits), n, position, mode, data->cvtBuffer, 0);
}

char* _ecvt(double value, int ndigits, int* decpt, int* sign) { return _CvtDigits(value, ndigits, decpt, sign, 0); }
char* _fcvt(double value, int ndigits, int* decpt, int* sign) { return _CvtDigits(value, ndigits, decpt, sign, 1); }

/* The exponent part's sign and magnitude in two, three or four digits; its
   length. */
int _CrtWriteExponent(char* out, int32_t exponent) {
  uint32_t magnitude = exponent < 0 ? 0u - (uint32_t)exponent : (uint32_t)exponent;
  int n = 0, digits = magnitude >= 1000 ? 4 : magnitude >= 100 ? 3 : 2;
  out[n++] = exponent < 0 ? '-' : '+';
  for (int i = digits - 1; i >= 0; --i, magnitude /= 10) out[n + i] = (char)('0' + magnitude % 10);
  return n + digits;
}

/* Trailing zeros removed back to the end of the text at out. */
static char* trimZeros(char* end, const char* start) {
  while (end > start && end[-1] == '0') --end;
  return end;
}

char* _gcvt(double value, int ndigits, char* buffer) {
  int m = ndigits == 0 ? 1 : ndigits, position, sign;
  const char* digits = ndigits < 0 ? 0 : _ecvt(value, m, &position, &sign);
  char* out = buffer;
  if (!digits) {
    *buffer = 0;
    return buffer;
  }
  if (sign) *out++ = '-';
  if (digits[0] == 'N' || digits[0] == 'I') {
    strcpy(out, digits);
    return buffer;
  }
  double magnitude = fromBits(bitsOf(value) & ~(1ull << 63));
  if (position < m && magnitude >= 0.1) {
    if (position == 0) *out++ = '0', *out++ = '.';
    for (int i = 0; digits[i]; ++i) {
      *out++ = digits[i];
      if (i + 1 == position) *out++ = '.';
    }
    out = trimZeros(out, buffer);
  } else if (magnitude == 0) {
    *out++ = digits[0];
    if (ndigits >= 1) *out++ = '.';
  } else {
    char* point;
    *out++ = digits[0];
    point = out;
    *out++ = '.';
    for (int i = 1; digits[i]; ++i) *out++ = digits[i];
    out = trimZeros(out, point);
    if (out == point + 1 && m < 2) out = point;
    *out++ = 'e';
    out += _CrtWriteExponent(out, position - 1);
  }
  *out = 0;
  return buffer;
}
