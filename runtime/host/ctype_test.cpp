/*
 * Checks the table behind _ctype from three sides: sampled class values, both case mappings over
 * the indexes -1 to 255, and a sweep that counts the classes of each byte. The tests only read the
 * table, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "crt_ctype.h"

namespace {

using namespace crt;

TEST(Ctype, ClassesOfTheCLocale) {
  struct ClassCase {
    int c;
    int16_t bits;
  };
  // Samples sit on both sides of class edges: 'F' carries 0x181 and 'G' 0x180, so a range ending
  // one letter off fails here.
  constexpr ClassCase cases[] = {
      {-1, 0},
      {0, CT_CNTRL},
      {8, CT_CNTRL},
      {'\t', CT_CNTRL | CT_SPACE},
      {'\r', CT_CNTRL | CT_SPACE},
      {14, CT_CNTRL},
      {31, CT_CNTRL},
      {' ', CT_BLANK | CT_SPACE},
      {'!', CT_PUNCT},
      {'/', CT_PUNCT},
      {':', CT_PUNCT},
      {'@', CT_PUNCT},
      {'[', CT_PUNCT},
      {'`', CT_PUNCT},
      {'{', CT_PUNCT},
      {'~', CT_PUNCT},
      {127, CT_CNTRL},
      {'0', 0x003},
      {'9', 0x003},
      {'A', 0x181},
      {'F', 0x181},
      {'G', 0x180},
      {'Z', 0x180},
      {'a', 0x141},
      {'f', 0x141},
      {'g', 0x140},
      {'z', 0x140},
      {128, 0},
      {0xE4, 0},
      {255, 0},
  };
  for (const ClassCase& c : cases) EXPECT_EQ(_ctype[c.c], c.bits) << "byte " << c.c;
}

TEST(Ctype, CaseMappingsChangeOnlyLetters) {
  for (int c = -1; c < 256; ++c) {
    int upper = c >= 'a' && c <= 'z' ? c - 32 : c;
    int lower = c >= 'A' && c <= 'Z' ? c + 32 : c;
    EXPECT_EQ(_ctype[CTYPE_UPPER + c], upper) << "byte " << c;
    EXPECT_EQ(_ctype[CTYPE_LOWER + c], lower) << "byte " << c;
  }
  // EOF's entries are the 16-bit word 0xFFFF.
  EXPECT_EQ(uint16_t(_ctype[CTYPE_UPPER - 1]), 0xFFFF);
  // Without the cast, an int16_t of -1 would promote to int -1, which is not equal to 0xFFFF.
  EXPECT_EQ(uint16_t(_ctype[CTYPE_LOWER - 1]), 0xFFFF);
}

// Every printable byte is in exactly one of the classes blank, punctuation, digit
// and letter; nothing above 127 has a class.
TEST(Ctype, ClassesPartitionTheBytes) {
  for (int c = 0; c < 256; ++c) {
    int16_t bits = _ctype[c];
    bool printable = c >= 32 && c < 127;
    // Each !! reduces a masked value to 0 or 1, so the sum counts classes; a byte in two of them
    // gives 2 and fails.
    int groups = !!(bits & CT_BLANK) + !!(bits & CT_PUNCT) + !!(bits & CT_DIGIT) +
                 !!(bits & CT_ALPHA);
    EXPECT_EQ(groups, printable ? 1 : 0) << "byte " << c;
    EXPECT_EQ(!!(bits & CT_CNTRL), c < 32 || c == 127) << "byte " << c;
  }
}

}  // namespace
