// Random C89 units of unsigned integer expressions for comparisons with the host's
// compiler: each unit defines procedures of four unsigned parameters that return one
// random expression of +, -, *, &, |, ^, ~, division and remainder by an operand made
// odd, shifts by a count masked to 0..31, comparisons, ?:, and conversions through
// unsigned char, unsigned short and (of values that fit) short, and a main that prints their values over a table of operands
// and returns a checksum. Everything is unsigned or converted within range, so that the
// result is defined and the same under every conforming compiler with 8-, 16- and 32-bit
// char, short and int.
#pragma once
#include <cstdint>
#include <string>

std::string randomExpressionUnit(uint32_t seed);
