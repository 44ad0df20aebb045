/*
 * Tests the diagnostics from the bottom up: stripping unfilled markers, looking a text up in a
 * message file, then counting, queueing, printing and ending the run. The fixtures write a small
 * message file to a temporary directory, point DPATH at it and reset the global diagnostics
 * record, so a failed lookup or a filled queue does not reach the next test. Cases that end the
 * process run in a child, whose exit code and standard error are checked. The last test uses no
 * fixture and goes through the whole generated message table.
 */
#include "base/diagnostics.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "base/options.h"

namespace {

// Messages of the test's own message file below, at the severities a test reports them.
constexpr msg::MessageId information105{"10 KJT0105", 105, 10, 0};
constexpr msg::MessageId warning105{"20 KJT0105", 105, 20, 0};
constexpr msg::MessageId error105{"30 KJT0105", 105, 30, 0};
constexpr msg::MessageId severe105{"40 KJT0105", 105, 40, 0};
constexpr msg::MessageId unrecoverable105{"50 KJT0105", 105, 50, 0};
// Severity 5 belongs to none of the counted classes, which lie at multiples of ten.
constexpr msg::MessageId unknownSeverity105{"05 KJT0105", 105, 5, 0};
constexpr msg::MessageId listingOnly463{"20 KJT0463", 463, 20, 0};
constexpr msg::MessageId missing999{"30 KJT0999", 999, 30, 0};

struct MarkerCase {
  const char* text;
  const char* stripped;
};

TEST(StripMessageMarkers, RemovesUnfilledMarkersAndOneFollowingBlank) {
  // A marker is a percent sign with a digit after it. In "%%1" the first sign has no digit after
  // it and stays, while "%1" goes. Only a blank is taken along with the marker: the tab after %2
  // stays.
  const MarkerCase cases[] = {
      {"a %3 b", "a b"},       {"end %1", "end "},     {"x %1.", "x ."},
      {"50% off", "50% off"},  {"%%1", "%"},           {"%1 %2 %3 z", "z"},
      {"tab %2\tq", "tab q"},  {"", ""},
  };
  for (const auto& c : cases) {
    std::string buffer = c.text;
    size_t length = buffer.size();
    stripMessageMarkers(buffer.data(), length);
    // The call shortens length through its argument. The next check reads the buffer as a C
    // string, so the text must also be terminated at its new end.
    EXPECT_EQ(std::string(buffer.data(), length), c.stripped) << c.text;
    EXPECT_EQ(buffer.c_str(), std::string(c.stripped)) << c.text;
  }
}

// A message file of the test's own, found through DPATH.
class RetrievalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array.
    char pattern[] = "/tmp/mqz7-diag-XXXXXX";
    dir_ = mkdtemp(pattern);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a test reads it. A line holds the four-digit number, a two-digit class and the text.
    std::ofstream(dir_ + "/MQZ73.MSG") << "0105 30First %1, second %2, third %3 end\n"
                                       << "0463 20Listed only\n"
                                       << "1114 00warning\n"
                                       << "1115 00warning\n";
    setenv("DPATH", dir_.c_str(), 1);
    // This overwrites the messageTable pointer without freeing it. TearDown has to release the
    // table first, or it would leak.
    diagnostics = DiagnosticsState{};
  }
  void TearDown() override {
    std::free(diagnostics.messageTable);
    diagnostics.messageTable = nullptr;
    // The file goes first, because rmdir removes only an empty directory.
    std::remove((dir_ + "/MQZ73.MSG").c_str());
    rmdir(dir_.c_str());
    unsetenv("DPATH");
  }
  std::string dir_;
};

TEST_F(RetrievalTest, InsertsFillMarkersInOrderAndUnfilledOnesVanish) {
  MessageRequest request{"KJT0105"};
  // The \1 character separates the inserts: alpha fills %1 and beta fills %2. Nothing is left for
  // %3, so it goes together with the blank after it.
  char insert[] = "alpha\1beta";
  retrieveMessageText(request, insert);
  EXPECT_STREQ(request.text, "First alpha, second beta, third end");
  // The number handed back is the class from the file's line, 30, not the message number 105.
  EXPECT_EQ(request.number, 30);
  EXPECT_STREQ(insert, "alpha\1beta") << "the caller's insert stays whole";
}

// A separator at the end starts a third, empty insert. %3 is then filled with nothing instead of
// being stripped, so the blanks on both sides of it stay.
TEST_F(RetrievalTest, TrailingSeparatorGivesAnEmptyLastInsert) {
  MessageRequest request{"KJT0105"};
  retrieveMessageText(request, "a\1b\1");
  EXPECT_STREQ(request.text, "First a, second b, third  end");
}

// 212 + 902 = 1114, which is why the fixture's file has a line of that number.
TEST_F(RetrievalTest, QhnIdsAreLookedUpWith902Added) {
  EXPECT_STREQ(messageText(msg::QHN0212), "warning");
  EXPECT_STREQ(severityWord(10), "warning");
}

// 0105 is in the file, yet its lookup fails too once 0999 was not found. Each refused request
// prints its own line.
TEST_F(RetrievalTest, FailureDisablesRetrievalForTheRestOfTheRun) {
  testing::internal::CaptureStdout();
  EXPECT_STREQ(messageText(missing999), "");
  EXPECT_STREQ(messageText(error105), "");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "ERROR: Message retrieval disabled. Cannot retrieve KJT0999.\n"
            "ERROR: Message retrieval disabled. Cannot retrieve KJT0105.\n");
  EXPECT_FALSE(diagnostics.retrievalEnabled);
}

TEST_F(RetrievalTest, SeveritiesOutsideTheTableHaveNoWord) {
  EXPECT_STREQ(severityWord(70), "");
  EXPECT_STREQ(severityWord(-10), "");
}

