// The record-validity check: a record is valid only as a whole, and the check reads
// no byte past the record however short it is (each record sits in a buffer of exactly
// its length, so that the address sanitizer sees a read past it).
#include "wcode_format.h"

#include <gtest/gtest.h>

#include <vector>

#include "byte_access.h"

namespace {

std::vector<uint8_t> header(uint16_t length, uint8_t op, uint8_t formatClass, size_t bytes) {
  std::vector<uint8_t> r(bytes, 0);
  if (bytes >= 2) storeU16(r.data(), length);
  if (bytes >= 4) {
    r[2] = op;
    r[3] = formatClass;
  }
  return r;
}

TEST(WcodeRecordCheck, WholeRecordsOfTheirFormatAreValid) {
  std::vector<uint8_t> loc = header(20, OP_LOC, FmtInt4, 20);
  EXPECT_EQ(wcodeValidRecordFormat(loc.data(), loc.size()), &wcodeFormats[FmtInt4]);
  std::vector<uint8_t> name = header(14, OP_INFO, FmtInfo, 14);
  storeU32(&name[4], INFO_NAME);
  storeU16(&name[10], 2);
  EXPECT_EQ(wcodeValidRecordFormat(name.data(), name.size()), &wcodeInfoFormats[INFO_NAME]);
}

TEST(WcodeRecordCheck, ShortRecordsAreRefusedWithoutAReadPastThem) {
  // An INFO attribute record's text length lies at +20: records that end before it.
  for (size_t bytes : {0, 3, 4, 8, 12, 21}) {
    std::vector<uint8_t> r = header(uint16_t(bytes), OP_INFO, FmtInfo, bytes);
    if (bytes >= 8) storeU32(&r[4], INFO_SYMBOL_ATTRIBUTE);
    EXPECT_EQ(wcodeValidRecordFormat(r.data(), r.size()), nullptr) << bytes;
  }
  std::vector<uint8_t> text = header(13, OP_SRC, FmtSource, 13);
  storeU16(&text[10], 5);  // a tail of 5 bytes in a record that holds 1
  EXPECT_EQ(wcodeValidRecordFormat(text.data(), text.size()), nullptr);
  std::vector<uint8_t> unknown = header(4, OP_ADD, 39, 4);
  EXPECT_EQ(wcodeValidRecordFormat(unknown.data(), unknown.size()), nullptr);
}

}  // namespace
