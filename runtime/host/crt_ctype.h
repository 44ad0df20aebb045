// The character class and case table.
#pragma once
#include <cstdint>

namespace crt {

// Class bits of the table's first run.
enum : int16_t {
  CT_XDIGIT = 0x001,
  CT_DIGIT = 0x002,
  CT_BLANK = 0x004,   // the printable blank, the space
  CT_SPACE = 0x008,
  CT_PUNCT = 0x010,
  CT_CNTRL = 0x020,
  CT_LOWER = 0x040,
  CT_UPPER = 0x080,
  CT_ALPHA = 0x100,
};

// Three runs of 257 entries, each for EOF (-1) and the bytes 0..255: classes,
// upper-case forms, lower-case forms. _ctype points at the class entry of byte 0,
// so for c in -1..255 the entries are _ctype[c], _ctype[CTYPE_UPPER + c] and
// _ctype[CTYPE_LOWER + c].
enum : int { CTYPE_UPPER = 257, CTYPE_LOWER = 514 };
extern const int16_t* _ctype;

}  // namespace crt
