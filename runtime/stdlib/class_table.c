/* The class and case table of the "C" locale: three runs of 257 16-bit entries,
   each for EOF (-1) and the bytes 0 to 255 (classes, upper-case forms,
   lower-case forms). The standard library builds it at start-up; the
   compilers' host build uses the same code. */
#include "class_table.h"

/* The classes of the bytes 0 to 127; the bytes 128 to 255 and EOF have none. */
static const struct {
  unsigned char first, last;
  int16_t bits;
} asciiClasses[] = {
    {0, 31, CT_CNTRL},
    {127, 127, CT_CNTRL},
    {9, 13, CT_SPACE},
    {' ', ' ', CT_BLANK | CT_SPACE},
    {'!', '/', CT_PUNCT},
    {':', '@', CT_PUNCT},
    {'[', '`', CT_PUNCT},
    {'{', '~', CT_PUNCT},
    {'0', '9', CT_DIGIT | CT_XDIGIT},
    {'A', 'F', CT_XDIGIT},
    {'a', 'f', CT_XDIGIT},
    {'A', 'Z', CT_UPPER | CT_ALPHA},
    {'a', 'z', CT_LOWER | CT_ALPHA},
};

void _CrtFillClassTable(int16_t* table) {
  for (int c = -1; c < 256; ++c) {
    table[1 + c] = 0;
    table[1 + CTYPE_UPPER + c] = (int16_t)(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    table[1 + CTYPE_LOWER + c] = (int16_t)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  for (unsigned i = 0; i < sizeof asciiClasses / sizeof asciiClasses[0]; ++i)
    for (int c = asciiClasses[i].first; c <= asciiClasses[i].last; ++c)
      table[1 + c] = (int16_t)(table[1 + c] | asciiClasses[i].bits);
}
