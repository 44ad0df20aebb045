/*
 * Checks which constants share a literal number and which bytes reach the data stream. Each test
 * starts from an empty pool, makes references or interns values directly, and compares the numbers
 * with the exact order of first use. Where the records matter, the captured data stream is closed
 * and read back only after the last constant. The later tests intern enough values to make the
 * tables grow.
 */
#include "wcodegen/constant_pool.h"

#include <gtest/gtest.h>

#include <utility>

#include "byte_access.h"
#include "model/types.h"
#include "wcode_format.h"
#include "wcodegen/wcode_test_support.h"

namespace {

class ConstantPoolTest : public ::testing::Test {
 protected:
  // The tests expect absolute numbers starting at 1, so the counter and tables left by an earlier
  // test must go.
  void SetUp() override { constantPool = ConstantPool{}; }

  // Literal numbers of the constants used, in order.
  static int32_t literalOf(WcodeListNode* ref) {
    // The reference record holds its opcode in byte 2 and the literal number from byte 4. Both are
    // read before the list is freed.
    int32_t number = int32_t(loadU32(ref->record + 4));
    EXPECT_EQ(ref->record[2], OP_LDC);
    freeWcodeList(ref);
    return number;
  }
};

TEST_F(ConstantPoolTest, EqualKeysAndValuesShareALiteral) {
  CapturedStreams streams;
  EXPECT_EQ(literalOf(makeIntConstRef(OP_LDC, SK_INT, 5)), 1);
  EXPECT_EQ(literalOf(makeIntConstRef(OP_LDC, SK_INT, 5)), 1) << "same value twice";
  EXPECT_EQ(literalOf(makeIntConstRef(OP_LDC, SK_LONG, 5)), 1) << "int and long alike";
  EXPECT_EQ(literalOf(makeUnsignedConstRef(OP_LDC, WDT_UNSIGNED, SK_INT, 5)), 2) << "unsigned differs";
  EXPECT_EQ(literalOf(makeIntConstRef(OP_LDC, SK_CHAR, 5)), 3) << "a 1-byte constant differs";
  EXPECT_EQ(literalOf(makeConstRef(OP_LDC, WDT_NULL_POINTER, 0)), 4);
  EXPECT_EQ(literalOf(makeConstRef(OP_LDC, WDT_SIGNED, 0)), 5) << "null pointer and 0 differ";
  float f = 1.0f;
  double d = 1.0;
  EXPECT_EQ(literalOf(makeFloatConstRef(OP_LDC, SK_FLOAT, &f)), 6);
  EXPECT_EQ(literalOf(makeFloatConstRef(OP_LDC, SK_DOUBLE, &d)), 7) << "1.0f and 1.0 differ";
  EXPECT_EQ(literalOf(makeFloatConstRef(OP_LDC, SK_DOUBLE, &d)), 7);
  EXPECT_EQ(constantPool.literalCounter, 7);

  std::vector<uint8_t> data = streams.closeAndRead(DATA_STREAM);
  // Each record begins with its own length, low byte first: 1c00 is 28 bytes, and the char
  // record's 1500 is 21.
  std::vector<uint8_t> expected = hexBytes(
      "1c00 5c 18 01000000 05 000000 05000000 000000000000000000000000"   // int 5
      "1c00 5c 18 02000000 06 000000 05000000 000000000000000000000000"   // unsigned 5
      "1500 5c 17 03000000 01000000 01000000 05 01 0000 05"               // char 5
      "1c00 5c 18 04000000 18 000000 00000000 000000000000000000000000"   // null pointer
      "1c00 5c 18 05000000 05 000000 00000000 000000000000000000000000"   // int 0
      "1800 5c 17 06000000 04000000 01000000 0b 01 0000 0000803f"         // 1.0f
      "1c00 5c 17 07000000 08000000 01000000 0b 01 0000 000000000000f03f"); // 1.0
  EXPECT_EQ(data, expected);
}

TEST_F(ConstantPoolTest, FirstUseDecidesTheDataType) {
  CapturedStreams streams;
  EXPECT_EQ(literalOf(makeConstRef(OP_LDC, WDT_FAR_POINTER, 0x100)), 1);
  // Both data types fall under the pointer key, so the second call finds the first entry and
  // writes nothing.
  EXPECT_EQ(literalOf(makeConstRef(OP_LDC, WDT_POINTER, 0x100)), 1);
  std::vector<uint8_t> data = streams.closeAndRead(DATA_STREAM);
  ASSERT_EQ(data.size(), 28u) << "one LIT record only";
  EXPECT_EQ(data[8], WDT_FAR_POINTER);
}

TEST_F(ConstantPoolTest, LongDoubleCarriesTenBytesAndSixZeros) {
  CapturedStreams streams;
  long double value = 1.0L;
  EXPECT_EQ(literalOf(makeFloatConstRef(OP_LDC, SK_LONG_DOUBLE, &value)), 1);
  std::vector<uint8_t> data = streams.closeAndRead(DATA_STREAM);
  // The size field says 16 (10000000), and the length 2400 is 36: a 20-byte head and 16 bytes of
  // value.
  EXPECT_EQ(data, hexBytes("2400 5c 17 01000000 10000000 01000000 0b 01 0000 "
                           "0000000000000080ff3f 000000000000"));
}

TEST_F(ConstantPoolTest, NumberingDoesNotDependOnTheCompileTime) {
  CapturedStreams streams;
  // With 256 buckets at the start, 600 entries make the table double at the 257th and again at the
  // 513th.
  for (int32_t v = 0; v < 600; ++v) EXPECT_EQ(internIntConstant(uint32_t(v), WDT_SIGNED, CONSTANT_INTEGRAL, SK_INT, SIGNED_VALUE), v + 1);
  for (int32_t v = 0; v < 600; ++v) EXPECT_EQ(internIntConstant(uint32_t(v), WDT_SIGNED, CONSTANT_INTEGRAL, SK_INT, SIGNED_VALUE), v + 1);
}

// Many more constants than the table starts with: every one is still found after the
// table has grown, ints and floats drawing from the one counter.
TEST_F(ConstantPoolTest, ConstantsStayFoundAsThePoolGrows) {
  CapturedStreams streams;
  constexpr int32_t count = 5000;
  auto intern = [](int32_t v) {
    double d = v + 0.5;
    // The braces evaluate from left to right, so the integer of each pair takes the odd number and
    // the double the even one.
    return std::pair{internIntConstant(uint32_t(v) * 65537u, WDT_SIGNED, CONSTANT_INTEGRAL, SK_INT, SIGNED_VALUE),
                     internFloatConstant(&d, SK_DOUBLE)};
  };
  for (int32_t v = 0; v < count; ++v) EXPECT_EQ(intern(v), std::pair(2 * v + 1, 2 * v + 2));
  // The second pass runs backwards and must only find entries; a miss would raise the counter
  // checked below.
  for (int32_t v = count - 1; v >= 0; --v) EXPECT_EQ(intern(v), std::pair(2 * v + 1, 2 * v + 2));
  EXPECT_EQ(constantPool.literalCounter, 2 * count);
}

}  // namespace
