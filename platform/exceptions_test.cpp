// Every case runs in a child process (death tests): registration installs signal
// handlers for the whole process.
#include <gtest/gtest.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "vtx.h"

namespace {

// What the last handler call received, with a count and the order of all calls since the last
// reset.
struct Observed {
  int calls;
  VtxExceptionReport report;
  VtxContextRecord context;
  VtxRegistrationRecord* record;
  char order[8];  // which handlers ran, in order
};
// Global because a handler gets no argument of the test's own. The cases raise their signals in
// child processes, so each child starts from zeros and the parent's copy stays untouched.
Observed observed;

// Copies the report and the context, since both live in the host handler's frame and are gone once
// it returns. The record is kept as a pointer, to compare its identity.
void observe(VtxExceptionReport* report, VtxRegistrationRecord* record, VtxContextRecord* context,
             char tag) {
  // At most 7 tags are stored, so the last byte of order stays 0 and it can be read as a string;
  // calls goes on counting beyond that.
  if (observed.calls < static_cast<int>(sizeof observed.order) - 1)
    observed.order[observed.calls] = tag;
  ++observed.calls;
  observed.report = *report;
  observed.context = *context;
  observed.record = record;
}

// A result other than 0 takes the exception: older records are not asked and the interrupted code
// goes on.
uint32_t takeIt(VtxExceptionReport* report, VtxRegistrationRecord* record,
                VtxContextRecord* context) {
  observe(report, record, context, 'T');
  return 1;
}

// The result 0 passes the exception to the next older record, or to the signal's default action
// when there is none.
uint32_t passIt(VtxExceptionReport* report, VtxRegistrationRecord* record,
                VtxContextRecord* context) {
  observe(report, record, context, 'P');
  return 0;
}

// Exit code 1 is expected by none of the cases, so a failure in the child fails the parent's
// EXPECT_EXIT, and the text on stderr says why.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::fflush(stderr);
  _exit(1);
}

// A gtest expectation that fails in the child would not fail the parent's test, so a mismatch has
// to end the child. The parameters are uintptr_t so that numbers and converted pointers go through
// the same check.
void expectEqual(uintptr_t got, uintptr_t want, const char* what) {
  if (got != want)
    fail(std::string(what) + ": got " + std::to_string(got) + ", want " + std::to_string(want));
}

void registerOrFail(VtxRegistrationRecord* record) {
  if (vtxSetExceptionHandler(record) != VTX_RC_OK) fail("registration failed");
}

// kind is the expected info[0]; it is 0 for the signals that are not reported as VTX_XCPT_SIGNAL.
struct SentSignalCase {
  int signal;
  uint32_t number;
  uint32_t kind;
};

// A sent signal taken by the handler: raise() comes back.
[[noreturn]] void takeSentSignal(const SentSignalCase& c) {
  // The record is linked into the chain from this frame and never removed, so the function must
  // end the process rather than return. The same holds for the other cases that register a local
  // record. Registration overwrites the null given for previous.
  VtxRegistrationRecord record{nullptr, takeIt};
  registerOrFail(&record);
  // raise() returns after the handler has run on this thread, so observed can be checked at once.
  raise(c.signal);
  expectEqual(static_cast<uintptr_t>(observed.calls), 1, "calls");
  expectEqual(observed.report.number, c.number, "number");
  expectEqual(observed.report.info[0], c.kind, "signal kind");
  expectEqual(observed.report.flags, 0, "flags");
  // No address even for SIGSEGV and SIGBUS: a sent signal has an si_code that is not above 0, so
  // si_addr is not taken for a fault address.
  expectEqual(observed.report.address, 0, "address");
  expectEqual(reinterpret_cast<uintptr_t>(observed.record), reinterpret_cast<uintptr_t>(&record),
              "record");
  _exit(0);
}

TEST(ExceptionDeathTest, SentSignalsArriveAsExceptions) {
  // SIGFPE keeps the number from the mapping table here; the integer division number needs the
  // processor's own si_code, as in IntegerDivisionByZero.
  const SentSignalCase cases[] = {
      {SIGINT, VTX_XCPT_SIGNAL, VTX_SIGNAL_INTR},
      {SIGTERM, VTX_XCPT_SIGNAL, VTX_SIGNAL_KILLPROC},
      {SIGHUP, VTX_XCPT_SIGNAL, VTX_SIGNAL_BREAK},
      {SIGSEGV, VTX_XCPT_ACCESS_VIOLATION, 0},
      {SIGBUS, VTX_XCPT_ACCESS_VIOLATION, 0},
      {SIGILL, VTX_XCPT_ILLEGAL_INSTRUCTION, 0},
      {SIGFPE, VTX_XCPT_FLOAT_INVALID_OPERATION, 0},
  };
  for (const SentSignalCase& c : cases) {
    EXPECT_EXIT(takeSentSignal(c), testing::ExitedWithCode(0), "") << "signal " << c.signal;
  }
}

