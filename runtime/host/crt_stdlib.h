// Numeric conversions and the pseudo-random generator, with the target's 32-bit
// ranges and the library's errno_ values.
#pragma once
#include <cstdint>

namespace crt {

// Leading white space, one sign, then digits of the base (2..36; 0 takes the base
// from a 0x/0X or 0 prefix, 16 allows the 0x prefix). *end, when end is given,
// receives the first character not converted, or text when nothing was converted.
// Nothing converted: 0. Another base: 0 and errno_ ERR_DOMAIN. Beyond the range:
// the nearest limit and errno_ ERR_OUT_OF_RANGE. errno_ is untouched otherwise.
int32_t strtol(const char* text, char** end, int base);
// As strtol; a minus sign negates modulo 2^32; beyond 32 bits gives 0xFFFFFFFF.
uint32_t strtoul(const char* text, char** end, int base);

// 0..32767, from a linear congruential state that starts at 1.
int rand();
void srand(uint32_t seed);

}  // namespace crt
