// Loop-invariant code motion on loops built by hand: a preheader, a header that starts
// with the loop's label and a latch that jumps back to it. What moves into the preheader
// and what the loop keeps, after jumps, stores, calls and built-ins; shared nodes, a
// second scan, the pairing of moved divisions and the preheader's forward substitution.
#include "optimizer/loop_invariants.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "model/compilation_state.h"
#include "model/list_cell.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/tree_invariants.h"
#include "optimizer/loop_walk_test_support.h"
#include "wcode_format.h"

namespace {

class LoopInvariants : public LoopTrees {
 protected:
  void SetUp() override {
    LoopTrees::SetUp();
    for (SymbolEntry* local : {&m, &d}) local->storageClass = STORAGE_AUTOMATIC;
    escaping.storageClass = STORAGE_AUTOMATIC;
    escaping.symbolFlags2 = SYM2_ADDRESS_TAKEN;
    for (SymbolEntry* builtin : {&strlen_, &strcpy_}) builtin->linkage = LINKAGE_BUILTIN_CODE;
    strlen_.callCount = 1;
    strcpy_.callCount = 2;
    symbolTableHooks.callEffects = [](const WcodeNode* call) {
      CallEffects effects;
      const SymbolEntry* callee = call->op == OP_CUP ? call->symbol : nullptr;
      effects.expanded = callee && callee->linkage == LINKAGE_BUILTIN_CODE;
      effects.writtenArguments = effects.expanded && callee->callCount == 2 ? 0x2u : 0u;
      return effects;
    };
  }
  SymbolEntry m = named("m"), d = named("d"), escaping = named("e"), strlen_ = named("__strlen"),
              strcpy_ = named("__strcpy");

  WcodeNode* call(SymbolEntry* callee, std::vector<WcodeNode*> arguments) {
    WcodeNode* n = allocTreeNode(int(arguments.size()));
    n->op = OP_CUP;
    n->type = WDT_SIGNED;
    n->size = 4;
    n->symbol = callee;
    n->useCount = n->refCount = 1;
    n->operandCount = uint16_t(arguments.size());
    for (size_t a = 0; a < arguments.size(); ++a) n->operands()[a] = arguments[a];
    recomputeHeight(n);
    return n;
  }
  WcodeNode* pop(WcodeNode* value) { return node(OP_POP, WDT_SIGNED, 4, value); }
  WcodeNode* skipUnless(WcodeNode* condition) { return unary(OP_FJP, &label_, condition); }

