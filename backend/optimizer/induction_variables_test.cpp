// Induction variables and the loop facts on loops built by hand: a preheader, a header
// that starts with the loop's label and a latch that jumps back to it while i < 10. The
// loop passes run as the loop driver runs them (invariants first), and the tests look at
// the loop's trees, its preheader and the facts the loop register allocation is given.
#include "optimizer/induction_variables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/compilation_state.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/flow_graph.h"
#include "optimizer/label_references.h"
#include "optimizer/loop_facts.h"
#include "optimizer/loop_invariants.h"
#include "optimizer/tree_invariants.h"
#include "optimizer/loop_walk_test_support.h"
#include "wcode_format.h"

namespace {

// What the observer saw of the facts, as names.
struct SeenFacts {
  bool called = false;
  std::string integers, floats, outside, effects;
  int32_t sharedAddresses = 0;
  bool memoryAccess = false;
};
SeenFacts seen;

std::string nameOf(const void* symbol) { return static_cast<const SymbolEntry*>(symbol)->name; }

void observe(const LoopRecord*) {
  seen.called = true;
  for (LoopVariableUse* u = loopFacts.integerList; u; u = u->integerNext)
    seen.integers += nameOf(u->variable) + "(" + std::to_string(u->storeCount) + "," + std::to_string(u->loadCount) + ") ";
  for (LoopVariableUse* u = loopFacts.floatList; u; u = u->floatNext) seen.floats += nameOf(u->variable) + " ";
  for (ListCell* c = loopFacts.outsideVariables; c; c = c->next)
    seen.outside += nameOf(c->item) + (c->key ? "=" : "") + " ";
  for (ListCell* c = loopFacts.effects; c; c = c->next) seen.effects += std::to_string(c->key) + " ";
  seen.sharedAddresses = loopFacts.sharedAddressCount;
  seen.memoryAccess = loopFacts.memoryAccess;
}

class InductionVariables : public LoopTrees {
 protected:
  void SetUp() override {
    LoopTrees::SetUp();
    for (SymbolEntry* local : {&x, &y, &k, &n, &i, &s, &t, &f_}) {
      local->storageClass = STORAGE_AUTOMATIC;
      local->size = 4;
      local->dataType = WDT_SIGNED;
    }
    f_.dataType = WDT_FLOATING;
    f_.size = 8;
    g.size = 4;
    symbolTableHooks.callEffects = [](const WcodeNode*) {
      CallEffects effects;
      effects.generalClobbered = 0x0D;  // EAX, ECX, EDX
      return effects;
    };
    seen = SeenFacts{};
    loopFactsObserver = observe;
    loopRegisterAllocationOn = false;  // the trees as the reduction leaves them
  }
  void TearDown() override {
    loopRegisterAllocationOn = true;
    releaseFlowGraph();
    loopFactsObserver = nullptr;
    LoopTrees::TearDown();
  }
  SymbolEntry n = named("n"), t = named("t"), f_ = named("f"), out = named("O");

  WcodeNode* step(SymbolEntry* v, int32_t by) {
    WcodeNode* inc = node(OP_INC, WDT_SIGNED, 4, load(v));
    inc->value1 = by;
    return store(v, inc);
  }
  WcodeNode* call(SymbolEntry* callee) {
    WcodeNode* c = node(OP_CUP);
    c->symbol = callee;
    return node(OP_POP, WDT_SIGNED, 4, c);
  }
  // The loop, then the block of the label O (where an early exit goes).
  Procedure loopOf(std::vector<std::vector<WcodeNode*>> bodies) {
    return LoopTrees::loopOf(std::move(bodies), {{leaf(OP_LAB, &out), store(&x, ldc(0))}});
  }

