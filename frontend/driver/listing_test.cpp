#include "driver/listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/front_end_state.h"
#include "driver/listing_parts.h"

namespace {

struct CounterCase {
  const char* before;
  const char* after;
};

TEST(ListingCounter, AdvancesInPlaceAndDropsTheLastCarry) {
  const CounterCase cases[] = {
      {"     1", "     2"}, {"     9", "    10"}, {"    99", "   100"},
      {"   109", "   110"}, {"999999", "000000"}, {"     0", "     1"},
  };
  for (const CounterCase& c : cases) {
    std::string digits = c.before;
    advanceCounter(digits.data(), int(digits.size()));
    EXPECT_EQ(digits, c.after) << c.before;
  }
}

// The lines that the long-line writer gives a text, on a listing of long pages.
std::string writtenLongLine(const std::string& text, int indent) {
  std::FILE* file = std::tmpfile();
  listing.file = file;
  listing.active = true;
  listing.pageLinesUsed = 0;
  listingPageLength = 1000;
  listingWriteLongLine(text.c_str(), indent);
  listing.file = nullptr;
  listing.active = false;
  std::string written(size_t(std::ftell(file)), ' ');
  std::rewind(file);
  size_t read = std::fread(written.data(), 1, written.size(), file);
  std::fclose(file);
  written.resize(read);
  resetFrontEnd();
  return written;
}

TEST(ListingLongLine, SplitsAfter131ColumnsUnderTheIndent) {
  std::string text(131, 'a');
  text += std::string(100, 'b');
  EXPECT_EQ(writtenLongLine(text, 36),
            std::string(131, 'a') + "\n" + std::string(36, ' ') + std::string(95, 'b') + "\n" +
                std::string(36, ' ') + std::string(5, 'b'));
  EXPECT_EQ(writtenLongLine(std::string(132, 'c'), 36), std::string(132, 'c'));
}

TEST(ListingLongLine, AnIndentWithoutRoomStillEnds) {
  const std::string text(300, 'x');
  for (int indent : {130, 131, 500, -5}) {
    std::string written = writtenLongLine(text, indent);
    size_t shown = 0;
    for (char ch : written) shown += ch == 'x';
    EXPECT_EQ(shown, text.size()) << indent;
  }
}

}  // namespace
