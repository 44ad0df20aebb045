/*
 * Checks vtxQueryDbcsEnv against settings of VTX_DBCS_RANGES, first through a table of good and
 * malformed lists, then with buffers too small for the answer. The setting lives in the
 * environment of the whole process, so every query is preceded by setting or unsetting it, and the
 * variable is unset again afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "vtx.h"

namespace {

struct DbcsCase {
  const char* setting;  // null: unset
  VtxRc rc;
  std::vector<uint8_t> ranges;  // with the final zeros, when rc is OK
};

class DbcsQuery : public ::testing::TestWithParam<DbcsCase> {
 protected:
  void TearDown() override { unsetenv("VTX_DBCS_RANGES"); }
};

TEST_P(DbcsQuery, RangesFromTheSetting) {
  const DbcsCase& c = GetParam();
  if (c.setting) setenv("VTX_DBCS_RANGES", c.setting, 1);
  else unsetenv("VTX_DBCS_RANGES");
  uint8_t buffer[256];
  // The non-zero fill makes the final zeros count: the {0, 0} expected for an unset variable
  // matches only if the query wrote both bytes.
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  ASSERT_EQ(vtxQueryDbcsEnv(buffer, sizeof buffer), c.rc);
  if (c.rc != VTX_RC_OK) return;
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + c.ranges.size()), c.ranges);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DbcsQuery,
    ::testing::Values(DbcsCase{nullptr, VTX_RC_OK, {0, 0}}, DbcsCase{"", VTX_RC_OK, {0, 0}},
                      DbcsCase{"81-9F,E0-FC", VTX_RC_OK, {0x81, 0x9F, 0xE0, 0xFC, 0, 0}},
                      DbcsCase{"a1-fe", VTX_RC_OK, {0xA1, 0xFE, 0, 0}},
                      DbcsCase{"81", VTX_RC_INVALID_PARAMETER, {}},
                      DbcsCase{"9F-81", VTX_RC_INVALID_PARAMETER, {}},
                      DbcsCase{"0-7F", VTX_RC_INVALID_PARAMETER, {}},
                      DbcsCase{"100-1FF", VTX_RC_INVALID_PARAMETER, {}},
                      DbcsCase{"81-9F;E0-FC", VTX_RC_INVALID_PARAMETER, {}}));

TEST(DbcsQueryBuffer, AListThatDoesNotFitIsRefusedWithoutOverrun) {
  setenv("VTX_DBCS_RANGES", "81-9F,E0-FC", 1);
  uint8_t buffer[8] = {0, 0, 0, 0, 0, 0, 0xAA, 0xAA};
  // Two ranges take 4 bytes and the final zeros 2 more, so a size of 4 holds the ranges but not
  // their end.
  EXPECT_EQ(vtxQueryDbcsEnv(buffer, 4), VTX_RC_BUFFER_OVERFLOW);
  EXPECT_EQ(buffer[6], 0xAA);
  EXPECT_EQ(vtxQueryDbcsEnv(buffer, 1), VTX_RC_INVALID_PARAMETER);
  unsetenv("VTX_DBCS_RANGES");
}

}  // namespace
