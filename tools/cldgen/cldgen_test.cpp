/*
 * Checks compileLocale by reading the compiled bytes back at fixed header offsets. The small
 * readers below follow the 32-bit offsets in the header to words, texts and 16-bit table entries,
 * so the tests spell out the file layout in numbers. Damaged files are read the same way, while a
 * bad description must give an empty result and an exact message.
 */
#include "cldgen.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint32_t word(const std::vector<uint8_t>& f, uint32_t at) {
  uint32_t w = 0;
  std::memcpy(&w, f.data() + at, 4);
  return w;
}
const char* textAt(const std::vector<uint8_t>& f, uint32_t offset) {
  return reinterpret_cast<const char*>(f.data() + offset);
}
// The index is signed: the pointer moves to offset first and then by 2 * index bytes, so index -1
// reads the entry just before the place the header names.
int16_t entry(const std::vector<uint8_t>& f, uint32_t offset, int index) {
  int16_t e = 0;
  std::memcpy(&e, f.data() + offset + 2 * index, 2);
  return e;
}

std::vector<uint8_t> compiled(const std::string& description) {
  std::string error;
  std::vector<uint8_t> f = cldgen::compileLocale(description, &error);
  EXPECT_FALSE(f.empty()) << error;
  return f;
}

TEST(Cldgen, HeaderOffsetsReachTheDescribedTables) {
  std::vector<uint8_t> f = compiled(
      "# a comment\n"
      "maxbytes 2\n"
      "class 0xE9 0x140\n"
      "upper 0xE9 0xC9\n"
      "weight '-' -1\n"
      "string decimal_point \",\"\n"
      "value frac_digits 2\n"
      "time 42 \"PM\"\n"
      "zone -60 \"CET\" \"\"\n");
  // The last header word read below starts at 72, so 76 bytes are needed; ASSERT ends the test
  // before a read could run past a shorter file.
  ASSERT_GE(f.size(), 76u);
  // The size word does not count its own four bytes.
  EXPECT_EQ(word(f, 0), f.size() - 4);
  EXPECT_EQ(f[word(f, 8)], 2);
  EXPECT_EQ(entry(f, word(f, 12), 0xE9), 0x140);
  EXPECT_EQ(entry(f, word(f, 12), -1), 0);
  EXPECT_EQ(entry(f, word(f, 12), 'a'), 0x141);
  // Each table has 257 entries, one for -1 and 256 for the bytes, so upper case starts at 257 and
  // lower case at 514.
  EXPECT_EQ(entry(f, word(f, 12), 257 + 0xE9), 0xC9);
  EXPECT_EQ(entry(f, word(f, 12), 514 + 'A'), 'a');
  EXPECT_EQ(entry(f, word(f, 16), '-'), -1);
  EXPECT_STREQ(textAt(f, word(f, 20)), ",");
  EXPECT_STREQ(textAt(f, word(f, 24)), "");
  EXPECT_EQ(f[61], 2);
  EXPECT_EQ(f[60], 255);
  EXPECT_STREQ(textAt(f, word(f, word(f, 68) + 4 * 42)), "PM");
  EXPECT_STREQ(textAt(f, word(f, word(f, 68) + 4 * 0)), "Sun");
  EXPECT_EQ(int32_t(word(f, word(f, 72))), -60);
  EXPECT_STREQ(textAt(f, word(f, 72) + 4), "CET");
  EXPECT_EQ(word(f, word(f, 72) + 8), 4u);
}

TEST(Cldgen, ExpansionListsFollowTheWeightsInByteOrder) {
  std::vector<uint8_t> f = compiled(
      "expand 'x' \"xy\" \"\\x01\\x02\"\n"
      "expand 'c' \"ch\" \"d\"\n"
      "expand 'c' \"c\" \"b\"\n");
  uint32_t weights = word(f, 16);
  // 'c' is described after 'x' but is the lower byte, so it gets the first list, 256. The list
  // offsets follow 256 two-byte weights, hence 512 and 516.
  EXPECT_EQ(entry(f, weights, 'c'), 256);
  EXPECT_EQ(entry(f, weights, 'x'), 257);
  uint32_t c = word(f, weights + 512), x = word(f, weights + 516);
  EXPECT_STREQ(textAt(f, c), "ch");
  EXPECT_STREQ(textAt(f, c + 3), "d");
  // "ch" takes 3 bytes with its terminator and "d" takes 2, so the next pair starts at 5; the
  // empty match string at 9 ends the list.
  EXPECT_STREQ(textAt(f, c + 5), "c");
  EXPECT_STREQ(textAt(f, c + 7), "b");
  EXPECT_STREQ(textAt(f, c + 9), "");
  EXPECT_STREQ(textAt(f, x + 3), "\x01\x02");
}

TEST(Cldgen, DamagedFilesAsDescribed) {
  std::vector<uint8_t> f = compiled("size 100000\noffset timezone end-20\noffset time.3 0\ntail \"abc\"\n");
  EXPECT_EQ(word(f, 0), 100000u);
  // end-20 counts from the finished length, tail included.
  EXPECT_EQ(word(f, 72), f.size() - 20);
  EXPECT_EQ(word(f, word(f, 68) + 12), 0u);
  EXPECT_EQ(std::string(f.end() - 3, f.end()), "abc");
  EXPECT_EQ(compiled("cut 3\n").size(), 3u);
}

TEST(Cldgen, BadDescriptionsNameTheirLine) {
  struct Case {
    const char* description;
    const char* error;
  } cases[] = {
      {"bogus 1\n", "1: unknown directive bogus"},
      {"\nclass 256 1\n", "2: 256 is outside 0 to 255"},
      {"weight 'a' x\n", "1: 'x' is not a number"},
      {"string decimal_point \",\n", "1: a quoted text without its end"},
      {"string point \",\"\n", "1: unknown name point"},
      {"time 43 \"x\"\n", "1: 43 is outside 0 to 42"},
      {"expand 'a' \"\" \"b\"\n", "1: an empty match string ends a list"},
      {"offset list.0 4\n", "end: offset of an unknown field list.0"},
      {"zone 60 \"LONG\" \"\"\n", "1: a zone name has at most 3 characters"},
      {"maxbytes\n", "1: maxbytes takes 1 operands"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_TRUE(cldgen::compileLocale(c.description, &error).empty()) << c.description;
    EXPECT_EQ(error, c.error) << c.description;
  }
}

}  // namespace
