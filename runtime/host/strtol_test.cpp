/*
 * Runs both conversions over tables of inputs and compares the value, the number of characters
 * consumed and errno_. Table rows go through expectConversion, which presets errno_, so no row
 * depends on the one before. Separate tests cover a missing end pointer, a null text and a byte
 * above 127.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "crt_errno.h"
#include "crt_stdlib.h"

namespace {

// errno_ is set to this before each conversion, so that "untouched" is visible.
constexpr int untouched = 99;

struct ConversionCase {
  const char* text;
  int base;
  int64_t value;    // read as int32_t for strtol, uint32_t for strtoul
  // Includes skipped blanks, sign and prefix; 0 when nothing was converted, since end must then
  // equal text even after blanks.
  size_t consumed;  // characters up to the end pointer
  int error;
};

template <typename Result>
void expectConversion(Result (*convert)(const char*, char**, int), const ConversionCase& c) {
  SCOPED_TRACE(testing::Message() << '"' << c.text << "\" base " << c.base);
  crt::errno_ = untouched;
  char* end = nullptr;
  Result value = convert(c.text, &end, c.base);
  // Narrowing to Result lets one int64_t column hold both -2147483648 and 4294967295.
  EXPECT_EQ(value, Result(c.value));
  EXPECT_EQ(size_t(end - c.text), c.consumed);
  EXPECT_EQ(crt::errno_, c.error);
}

// Out-of-range rows still consume all their digits: the long row of nines ends at the semicolon,
// not where the value overflows. A digit too large for the base ends the number, so "1011012" in
// base 2 reads 101101, which is 45.
constexpr ConversionCase strtolCases[] = {
    {"0", 10, 0, 1, untouched},
    {"12345xyz", 10, 12345, 5, untouched},
    {" \t\n\v\f\r-42", 10, -42, 9, untouched},
    {"+17", 10, 17, 3, untouched},
    {"\x01" "5", 10, 0, 0, untouched},  // a control byte is no blank
    {"2147483647", 10, 2147483647, 10, untouched},
    {"-2147483648", 10, INT32_MIN, 11, untouched},
    {"2147483648", 10, 2147483647, 10, crt::ERR_OUT_OF_RANGE},
    {"-2147483649", 10, INT32_MIN, 11, crt::ERR_OUT_OF_RANGE},
    {"4294967296", 10, 2147483647, 10, crt::ERR_OUT_OF_RANGE},
    {"-99999999999999999999999;", 10, INT32_MIN, 24, crt::ERR_OUT_OF_RANGE},
    {"0x7fffffff", 0, 2147483647, 10, untouched},
    {"0X80000000", 0, 2147483647, 10, crt::ERR_OUT_OF_RANGE},
    {"-0x80000000", 16, INT32_MIN, 11, untouched},
    {"0x1g", 16, 1, 3, untouched},
    {"0xg", 16, 0, 1, untouched},  // no hex digit: only the 0
    {"0x", 0, 0, 1, untouched},
    {"0755", 0, 493, 4, untouched},
    {"089", 0, 0, 1, untouched},  // octal stops at the 8
    {"0x10", 10, 0, 1, untouched},
    {"1011012", 2, 45, 6, untouched},
    {"zZ", 36, 1295, 2, untouched},
    {"7fffffff", 16, 2147483647, 8, untouched},
    {"", 10, 0, 0, untouched},
    {"   ", 10, 0, 0, untouched},
    {"  -", 10, 0, 0, untouched},
    {"+-1", 10, 0, 0, untouched},
    {"9", 8, 0, 0, untouched},
    {"10", 1, 0, 0, crt::ERR_DOMAIN},
    {"10", 37, 0, 0, crt::ERR_DOMAIN},
    {"10", -2, 0, 0, crt::ERR_DOMAIN},
};

// A minus sign negates only a magnitude that fits: 4294967295 becomes 2^32 - 4294967295 = 1, while
// 4294967296 is out of range and gives the limit, not 0.
constexpr ConversionCase strtoulCases[] = {
    {"4294967295", 10, 0xFFFFFFFF, 10, untouched},
    {"4294967296", 10, 0xFFFFFFFF, 10, crt::ERR_OUT_OF_RANGE},
    {"18446744073709551617", 10, 0xFFFFFFFF, 20, crt::ERR_OUT_OF_RANGE},  // past 64 bits too
    {"-1", 10, 0xFFFFFFFF, 2, untouched},
    {"-4294967295", 10, 1, 11, untouched},
    {"-4294967296", 10, 0xFFFFFFFF, 11, crt::ERR_OUT_OF_RANGE},
    {"2147483648", 10, 0x80000000, 10, untouched},
    {"0xFFFFFFFF", 0, 0xFFFFFFFF, 10, untouched},
    {"0x100000000", 0, 0xFFFFFFFF, 11, crt::ERR_OUT_OF_RANGE},
    {"037777777777", 0, 0xFFFFFFFF, 12, untouched},
    {"040000000000", 0, 0xFFFFFFFF, 12, crt::ERR_OUT_OF_RANGE},
    {"0129", 0, 10, 3, untouched},
    {"123", 0, 123, 3, untouched},
    {" +0xaBc)", 0, 0xABC, 7, untouched},
    {"x1", 16, 0, 0, untouched},
    {"-", 0, 0, 0, untouched},
};

TEST(Strtol, Cases) {
  for (const ConversionCase& c : strtolCases) expectConversion(crt::strtol, c);
}

TEST(Strtoul, Cases) {
  for (const ConversionCase& c : strtoulCases) expectConversion(crt::strtoul, c);
}

TEST(Strtol, WithoutEndReference) {
  crt::errno_ = untouched;
  EXPECT_EQ(crt::strtol("-123", nullptr, 10), -123);
  EXPECT_EQ(crt::strtoul("99999999999", nullptr, 10), 0xFFFFFFFFu);
  EXPECT_EQ(crt::errno_, crt::ERR_OUT_OF_RANGE);
}

TEST(Strtol, NullTextConvertsNothing) {
  // end starts out non-null, pointing at itself, so the check below shows that the call stored
  // null.
  char* end = reinterpret_cast<char*>(&end);
  crt::errno_ = 0;
  EXPECT_EQ(crt::strtol(nullptr, &end, 10), 0);
  EXPECT_EQ(end, nullptr);
  EXPECT_EQ(crt::strtoul(nullptr, nullptr, 0), 0u);
  EXPECT_EQ(crt::errno_, 0);
}

// Bytes above 127 are neither blanks nor digits, whatever the host's char sign.
TEST(Strtol, HighBytesAreNotSkippedOrConverted) {
  // The literal is split because a hex escape takes in every hex digit that follows and would
  // swallow the 5.
  const char text[] = "\xA0" "5";
  char* end = nullptr;
  crt::errno_ = 0;
  // Had the byte been skipped as a blank, the 5 after it would convert and give 5.
  EXPECT_EQ(crt::strtol(text, &end, 36), 0);
  EXPECT_EQ(end, text);
  EXPECT_EQ(crt::errno_, 0);
}

}  // namespace
