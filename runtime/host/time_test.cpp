#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "crt_time.h"

namespace {

// A fixed clock and UTC, restored afterwards.
class TimeTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("VTX_FIXED_TIME", "1234567890", 1);
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("VTX_FIXED_TIME");
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(TimeTest, TimeReadsTheFixedClock) {
  int64_t stored = 0;
  EXPECT_EQ(crt::time(&stored), 1234567890);
  EXPECT_EQ(stored, 1234567890);
  EXPECT_EQ(crt::time(nullptr), 1234567890);
}

TEST_F(TimeTest, LocaltimeAndAsctimeText) {
  struct TextCase {
    int64_t t;
    const char* text;
  };
  constexpr TextCase cases[] = {
      {1234567890, "Fri Feb 13 23:31:30 2009\n"},
      {0, "Thu Jan  1 00:00:00 1970\n"},
      {951782400, "Tue Feb 29 00:00:00 2000\n"},
      {253402300799, "Fri Dec 31 23:59:59 9999\n"},
  };
  for (const TextCase& c : cases) {
    std::tm* broken = crt::localtime(&c.t);
    ASSERT_NE(broken, nullptr) << c.t;
    EXPECT_STREQ(crt::asctime(broken), c.text);
  }
}

TEST_F(TimeTest, ResultsAreStaticRecords) {
  int64_t first = 0, second = 86400;
  std::tm* a = crt::localtime(&first);
  std::tm* b = crt::localtime(&second);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->tm_mday, 2);
}

TEST_F(TimeTest, LocaltimeFollowsAChangedZone) {
  int64_t epoch = 0;
  ASSERT_NE(crt::localtime(&epoch), nullptr);
  setenv("TZ", "XST5", 1);  // five hours west, without a zone database
  EXPECT_STREQ(crt::asctime(crt::localtime(&epoch)), "Wed Dec 31 19:00:00 1969\n");
}

TEST(Asctime, NullOrFieldsOutsideTheForm) {
  EXPECT_EQ(crt::localtime(nullptr), nullptr);
  EXPECT_EQ(crt::asctime(nullptr), nullptr);

  std::tm base{};
  base.tm_mday = 1;
  base.tm_year = 70;
  ASSERT_NE(crt::asctime(&base), nullptr);
  struct FieldCase {
    int std::tm::*field;
    int value;
  };
  constexpr FieldCase outside[] = {
      {&std::tm::tm_wday, 7},    {&std::tm::tm_wday, -1},  {&std::tm::tm_mon, 12},
      {&std::tm::tm_mon, -1},    {&std::tm::tm_mday, 0},   {&std::tm::tm_mday, 100},
      {&std::tm::tm_hour, 24},   {&std::tm::tm_min, -1},   {&std::tm::tm_sec, 61},
      {&std::tm::tm_year, 8100}, {&std::tm::tm_year, -901}, {&std::tm::tm_year, 2147483647},
  };
  for (const FieldCase& c : outside) {
    std::tm t = base;
    t.*c.field = c.value;
    EXPECT_EQ(crt::asctime(&t), nullptr) << c.value;
  }
}

}  // namespace
