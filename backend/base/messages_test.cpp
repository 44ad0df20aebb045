/*
 * Checks the text that the message reporter and the exception handler write, and the exit code
 * they end with. Reports that return run under capture, which hands back both output streams;
 * those that end the process run as death tests, where standard output is joined to standard error
 * because only the latter is matched. Some tests read the regular message file, others a small one
 * in a temporary directory. The reporter keeps its buffers, insert count, source name and highest
 * severity in globals, so the fixture resets them before and after each test.
 */
#include "base/messages.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform_test_support.h"

namespace {

// Messages of the test's own message file below.
constexpr msg::MessageId manyInserts50{"12 KJT4049", 50, 12, 0};
// The printed identifier is the number plus 3999, so 51 shows as KJT4050.
constexpr msg::MessageId longText51{"04 KJT4050", 51, 4, 0};
// Number 40 is left out of ownMessageFile, so its text cannot be fetched while its severity word
// can.
constexpr msg::MessageId missing40{"12 KJT4039", 40, 12, 0};

std::string longText() { return std::string(300, 'x') + " end"; }

// Each line holds a message number, two severity digits and the text; the reporter strips the
// digits. Numbers 1 to 4 and 26 are the severity words, fetched before the message itself, and 5
// is the text for running out of memory.
std::string ownMessageFile() {
  return "0001 00severe error\n0002 00error\n0003 00informational\n0004 00warning\n"
         "0026 00unknown severity\n"
         "0005 16%1%2%3: out of memory\n"
         "0050 12%1%2%3: %4 %5 %6 %7 %8 %9\n"
         "0051 04%1: " + longText() + "\n";
}

// Runs the statement's standard output into the death test's captured stream.
void stdoutToStderr() {
  // Flushed first, so that text buffered earlier does not end up in the stream being matched.
  std::fflush(stdout);
  dup2(2, 1);
}

class Reporter : public ::testing::Test {
 protected:
  void SetUp() override {
    // This style runs the test binary again for the child, so the child repeats SetUp and the
    // statements ahead of the death test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    resetMessages();
  }
  void TearDown() override {
    resetMessages();
    // resetMessages leaves the file name and the allocator alone, so they are put back here for
    // the tests that follow.
    messageFileName = "MQZ71.MSG";
    messageBufferAllocator = std::realloc;
  }
  // Reports and returns what went to standard output and standard error.
  template <class Report>
  std::pair<std::string, std::string> capture(Report report) {
    // The report has to return: at severity 16 the process would exit before the streams are read
    // back.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    report();
    std::string err = testing::internal::GetCapturedStderr();
    return {testing::internal::GetCapturedStdout(), err};
  }
};

// The test's own message file, found through DPATH before the one beside the program.
class ReporterWithOwnFile : public Reporter {
 protected:
  ReporterWithOwnFile() : dpath_("DPATH", dir_.path().c_str()) {
    dir_.write("MQZ71.MSG", ownMessageFile());
  }
  // Must stay declared before dpath_: members are initialised in declaration order, and dpath_
  // takes its value from this directory's path.
  TempDir dir_;
  ScopedEnv dpath_;
};

struct FormatCase {
  const char* sourceName;
  int module;
  const msg::MessageId& message;
  int16_t severity;
  int32_t internalLine;
  uint16_t sourceLine;
  // These become %4 onwards, behind the identifier, module name and internal line.
  std::vector<const char*> pushed;
  const char* line;
};

TEST_F(Reporter, PrintsTheSourceNameSeverityWordAndInsertsOfTheFile) {
  const FormatCase cases[] = {
      {"", MOD_NONE, msg::KJT4034, 0, 0, 0, {},
       "informational KJT4034: The command line of the code generator is not valid.\n"},
      {"prog.c", MOD_NONE, msg::KJT4034, 4, 77, 0, {},
       "prog.c (0) : warning KJT4034: The command line of the code generator is not valid.\n"},
      {"prog.c", MOD_QWEXPR, msg::KJT4005, 12, 901, 31, {},
       "prog.c (31) : error KJT4005  QWEXPR(901): Internal error: the W-code is not valid or "
       "not supported.\n"},
      {"", MOD_QWCOMM, msg::KJT4019, 4, 57, 0, {"STREAM.A"},
       "warning KJT4019  QWCOMM(57): The intermediate file STREAM.A cannot be opened.\n"},
      {"", MOD_QWCOMM, msg::KJT4004, 12, 3, 0, {},
       "error KJT4004  QWCOMM(3): There is not enough memory to continue the compilation.\n"},
      {"", 0, msg::KJT4004, 7, 3, 0, {},
       "unknown severity KJT4004: There is not enough memory to continue the compilation.\n"},
  };
  for (const FormatCase& c : cases) {
    // Set for every case, because the name stays until replaced; an empty one removes that of the
    // case before.
    setMessageSourceName(c.sourceName);
    for (const char* insert : c.pushed) pushMessageInsert(insert);
    auto [out, err] = capture([&] {
      reportMessageWithSeverity(c.module, c.message, c.severity, c.internalLine, c.sourceLine);
    });
    EXPECT_EQ(out, c.line);
    EXPECT_EQ(err, "");
    EXPECT_EQ(messageContext.insertCount, -1) << "the pushed inserts are used up";
  }
}

TEST_F(Reporter, TakesTheSeverityOfTheMessageFile) {
  struct SeverityCase {
    const msg::MessageId& message;
    const char* word;
    int16_t highest;
  };
  const SeverityCase cases[] = {
      {msg::KJT4017, "informational KJT4017", 0},
      {msg::KJT4027, "warning KJT4027", 4},
  };
  for (const SeverityCase& c : cases) {
    // Without the reset the highest severity of an earlier case would carry over and hide a wrong
    // one.
    resetMessages();
    auto [out, err] = capture([&] { reportMessage(MOD_NONE, c.message, 0, 0); });
    EXPECT_EQ(out.rfind(c.word, 0), 0u) << out;
    EXPECT_EQ(highestSeverity, c.highest) << c.word;
  }
  EXPECT_EXIT(reportMessage(MOD_NONE, msg::KJT4034, 0, 0), testing::ExitedWithCode(16), "");
}

TEST_F(Reporter, KeepsTheHighestSeverityBelow16) {
  // The message is the same throughout, so only the severity argument can move the maximum: it
  // rises to 4, then 12, and later lower ones leave it.
  const int16_t severities[] = {4, 0, 12, 4, 0};
  const int16_t highest[] = {4, 4, 12, 12, 12};
  for (size_t i = 0; i < std::size(severities); ++i) {
    capture([&] { reportMessageWithSeverity(MOD_NONE, msg::KJT4017, severities[i], 0, 0); });
    EXPECT_EQ(highestSeverity, highest[i]) << i;
  }
}

TEST_F(Reporter, Severity16PrintsAndEndsWith16) {
  EXPECT_EXIT(
      {
        stdoutToStderr();
        reportMessageWithSeverity(MOD_NONE, msg::KJT4034, 16, 0, 0);
      },
      ::testing::ExitedWithCode(16),
      "^severe error KJT4034: The command line of the code generator is not valid\\.\n$");
}

// On Linux, writes to /dev/full fail for lack of space, which makes the flush after a message line
// fail.
void writeStandardOutputToAFullDevice() {
  std::fflush(stdout);
  FILE* full = std::freopen("/dev/full", "w", stdout);
  ASSERT_NE(full, nullptr);
}

// The stream's error mark outlasts the failed flush, so backEndExit still sees it and turns the
// requested 4 into 16. The complaint starts with backEndName, so the pattern holds only where that
// is "qwopt".
TEST_F(Reporter, AFailedWriteOfStandardOutputEndsWith16) {
  EXPECT_EXIT(
      {
        writeStandardOutputToAFullDevice();
        reportMessageWithSeverity(MOD_NONE, msg::KJT4034, 4, 0, 0);
        backEndExit(highestSeverity);
      },
      ::testing::ExitedWithCode(16), "^qwopt: cannot write standard output\n$");
}

TEST_F(ReporterWithOwnFile, PushedInsertsFollowAndExtraOnesAreDropped) {
  // The index starts at -1 and stops at 6, so h and i are not stored. The seven kept and the
  // reporter's own three make ten inserts; the retrieval is given nine, which leaves out g.
  for (const char* insert : {"a", "b", "c", "d", "e", "f", "g", "h", "i"}) pushMessageInsert(insert);
  EXPECT_EQ(messageContext.insertCount, 6) << "seven slots";
  auto [out, err] = capture([] { reportMessageWithSeverity(MOD_QWSYM, manyInserts50, 12, 5, 0); });
  EXPECT_EQ(out, "error KJT4049  QWSYM(5): a b c d e f\n") << "the retrieval takes nine inserts";
  EXPECT_EQ(err, "");
}

// The text with its digits and identifier has 315 characters, so the buffer grows from 100 in
// steps of 50 until it holds 350.
TEST_F(ReporterWithOwnFile, ALongTextGrowsTheBufferUntilItFits) {
  auto [out, err] = capture([] { reportMessageWithSeverity(MOD_NONE, longText51, 4, 0, 0); });
  EXPECT_EQ(out, "warning KJT4050: " + longText() + "\n");
  EXPECT_EQ(highestSeverity, 4);
}

// The severity word is fetched but the text is not, so the line falls back to the bare inserts and
// prints no word. The first three are joined without blanks, pushed ones get one in front.
TEST_F(ReporterWithOwnFile, AMessageNotInTheFileStillCounts) {
  pushMessageInsert("NAME");
  auto [out, err] = capture([] { reportMessageWithSeverity(MOD_QWMAIN, missing40, 12, 8, 0); });
  EXPECT_EQ(err, "ErrSet: Cannot find the message. \r\n");
  EXPECT_EQ(out, "KJT4039  QWMAIN(8) NAME\n");
  EXPECT_EQ(highestSeverity, 12);
}

// The severity word is fetched first; when that fails the message text is not tried, hence a
// single complaint. The source name is still printed in front of the fallback line.
TEST_F(Reporter, AMissingMessageFileStillCountsWithItsIdentifierAndInserts) {
  messageFileName = "NOWHERE.MSG";
  setMessageSourceName("prog.c");
  pushMessageInsert("STREAM.A");
  auto [out, err] = capture([] { reportMessageWithSeverity(MOD_QWCOMM, msg::KJT4019, 12, 57, 9); });
  EXPECT_EQ(err, "ErrSet: Cannot find the message file. \r\n") << "once, for the first fetch";
  EXPECT_EQ(out, "prog.c (9) : KJT4019  QWCOMM(57) STREAM.A\n");
  EXPECT_EQ(highestSeverity, 12);
  EXPECT_EXIT(
      {
        capture([] { reportMessageWithSeverity(MOD_NONE, msg::KJT4034, 4, 0, 0); });
        backEndExit(highestSeverity);
      },
      ::testing::ExitedWithCode(12), "") << "a later warning leaves the exit code at 12";
  // The insert was used up by the first report and there is no module, so the line ends after the
  // identifier. The complaint comes first because fetching precedes printing.
  EXPECT_EXIT(
      {
        stdoutToStderr();
        reportMessageWithSeverity(MOD_NONE, msg::KJT4034, 16, 0, 0);
      },
      ::testing::ExitedWithCode(16),
      "^ErrSet: Cannot find the message file\\. \r\nprog\\.c \\(0\\) : KJT4034\n$");
}

// Number of allocations that still succeed; set inside the child, so one case does not affect the
// next.
uint32_t allocationsLeft = 0;
void* failingAfterSome(void* block, size_t size) {
  if (allocationsLeft == 0) return nullptr;
  --allocationsLeft;
  return std::realloc(block, size);
}

// The last resort text is built in a stack buffer and needs no allocation. It carries the
// identifier of the out-of-memory message but the module and line of the report that failed, and
// goes straight to standard error, so the streams are not joined here. Exit code 16 applies even
// to a report of severity 0. With two allocations granted, both buffers exist and the long text's
// first enlargement fails.
TEST_F(ReporterWithOwnFile, RunningOutOfMemoryEndsWith16) {
  struct Case {
    uint32_t allocations;  // that succeed before the failing one
    const msg::MessageId& message;
    int16_t severity;
  } cases[] = {
      {0, msg::KJT4017, 0},  // the severity word's buffer
      {1, msg::KJT4017, 4},  // the message text's buffer
      {2, longText51, 4},    // its enlargement
      {2, longText51, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          allocationsLeft = c.allocations;
          messageBufferAllocator = failingAfterSome;
          reportMessageWithSeverity(MOD_QWSYM, c.message, c.severity, 12, 0);
        },
        ::testing::ExitedWithCode(16), "^KJT4004  QWSYM\\(12\\): out of memory\n$")
        << c.allocations;
  }
}