// Reports the fault and leaves: returning would run into the fault again.
uint32_t reportAndExit(VtxExceptionReport* report, VtxRegistrationRecord* record,
                       VtxContextRecord* context) {
  observe(report, record, context, 'X');
  // The parent matches this line against its pattern. The instruction address differs between
  // builds, so the text tells just whether there is one.
  std::fprintf(stderr, "number %X flags %X address %zX context %X %s\n", report->number,
               report->flags, static_cast<size_t>(report->address), context->flags,
               context->instructionAddress != 0 ? "at an instruction" : "nowhere");
  std::fflush(stderr);
  // Code 3 separates a reported fault from the 1 of fail().
  _exit(3);
}

// The page is mapped without any access, so a write faults at an address known beforehand. The
// volatile type keeps the compiler from dropping the store.
volatile int* inaccessiblePage() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) fail("mmap failed");
  return static_cast<volatile int*>(page);
}

// The sanitizer would stop a write to a null pointer before the processor does.
__attribute__((no_sanitize("undefined"))) void writeThrough(volatile int* target) {
  VtxRegistrationRecord record{nullptr, reportAndExit};
  registerOrFail(&record);
  *target = 1;
  fail("the write did not fault");
}

void writeThroughNull() {
  // The pointer itself is volatile too, so the compiler must load it and cannot treat the write as
  // one through a known null.
  volatile int* volatile target = nullptr;
  writeThrough(target);
}

TEST(ExceptionDeathTest, AccessViolationCarriesAddressAndContext) {
  // Mapped before the death test starts, because the expected text needs the address.
  volatile int* page = inaccessiblePage();
  char expected[128];
  std::snprintf(expected, sizeof expected,
                "number C0000005 flags 0 address %zX context 1 at an instruction",
                reinterpret_cast<size_t>(page));
  EXPECT_EXIT(writeThrough(page), testing::ExitedWithCode(3), expected);
  // Address 0 is the true fault address here, not a missing one. The context part holds on x86-64,
  // where contextRecordOf fills in the flags and the instruction address.
  EXPECT_EXIT(writeThroughNull(), testing::ExitedWithCode(3),
              "number C0000005 flags 0 address 0 context 1 at an instruction");
}

// As above: the processor, not the sanitizer, is to see the division.
__attribute__((no_sanitize("undefined"))) void divideByZero() {
  VtxRegistrationRecord record{nullptr, reportAndExit};
  registerOrFail(&record);
  // Volatile operands are loaded at run time, so the division is neither folded nor dropped.
  volatile int zero = 0;
  volatile int quotient = 1;
  asm volatile("" ::: "memory");
  quotient = quotient / zero;
  fail("the division did not fault");
}

TEST(ExceptionDeathTest, IntegerDivisionByZero) {
  // The address is 0 because the SIGFPE mapping has no faultAddress: its si_addr would be the
  // instruction, not accessed memory.
  EXPECT_EXIT(divideByZero(), testing::ExitedWithCode(3),
              "number C000009B flags 0 address 0 context 1");
}

// Each call takes at least 1 KiB through the volatile array, and the addition after the inner call
// keeps it from turning into a loop. An 8 MiB stack is gone within 8192 calls, long before depth
// could overflow. The return without recursion is not reached from depth 0; it gives the function
// a formal end.
int recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (frame[0] == 0 && depth < 0) return 0;
  return recurse(depth + 1) + frame[0];
}

[[noreturn]] void overflowTheStack() {
  VtxRegistrationRecord record{nullptr, reportAndExit};
  registerOrFail(&record);
  recurse(0);
  fail("the recursion ended");
}

TEST(ExceptionDeathTest, StackOverflowIsReported) {
  // The handler can run because it has the alternate stack. The flags are 0 since the overflowing
  // stack pointer lies outside that stack. Where the stack ends is not known beforehand, so the
  // pattern accepts any address.
  EXPECT_EXIT(overflowTheStack(), testing::ExitedWithCode(3),
              "number C0000005 flags 0 address [0-9A-F]+ context 1");
}

