// Random arithmetic programs for comparisons with another compiler's build: a few
// globals, arrays and functions of 0 to 4 parameters over signed and unsigned char,
// short, int and long and double; statements of assignments and compound assignments of
// random expressions, if/else, for loops of constant trip counts, switches over a masked
// value and calls of the functions defined before. Every value the program computes is
// printed with %d %u %x %c or %s, and its exit code is a masked global.
//
// The programs keep to behaviour that C defines (and to two's complement conversions):
// signed arithmetic only on operands masked into small ranges, so that nothing
// overflows; divisors never zero; shift counts below the promoted width and no negative
// value shifted; doubles clamped into a range where every conversion to an integer is
// defined. Functions write nothing but their own locals and print nothing, so that the
// order in which an expression's calls run does not change what it gives.
#pragma once
#include <cstdint>
#include <string>

std::string randomArithmeticProgram(uint32_t seed);