// A real faulting store, unlike raise: volatile keeps the write from being dropped, and address 16
// is normally not mapped.
[[gnu::noinline]] void writeThroughNull() {
  volatile int* p = reinterpret_cast<volatile int*>(uintptr_t(16));
  *p = 1;
}

// Calls the handler directly with context flags of 0; without VTX_CONTEXT_CONTROL the address
// 0x1234 must not appear in the line.
void reportWithoutControlRegisters() {
  VtxExceptionReport report{VTX_XCPT_ILLEGAL_INSTRUCTION, 0, 0, {}};
  VtxContextRecord context{0, 0x1234};
  handleException(&report, nullptr, &context);
}

struct ExceptionCase {
  const char* sourceName;
  const char* functionName;
  int32_t currentLine;
  const char* tail;  // after the address part
};

TEST_F(Reporter, AFaultNamesTheFileFunctionAndLine) {
  const ExceptionCase cases[] = {
      {"prog.c", "main", int32_t(0x80000078), " occured in file prog.c, function main, in loop "
                                              "starting at line 120\\.\n$"},
      {"prog.c", "f", 57, " occured in file prog.c, function f, at line 57\\.\n$"},
      {"prog.c", "f", -1, " occured in file prog.c, function f\\.\n$"},
      {nullptr, nullptr, 0, " occured in file \\(N/A\\), function \\(N/A\\)\\.\n$"},
  };
  for (const ExceptionCase& c : cases) {
    EXPECT_EXIT(
        {
          stdoutToStderr();
          setMessageSourceName(c.sourceName);
          messageContext.functionName = c.functionName;
          messageContext.currentLine = c.currentLine;
          installExceptionHandler();
          raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(16), std::string("^Exception #C0000005:[0-9A-F]+") + c.tail);
  }
  EXPECT_EXIT(
      {
        stdoutToStderr();
        installExceptionHandler();
        writeThroughNull();
      },
      ::testing::ExitedWithCode(16), "^Exception #C0000005:[0-9A-F]+ occured in file \\(N/A\\)");
  EXPECT_EXIT(
      {
        stdoutToStderr();
        reportWithoutControlRegisters();
      },
      ::testing::ExitedWithCode(16), "^Exception #C000001C occured in file") << "no address";
}

// The message goes through stdio and the termination text directly to descriptor 2; they appear in
// this order because the reporter flushes after each line.
TEST_F(Reporter, TheTerminationSignalEndsWith16) {
  EXPECT_EXIT(
      {
        stdoutToStderr();
        installExceptionHandler();
        reportMessageWithSeverity(MOD_NONE, msg::KJT4017, 0, 0, 0);
        raise(SIGTERM);
      },
      ::testing::ExitedWithCode(16),
      "^informational KJT4017: The integer division by the constant zero is left to run "
      "time\\.\nTerm signal exception received and executed\r\n$");
}

// Returning at all is the point, since an access violation without these flags ends the process.
// The flags are tested before the context is used, so null is enough here.
TEST(ExceptionHandler, LeavesUnwindsAndNestedCallsToOthers) {
  for (uint32_t flags : {VTX_EH_UNWINDING, VTX_EH_EXIT_UNWIND, VTX_EH_NESTED_CALL}) {
    VtxExceptionReport report{VTX_XCPT_ACCESS_VIOLATION, flags, 0, {}};
    EXPECT_EQ(handleException(&report, nullptr, nullptr), 0u) << flags;
  }
}

}  // namespace
