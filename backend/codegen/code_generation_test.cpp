// An operator without a generator is unsupported W-code (message 6): the debug
// statements too, whose generators belong to the object writer.
#include "codegen/code_generation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "codegen/generator_test_support.h"
#include "codegen/generic_generators.h"

namespace {

class MissingGenerators : public GeneratorTest {
 protected:
  void SetUp() override {
    GeneratorTest::SetUp();
    registerCodeGenerators();
  }
  WcodeNode* node(uint8_t op, uint8_t type) { return treeNode(op, type, type == WDT_NONE ? 0 : 4); }
  // A statement as the block loop generates it, a value as its users ask for it.
  static void* generateStatement(WcodeNode* statement) { return codegenHandlers[statement->op](statement); }
};

TEST_F(MissingGenerators, AnOperatorWithoutAGeneratorIsUnsupportedWcode) {
  for (uint8_t op : {OP_DEC, OP_DUP, OP_GLAB, OP_DIVR, OP_SETI, OP_VBLK, OP_TEST, OP_BSCP}) {
    EXPECT_EXIT((dup2(2, 1), generateStatement(node(op, WDT_NONE))), testing::ExitedWithCode(16), "KJT4005")
        << operatorTable[op].name;
    for (uint8_t type : {uint8_t(WDT_SIGNED), uint8_t(WDT_FLOATING)})
      EXPECT_EXIT((dup2(2, 1), generateSubtree(node(op, type))), testing::ExitedWithCode(16), "KJT4005")
          << operatorTable[op].name << " of type " << int(type);
  }
}

}  // namespace
