/*
 * Writes numbers and byte strings as listing text by moving an output pointer along; the caller
 * provides the room, and no NUL is added.
 */
#include "model/db_operand.h"

namespace {

// A double quote ends a quoted run, so it is written as a number.
bool quotable(uint8_t byte) { return byte >= 0x20 && byte < 0x7F && byte != '"'; }

}  // namespace

char* formatListingNumber(char* out, uint32_t value) {
  static const char digits[] = "0123456789abcdef";
  *out++ = '0';
  int shift = 28;
  while (shift > 0 && (value >> shift) == 0) shift -= 4;
  // For 0x1a the shift stops at 4, which gives "01aH"; zero adds no digit here.
  if (value)
    for (; shift >= 0; shift -= 4) *out++ = digits[(value >> shift) & 0xF];
  *out++ = 'H';
  return out;
}

// The bytes 'A', 'B', 0x0D give "AB",0dH.
char* formatDbOperand(char* out, const uint8_t* bytes, size_t count, bool continues) {
  size_t i = 0;
  while (i < count) {
    if (continues) *out++ = ',';
    continues = true;
    if (!quotable(bytes[i])) {
      out = formatListingNumber(out, bytes[i++]);
      continue;
    }
    *out++ = '"';
    while (i < count && quotable(bytes[i])) *out++ = char(bytes[i++]);
    *out++ = '"';
  }
  return out;
}
