/* The digit generator of the floating-point conversions, and the x87
   environment that the library's floating-point C code computes under. The
   generator computes with every x87 exception masked and gives back the
   caller's environment. */
#include "float_format.h"
#include "pow10_tables.h"

void _CrtMaskX87(X87Environment* saved) {
  static const uint16_t masked = 0x037F;
  __asm__ volatile("fnstenv %0\n\tfnclex\n\tfldcw %1" : "=m"(*saved) : "m"(masked) : "memory");
}

uint16_t _CrtRestoreX87(const X87Environment* saved) {
  uint16_t status;
  __asm__ volatile("fnstsw %0\n\tfldenv %1" : "=m"(status) : "m"(*saved) : "memory");
  return status;
}

enum {
  DOUBLE_SIGNIFICANT = 16,
  LONG_SIGNIFICANT = 19,
  DOUBLE_ALL_DIGITS = 342,
  LONG_ALL_DIGITS = 4969,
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

/* The exponent part's sign and magnitude in two, three or four digits; its
   length. */
int _CrtWriteExponent(char* out, int32_t exponent) {
  uint32_t magnitude = exponent < 0 ? 0u - (uint32_t)exponent : (uint32_t)exponent;
  int n = 0, digits = magnitude >= 1000 ? 4 : magnitude >= 100 ? 3 : 2;
  out[n++] = exponent < 0 ? '-' : '+';
  for (int i = digits - 1; i >= 0; --i, magnitude /= 10) out[n + i] = (char)('0' + magnitude % 10);
  return n + digits;
}
