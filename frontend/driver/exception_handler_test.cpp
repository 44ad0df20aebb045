/*
 * Each death test lets a child process fault or receive a signal, then checks its exit code and
 * the exact text it wrote. The last test calls the handler directly with reports that it must hand
 * back.
 */
#include "driver/exception_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "base/diagnostics.h"
#include "driver/frontend_main.h"

namespace {

// Runs the statement's output into the death test's captured stream.
void stdoutToStderr() {
  // Text still buffered belongs to the old stdout, so it is flushed before descriptor 1 is
  // redirected.
  std::fflush(stdout);
  dup2(2, 1);
}

[[gnu::noinline]] void writeThroughNull() {
  // The volatile access keeps the compiler from dropping a store whose result is not used.
  volatile int* p = reinterpret_cast<volatile int*>(uintptr_t(16));
  *p = 1;
}

// Volatile, so the compiler can't conclude that the recursion has no end.
volatile bool keepRecursing = true;

[[gnu::noinline]] int recurseForever(int depth) {
  volatile char pad[1024];
  pad[0] = char(depth);
  // Adding pad[0] after the call keeps each frame alive; a tail call would turn into a loop and
  // never exhaust the stack.
  return keepRecursing ? recurseForever(depth + 1) + pad[0] : 0;
}

void startFrontEnd() {
  stdoutToStderr();
  // Registered before the start-up, in the same order as frontEndMain.
  registerFrontEndExceptionHandler();
  initFrontEnd();
  initDiagnostics();
}

class ExceptionHandlerDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ExceptionHandlerDeathTest, FaultBeforeStartUpEndsWith12AtOnce) {
  EXPECT_EXIT(
      {
        stdoutToStderr();
        registerFrontEndExceptionHandler();
        writeThroughNull();
      },
      ::testing::ExitedWithCode(12), "^$");
}

TEST_F(ExceptionHandlerDeathTest, FaultReportsExceptionNumberAndAddress) {
  EXPECT_EXIT(
      {
        startFrontEnd();
        writeThroughNull();
      },
      ::testing::ExitedWithCode(12),
      "^\\(0:0\\) : severe error KJT0002: Unexpected exception C0000005:[0-9A-F]+ "
      "occurred\\.\n$");
}

TEST_F(ExceptionHandlerDeathTest, StackOverflowIsReportedToo) {
  EXPECT_EXIT(
      {
        startFrontEnd();
        recurseForever(0);
      },
      ::testing::ExitedWithCode(12), "KJT0002: Unexpected exception C0000005");
}

TEST_F(ExceptionHandlerDeathTest, TerminationSignalWritesOneLineAndEndsWith20) {
  EXPECT_EXIT(
      {
        startFrontEnd();
        reportDiagnostic(msg::KJT0460, SourcePosition{}, "9X\1/D", nullptr);
        flushMessages();
        raise(SIGTERM);
      },
      ::testing::ExitedWithCode(20),
      "^\\(0:0\\) : warning KJT0460: The name 9X given with /D does not start with a letter or "
      "an underscore; it is ignored\\.\n\\(0:0\\) : termination KJT0003: The compilation was ended by a "
      "termination request\\.\n$");
}

TEST(ExceptionHandler, LeavesUnwindsAndNestedCallsToOthers) {
  // Without the nested flag this report would end the test process, so merely returning is part of
  // the proof.
  VtxExceptionReport nested{VTX_XCPT_ACCESS_VIOLATION, VTX_EH_NESTED_CALL, 0, {}};
  VtxExceptionReport unwind{VTX_XCPT_UNWIND, 0, 0, {}};
  VtxExceptionReport breakpoint{VTX_XCPT_BREAKPOINT, 0, 0, {}};
  EXPECT_EQ(handleFrontEndException(&nested, nullptr, nullptr), 0u);
  EXPECT_EQ(handleFrontEndException(&unwind, nullptr, nullptr), 0u);
  EXPECT_EQ(handleFrontEndException(&breakpoint, nullptr, nullptr), 0u);
}

}  // namespace
