/*
 * Checks the crt time functions against fixed texts and against the host library's own
 * conversions. Both take their zone from the process-wide TZ variable, so a test sets TZ before it
 * converts, and the host's side also needs tzset. The fixture pins the clock and zone before each
 * of its tests and puts UTC back afterwards. crt::localtime and crt::asctime hand out static
 * storage, so a result that must outlast the next call is copied.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include "crt_time.h"

namespace {

// A fixed clock and TZ=UTC, restored afterwards.
class TimeTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("VTX_FIXED_TIME", "1234567890", 1);
    setenv("TZ", "UTC", 1);
  }
  void TearDown() override {
    unsetenv("VTX_FIXED_TIME");
    setenv("TZ", "UTC", 1);
    // The host library keeps the zone it last read, so resetting TZ alone could leave the last
    // rule in force for it.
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
    const char* tz;  // null: unset
    int64_t t;
    const char* text;
  };
  // The texts are local time: XST5 lies five hours west, so 86400 - 18000 = 68400 seconds, which
  // is 19:00 on January 1, not midnight on the 2nd.
  constexpr TextCase cases[] = {
      {"UTC", 1234567890, "Fri Feb 13 23:31:30 2009\n"},
      {"UTC", 0, "Thu Jan  1 00:00:00 1970\n"},
      {"UTC", 951782400, "Tue Feb 29 00:00:00 2000\n"},
      {"UTC", 2147483647, "Tue Jan 19 03:14:07 2038\n"},
      {nullptr, 741528000, "Thu Jul  1 08:00:00 1993\n"},  // the built-in zone, daylight time
      {"", 725889600, "Fri Jan  1 07:00:00 1993\n"},
      {"XST5", 86400, "Thu Jan  1 19:00:00 1970\n"},
      {"CET-1DST,3,-1,0,7200,9,-1,0,10800,3600", 741528000, "Thu Jul  1 14:00:00 1993\n"},
  };
  for (const TextCase& c : cases) {
    if (c.tz) setenv("TZ", c.tz, 1);
    else unsetenv("TZ");
    std::tm* broken = crt::localtime(&c.t);
    ASSERT_NE(broken, nullptr) << c.t;
    EXPECT_STREQ(crt::asctime(broken), c.text) << (c.tz ? c.tz : "unset");
  }
}

// Only what 32 bits hold after the zone's offset converts.
TEST_F(TimeTest, TimesOutsideTheRangeGiveNull) {
  const int64_t outside[] = {-1, 2147483648, 253402300799, -86400};
  for (int64_t t : outside) EXPECT_EQ(crt::localtime(&t), nullptr) << t;
  setenv("TZ", "EST5", 1);
  // The time itself is in range, but five hours west makes it 3600 - 18000 = -14400, before 1970.
  const int64_t beforeLocal1970 = 3600;
  EXPECT_EQ(crt::localtime(&beforeLocal1970), nullptr);
}

TEST_F(TimeTest, ResultsAreStaticRecords) {
  int64_t first = 0, second = 86400;
  std::tm* a = crt::localtime(&first);
  std::tm* b = crt::localtime(&second);
  EXPECT_EQ(a, b);
  // Read through the first pointer, the day is already the second call's.
  EXPECT_EQ(a->tm_mday, 2);
}

// The same rule in the library's form and in the host's gives the same fields.
TEST_F(TimeTest, LocaltimeAgreesWithTheHostsRule) {
  struct RulePair {
    const char* ours;
    const char* hosts;
  };
  // The week -1 pairs with the host's week 5, the last one in the month, and seconds pair with
  // hours: 7200 with /2.
  constexpr RulePair rules[] = {
      {"EST5EDT,4,1,0,3600,10,-1,0,7200,3600", "EST5EDT,M4.1.0/1,M10.5.0/2"},
      {"CET-1DST,3,-1,0,7200,9,-1,0,10800,3600", "CET-1DST,M3.5.0/2,M9.5.0/3"},
  };
  std::mt19937 random(57);
  // A day's margin at the bottom and about two at the top keep the local time within 32 bits under
  // both zones.
  std::uniform_int_distribution<int64_t> times(86400, 2147300000);
  for (const RulePair& rule : rules) {
    for (int i = 0; i < 2000; ++i) {
      const int64_t t = times(random);
      setenv("TZ", rule.ours, 1);
      std::tm ours = *crt::localtime(&t);
      setenv("TZ", rule.hosts, 1);
      tzset();
      const std::time_t hostTime = std::time_t(t);
      std::tm host{};
      ASSERT_NE(localtime_r(&hostTime, &host), nullptr);
      ASSERT_EQ(std::strcmp(crt::asctime(&ours), std::asctime(&host)), 0) << rule.ours << " " << t;
      EXPECT_EQ(ours.tm_yday, host.tm_yday) << t;
      // Only the sign is compared, since any positive tm_isdst means daylight time.
      EXPECT_EQ(ours.tm_isdst > 0, host.tm_isdst > 0) << rule.ours << " " << t;
    }
  }
}

TEST(Asctime, NullOrFieldsOutsideTheirPlaces) {
  EXPECT_EQ(crt::localtime(nullptr), nullptr);
  EXPECT_EQ(crt::asctime(nullptr), nullptr);

  // The zeros give Sunday, January and midnight, so each case spoils one field only.
  std::tm base{};
  base.tm_mday = 5;
  base.tm_year = 93;
  struct FieldCase {
    int std::tm::*field;
    int value;
    const char* text;
  };
  // Two-digit fields print whatever fits, so hour 24 stays; year 8100 means 10000, which needs a
  // fifth digit and becomes question marks.
  constexpr FieldCase outside[] = {
      {&std::tm::tm_wday, 7, "??? Jan  5 00:00:00 1993\n"},
      {&std::tm::tm_wday, -1, "??? Jan  5 00:00:00 1993\n"},
      {&std::tm::tm_mon, 12, "Sun ???  5 00:00:00 1993\n"},
      {&std::tm::tm_mon, -2147483647 - 1, "Sun ???  5 00:00:00 1993\n"},
      {&std::tm::tm_mday, 100, "Sun Jan ?? 00:00:00 1993\n"},
      {&std::tm::tm_mday, 0, "Sun Jan  0 00:00:00 1993\n"},
      {&std::tm::tm_hour, 24, "Sun Jan  5 24:00:00 1993\n"},
      {&std::tm::tm_min, -1, "Sun Jan  5 00:??:00 1993\n"},
      {&std::tm::tm_sec, 2147483647, "Sun Jan  5 00:00:?? 1993\n"},
      {&std::tm::tm_year, 8100, "Sun Jan  5 00:00:00 ????\n"},
      {&std::tm::tm_year, -1901, "Sun Jan  5 00:00:00 ????\n"},
      {&std::tm::tm_year, -1900, "Sun Jan  5 00:00:00 0000\n"},
      {&std::tm::tm_year, 2147483647, "Sun Jan  5 00:00:00 ????\n"},
  };
  for (const FieldCase& c : outside) {
    std::tm t = base;
    t.*c.field = c.value;
    EXPECT_STREQ(crt::asctime(&t), c.text) << c.value;
  }
}

}  // namespace
