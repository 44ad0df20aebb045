// The instruction list: appending, inserting, unlinking and swapping at a piece's head,
// tail and only node and across pieces, the arena's blocks, implicit operands and the
// marks a node leaves on the piece and the procedure.
#include "codegen/instruction_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/arena.h"
#include "codegen/instruction_table.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/symbol_entry.h"

namespace {

// Shared by the tests and changed in place by the countUse hook, so SetUp gives each test fresh
// ones.
VirtualRegister registers[4];
VirtualRegister* reg(int n) { return &registers[n]; }
// The writes the list reports, in order.
std::vector<std::pair<VirtualRegister*, InstructionNode*>> writes;

// Runs each test from the list's program-start state, with hooks that only count uses and record
// writes. What the list reports about a register can then be read back from useCount and from
// writes, without the real register bookkeeping.
class InstructionList : public ::testing::Test {
 protected:
  void SetUp() override {
    resetInstructionList();
    for (VirtualRegister& r : registers) r = VirtualRegister{};
    writes.clear();
    instructionListHooks.countUse = [](VirtualRegister* r) { ++r->useCount; };
    instructionListHooks.noteWrite = [](VirtualRegister* r, InstructionNode* n) { writes.push_back({r, n}); };
    // Kinds 5 to 14 count as having a base. In the use-count test the base of kind 7 is therefore
    // counted and the register passed with kind 3 is not.
    instructionListHooks.kindHasBase = [](uint8_t kind) { return kind >= 5 && kind <= 14; };
    // A known current line, against which the insertion test tells an inherited lineIndex from a
    // current one.
    lineTable.currentLineIndex = 7;
    // Appending an x87 stack instruction marks this symbol's procFlags, and appendLabel takes the
    // label's segment number from it.
    currentProcedure = &procedure;
  }
  void TearDown() override {
    resetInstructionArena();
    instructionListHooks = {};
    // procedure is a member of the fixture and dies with it, so the global must not go on pointing
    // at it.
    currentProcedure = nullptr;
    lineTable.currentLineIndex = -1;
  }
  // The mark travels in displacement. With no operand kinds set it has no effect on the node, and
  // no register is counted or reported as written.
  static InstructionNode* nop(int32_t mark) {
    return appendInstruction(OPC_NOP, 0, KIND1_NONE, FirstOperand(), 0, nullptr, nullptr, mark);
  }
  static void endPiece() { finishInstructionPiece(); }
  SymbolEntry procedure{};
};

// The displacements of the procedure list from its head, and the ones of the current
// piece read backwards from its tail.
std::vector<int32_t> forward() {
  std::vector<int32_t> marks;
  // Follows next, which crosses from a finished piece into the one after it, so this sees the
  // whole procedure.
  for (InstructionNode* n = instructionListHead; n; n = n->next) marks.push_back(n->displacement);
  return marks;
}
std::vector<int32_t> backward() {
  std::vector<int32_t> marks;
  // Stops at the piece's first node, whose prev is null even when an earlier piece exists.
  // Inserting at the front gives program order, so the result compares directly with forward().
  for (InstructionNode* n = instructionListTail; n; n = n->prev) marks.insert(marks.begin(), n->displacement);
  return marks;
}
using Marks = std::vector<int32_t>;

TEST_F(InstructionList, UnlinksAtTheHeadTailAndOnlyNodeOfAPiece) {
  InstructionNode* a = nop(1);
  InstructionNode* b = nop(2);
  InstructionNode* c = nop(3);
  // The return value is the predecessor, and it is null when the list's first node goes.
  EXPECT_EQ(unlinkInstruction(c), b);
  EXPECT_EQ(backward(), (Marks{1, 2}));
  EXPECT_EQ(unlinkInstruction(a), nullptr);
  EXPECT_EQ(instructionPieceHead, b);
  EXPECT_EQ(b->prev, nullptr);
  EXPECT_EQ(forward(), (Marks{2}));
  unlinkInstruction(b);
  EXPECT_EQ(instructionPieceHead, nullptr);
  EXPECT_EQ(instructionListTail, nullptr);
  EXPECT_EQ(instructionListHead, nullptr);
  // After the last node is gone the head and tail pointers must all be null, or this append would
  // link itself to a removed node.
  nop(4);
  EXPECT_EQ(forward(), (Marks{4}));
}

TEST_F(InstructionList, InsertsAtTheHeadAfterTheTailAndInBetween) {
  // In an empty piece a null position makes the node both head and tail. There is no neighbour to
  // take a line from, so it gets the current line, 7.
  InstructionNode* tail = insertInstruction(nullptr, OPC_NOP, 0, 0, FirstOperand(), 0, nullptr, nullptr, 2);
  EXPECT_EQ(tail->lineIndex, 7u);
  // Moves the current line away from 7, so the loop below fails if an inserted node takes it
  // instead of its neighbour's.
  lineTable.currentLineIndex = 9;
  insertInstruction(nullptr, OPC_NOP, 0, 0, FirstOperand(), 0, nullptr, nullptr, 1);
  InstructionNode* last = insertInstruction(tail, OPC_NOP, 0, 0, FirstOperand(), 0, nullptr, nullptr, 4);
  // Goes between tail and last, so the list's tail must stay at last. The 8 is a physical register
  // code and lands in register1, not in operand1.
  insertRawInstruction(tail, OPC_ADD, 0, KIND1_REGISTER, 8, 1, nullptr, 0, 3);
  EXPECT_EQ(forward(), (Marks{1, 2, 3, 4}));
  EXPECT_EQ(backward(), (Marks{1, 2, 3, 4}));
  EXPECT_EQ(instructionListTail, last);
  // An inserted node takes the line of its neighbour, not the current one.
  for (InstructionNode* n = instructionListHead; n; n = n->next) EXPECT_EQ(n->lineIndex, 7u);
  EXPECT_EQ(tail->next->register1, 8);
}

TEST_F(InstructionList, PiecesChainForwardAndKeepTheirBackLinksApart) {
  nop(1);
  InstructionNode* b = nop(2);
  endPiece();
  EXPECT_EQ(previousPieceTail, b);
  // The first node after a finished piece is linked from that piece's tail, but its own prev stays
  // null. That asymmetry marks the piece boundary, and the insertions and removals below must keep
  // it.
  InstructionNode* c = nop(3);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(c->prev, nullptr);
  // At the piece's head: linked from the earlier piece, with no back link.
  InstructionNode* d = insertInstruction(nullptr, OPC_NOP, 0, 0, FirstOperand(), 0, nullptr, nullptr, 9);
  EXPECT_EQ(b->next, d);
  EXPECT_EQ(d->prev, nullptr);
  EXPECT_EQ(c->prev, d);
  EXPECT_EQ(forward(), (Marks{1, 2, 9, 3}));
  // Unlinking the earlier piece's tail repairs previousPieceTail.
  unlinkInstruction(b);
  EXPECT_EQ(forward(), (Marks{1, 9, 3}));
  // This is node 1, the only one left of the earlier piece. Removing it leaves no previous tail,
  // and the list's head moves on to the current piece's head.
  unlinkInstruction(previousPieceTail);
  EXPECT_EQ(previousPieceTail, nullptr);
  EXPECT_EQ(instructionListHead, d);
  // Unlinking the current piece's head relinks the list's head.
  unlinkInstruction(d);
  EXPECT_EQ(instructionListHead, c);
  EXPECT_EQ(forward(), (Marks{3}));
}

// A block that emits nothing ends an empty piece; the next piece still follows the last
// instruction before it.
TEST_F(InstructionList, AnEmptyPieceKeepsTheChainWhole) {
  InstructionNode* a = nop(1);
  endPiece();
  // Ends a piece without nodes. previousPieceTail has to stay at a, since clearing it would cut
  // node 2 off from node 1.
  endPiece();
  nop(2);
  EXPECT_EQ(previousPieceTail, a);
  EXPECT_EQ(forward(), (Marks{1, 2}));
}

TEST_F(InstructionList, InsertingAfterTheEarlierPiecesTailExtendsThatPiece) {
  InstructionNode* a = nop(1);
  endPiece();
  InstructionNode* b = nop(2);
  // The position decides the piece: the new node joins a's piece although a later one is current.
  // It becomes previousPieceTail with a back link to a, while b stays the head of its own piece
  // with no back link.
  InstructionNode* inserted = insertInstruction(a, OPC_NOP, 0, 0, FirstOperand(), 0, nullptr, nullptr, 5);
  EXPECT_EQ(previousPieceTail, inserted);
  EXPECT_EQ(inserted->prev, a);
  EXPECT_EQ(b->prev, nullptr);
  EXPECT_EQ(instructionPieceHead, b);
  EXPECT_EQ(forward(), (Marks{1, 5, 2}));
}

TEST_F(InstructionList, UnlinksTheCurrentPieceHeadBehindAnEarlierPiece) {
  InstructionNode* a = nop(1);
  endPiece();
  InstructionNode* b = nop(2);
  nop(3);
  // The earlier tail still points at b, so a->next must be moved to node 3, which becomes the
  // piece's head with a null prev.
  unlinkInstruction(b);
  EXPECT_EQ(a->next->displacement, 3);
  EXPECT_EQ(instructionPieceHead->prev, nullptr);
  EXPECT_EQ(forward(), (Marks{1, 3}));
  EXPECT_EQ(backward(), (Marks{3}));
}

// The index pairs cover neighbours at the head, at the tail and in the middle, and the two ends of
// the piece. For {0, 3} the marks 1 2 3 4 become 4 2 3 1, so both the piece's head and its tail
// change.
TEST_F(InstructionList, SwapsAdjacentAndDistantNodes) {
  struct Case {
    int first, second;
    Marks after;
  } cases[] = {
      {0, 1, {2, 1, 3, 4}}, {2, 3, {1, 2, 4, 3}}, {0, 3, {4, 2, 3, 1}}, {1, 2, {1, 3, 2, 4}},
  };
  for (const Case& c : cases) {
    resetInstructionArena();
    // An earlier piece of one node: a swap that moves the current piece's head must also relink
    // this node's next.
    nop(8);
    endPiece();
    InstructionNode* nodes[4];
    for (int i = 0; i < 4; ++i) nodes[i] = nop(i + 1);
    swapInstructions(nodes[c.first], nodes[c.second]);
    Marks whole{8};
    whole.insert(whole.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(forward(), whole) << c.first << c.second;
    EXPECT_EQ(backward(), c.after) << c.first << c.second;
    EXPECT_EQ(instructionPieceHead->displacement, c.after.front());
    EXPECT_EQ(instructionListTail->displacement, c.after.back());
  }
}

TEST_F(InstructionList, ArenaBlocksAreRecycledBetweenProcedures) {
  InstructionNode* first = nop(0);
  InstructionNode* last = nullptr;
  // With the node above this makes 2001 nodes, one more than a block of 2000 holds.
  for (uint32_t i = 1; i <= instructionBlockNodes; ++i) last = nop(int32_t(i));
  EXPECT_EQ(forward().size(), instructionBlockNodes + 1);
  EXPECT_EQ(backward().size(), instructionBlockNodes + 1);
  EXPECT_NE(last, first + instructionBlockNodes);  // the 2001st comes from a new block
  resetInstructionArena();
  // The second block is the next procedure's first; the first waits on the free list.
  EXPECT_EQ(nop(0), last);
  // One node of the block is taken already, so 1999 more use it up and the next must come from the
  // free list, which holds the first block.
  for (uint32_t i = 1; i < instructionBlockNodes; ++i) nop(int32_t(i));
  EXPECT_EQ(nop(0), first);
  // Ending the procedure's piece rewinds the same way.
  objectProcedureEnded = true;
  endPiece();
  EXPECT_EQ(instructionListHead, nullptr);
  EXPECT_EQ(previousPieceTail, nullptr);
  EXPECT_EQ(nop(5), first);
}

TEST_F(InstructionList, AProcedureEndedMidwayLeavesNoLinkIntoTheRewoundArena) {
  nop(1);
  endPiece();
  nop(2);
  endPiece();
  // The two nodes held the arena's first two slots, and previousPieceTail pointed at the second.
  resetInstructionArena();
  // The new procedure's second node takes the slot the earlier piece's tail had.
  InstructionNode* first = nop(3);
  InstructionNode* second = nop(4);
  // second reuses that slot. With a stale previousPieceTail it would be taken for the earlier
  // piece's tail, and instructionListTail would not move back to first.
  EXPECT_EQ(unlinkInstruction(second), first);
  EXPECT_EQ(instructionListTail, first);
  EXPECT_EQ(forward(), (Marks{3}));
}

// Register 0 is counted by the first two nodes, register 1 as a base and then as operand 1,
// register 2 as operand 2 and then as operand 1. Register 3 stays at 0.
TEST_F(InstructionList, CountsUsesOfOperandsAndBaseRegisters) {
  appendInstruction(OPC_MOV, 0, KIND1_REGISTER, reg(0), 7, nullptr, reg(1), 4);
  appendInstruction(OPC_CMP, 0, KIND1_REGISTER, reg(0), 1, nullptr, nullptr, 5);
  appendRegisterInstruction(OPC_ADD, KIND1_REGISTER, reg(1), nullptr, reg(2), 0);
  EXPECT_EQ(instructionListTail->kind2, KIND2_REGISTER);
  appendInstruction(OPC_MOV, 1, KIND1_REGISTER, reg(2), 3, nullptr, reg(3), 0);  // no base in kind 3
  // Its 1 and 2 are physical codes, not virtual registers, so no count changes.
  insertRawInstruction(nullptr, OPC_MOV, 0, KIND1_REGISTER, 1, 5, nullptr, 2, 0);
  EXPECT_EQ(reg(0)->useCount, 2);
  EXPECT_EQ(reg(1)->useCount, 2);
  EXPECT_EQ(reg(2)->useCount, 2);
  EXPECT_EQ(reg(3)->useCount, 0);
}

TEST_F(InstructionList, ReportsTheRegisterEachNodeWrites) {
  appendInstruction(OPC_CMP, 0, KIND1_REGISTER, reg(0), 1, nullptr, nullptr, 5);  // reads only
  InstructionNode* load = appendInstruction(OPC_MOV, 0, KIND1_REGISTER, reg(0), 7, nullptr, reg(1), 0);
  // Operand 2 as the destination.
  InstructionNode* store = appendInstruction(OPC_MOV, 1, KIND1_IMMEDIATE, 3, KIND2_REGISTER, nullptr, reg(2), 0);
  // A memory destination names no register.
  appendInstruction(OPC_MOV, 1, KIND1_REGISTER, reg(0), 7, nullptr, reg(1), 0);
  insertRawInstruction(nullptr, OPC_MOV, 0, KIND1_REGISTER, 1, 1, nullptr, 0, 0);
  InstructionNode* pop = insertInstruction(nullptr, OPC_POP, 0, KIND1_REGISTER, reg(3), 0, nullptr, nullptr, 0);
  using Write = std::pair<VirtualRegister*, InstructionNode*>;
  // The order is that of the calls, not of the list: pop was inserted at the piece's head but is
  // reported last.
  EXPECT_EQ(writes, (std::vector<Write>{{reg(0), load}, {reg(2), store}, {reg(3), pop}}));
}

TEST_F(InstructionList, ImplicitSlotsRecordTheirRegistersAndGoBackToThePool) {
  InstructionNode* status = appendInstruction(OPC_FSTSW_AX, 0, 0, FirstOperand(), 0, nullptr, nullptr, 0);
  // Mask 1 has only bit 0 set, so slot 0 is written by this instruction and the other slots are
  // only read.
  EXPECT_EQ(lastImplicitMask, 1);
  setImplicitOperand(status, 0, reg(0));
  // Slot 3 is outside the mask: the register is stored and its use counted, but no write is
  // reported.
  setImplicitOperand(status, 3, reg(1));
  ASSERT_NE(status->implicitOperands, nullptr);
  EXPECT_EQ(status->implicitOperands->slots[0], reg(0));
  EXPECT_EQ(status->implicitOperands->slots[3], reg(1));
  EXPECT_EQ(status->implicitOperands->slots[1], nullptr);
  using Write = std::pair<VirtualRegister*, InstructionNode*>;
  EXPECT_EQ(writes, (std::vector<Write>{{reg(0), status}}));  // only slot 0 is written
  EXPECT_EQ(reg(0)->useCount, 1);
  EXPECT_EQ(reg(1)->useCount, 1);
  InstructionNode* call = appendInstruction(OPC_CALL, 0, 0, FirstOperand(), 3, &procedure, nullptr, 0);
  ImplicitOperands* second = attachImplicitOperands(call);
  // Records are chained in the order they were taken, across nodes, which lets the reset return
  // them all to the pool.
  EXPECT_EQ(status->implicitOperands->nextOfProcedure, second);
  ImplicitOperands* first = status->implicitOperands;
  resetInstructionArena();
  InstructionNode* again = nop(0);
  ImplicitOperands* reused = attachImplicitOperands(again);
  // Either record may come back first; the test does not depend on the pool's order.
  EXPECT_TRUE(reused == first || reused == second);
  // Both old records may be handed out again, and the first held registers, so a reused one must
  // be cleared with its chain link.
  EXPECT_EQ(reused->slots[0], nullptr);
  EXPECT_EQ(reused->nextOfProcedure, nullptr);
}

TEST_F(InstructionList, X87NodesAreCountedPerPieceAndMarkTheProcedure) {
  appendInstruction(OPC_ADD, 0, KIND1_REGISTER, reg(0), 1, nullptr, nullptr, 1);
  EXPECT_EQ(procedure.procFlags & PROC_USES_X87, 0);
  appendInstruction(OPC_FLD, 0, 0, FirstOperand(), 3, &procedure, nullptr, 0);
  appendInstruction(OPC_FXCH, 0, 0, FirstOperand(), 0, nullptr, nullptr, 0);
  appendInstruction(OPC_FCLEX, 0, 0, FirstOperand(), 0, nullptr, nullptr, 0);  // not a stack instruction
  // FLD and FXCH count; ADD and FCLEX do not. The counter restarts with each piece, while the
  // procedure's flag is set once and outlives the piece.
  EXPECT_EQ(x87InstructionCount, 2u);
  EXPECT_TRUE(procedure.procFlags & PROC_USES_X87);
  endPiece();
  EXPECT_EQ(x87InstructionCount, 0u);
}

TEST_F(InstructionList, LabelsAndAlignmentsAreAppendedForTheReader) {
  procedure.segmentNumber = 3;
  SymbolEntry label{};
  // The boundary is kept as operand 1's immediate, where the check below reads it.
  appendAlign(16);
  appendLabel(&label);
  InstructionNode* align = instructionPieceHead;
  EXPECT_EQ(align->opcode, OPC_ALIGN);
  EXPECT_EQ(align->operand1.immediate, 16);
  EXPECT_EQ(instructionListTail->opcode, OPC_LAB);
  EXPECT_EQ(instructionListTail->kind2, KIND2_LABEL);
  EXPECT_EQ(instructionListTail->symbol, &label);
  EXPECT_EQ(label.segmentNumber, 3);
  SymbolEntry inserted{};
  // Goes between the ALIGN and the label already there.
  insertLabelAfter(align, &inserted);
  EXPECT_EQ(align->next->symbol, &inserted);
}

}  // namespace

namespace {
std::string dumpOf(const InstructionNode* head) { return instructionListText(head); }

// Assigned registers show by name, in every class; a code without a name shows as "?".
TEST_F(InstructionList, TheDumpNamesPhysicalRegisters) {
  InstructionNode* move = insertRawInstruction(nullptr, OPC_MOV, 0, KIND1_REGISTER, REG_DL, 12,
                                               nullptr, REG_ESI, 0);
  // insertRawInstruction takes a physical base but no index, so the index is set on the node
  // afterwards.
  move->physicalIndex = REG_AX;
  // 21 is a register code without a name, which the dump must print as "?".
  insertRawInstruction(move, OPC_ADD, 0, KIND1_REGISTER, REG_BH, KIND2_REGISTER, nullptr, 21, 0);
  std::string text = dumpOf(instructionListHead);
  // The spaces around the searched text are part of the check: they keep a longer value from
  // passing as a match.
  EXPECT_NE(text.find(" r1=DL k2=[base+index*scale] pbase=ESI pindex=AX "), std::string::npos) << text;
  EXPECT_NE(text.find(" r1=BH k2=register pbase=? "), std::string::npos) << text;
}

// Operand kinds show as words, operand 1's target kind as "target"; a kind out of range
// (a corrupt field) shows as its number.
TEST_F(InstructionList, TheDumpNamesOperandKindsInWords) {
  InstructionNode* jump = insertRawInstruction(nullptr, OPC_JMP, 0, KIND1_TARGET, 0, 0, nullptr, 0, 0);
  // operandKindCount is one past the last valid kind and prints as 17.
  insertRawInstruction(jump, OPC_MOV, 0, KIND1_NONE, 0, operandKindCount, nullptr, REG_ESI, 0);
  std::string text = dumpOf(instructionListHead);
  EXPECT_NE(text.find(" k1=target k2=none "), std::string::npos) << text;
  EXPECT_NE(text.find(" k1=none k2=17 "), std::string::npos) << text;
}
}  // namespace
