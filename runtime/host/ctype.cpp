// The class and case table of the built-in "C" locale, built at compile time from
// the class ranges below.
#include <array>

#include "crt_ctype.h"

namespace crt {
namespace {

constexpr int tableRun = 257;  // EOF, then the bytes 0..255

struct ClassRange {
  int first, last;
  int16_t bits;
};

// Bits are or-ed over the ranges; bytes 128..255 and EOF have no class.
constexpr ClassRange cLocaleClasses[] = {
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

// EOF maps to itself in both case runs.
constexpr int16_t upperForm(int c) { return int16_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }
constexpr int16_t lowerForm(int c) { return int16_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

constexpr std::array<int16_t, 3 * tableRun> buildCLocaleTable() {
  std::array<int16_t, 3 * tableRun> table{};
  for (const ClassRange& range : cLocaleClasses)
    for (int c = range.first; c <= range.last; ++c)
      table[1 + c] = int16_t(table[1 + c] | range.bits);
  for (int c = -1; c < 256; ++c) {
    table[1 + CTYPE_UPPER + c] = upperForm(c);
    table[1 + CTYPE_LOWER + c] = lowerForm(c);
  }
  return table;
}

constexpr std::array<int16_t, 3 * tableRun> cLocaleTable = buildCLocaleTable();

}  // namespace

constinit const int16_t* _ctype = cLocaleTable.data() + 1;

}  // namespace crt