// Entered twice: first for SIGINT, where the write to the page faults, then for that fault while
// the first call is still active. The second call must carry the nested flag and be number 2,
// which gives exit code 4; a flag on the first call gives 1.
uint32_t faultInside(VtxExceptionReport* report, VtxRegistrationRecord* record,
                     VtxContextRecord* context) {
  observe(report, record, context, 'F');
  if ((report->flags & VTX_EH_NESTED_CALL) != 0) _exit(observed.calls == 2 ? 4 : 1);
  *inaccessiblePage() = 1;
  return 1;
}

[[noreturn]] void faultInsideAHandler() {
  VtxRegistrationRecord record{nullptr, faultInside};
  registerOrFail(&record);
  raise(SIGINT);
  // Reached when the write inside the handler does not fault, so that the handler returns and
  // raise() comes back.
  fail("the handler returned");
}

TEST(ExceptionDeathTest, FaultInsideAHandlerIsANestedCall) {
  EXPECT_EXIT(faultInsideAHandler(), testing::ExitedWithCode(4), "");
}

sigjmp_buf escape;

// Leaves the host handler without returning, so its runningHandlers count is never taken back. On
// x86-64 the nested flag comes from the stack pointer, which is off the alternate stack again
// after the jump.
uint32_t jumpOut(VtxExceptionReport* report, VtxRegistrationRecord* record,
                 VtxContextRecord* context) {
  observe(report, record, context, 'J');
  siglongjmp(escape, 1);
}

// A handler left by a jump is no longer running: the next signal is not nested.
[[noreturn]] void signalAfterAJumpOut() {
  VtxRegistrationRecord record{nullptr, jumpOut};
  registerOrFail(&record);
  // The 1 saves the signal mask. SIGINT is blocked while the host handler runs, and the jump has
  // to restore the mask, or the second raise() would stay pending.
  if (sigsetjmp(escape, 1) == 0) raise(SIGINT);
  // Reached by the first jump with calls at 1. A new jump point is set and the signal raised
  // again; the second jump comes back with 1, so control falls through to the checks.
  if (observed.calls == 1 && sigsetjmp(escape, 1) == 0) raise(SIGINT);
  expectEqual(static_cast<uintptr_t>(observed.calls), 2, "calls");
  expectEqual(observed.report.flags, 0, "flags");
  _exit(0);
}

TEST(ExceptionDeathTest, HandlerLeftByAJumpIsNoLongerRunning) {
  EXPECT_EXIT(signalAfterAJumpOut(), testing::ExitedWithCode(0), "");
}

[[noreturn]] void everyHandlerPasses(int signal) {
  VtxRegistrationRecord older{nullptr, passIt};
  VtxRegistrationRecord newer{nullptr, passIt};
  registerOrFail(&older);
  registerOrFail(&newer);
  // A real fault for SIGSEGV, so the path from the processor is tested; the raise() below serves
  // the sent signals.
  if (signal == SIGSEGV) *inaccessiblePage() = 1;
  raise(signal);
  fail("survived the signal");
}

TEST(ExceptionDeathTest, SignalTakesItsDefaultActionWhenEveryHandlerPasses) {
  for (int signal : {SIGINT, SIGTERM, SIGSEGV}) {
    // The child must die of the signal itself, not exit with a code. SIGINT and SIGTERM are
    // blocked during the host handler, so the raise() in takeDefaultAction takes effect when it
    // unblocks them.
    EXPECT_EXIT(everyHandlerPasses(signal), testing::KilledBySignal(signal), "")
        << "signal " << signal;
  }
}

[[noreturn]] void chainInOrder() {
  VtxRegistrationRecord oldest{nullptr, takeIt};
  VtxRegistrationRecord middle{nullptr, passIt};
  VtxRegistrationRecord newest{nullptr, passIt};
  // Each registration becomes the head, so the chain reads newest, middle, oldest and the order is
  // "PPT", with the oldest taking the signal.
  for (VtxRegistrationRecord* r : {&oldest, &middle, &newest}) registerOrFail(r);
  raise(SIGHUP);
  expectEqual(static_cast<uintptr_t>(observed.calls), 3, "calls");
  if (std::string(observed.order) != "PPT") fail(std::string("order ") + observed.order);
  expectEqual(reinterpret_cast<uintptr_t>(observed.record), reinterpret_cast<uintptr_t>(&oldest),
              "record");

  if (vtxUnsetExceptionHandler(&middle) != VTX_RC_OK) fail("unset of the middle record");
  // Clears the count and the tags, so the second run writes from index 0. With the middle record
  // unlinked, newest leads straight to oldest: "PT".
  observed = Observed{};
  raise(SIGHUP);
  if (std::string(observed.order) != "PT") fail(std::string("order after unset ") + observed.order);
  _exit(0);
}

