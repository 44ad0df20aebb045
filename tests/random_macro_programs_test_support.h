// Random macro definitions and nested uses for comparisons with another preprocessor:
// object-like and function-like macros that refer to one another (and to themselves),
// stringize and paste, used in nested invocations. The programs keep to what standard
// C and this preprocessor treat alike: balanced parentheses, no commas outside argument
// lists, no empty arguments, the right number of arguments, and pastes of names and
// numbers that give a name or a number. A program ends by undefining its macros, so
// that programs can follow one another in one source.
#pragma once
#include <cstdint>
#include <string>

std::string randomMacroProgram(uint32_t seed);
