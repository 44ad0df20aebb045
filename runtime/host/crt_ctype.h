// The character class and case table of the "C" locale, from the standard
// library's sources (runtime/stdlib/class_table.h): for c in -1..255 the class is
// _ctype[c], the upper-case form _ctype[CTYPE_UPPER + c] and the lower-case form
// _ctype[CTYPE_LOWER + c].
#pragma once
#include <cstdint>

#include "class_table.h"

namespace crt {

extern const int16_t* _ctype;

}  // namespace crt
