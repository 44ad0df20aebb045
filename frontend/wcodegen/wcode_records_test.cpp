/*
 * Checks W-code records byte for byte: a constructor builds a list node, bytesOf flattens its
 * fixed part and tail into one vector, and hexBytes turns the expected dump into another to
 * compare with. Nodes come from a pool and go back through freeWcodeList, and one test relies on
 * that reuse. Literal numbers come from the global constantPool, so the tests that count them
 * reset it first. The two limit tests run in a child process, because exceeding a limit ends the
 * program.
 */
#include "base/internal_error_test_support.h"
#include "wcodegen/wcode_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "wcode_format.h"
#include "wcodegen/constant_pool.h"
#include "wcodegen/wcode_test_support.h"

namespace {

struct RecordCase {
  const char* what;
  // Deferred, so that a record is built only when the loop reaches its row and is freed before the
  // next one.
  std::function<WcodeListNode*()> make;
  // The whole record, fixed part and tail, with multi-byte values low byte first; spaces only
  // group the digits.
  const char* hex;
};

const uint8_t optionsBlock[16] = {1, 0, 0, 0, 2, 3, 4, 0, 5, 0, 6, 0, 7, 0, 0, 0};

long double one() { return 1.0L; }

TEST(WcodeRecords, ConstructorsWriteTheBytesOfTheirClass) {
  // Static, because the lambdas below capture nothing and so can take the address only of
  // variables with static storage.
  static const long double oneLong = one();
  // Three bytes with the terminator, which is why the byte block row passes size 3 and expects
  // 616200.
  static const char bytes17[] = "ab";
  // A dump starts with a 2-byte length, the opcode and the format class. The length counts the
  // whole record, header and tail included: the name info row has 12 fixed bytes and 10 of text,
  // so 22, written 1600. Padding bytes are expected as zeros. Operands may be stored in another
  // order than the arguments: the typed value row passes OPTION_DEBUG_INFO before 2, but the
  // record holds 02000000 first and 64 after it.
  const RecordCase cases[] = {
      {"bare", [] { return makeBareRecord(OP_ADD); }, "0400 0d 01"},
      {"int", [] { return makeIntRecord(OP_IXA, 12); }, "0800 18 02 0c000000"},
      {"int2", [] { return makeInt2Record(OP_EOF, 7, 0); }, "0c00 2b 03 07000000 00000000"},
      {"type: 5 bytes", [] { return makeTypeRecord(OP_BGN, 1); }, "0500 20 04 01"},
      {"typed value", [] { return makeTypedValueRecord(OP_OPTN, OPTION_DEBUG_INFO, 2); },
       "0c00 2a 05 02000000 64 000000"},
      {"typed pair", [] { return makeTypedPairRecord(OP_CASE, 5, 1, 2); },
       "1000 5a 06 01000000 02000000 05 000000"},
      {"label", [] { return makeLabelRecord(3, LABEL_STATEMENT); }, "0c00 21 07 03000000 0100 0000"},
      {"jump", [] { return makeJumpRecord(OP_UJP, 1, LABEL_EXIT); }, "0c00 0a 08 01000000 1000 0000"},
      {"int3", [] { return makeInt3Record(OP_DEF, 5, 0, 9); }, "1000 24 09 05000000 00000000 09000000"},
      {"int5", [] { return makeInt5Record(OP_LOC, 1, 2, 3, 4, 5); },
       "1800 25 0a 01000000 02000000 03000000 04000000 05000000"},
      {"block text keeps the low byte of +8",
       [] { return makeBlockTextRecord(OP_TEST, 1, 0x1FF, 3, 4, 5, 6, 7, 8, "ab"); },
       "2600 44 0b 01000000 ff000000 03000000 04000000 05000000 06000000 07000000 0800 0200 6162"},
      {"name info", [] { return makeNameInfoRecord(INFO_NAME_DEFAULT_LIBRARY, "VTX386.LIB"); },
       "1600 4c 0c 01000000 0400 0a00 5654583338362e4c4942"},
      {"value info keeps the low byte of its kind", [] { return makeValueInfoRecord(0x1234, 7); },
       "1000 4c 0c 02000000 3400 0000 07000000"},
      {"symbol info", [] { return makeSymbolInfoRecord(3, 43, 44, nullptr); },
       "1600 4c 0c 03000000 03 000000 2b000000 2c000000 0000"},
      {"symbol info with text", [] { return makeSymbolInfoRecord(4, 1, 0, "SEG"); },
       "1900 4c 0c 03000000 04 000000 01000000 00000000 0300 534547"},
      {"options info", [] { return makeOptionsInfoRecord(optionsBlock); },
       "1800 4c 0c 00000000 01000000 02030400 05000600 07000000"},
      {"symbol member", [] { return makeSymMemberRecord(OP_LDA, 43, 1, 8); },
       "1000 1d 0d 2b000000 01000000 08000000"},
      {"symbol reference", [] { return makeSymRefRecord(OP_LOD, 43); }, "0800 1e 12 2b000000"},
      {"call", [] { return makeCallRecord(OP_CUP, 50, 2); }, "1000 27 15 32000000 0200 0000 0000 0000"},
      {"bare alternative", [] { return makeBareAltRecord(OP_EQU); }, "0400 12 19"},
      {"source", [] { return makeSourceRecord(OP_SRC, 1, "a.c"); }, "0f00 49 1b 01000000 0000 0300 612e63"},
      {"int4", [] { return makeInt4Record(OP_FUNC, 1, 2, 3, 4); },
       "1400 48 1e 01000000 02000000 03000000 04000000"},
      {"short2", [] { return makeShort2Record(OP_ESCP, 1, 2); }, "0800 43 21 0100 0200"},
      {"short2 text: an empty text has no tail", [] { return makeShort2TextRecord(OP_BSCP, 1, 0, ""); },
       "0c00 42 22 0100 0000 0000 0000"},
      {"short2 text carries its text", [] { return makeShort2TextRecord(OP_BSCP, 1, 0, "b"); },
       "0d00 42 22 0100 0000 0000 0100 62"},
      {"int3 text", [] { return makeInt3TextRecord(OP_TAG, 1, 2, 3, "x"); },
       "1500 3e 23 01000000 02000000 03000000 0000 0100 78"},
      {"symbol offset", [] { return makeSymOffsetRecord(OP_STR, 43, 4); }, "0c00 0c 24 2b000000 04000000"},
      {"symbol text", [] { return makeSymTextRecord(OP_EMAP, 43, "_f"); }, "0e00 4b 25 2b000000 0000 0200 5f66"},
      {"int4 text", [] { return makeInt4TextRecord(OP_RMEM, 1, 2, 3, 4, nullptr); },
       "1800 64 26 01000000 02000000 03000000 04000000 0000 0000"},
      {"zero fill of 100 bytes is one 29-byte record", [] { return makeZeroFillRecord(0, 100, 43); },
       "1d00 2f 16 00000000 01000000 64000000 2b000000 00000000 10 000000 00"},
      {"address of a string literal plus 3", [] { return makeAddressDataRecord(43, 8, WDT_LITERAL_ADDRESS, 5, 3); },
       "2400 2f 16 08000000 04000000 01000000 2b000000 00000000 15 000000 03000000 05000000"},
      {"flat address", [] { return makeAddressDataRecord(43, 0, WDT_POINTER, 9, 0); },
       "2000 2f 16 00000000 04000000 01000000 2b000000 00000000 04 000000 09000000"},
      {"empty data", [] { return makeEmptyDataRecord(); },
       "1d00 2f 16 00000000 01000000 00000000 00000000 00000000 05 000000 00"},
      {"long double value takes 16 bytes",
       [] { return makeDataValueRecord(0, 16, 1, 43, WDT_FLOATING, &oneLong); },
       "2c00 2f 16 00000000 10000000 01000000 2b000000 00000000 0b 000000 0000000000000080ff3f 000000000000"},
      {"byte block from the tail", [] { return makeDataValueRecord(4, 3, 1, 43, WDT_ARRAY, bytes17); },
       "1f00 2f 16 04000000 03000000 01000000 2b000000 00000000 11 000000 616200"},
      {"short literal", [] { return makeShortLiteralRecord(1, WDT_SIGNED, 7); },
       "1c00 5c 18 01000000 05 000000 07000000 000000000000000000000000"},
      {"long literal", [] {
         // This array is gone when the lambda returns, before bytesOf reads the record, so the row
         // also needs the constructor to copy the value into the node.
         const uint8_t v[] = {0x34, 0x12};
         return makeLiteralRecord(2, 2, WDT_SIGNED, v);
       },
       "1600 5c 17 02000000 02000000 01000000 05 01 0000 3412"},
  };
  for (const auto& c : cases) {
    WcodeListNode* node = c.make();
    EXPECT_EQ(bytesOf(node), hexBytes(c.hex)) << c.what;
    freeWcodeList(node);
  }
}

TEST(WcodeRecords, StringLiteralsTakeTheNextLiteralNumber) {
  // The counter is global and keeps its value between tests; without the reset, the numbers 1 and
  // 2 expected below would depend on what ran before.
  constantPool = ConstantPool{};
  static const uint8_t text[] = "hi";
  int32_t number = 0;
  WcodeListNode* writable = makeStringLiteralRecord(text, 3, false, number);
  EXPECT_EQ(number, 1) << "the first literal of a unit is 1";
  EXPECT_EQ(bytesOf(writable), hexBytes("1700 5c 17 01000000 03000000 01000000 11 02 0000 686900"));
  WcodeListNode* readOnly = makeStringLiteralRecord(text, 3, true, number);
  EXPECT_EQ(number, 2);
  // Offset 17 follows the data type byte 0x11 and tells the two kinds apart: 2 in the writable
  // record above, 1 here.
  EXPECT_EQ(bytesOf(readOnly)[17], 1);
  freeWcodeList(joinWcodeLists(writable, readOnly));
}

TEST(WcodeRecords, NodesStartClean) {
  WcodeListNode* dirty = newWcodeNode();
  // Fills the node with a visible pattern before it returns to the pool. The record built next
  // sets its byte operand at offset 8 and leaves 9 to 11 as padding, so a node reused without
  // clearing would show AA there instead of 000000.
  std::memset(dirty->record, 0xAA, sizeof dirty->record);
  freeWcodeList(dirty);
  WcodeListNode* node = makeTypedValueRecord(OP_OPTN, OPTION_ENTRY_DESCRIPTOR, 0);
  EXPECT_EQ(node, dirty) << "the pool hands the same node out again";
  EXPECT_EQ(bytesOf(node), hexBytes("0c00 2a 05 00000000 65 000000"));
  freeWcodeList(node);
}

}  // namespace

namespace {

class WcodeLimitsDeathTest : public ::testing::Test {
 protected:
  // The threadsafe style starts the test program afresh for the child instead of continuing from a
  // fork, so the child runs the test body from its beginning.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(WcodeLimitsDeathTest, RecordsBeyondTheReadersBufferAreInternalErrors) {
  // The 12 fixed bytes of the symbol text record come on top of this text, so the total exceeds
  // wcodeMaxRecordSize by 12.
  static std::string longText(wcodeMaxRecordSize, 'x');
  EXPECT_INTERNAL_ERROR(makeSymTextRecord(OP_EMAP, 43, longText.c_str()), "OUTWLIST");
}

TEST_F(WcodeLimitsDeathTest, LiteralNumbersStayBelow32768) {
  // A death test matches its pattern against stderr only, so the child points descriptor 1 at
  // descriptor 2 to have messages written to stdout seen too. The flush comes first, or text
  // already buffered would end up in the matched output.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        constantPool = ConstantPool{};
        constantPool.literalCounter = 32766;
        nextLiteralNumber();  // 32767 is the last number that fits
        nextLiteralNumber();
      },
      ::testing::ExitedWithCode(12), "severe error KJT0636: The unit needs more than 32767 distinct constants");
}

}  // namespace