TEST(ExceptionDeathTest, HandlersRunNewestFirstUntilOneTakesTheException) {
  EXPECT_EXIT(chainInOrder(), testing::ExitedWithCode(0), "");
}

// Exits with 5 for the interrupt and 1 for anything else, so the exit code alone proves which
// exception arrived.
uint32_t exitFive(VtxExceptionReport* report, VtxRegistrationRecord*, VtxContextRecord*) {
  _exit(report->number == VTX_XCPT_SIGNAL && report->info[0] == VTX_SIGNAL_INTR ? 5 : 1);
}

[[noreturn]] void pendingSignalArrivesOnRegistration() {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  // Blocked before it is raised, so SIGINT stays pending instead of ending the process by its
  // default action. Registration installs the host handler first and then unblocks, and the signal
  // is delivered before that call returns.
  sigprocmask(SIG_BLOCK, &interrupt, nullptr);
  raise(SIGINT);
  VtxRegistrationRecord record{nullptr, exitFive};
  registerOrFail(&record);
  fail("the pending signal did not arrive");
}

TEST(ExceptionDeathTest, PendingSignalIsDeliveredOnRegistration) {
  EXPECT_EXIT(pendingSignalArrivesOnRegistration(), testing::ExitedWithCode(5), "");
}

[[noreturn]] void badRegistrations() {
  VtxRegistrationRecord record{nullptr, takeIt};
  VtxRegistrationRecord other{nullptr, takeIt};
  VtxRegistrationRecord noHandler{nullptr, nullptr};
  expectEqual(vtxSetExceptionHandler(nullptr), VTX_RC_INVALID_PARAMETER, "null record");
  expectEqual(vtxSetExceptionHandler(&noHandler), VTX_RC_INVALID_PARAMETER, "no handler");
  registerOrFail(&record);
  registerOrFail(&other);
  // record is no longer the head here, so the refusal shows that the whole chain is searched for
  // duplicates.
  expectEqual(vtxSetExceptionHandler(&record), VTX_RC_INVALID_PARAMETER, "registered twice");
  // Removes a record behind the head, the path that relinks the newer neighbour.
  expectEqual(vtxUnsetExceptionHandler(&record), VTX_RC_OK, "unset");
  expectEqual(vtxUnsetExceptionHandler(&record), VTX_RC_INVALID_PARAMETER, "unset twice");
  expectEqual(vtxUnsetExceptionHandler(nullptr), VTX_RC_INVALID_PARAMETER, "unset null");
  _exit(0);
}

TEST(ExceptionDeathTest, RejectsBadRegistrations) {
  EXPECT_EXIT(badRegistrations(), testing::ExitedWithCode(0), "");
}

// Started with SIGHUP ignored (nohup): registration leaves it ignored, so that a hangup
// changes nothing, and still takes SIGTERM.
[[noreturn]] void registerWithHangupIgnored() {
  signal(SIGHUP, SIG_IGN);
  VtxRegistrationRecord record{nullptr, takeIt};
  registerOrFail(&record);
  struct sigaction hangup {};
  // With a null new action sigaction() just reports the current one.
  sigaction(SIGHUP, nullptr, &hangup);
  if (hangup.sa_handler != SIG_IGN) fail("SIGHUP is no longer ignored");
  // The ignored signal is discarded, so the single call counted below must come from SIGTERM.
  raise(SIGHUP);
  raise(SIGTERM);
  expectEqual(static_cast<uintptr_t>(observed.calls), 1, "calls");
  expectEqual(observed.report.info[0], VTX_SIGNAL_KILLPROC, "signal kind");
  _exit(0);
}

TEST(ExceptionDeathTest, AnIgnoredTerminationSignalStaysIgnored) {
  EXPECT_EXIT(registerWithHangupIgnored(), testing::ExitedWithCode(0), "");
}

}  // namespace
