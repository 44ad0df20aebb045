// The post-pass on blocks that bind registers to variables: a jump that reads a register
// variable is followed by a store of it that stores nothing, and the loads of a floating
// register variable that no register store separates share one node.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "optimizer/global_optimizer.h"
#include "optimizer/register_parameters.h"
#include "optimizer/walk_test_support.h"
#include "wcode_format.h"

namespace {

class PostPass : public TreeWalk {
 protected:
  void SetUp() override {
    TreeWalk::SetUp();
    for (SymbolEntry* local : {&x, &y, &z}) local->storageClass = STORAGE_AUTOMATIC;
    z.dataType = WDT_FLOATING;
  }
  SymbolEntry z = named("z");

  // A load of the register variable from register r.
  WcodeNode* lgr(SymbolEntry* variable, int32_t r) {
    WcodeNode* n = leaf(OP_LGR, variable, r >= REG_ST0 ? WDT_FLOATING : WDT_SIGNED);
    n->value2 = r;
    if (r >= REG_ST0) n->size = 8;
    return n;
  }
  WcodeNode* sgr(SymbolEntry* variable, int32_t r, WcodeNode* value) {
    WcodeNode* n = unary(OP_SGR, variable, value);
    n->value2 = r;
    return n;
  }
  WcodeNode* store(SymbolEntry* variable, WcodeNode* value) { return unary(OP_STR, variable, value); }
  WcodeNode* marker(SymbolEntry* variable, int32_t r) {
    WcodeNode* n = leaf(OP_KGR, variable, 0);
    n->value2 = r;
    return n;
  }
  // One block that binds the variable to register r, between ENT and END.
  BasicBlock* bound(SymbolEntry* variable, int32_t r, const std::vector<WcodeNode*>& statements) {
    BasicBlock* p = procedure(statements);
    BasicBlock* b = p->next;
    *blockRegisterSlot(b, r, true) = {nullptr, variable, r};
    b->registerCount = r >= REG_ST0 ? 16 : 1;
    b->registerUseMask = registerMaskBit(r);
    return b;
  }
  // The statements, each keep-alive store written KEEP, and the nodes every statement's
  // loads are (by the order first met).
  static Shapes shapes(const BasicBlock* b) {
    Shapes s;
    for (WcodeNode* n = b->first; n; n = n->next) {
      std::string shape = blockShapes(b)[s.size()];
      if (n->op == OP_STR && n->treeFlags == (TREE_DISCARDED_VALUE | TREE_STORE_ANCHOR)) shape = "KEEP " + shape;
      s.push_back(shape);
    }
    return s;
  }
};

TEST_F(PostPass, AJumpThatReadsAGeneralRegisterVariableKeepsItsRegisterAlive) {
  WcodeNode* first = lgr(&x, REG_EBX);
  WcodeNode* last = lgr(&x, REG_EBX);
  BasicBlock* b = bound(&x, REG_EBX,
                        {jump(OP_FJP, first), marker(&x, REG_EBX), store(&y, lgr(&x, REG_EBX)),
                         jump(OP_TJP, node(OP_EQU, WDT_SIGNED, 4, ldc(3), last))});
  optimizerPostPass(b->prev);
  EXPECT_EQ(shapes(b), (Shapes{"FJP:L(LGR:x)", "KGR:x", "KEEP STR:x(LGR:x)", "STR:y(LGR:x)",
                               "TJP:L(EQU(LDC:3 LGR:x))", "KEEP STR:x(LGR:x)"}));
  // Each store holds the load that its jump read.
  EXPECT_EQ(b->first->next->next->operand(0), first);
  EXPECT_EQ(b->first->prev->operand(0), last);
  EXPECT_EQ(first->useCount, 2);
  EXPECT_EQ(first->refCount, 2);
  // Neither the register loads nor the stores that store nothing use x's home.
  EXPECT_EQ(x.useCount, 0);
}

TEST_F(PostPass, ABlockWithoutRegistersOnlyCountsTheLocalsUses) {
  BasicBlock* p = procedure({jump(OP_FJP, lgr(&x, REG_EBX)), store(&y, leaf(OP_LOD, &x))});
  optimizerPostPass(p);
  EXPECT_EQ(blockShapes(p->next), (Shapes{"FJP:L(LGR:x)", "STR:y(LOD:x)"}));
  EXPECT_EQ(x.useCount, 1);
  EXPECT_EQ(y.useCount, 1);
}

// The floating variable z lives in ST(0): which loads share a node, and which jumps keep
// it alive (not the last one that reads it).
TEST_F(PostPass, FloatingLoadsThatNoRegisterStoreSeparatesShareOneNode) {
  auto compare = [&](WcodeNode* load) { return node(OP_NEQ, WDT_SIGNED, 4, ldc(0, WDT_FLOATING), load); };
  const struct {
    const char* what;
    std::vector<WcodeNode*> statements;
    Shapes after;
    std::vector<int> loadOf;  // per LGR met, statement order: the index of the node it is now
  } cases[] = {
      {"three loads, a jump between",
       {store(&y, lgr(&z, REG_ST0)), jump(OP_FJP, compare(lgr(&z, REG_ST0))), store(&x, lgr(&z, REG_ST0))},
       {"STR:y(LGR:z)", "FJP:L(NEQ(LDC:0 LGR:z))", "KEEP STR:z(LGR:z)", "STR:x(LGR:z)"},
       {0, 0, 0, 0}},
      {"the last load in a jump",
       {store(&y, lgr(&z, REG_ST0)), jump(OP_FJP, compare(lgr(&z, REG_ST0)))},
       {"STR:y(LGR:z)", "FJP:L(NEQ(LDC:0 LGR:z))"},
       {0, 0}},
      {"a register store between",
       {store(&y, lgr(&z, REG_ST0)), sgr(&z, REG_ST0, ldc(1, WDT_FLOATING)), store(&x, lgr(&z, REG_ST0))},
       {"STR:y(LGR:z)", "SGR:z(LDC:1)", "STR:x(LGR:z)"},
       {0, 1}},
      // The load in the register store reads z before the store writes it.
      {"a register store of z's own value between",
       {store(&y, lgr(&z, REG_ST0)), sgr(&z, REG_ST0, node(OP_NEG, WDT_FLOATING, 8, lgr(&z, REG_ST0))),
        store(&x, lgr(&z, REG_ST0))},
       {"STR:y(LGR:z)", "SGR:z(NEG(LGR:z))", "STR:x(LGR:z)"},
       {0, 0, 1}},
  };
  for (const auto& c : cases) {
    BasicBlock* b = bound(&z, REG_ST0, c.statements);
    optimizerPostPass(b->prev);
    EXPECT_EQ(shapes(b), c.after) << c.what;
    // The loads in statement order, depth first, and the distinct nodes among them.
    std::vector<WcodeNode*> loads, distinct;
    std::function<void(WcodeNode*)> visit = [&](WcodeNode* n) {
      for (int i = 0; i < n->operandCount; ++i) visit(n->operand(i));
      if (n->op == OP_LGR) loads.push_back(n);
    };
    for (WcodeNode* s = b->first; s; s = s->next) visit(s);
    std::vector<int> loadOf;
    for (WcodeNode* load : loads) {
      auto found = std::find(distinct.begin(), distinct.end(), load);
      if (found == distinct.end()) distinct.push_back(load), found = distinct.end() - 1;
      loadOf.push_back(int(found - distinct.begin()));
    }
    EXPECT_EQ(loadOf, c.loadOf) << c.what;
    for (WcodeNode* load : distinct) {
      int holders = int(std::count(loads.begin(), loads.end(), load));
      EXPECT_EQ(load->useCount, holders) << c.what;
      EXPECT_EQ(load->refCount, holders) << c.what;
    }
  }
}

// A later load that was the register's last use makes the node they share the last use:
// code generation then gives the register up where the shared value is taken.
TEST_F(PostPass, ASharedFloatingLoadIsTheLastUseWhenTheLaterOneWas) {
  WcodeNode* last = lgr(&z, REG_ST0);
  last->treeFlags |= TREE_LAST_REGISTER_USE;
  BasicBlock* b = bound(&z, REG_ST0, {store(&y, lgr(&z, REG_ST0)), store(&x, last)});
  optimizerPostPass(b->prev);
  WcodeNode* shared = b->first->operand(0);
  ASSERT_EQ(b->first->next->operand(0), shared);
  EXPECT_TRUE(shared->treeFlags & TREE_LAST_REGISTER_USE);
}

}  // namespace
