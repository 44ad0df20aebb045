// Long-double routines and 32-bit rotates.
#include "folding/long_double.h"

#include <cmath>

// Gives long double arithmetic, comparison and conversion as free functions that share no state,
// so a call depends on its arguments and, where a result is rounded, on the current rounding mode.
long double longDoubleAdd(long double a, long double b) { return a + b; }
long double longDoubleSubtract(long double a, long double b) { return a - b; }
long double longDoubleMultiply(long double a, long double b) { return a * b; }
long double longDoubleDivide(long double a, long double b) { return a / b; }
// The result takes the sign of a: -7 and 2 give -1.
long double longDoubleRemainder(long double a, long double b) { return std::fmod(a, b); }
bool longDoubleEqual(long double a, long double b) { return a == b; }
// True when either operand is a NaN, where the five other two-operand compares give false.
bool longDoubleNotEqual(long double a, long double b) { return a != b; }
bool longDoubleBelow(long double a, long double b) { return a < b; }
bool longDoubleBelowOrEqual(long double a, long double b) { return a <= b; }
bool longDoubleAbove(long double a, long double b) { return a > b; }
bool longDoubleAboveOrEqual(long double a, long double b) { return a >= b; }
bool longDoubleIsZero(long double a) { return a == 0.0L; }
long double longDoubleNegate(long double a) { return -a; }
long double longDoubleAbsolute(long double a) { return std::fabs(a); }
long double longDoubleFromInt32(int32_t value) { return static_cast<long double>(value); }
long double longDoubleFromUint32(uint32_t value) { return static_cast<long double>(uint64_t(value)); }
long double longDoubleFromDouble(double value) { return value; }

int32_t longDoubleToInt32(long double value) {
  long double rounded = std::nearbyint(value);
  // Tested after rounding, since under round-to-nearest 2147483647.5 becomes 2147483648 and no
  // longer fits. The negated form also catches a NaN, which fails both compares.
  if (!(rounded >= -2147483648.0L && rounded < 2147483648.0L)) return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

double longDoubleToDouble(long double value) { return static_cast<double>(value); }
float longDoubleToFloat(long double value) { return static_cast<float>(value); }

uint32_t rotateLeft32(uint32_t value, int32_t count) {
  // A negative count wraps: -1 becomes 31, which equals one step the other way.
  uint32_t n = uint32_t(count) & 31;
  // Zero is split off because a shift by 32 - 0 would be undefined.
  return n == 0 ? value : (value << n) | (value >> (32 - n));
}
uint32_t rotateRight32(uint32_t value, int32_t count) {
  uint32_t n = uint32_t(count) & 31;
  return n == 0 ? value : (value >> n) | (value << (32 - n));
}
