// The generators that stand in for those still to come: the debug-information operators
// generate nothing; any other operator without a generator is unsupported W-code.
#include "codegen/code_generation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "codegen/generator_test_support.h"
#include "codegen/generic_generators.h"

namespace {

class StandInGenerators : public GeneratorTest {
 protected:
  void SetUp() override {
    GeneratorTest::SetUp();
    registerCodeGenerators();
    registerStandInGenerators();
  }
  WcodeNode* node(uint8_t op, uint8_t type) { return treeNode(op, type, type == WDT_NONE ? 0 : 4); }
  // A statement as the block loop generates it, a value as its users ask for it.
  static void* generateStatement(WcodeNode* statement) { return codegenHandlers[statement->op](statement); }
};

TEST_F(StandInGenerators, DebugOperatorsGenerateNothing) {
  for (uint8_t op : {OP_ENDP, OP_TAG, OP_BSCP, OP_ESCP, OP_TEST, OP_FUNC, OP_ECON}) {
    SCOPED_TRACE(operatorTable[op].name);
    EXPECT_EQ(generateStatement(node(op, WDT_NONE)), nullptr);
    EXPECT_EQ(floatCodegenHandlers[op](node(op, WDT_FLOATING)), nullptr);
    EXPECT_EQ(instructionPieceHead, nullptr);
  }
}

TEST_F(StandInGenerators, AnyOtherOperatorWithoutAGeneratorIsUnsupportedWcode) {
  for (uint8_t op : {OP_DEC, OP_DUP, OP_GLAB, OP_DIVR, OP_SETI, OP_VBLK}) {
    EXPECT_EXIT((dup2(2, 1), generateStatement(node(op, WDT_NONE))), testing::ExitedWithCode(16), "KJT4005")
        << operatorTable[op].name;
    for (uint8_t type : {uint8_t(WDT_SIGNED), uint8_t(WDT_FLOATING)})
      EXPECT_EXIT((dup2(2, 1), generateSubtree(node(op, type))), testing::ExitedWithCode(16), "KJT4005")
          << operatorTable[op].name << " of type " << int(type);
  }
}

}  // namespace