class ReporterTest : public RetrievalTest {
 protected:
  void SetUp() override {
    RetrievalTest::SetUp();
    optionRecord = OptionRecord{};
    // High enough that the few messages of a test do not end the run.
    optionRecord.setU16(OB_ERROR_LIMIT, 100);
  }
  void TearDown() override {
    muteMessagesBelowFatal(false);
    RetrievalTest::TearDown();
  }
};

// With the threshold at 30, severity 10 is counted only, while 30 itself is queued. The index into
// severityCounts is the severity divided by ten.
TEST_F(ReporterTest, BelowThresholdIsCountedButNotQueued) {
  optionRecord.setU16(OB_WARNING_THRESHOLD, 30);
  reportDiagnostic(information105, SourcePosition{}, "x", nullptr);
  reportDiagnostic(error105, SourcePosition{}, "y", nullptr);
  EXPECT_EQ(diagnostics.severityCounts[1], 1);
  EXPECT_EQ(diagnostics.severityCounts[3], 1);
  EXPECT_EQ(diagnostics.totalCount, 2);
  ASSERT_EQ(diagnostics.messageCount, 1u);
  EXPECT_STREQ(diagnostics.messageTable[0].idText, "KJT0105");
  EXPECT_STREQ(diagnostics.messageTable[0].insert, "y");
}

// Muting goes further than the threshold: the message does not even reach the total.
TEST_F(ReporterTest, MutedReporterDropsMessagesCompletely) {
  muteMessagesBelowFatal(true);
  reportDiagnostic(error105, SourcePosition{}, "", nullptr);
  EXPECT_EQ(diagnostics.totalCount, 0);
  EXPECT_EQ(diagnostics.messageCount, 0u);
}

TEST_F(ReporterTest, UnknownSeverityCountsOnlyInTheTotal) {
  reportDiagnostic(unknownSeverity105, SourcePosition{}, "", nullptr);
  EXPECT_EQ(diagnostics.totalCount, 1);
  for (uint16_t c : diagnostics.severityCounts) EXPECT_EQ(c, 0);
}

TEST_F(ReporterTest, FlushPrintsInQueueOrderWithConsolePositions) {
  SourcePosition p;
  p.consoleLine = 7;
  p.consoleColumn = 3;
  reportDiagnostic(warning105, p, "a\1b", nullptr);
  // Has the same severity as the message before it, but must leave no line on the console.
  reportDiagnostic(listingOnly463, p, "", nullptr);
  testing::internal::CaptureStdout();
  flushMessages();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "(7:3) : warning KJT0105: First a, second b, third end\n");
  EXPECT_EQ(diagnostics.messageCount, 0u);
}

// The entry's shutdown as a test sees it: what the reporter asked for, and how full
// the queue was.
void endRunForTest(RunEnd cause, const char* id) {
  // Written to standard error because that is the stream EXPECT_EXIT matches.
  std::fprintf(stderr, "end %s %s queued %u\n", cause == RunEnd::errorLimit ? "limit" : "fatal",
               id, unsigned(diagnostics.messageCount));
  // Leaves at once, without exit handlers. Code 3 tells this end from the 12 of a run without a
  // hook and from the 0 of a run that was not ended.
  std::_Exit(3);
}

TEST_F(ReporterTest, TheRunEndsThroughTheEntrysHook) {
  struct Case {
    const char* label;
    bool hooked;
    bool muted;
    uint16_t errorLimit;
    const msg::MessageId* reports[2];
    int exitCode;
    const char* output;
  };
  // In the error limit case the limit is 1: the first error passes, and the second ends the run
  // with two messages queued.
  const Case cases[] = {
      {"fatal message", true, false, 100, {&severe105, nullptr}, 3,
       "end fatal 40 KJT0105 queued 1"},
      {"muting spares fatal messages", true, true, 100, {&unrecoverable105, nullptr}, 3,
       "end fatal 50 KJT0105 queued 1"},
      {"error limit", true, false, 1, {&error105, &error105}, 3,
       "end limit 30 KJT0249 queued 2"},
      {"no hook: the queue is printed", false, false, 100, {&severe105, nullptr}, 12,
       "\\(0:0\\) : .*KJT0105"},
  };
  for (const Case& c : cases) {
    // The child sends standard output to standard error, so that the queue printed without a hook
    // can be matched too. Reaching _Exit(0) means that no report ended the run, which fails the
    // case.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          diagnosticsHooks = DiagnosticsHooks{};
          if (c.hooked) diagnosticsHooks.endRun = endRunForTest;
          muteMessagesBelowFatal(c.muted);
          diagnostics.optionsImported = true;
          optionRecord.setU16(OB_ERROR_LIMIT, c.errorLimit);
          for (const msg::MessageId* id : c.reports)
            if (id) reportDiagnostic(*id, SourcePosition{}, "", nullptr);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(c.exitCode), c.output)
        << c.label;
  }
}

// Every message the code can name has a text in the message file beside the programs,
// and the text's listing class is the severity the constant carries.
TEST(MessageFile, HoldsEveryGeneratedMessageWithItsSeverity) {
  diagnostics = DiagnosticsState{};
  for (const msg::MessageId& id : msg::messageTable) {
    MessageRequest request{id.idText()};
    retrieveMessageText(request, nullptr);
    // Stops at the first failure: retrieval stays disabled after it, so every later message would
    // fail as well.
    ASSERT_TRUE(diagnostics.retrievalEnabled) << id.text;
    EXPECT_NE(request.text[0], 0) << id.text;
    EXPECT_EQ(request.number, id.severity) << id.text;
  }
}

}  // namespace
