// The operator table against the W-code operator list.
#include "model/operator_table.h"

#include <gtest/gtest.h>

namespace {

// The loop compares the fields that come from the operator list; the checks behind it sample the
// flags, block marks and tree case of the shape list.
TEST(OperatorTable, RowsTakeNameAndStackEffectFromTheOperatorList) {
  for (int op = 0; op < wcodeOperatorCount; ++op) {
    EXPECT_STREQ(operatorTable[op].name, wcodeOperators[op].name) << op;
    EXPECT_EQ(operatorTable[op].pops, wcodeOperators[op].pops) << op;
    EXPECT_EQ(operatorTable[op].pushes, wcodeOperators[op].pushes) << op;
  }
  // 0x20 + 0x40 + 0x08 gives the 0x68 of the shape row.
  EXPECT_EQ(operatorTable[OP_FJP].flags, OPF_JUMP | OPF_CONTROL_FLOW_POINT | OPF_CONDITIONAL_JUMP);
  EXPECT_TRUE(operatorTable[OP_LAB].startsBlock);
  EXPECT_TRUE(operatorTable[OP_IJMP].endsBlock);
  EXPECT_EQ(operatorTable[OP_EOF].treeCase, 7);
  EXPECT_EQ(operatorTable[OP_KGR].flags, OPF_DECLARATIVE);
}

}  // namespace
