// The tree invariants on a small sound procedure built by hand, and on copies of it that
// each break one invariant.
#include "optimizer/tree_invariants.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "folding/fold_support.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "optimizer/label_references.h"
#include "optimizer/register_parameters.h"
#include "reader/reader_test_support.h"
#include "wcode_format.h"

namespace {

// ENT; x = y + 1; FJP L (c); TJP L (c) on one shared condition c; f() with an argument
// area; LAB L; END, in three blocks, the first binding EAX and ST(0).
struct Procedure {
  // Nodes point at these symbols by address, so a Procedure is passed by reference and never
  // copied: a copy's trees would still name the symbols of the original.
  SymbolEntry k{}, x{}, y{}, c{}, f{}, label{};
  BasicBlock* blocks[3] = {};
  WcodeNode* store = nullptr;
  WcodeNode* condition = nullptr;
  WcodeNode* call = nullptr;
  WcodeNode* end = nullptr;

  // The right operand comes before the left one and lands in slot 0, so operand(0) of the ADD is
  // the constant and operands()[1] the load of y. A new node starts with both counts at 1, which
  // already covers its first holder.
  static WcodeNode* node(uint8_t op, SymbolEntry* symbol, WcodeNode* right = nullptr, WcodeNode* left = nullptr) {
    WcodeNode* n = newFoldNode(op, WDT_SIGNED, 4, right, left);
    n->symbol = symbol;
    return n;
  }
  // Needs at least one statement, since front() of an empty vector is undefined. The last
  // statement's next link is not set here and stays as the new node had it.
  static BasicBlock* block(const std::vector<WcodeNode*>& statements) {
    BasicBlock* b = allocBlock();
    b->first = statements.front();
    WcodeNode* last = nullptr;
    for (WcodeNode* s : statements) {
      s->prev = last;
      if (last) last->next = s;
      last = s;
    }
    // The loop left the first statement's previous link null; it must lead to the last statement.
    // In a block of one statement, such as the ENT block, it points to the statement itself.
    b->first->prev = last;
    return b;
  }

