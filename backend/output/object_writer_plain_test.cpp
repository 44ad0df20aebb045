// qwplain has no ZOL segment model: option 'c' = 101 is the plain model.
#include <gtest/gtest.h>

#include "output/object_writer.h"

namespace {

TEST(PlainSegmentLayout, ZolOptionIsThePlainModel) {
  EXPECT_EQ(segmentModelFor(101), MODEL_PLAIN);
  EXPECT_EQ(segmentModelFor(100), MODEL_KJT);
  SegmentLayout layout = segmentLayoutFor(segmentModelFor(101), true);
  EXPECT_EQ(layout.symbolsIndex, 5u);
  EXPECT_EQ(layout.lastFixedIndex, 6u);
}

}  // namespace
