/*
 * Gives findingSignature sample outputs of failed runs and checks the short text it makes of each,
 * which is empty where there is no finding. The sanitizer reports at the top are raw text whose
 * addresses and line numbers must not show in a signature. Each row of the table is a Case that
 * runOf turns into a CaseRun, adding the program, its back end and the exit codes that are
 * allowed. A second test takes the top frames off a stack overflow and expects the signature to
 * stay the same.
 */
#include "verdict.h"

#include <gtest/gtest.h>

namespace {

// Two stacks follow the error line, the read's and the free's, each with its own frame #0. The
// expected signature names newLeafNode, the top of the read's stack, without its parameter list.
const std::string useAfterFree =
    "=================================================================\n"
    "==18665==ERROR: AddressSanitizer: heap-use-after-free on address 0x62e0000005f0 at pc 0x562b4495de6b\n"
    "READ of size 8 at 0x62e0000005f0 thread T0\n"
    "    #0 0x562b4495de6a in newLeafNode(unsigned char, ParseEntry const*) "
    "../../frontend/wcodegen/expression_tree.cpp:54\n"
    "    #1 0x562b449ed3c3 in slotTarget ../../frontend/parser/initializers.cpp:130\n"
    "\n"
    "freed by thread T0 here:\n"
    "    #0 0x7f21fccb78d5 in __interceptor_realloc "
    "../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:85\n"
    "SUMMARY: AddressSanitizer: heap-use-after-free ../../frontend/wcodegen/expression_tree.cpp:54 in "
    "newLeafNode\n";

// Turns of a recursion cycle under a leaf where the stack ran out.
std::string stackOverflowOf(int turns) {
  // The expected signature joins these four names in sorted order, so it does not depend on which
  // of them stands first in the stack.
  const char* const cycle[] = {
      "in genAdd(WcodeNode*) ../../backend/codegen/integer_operators.cpp:663",
      "in generateSubtree(WcodeNode*) ../../backend/codegen/operand_descriptors.cpp:506",
      "in describeOperand(WcodeNode*, OperandDescriptor*) ../../backend/codegen/operand_descriptors.cpp:402",
      "in describePair ../../backend/codegen/integer_operators.cpp:143",
  };
  std::string text =
      "AddressSanitizer:DEADLYSIGNAL\n"
      "==14962==ERROR: AddressSanitizer: stack-overflow on address 0x7ffd69596f78 (pc 0x55a684389fff T0)\n"
      "    #0 0x55a684389ff0 in resultRegister(WcodeNode*) ../../backend/codegen/registers.cpp:40\n";
  // Frame 0 is the leaf resultRegister, which is outside the cycle and absent from the expected
  // signature, so the cycle's frames count from 1.
  int frame = 1;
  for (int turn = 0; turn < turns; ++turn)
    for (const char* f : cycle) text += "    #" + std::to_string(frame++) + " 0x55a684389fff " + f + "\n";
  return text +
         "SUMMARY: AddressSanitizer: stack-overflow ../../backend/codegen/registers.cpp:40 in "
         "resultRegister\n";
}
// Twelve turns of four frames give #1 to #48 after the leaf's #0.
const std::string stackOverflow = stackOverflowOf(12);

const std::string overflowWithStack =
    "../../frontend/wcodegen/symbols.cpp:385:63: runtime error: signed integer overflow: 100 + 2147483616 "
    "cannot be "
    "represented in type 'int'\n"
    "    #0 0x55c8fcf8ff79 in placeAutomatic ../../frontend/wcodegen/symbols.cpp:385\n"
    "    #1 0x55c8fcf9080b in allocateStorage(DeclRecord*) ../../frontend/wcodegen/symbols.cpp:410\n";

// With no frame to name a function, the signature ends in the source file's name. The numbers of
// the message become N there: 40 turns into N and 32-bit into N-bit.
const std::string shiftWithoutStack =
    "../../backend/reader/float_folding.cpp:90:7: runtime error: shift exponent 40 is too large for 32-bit "
    "type 'int'\n";

// The signature keeps the message number and the name before the parenthesis, KJT4005 and QWEMITB,
// and leaves out the 130.
const std::string backEndInternal =
    "s.c (3) : severe error KJT4005  QWEMITB(130): Internal error: the W-code is not valid or not "
    "supported.\n";

struct Case {
  const char* name;
  std::string out;
  std::string err;
  int exitCode;
  int signal;
  bool timedOut;
  bool wcode;  // the case ran a back end on W-code
  std::string signature;
};

CaseRun runOf(const Case& c) {
  CaseRun run;
  run.result.out = c.out;
  run.result.err = c.err;
  run.result.exitCode = c.exitCode;
  run.result.signal = c.signal;
  run.timedOut = c.timedOut;
  // A run that timed out names the program it was in, so the signature is "timeout mqz7fe"
  // although the program started was mqz7cc.
  run.running = c.timedOut ? "mqz7fe" : "";
  run.program = c.wcode ? "qwopt" : "mqz7cc";
  run.backEnd = "qwopt";
  // Internal errors count for the driver's runs but not for runs on W-code, so backEndInternal
  // gives a signature in one row and an empty one in another.
  run.internalErrorsCount = !c.wcode;
  // The sets differ in 2 and 20: exit code 2 passes for mqz7cc and is a finding for qwopt, while 8
  // is in neither set.
  run.exitCodes = c.wcode ? std::set<int>{0, 4, 12, 16} : std::set<int>{0, 2, 4, 12, 16, 20};
  return run;
}

TEST(FuzzVerdict, EachWayOfFailingHasItsSignature) {
  // The last row fixes a priority: its output holds an internal error and a sanitizer report, and
  // the sanitizer's signature wins. The first row is an ordinary syntax error with an allowed exit
  // code, hence no finding.
  const Case cases[] = {
      {"sound", "s.c(1:1) : error KJT0350: Syntax error.\n", "", 12, 0, false, false, ""},
      {"use after free", "", useAfterFree, 16, 0, false, false,
       "sanitizer mqz7fe heap-use-after-free newLeafNode"},
      {"stack overflow: the functions of its cycle", "", stackOverflow, 1, 0, false, false,
       "sanitizer qwopt stack-overflow describeOperand+describePair+genAdd+generateSubtree"},
      {"undefined behaviour with its stack", "", overflowWithStack, 16, 0, false, false,
       "sanitizer mqz7fe signed integer overflow placeAutomatic"},
      {"undefined behaviour without a stack", "", shiftWithoutStack, 1, 0, false, true,
       "sanitizer qwopt shift exponent N is too large for N-bit type 'int' float_folding.cpp"},
      {"back-end fault through its handler",
       "Exception #C0000005:55AA occured in file s.c, function f, at line 1.\n", "", 16, 0, false, false,
       "exception qwopt C0000005"},
      {"front-end fault through its handler",
       "s.c(2:1) : error KJT0002: Unexpected exception C0000005 occurred.\n", "", 12, 0, false, false,
       "exception mqz7fe C0000005"},
      {"timeout", "", "", -1, 9, true, false, "timeout mqz7fe"},
      {"signal through the driver", "", "mqz7cc: qwplain ended by signal 6\n", 12, 0, false, false,
       "signal qwplain 6"},
      {"signal of the program run", "", "", -1, 11, false, true, "signal qwopt 11"},
      {"front-end internal error",
       "s.c(1:0) : unrecoverable error KJT0001: Internal compiler error in step agg_ildb(): Unsupported "
       "type.\n",
       "", 12, 0, false, false, "internal mqz7fe agg_ildb"},
      {"back-end internal error", backEndInternal, "", 16, 0, false, false, "internal qwopt KJT4005 QWEMITB"},
      {"internal error without a module", "severe error KJT4006: Internal error: an operand pair ...\n", "",
       16, 0, false, false, "internal qwopt KJT4006"},
      {"internal errors are the answer to mutated W-code", backEndInternal, "", 16, 0, false, true, ""},
      {"exit code outside the set", "", "", 8, 0, false, false, "exit mqz7cc 8"},
      {"a back end's own set", "", "", 2, 0, false, true, "exit qwopt 2"},
      {"the sanitizer comes first", backEndInternal, useAfterFree, 16, 0, false, false,
       "sanitizer mqz7fe heap-use-after-free newLeafNode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findingSignature(runOf(c)), c.signature);
  }
}

// Every depth of the same recursion runs out somewhere else in its cycle.
TEST(FuzzVerdict, AStackOverflowIsNamedTheSameWhereverItsStackRanOut) {
  std::string elsewhere = stackOverflow;
  // Removes #0 to #2, which are the leaf, genAdd and generateSubtree, so that the stack begins
  // with describeOperand at #3. The search for #3 stops at its first hit, ahead of #30.
  elsewhere.erase(elsewhere.find("    #0"), elsewhere.find("    #3") - elsewhere.find("    #0"));
  Case c{"", "", elsewhere, 1, 0, false, false, ""};
  Case first{"", "", stackOverflow, 1, 0, false, false, ""};
  EXPECT_EQ(findingSignature(runOf(c)), findingSignature(runOf(first)));
}

}  // namespace
