// The long-double routines that floating folding and the built-ins compute with: each
// one x87 operation on 80-bit values (long double is that format on this host), and
// the 32-bit rotates that fold rotate built-ins with constant operands.
#pragma once
#include <cstdint>

long double longDoubleAdd(long double a, long double b);
long double longDoubleSubtract(long double a, long double b);
long double longDoubleMultiply(long double a, long double b);
long double longDoubleDivide(long double a, long double b);
// The truncating remainder, FPREM repeated until it is complete.
long double longDoubleRemainder(long double a, long double b);
bool longDoubleEqual(long double a, long double b);
bool longDoubleNotEqual(long double a, long double b);
bool longDoubleBelow(long double a, long double b);
bool longDoubleBelowOrEqual(long double a, long double b);
bool longDoubleAbove(long double a, long double b);
bool longDoubleAboveOrEqual(long double a, long double b);
bool longDoubleIsZero(long double a);
long double longDoubleNegate(long double a);
long double longDoubleAbsolute(long double a);
long double longDoubleFromInt32(int32_t value);
long double longDoubleFromUint32(uint32_t value);
long double longDoubleFromDouble(double value);
// FISTP under the current rounding; a value outside int32_t gives INT32_MIN, the
// integer indefinite of the x87.
int32_t longDoubleToInt32(long double value);
double longDoubleToDouble(long double value);
float longDoubleToFloat(long double value);

// value rotated by count modulo 32.
uint32_t rotateLeft32(uint32_t value, int32_t count);
uint32_t rotateRight32(uint32_t value, int32_t count);
