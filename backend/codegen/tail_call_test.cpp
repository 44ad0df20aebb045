// The tail-call test of a discarded call right before the return, through the POP
// generator and the call generator's conditions.
#include <gtest/gtest.h>

#include "codegen/code_generation.h"
#include "codegen/generic_generators.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/operator_table.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "reader/procedure_queue.h"
#include "reader/reader_test_support.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

namespace {

using Lines = std::vector<std::string>;

// k(a, b) discards a call of callee (symbol 48) and returns.
Lines symbols(int calleeLinkage, const std::string& calleeFlags) {
  Lines lines = unitHeader();
  // The caller is symbol 43 and the callee symbol 48. Linkage and flags are written into the
  // callee's symbol record, so the reader delivers them as it would for a real unit.
  for (const Lines& p : {procedureSymbol(43, "k", "0"), procedureSymbol(48, "callee", calleeFlags, 10, 2, calleeLinkage)})
    lines.insert(lines.end(), p.begin(), p.end());
  for (const std::string& s : {intSymbol(44, "a", 43, 2), intSymbol(45, "b", 43, 2)}) lines.push_back(s);
  lines.push_back("EOF FmtInt2 a=0 b=0");
  return lines;
}

// The call itself is not generated here: its value only takes a register.
void* callStandIn(WcodeNode*) { return newVirtualRegister(RC_DWORD); }

struct Case {
  const char* what;
  int level;
  // Stored as the caller's parameterAreaSize. The two int arguments fill 8 bytes, so an area of 8
  // holds them and one of 4 does not.
  uint32_t parameterArea;
  int calleeLinkage;
  const char* calleeFlags;
  uint16_t callerFlags;
  bool tailCall;
};

TEST(TailCalls, ADiscardedCallBeforeTheReturnJumpsOnlyWhenEveryConditionHolds) {
  // The first row is the one that must jump. Each later row breaks one condition of it, so a
  // failure names its cause; the register-convention row has to change both linkage and flags to
  // do so.
  const Case cases[] = {
      {"level 2, arguments within the parameters", 2, 8, 4, "0", 0, true},
      {"level 1", 1, 8, 4, "0", 0, false},
      {"arguments past the parameter area", 2, 4, 4, "0", 0, false},
      {"a 16-bit callee", 2, 8, 7, "0", 0, false},
      {"a register-convention callee that exposes its register use", 2, 8, 1, "nocalls", 0, false},
      {"a caller that calls a setjmp procedure", 2, 8, 4, "0", PROC_NO_TAIL_CALLS, false},
  };
  for (const Case& c : cases) {
    // Symbol 45 (b) is loaded before 44 (a), and the POP that discards the result stands directly
    // before the jump to the return label.
    Lines code = procedureCode(43, {44, 45},
                               {"LOD FmtSymRef symbol=45", "LOD FmtSymRef symbol=44",
                                "CUP FmtCall symbol=48 args=2 flag=0", "POP FmtBare", "UJP FmtLabelRef label=1 kind=1"});
    code.push_back("EOF FmtInt2 a=0 b=0");
    ReaderStreams streams(wcodeRecordList(symbols(c.calleeLinkage, c.calleeFlags)), {}, wcodeRecordList(code));
    initCodeEmission(nullptr, nullptr);
    registerCodegenHandler(OP_CUP, callStandIn);
    initCallGenerator(uint8_t(c.level));
    // The first procedure delivered is released unused; the blocks under test come from the second
    // call.
    releaseProcedure(nextProcedure());
    BasicBlock* blocks = nextProcedure();
    ASSERT_NE(blocks, nullptr);
    // genPop is called directly, so the procedure and block it works on are set by hand first.
    currentProcedure = symbolByNumber(43);
    currentProcedure->parameterAreaSize = c.parameterArea;
    currentProcedure->procFlags |= c.callerFlags;
    currentBlock = blocks;
    // The search has no end test: it relies on the POP being in the first block.
    WcodeNode* pop = blocks->first;
    while (pop->op != OP_POP) pop = pop->next;
    WcodeNode* call = pop->operand(0);
    genPop(pop);
    EXPECT_EQ((call->treeFlags & TREE_TAIL_CALL) != 0, c.tailCall) << c.what;
    EXPECT_TRUE(call->treeFlags & TREE_DISCARDED_VALUE) << c.what;
    // The return jump after a tail call is not generated.
    EXPECT_EQ(pop->next->op, c.tailCall ? OP_NOP : OP_UJP) << c.what;
    // The discarded result must leave no use pending on the call, whether or not it became a jump.
    EXPECT_EQ(call->useCount, 0) << c.what;
  }
}

}  // namespace
