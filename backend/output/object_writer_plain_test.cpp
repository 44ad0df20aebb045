// qwplain has no ZOL segment model: option 'c' = 101 is the plain model, and no ZOL
// procedure block is written.
#include <gtest/gtest.h>

#include "model/symbol_entry.h"
#include "output/code_records.h"
#include "output/object_writer.h"

namespace {

TEST(PlainSegmentLayout, ZolOptionIsThePlainModel) {
  EXPECT_EQ(segmentModelFor(101), MODEL_PLAIN);
  EXPECT_EQ(segmentModelFor(100), MODEL_KJT);
  SegmentLayout layout = segmentLayoutFor(segmentModelFor(101), true);
  EXPECT_EQ(layout.symbolsIndex, 5u);
  EXPECT_EQ(layout.lastFixedIndex, 6u);
}

TEST(PlainCodeRecords, NoZolBlockIsWritten) {
  objectWriter.segmentModel = MODEL_ZOL;
  ZolAttributes attributes{};
  SymbolEntry procedure{};
  procedure.zolAttributes = &attributes;
  writeZolProcedureBlock(&procedure, ZolFrame{});  // no buffer to write into: nothing touched
  EXPECT_EQ(objectWriter.buffer.cursor, nullptr);
  resetObjectWriter();
}

}  // namespace