  Procedure() {
    store = node(OP_STR, &x, node(OP_ADD, nullptr, node(OP_LDC, nullptr), node(OP_LOD, &y)));
    condition = node(OP_LOD, &c);
    WcodeNode* taken = node(OP_TJP, &label, condition);
    // The FJP built below is a second holder of the condition beside this TJP. Building a node
    // does not raise its operands' counts, so both go from 1 to 2 by hand.
    ++condition->useCount;
    ++condition->refCount;
    call = node(OP_CUP, &f);
    // The area hangs on the call's argument chain, not in an operand slot, and that chain counts
    // as its one holder.
    call->arguments = node(OP_VPALI, nullptr, node(OP_LDC, nullptr));
    end = node(OP_END, &k);
    blocks[0] = block({node(OP_ENT, &k)});
    blocks[1] = block({store, node(OP_FJP, &label, condition), taken, node(OP_POP, nullptr, call)});
    blocks[2] = block({node(OP_LAB, &label), end});
    // Same link rule as for statements: block 0's previous link leads to block 2, the last, whose
    // next link is null.
    for (int i = 0; i < 3; ++i) {
      blocks[i]->next = i < 2 ? blocks[i + 1] : nullptr;
      blocks[i]->prev = i > 0 ? blocks[i - 1] : blocks[2];
    }
    blocks[0]->generalRegisters[0] = {nullptr, &x, REG_EAX};
    blocks[0]->floatRegisters[0] = {nullptr, &y, REG_ST0};
    // General registers have their bits in the low byte, x87 registers from 0x100 up: EAX gives
    // 0x1 and ST(0) gives 0x100, together 0x101.
    blocks[0]->registerUseMask = 0x1 | 0x100;
    // A bound general register adds 1 and a bound x87 register adds 16, so one of each makes 0x11.
    blocks[0]->registerCount = 1 + 16;
  }
};

class TreeInvariants : public testing::Test {
 protected:
  // The label table and the entry registers are globals that outlive a Procedure. Tests that build
  // several procedures call this again before each one.
  void SetUp() override {
    clearLabelRefs();
    resetReaderFloors();
    entryRegisters = ProcedureRegisterState{};
  }
};

TEST_F(TreeInvariants, ASoundProcedureHasNoFault) {
  Procedure p;
  // The label table is empty here, so a label without an entry is no fault.
  EXPECT_EQ(treeInvariantFault(p.blocks[0]), "");
  EXPECT_EQ(treeInvariantFault(nullptr), "");
  entryRegisters.count = 1 + 16;
  // The bit follows the register and not the slot: EDX sits in general slot 0 but sets 0x8.
  entryRegisters.mask = 0x8 | 0x200;
  entryRegisters.general[0] = {nullptr, &p.x, REG_EDX};
  entryRegisters.x87[1] = {nullptr, &p.y, REG_ST1};
  EXPECT_EQ(treeInvariantFault(p.blocks[0]), "");
}

// Each breakage is reported with the fault's place, and none is followed into a crash or
// a walk without end.
TEST_F(TreeInvariants, EachBrokenInvariantIsReported) {
  struct Breakage {
    const char* name;
    std::function<void(Procedure&)> breakIt;
    // The whole text is compared. Blocks and statements are numbered from 1 in it, so blocks[1]
    // appears as block 2.
    const char* fault;
  };
  // Static, so that the lambdas below can name them without a capture.
  static SymbolEntry other{};
  static char cells[2];
  const Breakage breakages[] = {
      {"a use count too high", [](Procedure& p) { ++p.store->operand(0)->useCount; },
       "block 2 statement 1 ADD: use count 2 and reference count 1, held 1 times"},
      {"a statement's reference count too low", [](Procedure& p) { p.end->refCount = 0; },
       "block 3 statement 2 END: use count 1 and reference count 0, held 1 times"},
      {"a shared node counted once", [](Procedure& p) { --p.condition->useCount, --p.condition->refCount; },
       "block 2 statement 2 LOD: use count 1 and reference count 1, held 2 times"},
      {"an argument area not counted",
       [](Procedure& p) { p.call->arguments->useCount = p.call->arguments->refCount = 0; },
       "block 2 statement 4 VPALI: use count 0 and reference count 0, held 1 times"},
      {"a node held in two blocks",
       [](Procedure& p) {
         // The condition now has three holders but still counts two; the expected fault is
         // nevertheless the sharing between blocks, not the counts.
         WcodeNode* pop = Procedure::node(OP_POP, nullptr, p.condition);
         WcodeNode* label = p.blocks[2]->first;
         label->next = pop, pop->prev = label, pop->next = p.end, p.end->prev = pop;
       },
       "block 2 statement 2 LOD is held in another block too (block 3 statement 2 LOD)"},
      {"a node below itself", [](Procedure& p) { p.store->operand(0)->operands()[1] = p.store; },
       "block 2 statement 1 STR is below itself (block 2 statement 1 STR)"},
      {"an operator the back end does not know", [](Procedure& p) { p.store->operand(0)->op = 0xFF; },
       "block 2 statement 1 operator 255 is no operator of the back end"},
      {"operands beyond the node's room", [](Procedure& p) { p.store->operandCount = 3; },
       "block 2 statement 1 STR: 3 operands in room for 2"},
      {"argument areas in a loop", [](Procedure& p) { p.call->arguments->next = p.call->arguments; },
       "block 2 statement 4 CUP: its argument areas loop"},
      {"a statement's next does not lead back", [](Procedure& p) { p.store->next->prev = p.end; },
       "block 2 statement 1: the next statement's previous link does not lead back"},
      {"the first statement's previous is not the last", [](Procedure& p) { p.blocks[1]->first->prev = p.store; },
       "block 2: the first statement's previous link is not the last statement"},
      {"a statement in two blocks", [](Procedure& p) { p.blocks[2]->first = p.blocks[1]->first; },
       "block 3 statement 1 is met twice: the statements' next links loop or join"},
      {"statements in a loop", [](Procedure& p) { p.end->next = p.blocks[2]->first; },
       "block 3 statement 3 is met twice: the statements' next links loop or join"},
      {"a block's next does not lead back", [](Procedure& p) { p.blocks[2]->prev = p.blocks[0]; },
       "block 2: the next block's previous link does not lead back"},
      {"the first block's previous is not the last", [](Procedure& p) { p.blocks[0]->prev = p.blocks[1]; },
       "the first block's previous link is not the last block"},
      {"blocks in a loop", [](Procedure& p) { p.blocks[2]->next = p.blocks[0]; },
       "block 4 is met twice: the blocks' next links loop"},
      {"a mask bit without its slot", [](Procedure& p) { p.blocks[2]->registerUseMask = 0x4; },
       "block 3: register count 0 and mask 0x4, but the slots give 0 and 0"},
      {"a slot without its mask bit", [](Procedure& p) { p.blocks[0]->registerUseMask = 0x1; },
       "block 1: register count 0x11 and mask 0x1, but the slots give 0x11 and 0x101"},
      {"a count without its slot", [](Procedure& p) { p.blocks[0]->registerCount = 2 + 16; },
       "block 1: register count 0x12 and mask 0x101, but the slots give 0x11 and 0x101"},
      {"a register bound twice", [](Procedure& p) { p.blocks[0]->generalRegisters[3] = {nullptr, &other, REG_EAX}; },
       "block 1: register code 1 is bound twice"},
      {"an x87 code in a general slot", [](Procedure& p) { p.blocks[0]->generalRegisters[0].registerCode = REG_ST1; },
       "block 1: general slot 0 binds register code 30"},
      {"two blocks with one cell list",
       [](Procedure& p) { p.blocks[0]->cells = p.blocks[2]->cells = cells; },
       "blocks 1 and 3 hold the same cell list"},
      {"an entry count that its slots do not give",
       [](Procedure& p) {
         // The mask and the slot agree on EAX; only the count is wrong, 2 where one bound register
         // gives 1.
         entryRegisters.count = 2;
         entryRegisters.mask = 0x1;
         entryRegisters.general[0] = {nullptr, &p.x, REG_EAX};
       },
       "the entry registers: register count 0x2 and mask 0x1, but the slots give 0x1 and 0x1"},
  };
  for (const Breakage& b : breakages) {
    // Without this, what one breakage leaves in the globals would reach the next procedure.
    SetUp();
    Procedure p;
    b.breakIt(p);
    EXPECT_EQ(treeInvariantFault(p.blocks[0]), b.fault) << b.name;
  }
  // Two blocks may hold distinct lists.
  SetUp();
  Procedure p;
  // Both bytes hold the same value, so the lists differ by address alone.
  p.blocks[0]->cells = &cells[0];
  p.blocks[2]->cells = &cells[1];
  EXPECT_EQ(treeInvariantFault(p.blocks[0]), "");
}

// L is the target of the FJP and the TJP of block 2, which falls into L's block 3.
TEST_F(TreeInvariants, ALabelCountsTheJumpsToItAndTheFallIn) {
  const struct {
    // The sound count is 3: the FJP, the TJP and the fall-in from block 2, which ends in a POP.
    int32_t references, selfJumps;
    // Index into blocks, from 0: 2 is the label's own block. The last row has the right counts but
    // records blocks[1].
    int block;
    const char* fault;
  } entries[] = {
      {3, 0, 2, ""},
      {2, 0, 2,
       "the label of block 3: 2 references and 0 self-jumps, but 2 jumps and the fall-in and 0 from its block"},
      {3, 1, 2,
       "the label of block 3: 3 references and 1 self-jumps, but 2 jumps and the fall-in and 0 from its block"},
      {3, 0, 1,
       "the label of block 3: 3 references and 0 self-jumps, but 2 jumps and the fall-in and 0 from its block, and "
       "another block recorded"},
  };
  for (const auto& e : entries) {
    SetUp();
    Procedure p;
    // One call enters the sum of what the walk adds piecemeal: optJump 1 for each jump, optLabel
    // the block and the fall-in.
    countLabelRef(&p.label, p.blocks[e.block], e.references, e.selfJumps);
    EXPECT_EQ(treeInvariantFault(p.blocks[0]), e.fault) << e.references << " " << e.selfJumps << " " << e.block;
  }
  // A jump from the label's own block counts as a self-jump; a block that ends in UJP
  // does not fall in.
  SetUp();
  Procedure p;
  WcodeNode* loop = Procedure::node(OP_UJP, &p.label);
  // The END's previous link is still the LAB here and is read twice, so it may change only after
  // the new jump is linked.
  p.end->prev->next = loop;
  loop->prev = p.end->prev;
  loop->next = p.end;
  p.end->prev = loop;
  WcodeNode* away = Procedure::node(OP_UJP, &p.k);
  // The first statement's previous link gives the block's last statement, the POP; once the jump
  // is appended, that link must move on to it.
  WcodeNode* pop = p.blocks[1]->first->prev;
  pop->next = away;
  away->prev = pop;
  p.blocks[1]->first->prev = away;
  // Again 3 references, but now from the FJP, the TJP and the block's own UJP, with no fall-in;
  // the UJP is the one self-jump.
  countLabelRef(&p.label, p.blocks[2], 3, 1);
  EXPECT_EQ(treeInvariantFault(p.blocks[0]), "");
}

TEST_F(TreeInvariants, AFaultEndsTheRunWithTheInternalErrorNamingThePass) {
  Procedure p;
  ++p.end->useCount;
  // The death test matches standard error only, so dup2 sends standard output there too, in the
  // child process alone. The outer parentheses keep the comma expression one macro argument, and
  // (.|\n)* lets the message number come on a later line than the fault.
  EXPECT_EXIT((dup2(2, 1), checkTreeInvariants("walk", p.blocks[0])), testing::ExitedWithCode(16),
              "after the pass walk: block 3 statement 2 END(.|\n)*KJT4005");
}

}  // namespace