  // Hoists, checks the trees' counts and links, and gives the preheader's statements
  // after its first and the loop's statements block by block.
  std::vector<Shapes> hoisted(const Procedure& p) {
    int asked = 0;
    hoistLoopInvariants(p.header, p.latch, [&] {
      ++asked;
      return p.preheader;
    });
    EXPECT_LE(asked, 1);
    EXPECT_EQ(treeInvariantFault(p.entry), "");
    std::set<const WcodeNode*> preheaderNodes;
    for (WcodeNode* statement = p.preheader->first; statement; statement = statement->next)
      nodesOf(statement, &preheaderNodes);
    for (BasicBlock* b = p.header;; b = b->next) {
      for (WcodeNode* statement = b->first; statement; statement = statement->next)
        EXPECT_FALSE(reaches(statement, preheaderNodes)) << "the preheader shares a node of " << treeShape(statement);
      if (b == p.latch) break;
    }
    Shapes moved = blockShapes(p.preheader);
    moved.erase(moved.begin());
    std::vector<Shapes> shapes{moved};
    for (BasicBlock* b = p.header;; b = b->next) {
      shapes.push_back(blockShapes(b));
      if (b == p.latch) break;
    }
    return shapes;
  }
  static void nodesOf(WcodeNode* node, std::set<const WcodeNode*>* nodes) {
    nodes->insert(node);
    for (int o = 0; o < node->operandCount; ++o) nodesOf(node->operand(o), nodes);
  }
  static bool reaches(WcodeNode* node, const std::set<const WcodeNode*>& nodes) {
    if (nodes.count(node)) return true;
    for (int o = 0; o < node->operandCount; ++o)
      if (reaches(node->operand(o), nodes)) return true;
    return false;
  }
};

TEST_F(LoopInvariants, AnIntegerOperationMovesAfterAConditionalJumpAndLoadsThroughPointersAndDivisionsStay) {
  // s += k * m before the jump; after it k + m moves, *(&x) and k / d stay where the jump
  // may skip them (d may be 0 whenever it is), and so does k % m.
  WcodeNode* address = leaf(OP_LDA, &x, WDT_POINTER);
  Procedure p = loopOf({{accumulate(of(OP_MPY, load(&k), load(&m))), skipUnless(load(&d))},
                        {accumulate(of(OP_ADD, load(&k), load(&m))), accumulate(through(address)),
                         accumulate(of(OP_DIV, load(&k), load(&d))), accumulate(of(OP_MOD, load(&k), load(&m)))}});
  std::vector<Shapes> shapes = hoisted(p);
  EXPECT_EQ(shapes[0], (Shapes{"STR:@YRP0(MPY(LOD:m LOD:k))", "STR:@YRP1(ADD(LOD:m LOD:k))"}));
  EXPECT_EQ(shapes[1][1], "STR:s(ADD(LOD:@YRP0 LOD:s))");
  EXPECT_EQ(shapes[2][0], "STR:s(ADD(LOD:@YRP1 LOD:s))");
  EXPECT_EQ(shapes[2][1], "STR:s(ADD(IND:int*(LDA:x) LOD:s))");
  EXPECT_EQ(shapes[2][2], "STR:s(ADD(DIV(LOD:d LOD:k) LOD:s))");
  EXPECT_EQ(shapes[2][3], "STR:s(ADD(MOD(LOD:m LOD:k) LOD:s))");
}

TEST_F(LoopInvariants, ADivisionBeforeEveryJumpMovesAndACallHoldsItBack) {
  // The call may not return: k % m and the floating product after it stay.
  auto product = [&] { return node(OP_MPY, WDT_FLOATING, 8, leaf(OP_LOD, &m, WDT_FLOATING), leaf(OP_LOD, &k, WDT_FLOATING)); };
  Procedure p = loopOf({{accumulate(of(OP_DIV, load(&k), load(&d))), store(&x, product()), pop(call(&print, {load(&k)})),
                         accumulate(of(OP_MOD, load(&k), load(&m))), store(&y, product())}});
  std::vector<Shapes> shapes = hoisted(p);
  EXPECT_EQ(shapes[0], (Shapes{"STR:@YRP0(DIV(LOD:d LOD:k))", "STR:x(MPY(LOD:m LOD:k))"}));
  EXPECT_EQ(shapes[1][3], "STR:s(ADD(MOD(LOD:m LOD:k) LOD:s))");
  EXPECT_EQ(shapes[1][4], "STR:y(MPY(LOD:m LOD:k))");
}

TEST_F(LoopInvariants, AStoreOfAnInvariantMovesUnlessTheLoopReadsItsVariableFirst) {
  // y = k moves; x = k stays, since the loop reads x before it (and x + 1 with it).
  Procedure p = loopOf({{accumulate(of(OP_ADD, load(&x), ldc(1))), store(&x, load(&k)), store(&y, load(&k))}});
  std::vector<Shapes> shapes = hoisted(p);
  EXPECT_EQ(shapes[0], (Shapes{"STR:y(LOD:k)"}));
  EXPECT_EQ(shapes[1], (Shapes{"LAB:L", "STR:s(ADD(ADD(LDC:1 LOD:x) LOD:s))", "STR:x(LOD:k)", back}));
}

TEST_F(LoopInvariants, AComparisonWithAConstantAndAConversionOfALeafStayTheirOperandsMove) {
  WcodeNode* conversion = node(OP_CONV, WDT_SIGNED, 4, load(&m));
  Procedure p = loopOf({{skipUnless(of(OP_GRT, of(OP_ADD, load(&k), load(&m)), ldc(0))), accumulate(conversion),
                         accumulate(node(OP_CONV, WDT_SIGNED, 4, of(OP_MPY, load(&k), load(&m))))}});
  std::vector<Shapes> shapes = hoisted(p);
  EXPECT_EQ(shapes[0], (Shapes{"STR:@YRP0(ADD(LOD:m LOD:k))", "STR:@YRP1(CONV(MPY(LOD:m LOD:k)))"}));
  EXPECT_EQ(shapes[1][1], "FJP:M(GRT(LDC:0 LOD:@YRP0))");
  EXPECT_EQ(shapes[1][2], "STR:s(ADD(CONV(LOD:m) LOD:s))");
  EXPECT_EQ(shapes[1][3], "STR:s(ADD(LOD:@YRP1 LOD:s))");
}

TEST_F(LoopInvariants, ACallEndsTheInvariantLoadsOfMemoryThatItMayWriteABuiltInOnlyWhatItWritesThrough) {
  // After print: g and e (its address taken) may have changed, k has not. __strlen writes
  // nothing; __strcpy writes through its destination x only.
  auto loads = [&](std::vector<WcodeNode*> before) {
    for (SymbolEntry* variable : {&g, &escaping, &k})
      before.push_back(accumulate(of(OP_ADD, load(variable), ldc(1))));
    return before;
  };
  WcodeNode* destination = leaf(OP_LDA, &x, WDT_POINTER);
  std::vector<WcodeNode*> builtinLoop =
      loads({pop(call(&strlen_, {leaf(OP_LDA, &y, WDT_POINTER)})), pop(call(&strcpy_, {leaf(OP_LDA, &y, WDT_POINTER), destination}))});
  builtinLoop.push_back(accumulate(of(OP_ADD, load(&x), ldc(4))));
  std::vector<Shapes> read = hoisted(loopOf({builtinLoop}));
  EXPECT_EQ(read[0], (Shapes{"STR:@YRP0(ADD(LDC:1 LOD:g))", "STR:@YRP1(ADD(LDC:1 LOD:e))", "STR:@YRP2(ADD(LDC:1 LOD:k))"}));
  EXPECT_EQ(read[1][6], "STR:s(ADD(ADD(LDC:4 LOD:x) LOD:s))");

  std::vector<Shapes> called = hoisted(loopOf({loads({pop(call(&print, {ldc(0)}))})}));
  EXPECT_EQ(called[0], (Shapes{"STR:@YRP3(ADD(LDC:1 LOD:k))"}));
  EXPECT_EQ(called[1][2], "STR:s(ADD(ADD(LDC:1 LOD:g) LOD:s))");
}

TEST_F(LoopInvariants, WhatStaysInvariantBelowTheLoadsThatACallEndsTogetherStillMoves) {
  // print(g + (k * m + *y)): the call ends the load of g and the load through y at once;
  // k * m, two levels below the largest candidate, goes back to the work list.
  WcodeNode* argument = of(OP_ADD, load(&g), of(OP_ADD, of(OP_MPY, load(&k), load(&m)), through(load(&y))));
  std::vector<Shapes> shapes = hoisted(loopOf({{pop(call(&print, {argument}))}}));
  EXPECT_EQ(shapes[0], (Shapes{"STR:@YRP0(MPY(LOD:m LOD:k))"}));
  EXPECT_EQ(shapes[1][1], "POP(CUP:print(ADD(ADD(IND:int*(LOD:y) LOD:@YRP0) LOD:g)))");
}

TEST_F(LoopInvariants, AStoreAfterACallMovesOnlyForAPrivateLocal) {
  // print(g); g = 0 must print the old g first; k's copy in x can move, no callee sees x.
  Procedure p = loopOf({{pop(call(&print, {load(&g)})), store(&g, ldc(0)), store(&x, load(&k))}});
  std::vector<Shapes> shapes = hoisted(p);
  EXPECT_EQ(shapes[0], (Shapes{"STR:x(LOD:k)"}));
  EXPECT_EQ(shapes[1], (Shapes{"LAB:L", "POP(CUP:print(LOD:g))", "STR:g(LDC:0)", back}));
}

TEST_F(LoopInvariants, ASharedNodeMovesOnceAndTheTreesThatMoveTakeCopiesOfWhatTheLoopKeeps) {
  // k * m is one node in two statements: one temporary serves both. x = k * m + d moves
  // whole, with its own copy of the load of the temporary.
  WcodeNode* product = of(OP_MPY, load(&k), load(&m));
  addHold(product);
  addHold(product);
  Procedure p = loopOf({{accumulate(product), store(&x, of(OP_ADD, product, load(&d))), accumulate(product)}});
  std::vector<Shapes> shapes = hoisted(p);
  ASSERT_EQ(shapes[0].size(), 2u);
  EXPECT_EQ(shapes[0][0], "STR:@YRP0(MPY(LOD:m LOD:k))");
  EXPECT_EQ(shapes[0][1], "STR:x(ADD(LOD:d MPY(LOD:m LOD:k)))");
  WcodeNode* first = p.header->first->next->operand(0)->operand(0);
  EXPECT_EQ(first, p.header->first->next->next->operand(0)->operand(0));
  EXPECT_EQ(first->useCount, 2);
  // The forward substitution gave the store of x the product itself, which the preheader
  // computes once.
  WcodeNode* temporaryStore = p.preheader->first->next;
  EXPECT_EQ(temporaryStore->next->operand(0)->operand(1), temporaryStore->operand(0));
  EXPECT_EQ(temporaryStore->operand(0)->useCount, 2);
  EXPECT_EQ(temporaryStore->treeFlags & TREE_PASS_MARK, 0);
  EXPECT_NE(p.header->cells, nullptr);
}

TEST_F(LoopInvariants, AnOperandThatStaysInsideAMovingTreeIsCopiedWhenTheLoopSharesIt) {
  // x = (int)d & 5 moves whole, its conversion of a leaf with it; the load of d that the
  // conversion shares with y = y | d stays for the loop, the moved tree takes a copy.
  WcodeNode* shared = load(&d);
  addHold(shared);
  Procedure p = loopOf({{store(&x, of(OP_ANDI, node(OP_CONV, WDT_SIGNED, 4, shared), ldc(5))),
                         store(&y, of(OP_ORI, load(&y), shared))}});
  std::vector<Shapes> shapes = hoisted(p);
  EXPECT_EQ(shapes[0], (Shapes{"STR:x(ANDI(LDC:5 CONV(LOD:d)))"}));
  EXPECT_EQ(shared->useCount, 1);
}

TEST_F(LoopInvariants, ASecondScanMovesWhatReadsAStoreThatTheFirstMoved) {
  // v = k stands in the loop during the first scan, so v + 1 is not invariant until the
  // store has moved.
  Procedure p = loopOf({{store(&y, load(&k)), accumulate(of(OP_ADD, load(&y), ldc(1)))}});
  std::vector<Shapes> shapes = hoisted(p);
  EXPECT_EQ(shapes[0], (Shapes{"STR:y(LOD:k)", "STR:@YRP0(ADD(LDC:1 LOD:y))"}));
  EXPECT_EQ(shapes[1], (Shapes{"LAB:L", "STR:s(ADD(LOD:@YRP0 LOD:s))", back}));
}

TEST_F(LoopInvariants, AMovedDivisionKeepsNoStalePairingAndCopiesPairWithCopies) {
  auto divide = [&](uint8_t op) { return of(op, load(&k), load(&d)); };
  // Both move: their copies pair. Only the quotient moves (the remainder follows a jump):
  // the remainder left in the loop forgets it.
  WcodeNode* quotient = divide(OP_DIV);
  WcodeNode* remainder = divide(OP_MOD);
  quotient->next = remainder;
  remainder->next = quotient;
  Procedure both = loopOf({{accumulate(quotient), accumulate(remainder)}});
  hoisted(both);
  WcodeNode* first = both.preheader->first->next->operand(0);
  WcodeNode* second = both.preheader->first->next->next->operand(0);
  EXPECT_EQ(first->op, OP_DIV);
  EXPECT_EQ(first->next, second);
  EXPECT_EQ(second->next, first);
  EXPECT_EQ(quotient->next, nullptr);
  EXPECT_EQ(remainder->next, nullptr);

  WcodeNode* alone = divide(OP_DIV);
  WcodeNode* partner = divide(OP_MOD);
  alone->next = partner;
  partner->next = alone;
  Procedure one = loopOf({{accumulate(alone), skipUnless(load(&m))}, {accumulate(partner)}});
  hoisted(one);
  WcodeNode* copy = one.preheader->first->next->operand(0);
  EXPECT_EQ(copy->op, OP_DIV);
  EXPECT_EQ(copy->next, nullptr);
  EXPECT_EQ(partner->op, OP_MOD);
  EXPECT_EQ(partner->next, nullptr);
}

TEST_F(LoopInvariants, NothingMovesIntoABlockThatJumpsAwayFromTheLoop) {
  // The block before the loop ends with a jump elsewhere: the loop is entered only from
  // itself, and statements after the jump would never run.
  Procedure p = loopOf({{accumulate(of(OP_MPY, load(&k), load(&m))), store(&y, load(&k))}});
  appendStatement(p.preheader, unary(OP_UJP, &label_, nullptr));
  countTestLabels(p.entry);
  std::vector<Shapes> shapes = hoisted(p);
  EXPECT_EQ(shapes[0], (Shapes{"UJP:M"}));
  EXPECT_EQ(shapes[1], (Shapes{"LAB:L", "STR:s(ADD(MPY(LOD:m LOD:k) LOD:s))", "STR:y(LOD:k)", back}));
}

TEST_F(LoopInvariants, AStoreThroughAPointerEndsWhatItMayWriteAndNothingMovesWithoutAPreheaderAsked) {
  // *(&x) = 1 may write x: x + 1 after it is not invariant, so nothing moves and the
  // preheader is never asked for.
  WcodeNode* write = node(OP_STO, WDT_SIGNED, 4, ldc(1), leaf(OP_LDA, &x, WDT_POINTER));
  write->symbol = &x;
  write->aux = &x;
  Procedure p = loopOf({{write, accumulate(of(OP_ADD, load(&x), load(&i)))}});
  bool asked = false;
  hoistLoopInvariants(p.header, p.latch, [&] {
    asked = true;
    return p.preheader;
  });
  EXPECT_FALSE(asked);
  EXPECT_EQ(blockShapes(p.preheader).size(), 1u);
}

}  // namespace
