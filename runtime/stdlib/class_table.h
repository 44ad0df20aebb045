/* The class bits of the class and case table, the places of its runs, and the
   filling of the "C" locale's table (C, for the libraries and the host build). */
#ifndef CLASS_TABLE_H
#define CLASS_TABLE_H
#include <stdint.h>

#ifdef __cplusplus
namespace crt {
extern "C" {
#endif

enum {
  CT_XDIGIT = 0x001,
  CT_DIGIT = 0x002,
  CT_BLANK = 0x004, /* the printable blank, the space */
  CT_SPACE = 0x008,
  CT_PUNCT = 0x010,
  CT_CNTRL = 0x020,
  CT_LOWER = 0x040,
  CT_UPPER = 0x080,
  CT_ALPHA = 0x100,
};

/* Counted from the class entry of byte 0: the upper-case and lower-case runs. */
enum { CTYPE_RUN = 257, CTYPE_UPPER = 257, CTYPE_LOWER = 514, CTYPE_ENTRIES = 3 * 257 };

/* Fills the 771 entries from the EOF entry of the class run on. */
void _CrtFillClassTable(int16_t* table);
#ifdef __cplusplus
}
}  // namespace crt
#endif

#endif