  // The loop passes on the procedure's one loop; the loop record, still in the graph.
  LoopRecord* reduced(const Procedure& p) {
    EXPECT_TRUE(findLoops(p.entry));
    LoopRecord* loop = loopList;
    EXPECT_NE(loop, nullptr);
    if (!loop) return nullptr;
    hoistInvariants(loop);
    reduceInductionVariables(loop);
    EXPECT_EQ(treeInvariantFault(p.entry), "");
    return loop;
  }
  // The preheader's statements after its first, then each loop block's statements (the
  // header's after its label).
  static std::vector<Shapes> shapesOf(const Procedure& p) {
    Shapes preheader = blockShapes(p.preheader);
    preheader.erase(preheader.begin());
    std::vector<Shapes> shapes{preheader};
    for (BasicBlock* b = p.header;; b = b->next) {
      Shapes body = blockShapes(b);
      if (b == p.header) body.erase(body.begin());
      shapes.push_back(body);
      if (b == p.latch) break;
    }
    return shapes;
  }
  static std::string variableNames(const LoopRecord* loop) {
    std::string out;
    for (ListCell* c = loop->variables; c; c = c->next) out += nameOf(c->item) + " ";
    return out;
  }
};

TEST_F(InductionVariables, AProductInAOneBlockLoopBecomesATemporarySteppedByItsFactor) {
  // s += i * 4; i++: the temporary starts at i * 4 and is stepped by 4 after i, reading
  // the node that took the product's place, which has its value before i's step.
  WcodeNode* product = of(OP_MPY, load(&i), ldc(4));
  Procedure p = loopOf({{accumulate(product), step(&i, 1)}});
  reduced(p);
  EXPECT_EQ(shapesOf(p), (std::vector<Shapes>{{"STR:@YRP0(MPY(LDC:4 LOD:i))"},
                                               {"STR:s(ADD(LOD:@YRP0 LOD:s))", "STR:i(INC(LOD:i))",
                                                "STR:@YRP0(INC(LOD:@YRP0))", back}}));
  WcodeNode* update = p.header->first->next->next->next;
  EXPECT_EQ(update->operand(0)->value1, 4);
  EXPECT_EQ(update->operand(0)->operand(0), product);
}

TEST_F(InductionVariables, AnUpdateAfterTheStepReadsTheTemporaryAfresh) {
  // i++; s += i * 4: the product's node has its value after i's step, so the update
  // before it reads the temporary through a load of its own.
  WcodeNode* product = of(OP_MPY, load(&i), ldc(4));
  Procedure p = loopOf({{step(&i, 1), accumulate(product)}});
  reduced(p);
  EXPECT_EQ(shapesOf(p), (std::vector<Shapes>{{"STR:@YRP0(MPY(LDC:4 LOD:i))"},
                                               {"STR:i(INC(LOD:i))", "STR:@YRP0(INC(LOD:@YRP0))",
                                                "STR:s(ADD(LOD:@YRP0 LOD:s))", back}}));
  WcodeNode* update = p.header->first->next->next;
  EXPECT_NE(update->operand(0)->operand(0), product);
  EXPECT_EQ(product->useCount, 1);
}

TEST_F(InductionVariables, WhatBecomesATemporaryAndWhatStays) {
  struct Case {
    const char* name;
    std::vector<std::vector<WcodeNode*>> bodies;
    std::vector<Shapes> expected;  // the preheader's new statements, then each block
  };
  auto product = [&](SymbolEntry* factor) { return of(OP_MPY, load(&i), load(factor)); };
  Case cases[] = {
      {"a variable stored twice is none",
       {{accumulate(of(OP_MPY, load(&i), ldc(4))), step(&i, 1), step(&i, 1)}},
       {{}, {"STR:s(ADD(MPY(LDC:4 LOD:i) LOD:s))", "STR:i(INC(LOD:i))", "STR:i(INC(LOD:i))", back}}},
      {"nor one stepped by a variable amount",
       {{accumulate(of(OP_MPY, load(&i), ldc(4))), store(&i, of(OP_ADD, load(&i), load(&k)))}},
       {{}, {"STR:s(ADD(MPY(LDC:4 LOD:i) LOD:s))", "STR:i(ADD(LOD:k LOD:i))", back}}},
      {"i - n and n - i each followed by a record of another statement",
       {{accumulate(of(OP_SUB, load(&i), load(&n))), store(&t, of(OP_ADD, load(&t), of(OP_SUB, load(&n), load(&i)))),
         store(&x, of(OP_MPY, load(&i), ldc(2))), step(&i, 1)}},
       {{"STR:@YRP0(SUB(LOD:n LOD:i))", "STR:@YRP1(SUB(LOD:i LOD:n))", "STR:@YRP2(MPY(LDC:2 LOD:i))"},
        {"STR:s(ADD(LOD:@YRP0 LOD:s))", "STR:t(ADD(LOD:@YRP1 LOD:t))", "STR:x(LOD:@YRP2)", "STR:i(INC(LOD:i))",
         "STR:@YRP2(INC(LOD:@YRP2))", "STR:@YRP1(INC(LOD:@YRP1))", "STR:@YRP0(INC(LOD:@YRP0))", back}}},
      {"the last sum stays",
       {{accumulate(of(OP_SUB, load(&i), load(&n))), step(&i, 1)}},
       {{}, {"STR:s(ADD(SUB(LOD:n LOD:i) LOD:s))", "STR:i(INC(LOD:i))", back}}},
      {"a variable factor with step 2 has its step in a temporary of its own",
       {{accumulate(product(&k)), step(&i, 2)}},
       {{"STR:@YRP0(MPY(LDC:2 LOD:k))", "STR:@YRP1(MPY(LOD:k LOD:i))"},
        {"STR:s(ADD(LOD:@YRP1 LOD:s))", "STR:i(INC(LOD:i))", "STR:@YRP1(ADD(LOD:@YRP0 LOD:@YRP1))", back}}},
      {"a sum in a loop of two blocks stays, a product goes",
       {{accumulate(of(OP_ADD, load(&i), load(&k))), unary(OP_FJP, &label_, load(&s))},
        {store(&t, of(OP_MPY, load(&i), ldc(6))), step(&i, 1)}},
       {{"STR:@YRP0(MPY(LDC:6 LOD:i))"},
        {"STR:s(ADD(ADD(LOD:k LOD:i) LOD:s))", "FJP:M(LOD:s)"},
        {"STR:t(LOD:@YRP0)", "STR:i(INC(LOD:i))", "STR:@YRP0(INC(LOD:@YRP0))", back}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    symbolTable.generatedNameCounter = 0;
    Procedure p = loopOf(c.bodies);
    reduced(p);
    EXPECT_EQ(shapesOf(p), c.expected);
    releaseFlowGraph();
    clearLabelRefs();
  }
}

TEST_F(InductionVariables, TheLoopFactsCountDemandsCallsEffectsAndVariables) {
  // s += i / k; print(); g++; *p read twice; the float f stored; i++.
  WcodeNode* pointer = leaf(OP_LOD, &y, WDT_POINTER);
  WcodeNode* read = through(pointer);
  read->useCount = read->refCount = 2;
  Procedure p = loopOf({{accumulate(of(OP_DIV, load(&i), load(&k))), call(&print), step(&g, 1),
                         store(&x, of(OP_ADD, read, read)), store(&f_, load(&f_)), step(&i, 1)}});
  LoopRecord* loop = reduced(p);
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ((std::vector<int32_t>(loop->registerDemand, loop->registerDemand + loopRegisterCount)),
            (std::vector<int32_t>{2, 0, 1, 2, 0, 0}));
  EXPECT_EQ(loop->callClobberMask, 0x0Du);
  EXPECT_EQ(variableNames(loop), "k i s g y x f ");
  ASSERT_TRUE(seen.called);
  // g, which the call may change, is no loop register's; the others each once, the latest
  // first; i's loads in the quotient, its step and the back jump's test count.
  EXPECT_EQ(seen.integers, "x(1,0) y(0,1) s(1,1) i(1,3) k(0,1) ");
  EXPECT_EQ(seen.floats, "f ");
  EXPECT_EQ(seen.outside, "g= ");
  EXPECT_EQ(seen.effects, "2 4 ");
  EXPECT_EQ(seen.sharedAddresses, 1);
  EXPECT_TRUE(seen.memoryAccess);
}

TEST_F(InductionVariables, OutsideVariablesStayUnlessAnEffectMayChangeThem) {
  // Without the call g stays in the integer list; a store through a pointer under g's
  // own alias symbol takes it out, one under another symbol does not.
  struct Case {
    const char* name;
    SymbolEntry* storedAs;
    const char* integers;
  } cases[] = {{"no store", nullptr, "i(1,2) g(1,1) "},
               {"a store through a pointer to g", &g, "i(1,2) y(0,1) "},
               {"a store through a pointer to another global", &pointee, "i(1,2) y(0,1) g(1,1) "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen = SeenFacts{};
    std::vector<WcodeNode*> body{step(&g, 1)};
    if (c.storedAs) {
      WcodeNode* sto = node(OP_STO, WDT_SIGNED, 4, ldc(1), leaf(OP_LOD, &y, WDT_POINTER));
      sto->symbol = c.storedAs;
      sto->aux = c.storedAs;
      body.push_back(sto);
    }
    body.push_back(step(&i, 1));
    reduced(loopOf({body}));
    EXPECT_EQ(seen.integers, c.integers);
    releaseFlowGraph();
    clearLabelRefs();
  }
}

TEST_F(InductionVariables, ALoopWithAnotherExitGetsNoLoopRegisters) {
  Procedure p = loopOf({{unary(OP_FJP, &out, load(&k)), accumulate(load(&i))}, {step(&i, 1)}});
  LoopRecord* loop = reduced(p);
  ASSERT_NE(loop, nullptr);
  EXPECT_FALSE(seen.called);
  EXPECT_EQ(variableNames(loop), "k i s ");
}

}  // namespace
