/*
 * Drives the listing writer through a temporary file and compares the text that comes back: a
 * digit counter advanced in place, the splitting of long lines, and the source section with
 * messages under their lines. The writer works on global listing state, so both file-based helpers
 * point that state at their file, detach it before closing and reset the front end afterwards.
 */
#include "driver/listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/front_end_state.h"
#include "base/listing_position.h"
#include "base/options.h"
#include "driver/listing_parts.h"

namespace {

struct CounterCase {
  const char* before;
  const char* after;
};

// Leading blanks count as zeros once a carry reaches them, so 9 behind five blanks becomes 10
// behind four. The width is fixed, so 999999 wraps to 000000.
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

// A text of 132 characters stays whole, but a longer one breaks after 131. Of the 231 characters
// here the first line takes 131, the next holds 131 - 36 = 95 behind the indent, and 5 are left.
TEST(ListingLongLine, SplitsAfter131ColumnsUnderTheIndent) {
  std::string text(131, 'a');
  text += std::string(100, 'b');
  EXPECT_EQ(writtenLongLine(text, 36),
            std::string(131, 'a') + "\n" + std::string(36, ' ') + std::string(95, 'b') + "\n" +
                std::string(36, ' ') + std::string(5, 'b'));
  EXPECT_EQ(writtenLongLine(std::string(132, 'c'), 36), std::string(132, 'c'));
}

// Indent 130 leaves one column, 131 none, 500 lies past the line and -5 below zero. Counting the x
// characters accepts any layout but fails if text is lost or repeated.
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

namespace {

// The source section of held lines and placed messages as the flush writes it.
struct SourceSectionRun {
  std::FILE* file = std::tmpfile();
  SourceSectionRun() {
    resetFrontEnd();
    optionRecord.set(OPT_Ls);
    connectListing();
    listing.file = file;
    listing.active = true;
    listingPageLength = 1000;
    listing.pageLinesUsed = 0;
    initListingSourceBuffers();
  }
  ~SourceSectionRun() {
    listing.file = nullptr;
    listing.active = false;
    std::fclose(file);
    resetFrontEnd();
  }
  void line(std::string text) {
    text += '\n';
    listingHooks.addSourceLine(text.data(), int32_t(text.size()), false);
  }
  void message(int32_t listingLine, int32_t column, const char* text) {
    listingPlaceMessage(text, listingLine, 0, 0, 1, column, "KJT0041", 30);
  }
  std::string flushed() {
    listingFlushSource();
    std::string written(size_t(std::ftell(file)), ' ');
    std::rewind(file);
    written.resize(std::fread(written.data(), 1, written.size(), file));
    return written;
  }
};

// A line of the listing cut to its last character that is not blank.
std::vector<std::string> trimmedLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = text.substr(at, end - at);
    // On an all-blank line the search gives npos, and npos + 1 wraps to 0, which empties the line.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

// Letters go by column, not by arrival: 5 gets a, 9 gets b, and the second message at 5 joins the
// first. Both row prefixes are 13 characters wide, so the marker for column 5 stands under the
// fifth source character. The message with column 0 gets no letter and comes last.
TEST(ListingSourceSection, MessagesShareTheMarkerOfTheirColumn) {
  SourceSectionRun run;
  run.line("int\ta = b + c + b;");
  run.message(1, 5, "KJT0041 first at 5");
  run.message(1, 9, "KJT0041 at 9");
  run.message(1, 5, "KJT0041 second at 5");
  run.message(1, 0, "KJT0041 without a column");
  std::vector<std::string> lines = trimmedLines(run.flushed());
  const std::string label = "=ERROR             ";
  std::vector<std::string> expected = {
      "    1       |int a = b + c + b;" + std::string(80, ' ') + "|      1",
      "===========> ....a...b" + std::string(89, '.'),
      label + " a - KJT0041 first at 5",
      label + " a - KJT0041 second at 5",
      label + " b - KJT0041 at 9",
      label + "     KJT0041 without a column",
  };
  EXPECT_EQ(lines, expected);
}

TEST(ListingSourceSection, AMessageForALinePrintedAlreadyGoesUnderTheFirstHeldLine) {
  SourceSectionRun run;
  run.line("int a;");
  run.flushed();
  run.line("int b;");
  run.message(1, 5, "KJT0041 about line 1");
  std::vector<std::string> lines = trimmedLines(run.flushed());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "=ERROR                  KJT0041 about line 1");
}

}  // namespace
