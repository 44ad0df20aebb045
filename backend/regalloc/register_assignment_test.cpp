// The backward walk over hand-made pieces: the fixed registers of divisions, shifts,
// string instructions, calls and returns, and pressure across calls, checked on the
// register state after every step and on a simulation of the assigned code.
#include "regalloc/register_assignment.h"
#include "regalloc/register_pseudo.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "codegen/compares_and_jumps.h"
#include "regalloc/register_test_support.h"

// The register pseudo-instructions are stepped over here: these tests build pieces
// without them.
namespace {
int pseudoInstructionsSeen = 0;
void stepOverPseudoInstruction() {
  ++pseudoInstructionsSeen;
  currentInstruction = currentInstruction->prev;
}
void leavePseudoInstruction() { ++pseudoInstructionsSeen; }  // one with nothing to do
// Handlers that only count: REGASFP leaves the walk where it was, the others step over.
void (*const countingHandlers[8])() = {
    nullptr, stepOverPseudoInstruction, leavePseudoInstruction, stepOverPseudoInstruction,
    stepOverPseudoInstruction, stepOverPseudoInstruction, stepOverPseudoInstruction,
    stepOverPseudoInstruction};

class RegisterAssignmentTest : public RegisterWalkTest {
 protected:
  void SetUp() override {
    RegisterWalkTest::SetUp();
    activePseudoHandlers = countingHandlers;
    optLevel = 0;  // no live-value annotation: its pseudo-instructions would stay
  }
  // The walk with a check of the state after every step.
  void walkPiece() {
    noteCopies();
    walkPieceRegisters();
    expectConsistentState();
    expectNoVirtualRegisterLeft();
  }
  // x87 values are the x87 pass's.
  static void expectNoVirtualRegisterLeft() {
    for (const InstructionNode* n : instructions()) {
      if (n->kind1 == KIND1_REGISTER && n->operand1.reg && n->operand1.reg->registerClass != RC_X87) {
        EXPECT_NE(n->register1, REG_NONE) << "opcode " << int(n->opcode);
      }
      if ((kindFlagsOf(n->kind2) & OKF_BASE) && n->base) {
        EXPECT_NE(n->physicalBase, REG_NONE) << "opcode " << int(n->opcode);
      }
      if ((kindFlagsOf(n->kind2) & OKF_INDEX) && n->index) {
        EXPECT_NE(n->physicalIndex, REG_NONE) << "opcode " << int(n->opcode);
      }
    }
  }
  static InstructionNode* bare(uint8_t opcode) {
    return appendInstruction(opcode, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr, nullptr, 0);
  }
  static InstructionNode* oneRegister(uint8_t opcode, VirtualRegister* v) {
    return appendInstruction(opcode, 0, KIND1_REGISTER, FirstOperand(v), OPK_NONE, nullptr, nullptr, 0);
  }
  // Values defined here and used by useAll at the end: they live across what lies between.
  static std::vector<VirtualRegister*> liveValues(int count) {
    std::vector<VirtualRegister*> values;
    for (int i = 0; i < count; ++i) movImmediate(values.emplace_back(value()), 2);
    return values;
  }
  static void useAll(VirtualRegister* into, const std::vector<VirtualRegister*>& values) {
    for (VirtualRegister* each : values) twoRegisters(OPC_ADD, into, each);
  }
  static const InstructionNode* definitionOf(const VirtualRegister* v) {
    for (const InstructionNode* n : instructions())
      if (n->opcode == OPC_MOV && n->operand1.reg == v) return n;
    return nullptr;
  }
};

TEST_F(RegisterAssignmentTest, DivisionsTakeEaxAndEdxAndTheirExtension) {
  struct Case {
    uint8_t opcode, operandSize, highClass;
    bool hasHigh;
    uint8_t extension;
  };
  const Case cases[] = {
      {OPC_DIV, 0, RC_DWORD, true, OPC_XOR},
      {OPC_IDIV, 0, RC_DWORD, true, OPC_CDQ},
      {OPC_IDIV, 2, RC_WORD, true, OPC_CWD},
      // A byte division's dividend comes widened to AX: no extension, a value in EDX lives on.
      {OPC_IDIV, 1, RC_BYTE, false, OPC_BADOP},
      {OPC_DIV, 1, RC_BYTE, false, OPC_BADOP},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    VirtualRegister* dividend = value();
    VirtualRegister* divisor = value();
    VirtualRegister* high = c.hasHigh ? value(c.highClass) : nullptr;
    VirtualRegister* live = value();
    if (!c.hasHigh) live->requiredRegister = REG_EDX;  // a byte division leaves EDX alone
    movImmediate(live, 9);
    movImmediate(dividend, 100);
    movImmediate(divisor, 7);
    InstructionNode* division = withSlots(
        appendInstruction(c.opcode, 1, KIND1_NONE, FirstOperand(), KIND2_REGISTER, nullptr, divisor, 0),
        {dividend, high});
    division->operandSize = c.operandSize;
    twoRegisters(OPC_ADD, live, divisor);
    twoRegisters(OPC_ADD, live, dividend);  // the quotient
    if (high) twoRegisters(OPC_ADD, live, high);  // the remainder
    walkPiece();
    const InstructionNode* extension = c.extension == OPC_BADOP ? nullptr : division->prev;
    if (extension) {
      EXPECT_EQ(extension->opcode, c.extension) << int(c.opcode) << " size " << int(c.operandSize);
      EXPECT_EQ(extension->prev, definitionOf(divisor));
    } else {
      EXPECT_EQ(division->prev, definitionOf(divisor)) << int(c.opcode) << " size " << int(c.operandSize);
    }
    EXPECT_EQ(definitionOf(dividend)->register1, REG_EAX);
    uint8_t divisorRegister = generalOf(division->physicalBase);
    EXPECT_NE(divisorRegister, REG_EAX);
    if (c.hasHigh) {
      EXPECT_NE(divisorRegister, REG_EDX) << int(c.opcode) << " size " << int(c.operandSize);
    }
    EXPECT_NE(generalOf(definitionOf(live)->register1), REG_EAX);
    EXPECT_EQ(generalOf(definitionOf(live)->register1) == REG_EDX, !c.hasHigh) << "a live value across the division";
    if (c.opcode == OPC_DIV && extension) {
      EXPECT_EQ(extension->register1, REG_EDX);
      EXPECT_EQ(extension->physicalBase, REG_EDX);
    }
  }
}

TEST_F(RegisterAssignmentTest, AbsoluteValueIdiomBecomesMoveAndShift) {
  for (uint8_t width : {RC_DWORD, RC_WORD}) {
    TearDown();
    SetUp();
    VirtualRegister* a = value(width);
    VirtualRegister* d = value(width);
    VirtualRegister* other = value();
    movImmediate(a, -5);
    InstructionNode* cdq = withSlots(bare(width == RC_WORD ? OPC_CWD : OPC_CDQ), {a, d});
    twoRegisters(OPC_XOR, a, d);
    twoRegisters(OPC_SUB, a, d);
    movImmediate(other, 1);  // occupies EAX from here down
    twoRegisters(OPC_ADD, other, a);
    walkPiece();
    for (const InstructionNode* n : instructions()) EXPECT_NE(n, cdq);
    const InstructionNode* move = instructionPieceHead->next;
    ASSERT_EQ(move->opcode, OPC_MOV);
    const InstructionNode* shift = move->next;
    ASSERT_EQ(shift->opcode, OPC_SAR);
    EXPECT_EQ(shift->displacement, 31);
    EXPECT_EQ(shift->register1, move->register1);
    EXPECT_EQ(move->physicalBase, instructionPieceHead->register1) << "d copies a";
    EXPECT_EQ(shift->next->physicalBase, move->register1) << "the XOR reads d";
    EXPECT_EQ(instructions().size(), 7u) << "no move into EAX or EDX";
    EXPECT_EQ(classOfRegister(move->register1), width) << "in the values' own width";
    EXPECT_EQ(classOfRegister(move->physicalBase), width);
  }
}

TEST_F(RegisterAssignmentTest, ShiftByAVariableCountUsesCl) {
  for (uint8_t opcode : {OPC_SAR, OPC_SHR, OPC_ROL}) {
    TearDown();
    SetUp();
    VirtualRegister* count = value();
    VirtualRegister* x = value();
    movImmediate(x, 5);
    movImmediate(count, 3);
    InstructionNode* shift = withSlots(twoRegisters(opcode, x, count), {count});
    twoRegisters(OPC_MOV, value(), x);
    walkPiece();
    EXPECT_EQ(shift->physicalBase, REG_CL);
    EXPECT_EQ(definitionOf(count)->register1, REG_ECX);
    EXPECT_NE(generalOf(shift->register1), REG_ECX);
    expectEveryReadFindsItsValue();
  }
}

TEST_F(RegisterAssignmentTest, StringInstructionsBindTheirRegisters) {
  struct Case {
    uint8_t opcode;
    int countSlot, destinationSlot, otherSlot;
    uint8_t otherRegister;
  };
  const Case cases[] = {
      {OPC_MOVSD, 0, 1, 2, REG_ESI},
      {OPC_CMPSB, 0, 1, 2, REG_ESI},
      {OPC_STOSD, 1, 2, 0, REG_EAX},
      {OPC_SCASB, 1, 2, 0, REG_EAX},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    VirtualRegister* v[3] = {value(), value(), value()};
    for (VirtualRegister* each : v) movImmediate(each, 1);
    withSlots(bare(c.opcode), {v[0], v[1], v[2]});
    walkPiece();
    EXPECT_EQ(definitionOf(v[c.countSlot])->register1, REG_ECX) << int(c.opcode);
    EXPECT_EQ(definitionOf(v[c.destinationSlot])->register1, REG_EDI) << int(c.opcode);
    EXPECT_EQ(definitionOf(v[c.otherSlot])->register1, c.otherRegister) << int(c.opcode);
  }
}

TEST_F(RegisterAssignmentTest, ReturnStatusWordAndSahfUseEax) {
  for (uint8_t opcode : {OPC_RET, OPC_SAHF, OPC_FSTSW_AX}) {
    TearDown();
    SetUp();
    VirtualRegister* v = value();
    movImmediate(value(), 2);
    movImmediate(v, 1);
    InstructionNode* node = withSlots(opcode == OPC_FSTSW_AX ? oneRegister(opcode, v) : bare(opcode), {v});
    if (opcode == OPC_FSTSW_AX) node->kind1 = KIND1_NONE;
    walkPiece();
    EXPECT_EQ(definitionOf(v)->register1, REG_EAX) << int(opcode);
    if (opcode == OPC_FSTSW_AX) {
      EXPECT_EQ(node->register1, REG_AX);
    }
  }
  // A return without a value.
  TearDown();
  SetUp();
  withSlots(bare(OPC_RET), {});
  walkPiece();
}

TEST_F(RegisterAssignmentTest, ValuesLiveAcrossACallLeaveTheClobberedRegisters) {
  SymbolEntry* f = callee(LINKAGE_CODE_OPTLINK);
  // k is in ECX below the call (its last reference forces it there); EBX is free for it.
  VirtualRegister* k = value();
  VirtualRegister* r = value();
  movImmediate(k, 1);
  InstructionNode* c = call(f, {r});
  withSlots(twoRegisters(OPC_SAR, r, k), {k});
  walkPiece();
  const InstructionNode* move = c->next;
  ASSERT_EQ(move->opcode, OPC_MOV);
  EXPECT_EQ(move->register1, REG_ECX);
  EXPECT_TRUE(linkageRecordFor(f)->preserved[move->physicalBase - 1]) << int(move->physicalBase);
  EXPECT_EQ(definitionOf(k)->register1, move->physicalBase);
  expectEveryReadFindsItsValue();

  // With every preserved register taken, a value is reloaded after the call.
  TearDown();
  SetUp();
  f = callee(LINKAGE_CODE_OPTLINK);
  k = value();
  r = value();
  VirtualRegister* held[3] = {value(), value(), value()};
  for (VirtualRegister* each : held) movImmediate(each, 2);
  movImmediate(k, 1);
  c = call(f, {r});
  withSlots(twoRegisters(OPC_SAR, r, k), {k});
  for (VirtualRegister* each : held) twoRegisters(OPC_ADD, r, each);
  walkPiece();
  bool reloaded = false;
  for (const InstructionNode* n = c->next; n && !n->operand1.reg; n = n->next)
    reloaded |= n->opcode == OPC_MOV && n->direction == 0 && n->kind2 == OPK_BASE_DISP;
  EXPECT_TRUE(reloaded);
  expectEveryReadFindsItsValue();
}

// An argument that is used again below the call reaches it in its argument register and
// the code below in a register that survived the call.
TEST_F(RegisterAssignmentTest, AnArgumentUsedBelowTheCallSurvivesIt) {
  for (int others : {0, 3}) {
    TearDown();
    SetUp();
    SymbolEntry* f = callee(LINKAGE_CODE_OPTLINK);
    std::vector<VirtualRegister*> held = liveValues(others);
    VirtualRegister* first = value();
    VirtualRegister* x = value();
    VirtualRegister* r = value();
    movImmediate(first, 1);
    movImmediate(x, 5);
    call(f, {r, first, x});
    twoRegisters(OPC_ADD, r, x);
    useAll(r, held);
    walkPiece();
    expectEveryReadFindsItsValue();
  }
}

TEST_F(RegisterAssignmentTest, AnAddressRegisterOfACallSurvivesItWhenUsedBelow) {
  // b addresses the callee and is used below the call; with and without the preserved
  // registers taken by other live values.
  for (int others : {0, 3}) {
    TearDown();
    SetUp();
    SymbolEntry* f = callee(LINKAGE_CODE_OPTLINK);
    std::vector<VirtualRegister*> held = liveValues(others);
    VirtualRegister* b = value();
    VirtualRegister* r = value();
    movImmediate(b, 64);
    InstructionNode* c = withSlots(
        appendInstruction(OPC_CALL, 1, KIND1_NONE, FirstOperand(), OPK_BASE_DISP, f, b, 4), {r});
    twoRegisters(OPC_ADD, r, b);
    useAll(r, held);
    walkPiece();
    EXPECT_NE(c->physicalBase, REG_NONE);
    if (!others) {
      EXPECT_TRUE(linkageRecordFor(f)->preserved[generalOf(c->physicalBase) - 1]) << int(c->physicalBase);
    }
    expectEveryReadFindsItsValue();
  }
}

TEST_F(RegisterAssignmentTest, AByteValueLiveAcrossACallNeverTakesEdiOrEsi) {
  SymbolEntry* f = callee(LINKAGE_CODE_OPTLINK);
  VirtualRegister* b = value(RC_BYTE);
  VirtualRegister* r = value();
  movImmediate(b, 1);
  call(f, {r});
  twoRegisters(OPC_ADD, b, b);
  walkPiece();
  uint8_t at = generalOf(definitionOf(b)->register1);
  EXPECT_EQ(at, REG_EBX) << "the one preserved byte register";
  expectEveryReadFindsItsValue();
}

// A call with neither result nor register arguments carries no implicit operands; it
// still clobbers what its callee does not preserve.
TEST_F(RegisterAssignmentTest, ACallWithoutImplicitOperandsStillClobbersItsRegisters) {
  SymbolEntry* f = callee(LINKAGE_CODE_SYSTEM);
  VirtualRegister* v = value();
  movImmediate(v, 1);
  const InstructionNode* c =
      appendInstruction(OPC_CALL, 1, KIND1_NONE, FirstOperand(), OPK_SYMBOL_ADDRESS, f, nullptr, 0);
  ASSERT_EQ(c->implicitOperands, nullptr);
  twoRegisters(OPC_ADD, v, v);
  walkPiece();
  uint8_t at = generalOf(definitionOf(v)->register1);
  EXPECT_TRUE(linkageRecordFor(f)->preserved[at - 1] || (c->next && c->next->opcode == OPC_MOV)) << int(at);
  expectEveryReadFindsItsValue();
}

// A call through a pointer kept in the frame addresses it through EBP.
TEST_F(RegisterAssignmentTest, ACallThroughAFrameSlotTakesTheFrameRegister) {
  InstructionNode* indirect = withSlots(
      appendInstruction(OPC_CALL, 1, KIND1_NONE, FirstOperand(), OPK_BASE_DISP, nullptr, frameRegisterNode, -8), {});
  walkPiece();
  EXPECT_EQ(indirect->physicalBase, REG_EBP);
}

// An x87 value that a call returns and an instruction with a memory operand stores takes
// no general register, so it never keeps a register from a value bound to it.
TEST_F(RegisterAssignmentTest, AnX87ValueTakesNoGeneralRegister) {
  SymbolEntry* x = local(-8);
  VirtualRegister* saved = value();
  saved->requiredRegister = REG_ESI;
  VirtualRegister* real = value(RC_X87);
  InstructionNode* save = oneRegister(OPC_PUSH, saved);
  InstructionNode* result = call(callee(LINKAGE_CODE_SYSTEM), {});
  setImplicitOperand(result, 6, real);
  InstructionNode* store = appendInstruction(OPC_FST, 1, KIND1_REGISTER, FirstOperand(real), OPK_BASE_DISP, x,
                                             frameRegisterNode, x->offset);
  walkPiece();
  EXPECT_EQ(store->register1, REG_NONE);
  EXPECT_EQ(store->physicalBase, REG_EBP);
  EXPECT_EQ(save->register1, REG_ESI);
  EXPECT_EQ(instructions().size(), 3u) << "no repair";
}

TEST_F(RegisterAssignmentTest, AnUnusedResultStillEmptiesTheReturnRegister) {
  SymbolEntry* f = callee(LINKAGE_CODE_OPTLINK);
  VirtualRegister* v = value();
  VirtualRegister* arguments[3] = {value(), value(), value()};
  movImmediate(v, 1);
  for (VirtualRegister* each : arguments) movImmediate(each, 4);
  InstructionNode* c = call(f, {nullptr, arguments[0], arguments[1], arguments[2]});
  twoRegisters(OPC_ADD, v, v);  // v is placed in EAX, the return register, below the call
  walkPiece();
  EXPECT_NE(generalOf(definitionOf(v)->register1), REG_EAX);
  EXPECT_EQ(definitionOf(arguments[0])->register1, REG_EAX);
  EXPECT_EQ(definitionOf(arguments[1])->register1, REG_EDX);
  EXPECT_EQ(definitionOf(arguments[2])->register1, REG_ECX);
  EXPECT_NE(c->next, nullptr);
  expectEveryReadFindsItsValue();
}

TEST_F(RegisterAssignmentTest, AVariadicMarkerGetsItsTestAfterTheCall) {
  struct Case {
    uint8_t linkage;
    uint32_t symbolFlags;
    int32_t marker;
    uint8_t tested;  // 0: no TEST
  };
  const Case cases[] = {
      {LINKAGE_CODE_OPTLINK, 0x38, 0x123, REG_EAX},  // an open parameter list
      {LINKAGE_CODE_OPTLINK, 0x30, 0x123, REG_EAX},  // no prototype, arguments in memory
      {LINKAGE_CODE_OPTLINK, 0x08, 0x123, 0},        // a fixed prototype
      {LINKAGE_CODE_OPTLINK, 0x00, 0x123, 0},
      {6, 0, 0x40, REG_ECX},
      {6, 0, -1, 0},
      {LINKAGE_CODE_SYSTEM, 0x38, 0x55, 0},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    InstructionNode* node = call(callee(c.linkage, c.symbolFlags), {});
    node->thirdOperand = c.marker;
    walkPiece();
    const InstructionNode* test = node->next;
    if (c.tested) {
      ASSERT_NE(test, nullptr);
      EXPECT_EQ(test->opcode, OPC_TEST);
      EXPECT_EQ(test->register1, c.tested);
      EXPECT_EQ(test->kind2, OPK_IMMEDIATE);
      EXPECT_EQ(test->displacement, c.marker);
    } else {
      EXPECT_EQ(test, nullptr) << int(c.linkage) << " " << c.symbolFlags;
    }
    EXPECT_EQ(node->thirdOperand, 0);
  }
}

TEST_F(RegisterAssignmentTest, PressureAcrossCallsNeverPutsTwoValuesInOneRegister) {
  // Ten values live over three calls with register arguments and results; the assigned
  // code is run on tokens, the calls clobbering what they do not preserve.
  constexpr int count = 10;
  for (uint32_t seed : {3u, 11u, 99u}) {
    TearDown();
    SetUp();
    SymbolEntry* f = callee(LINKAGE_CODE_OPTLINK);
    SymbolEntry* g = callee(LINKAGE_CODE_SYSTEM);
    VirtualRegister* v[count];
    for (auto*& each : v) movImmediate(each = value(), 1);
    uint32_t state = seed;
    auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 3; ++round) {
      VirtualRegister* argument = value();
      VirtualRegister* result = value();
      twoRegisters(OPC_MOV, argument, v[next() % count]);
      if (round == 1) {
        VirtualRegister* dwords = value();
        movImmediate(dwords, 1);
        call(g, {result, dwords});
      } else {
        call(f, {result, argument});
      }
      for (int i = 0; i < 4; ++i) twoRegisters(OPC_ADD, v[next() % count], v[next() % count]);
      twoRegisters(OPC_ADD, v[next() % count], result);
      if (round == 1) twoRegisters(OPC_ADD, v[0], argument);
    }
    for (int i = 0; i < count; ++i) twoRegisters(OPC_ADD, v[i], v[(i + 1) % count]);
    walkPiece();
    expectEveryReadFindsItsValue();
    if (HasFailure()) return;
  }
}

TEST_F(RegisterAssignmentTest, ARoutineCallTakesItsArgumentsInTheRoutineRegisters) {
  // A run-time routine with register arguments takes the list of the register-argument
  // convention (EAX EDX EBX), not its own convention's; a value living across the call
  // stays out of them.
  SymbolEntry* routine = callee(LINKAGE_CODE_SYSTEM);
  VirtualRegister* a[3] = {value(), value(), value()};
  const uint8_t required[3] = {REG_EAX, REG_EDX, REG_EBX};
  VirtualRegister* k = value();
  VirtualRegister* r = value();
  r->requiredRegister = REG_EAX;
  movImmediate(k, 1);
  for (int i = 0; i < 3; ++i) {
    a[i]->requiredRegister = required[i];
    movImmediate(a[i], i);
  }
  InstructionNode* c = call(routine, {r, a[0], a[1], a[2]});
  c->nodeFlags |= NODE_CALL_MARK1;
  twoRegisters(OPC_ADD, k, r);
  twoRegisters(OPC_ADD, k, k);
  walkPiece();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(definitionOf(a[i])->register1, required[i]) << i;
  uint8_t kept = generalOf(definitionOf(k)->register1);
  EXPECT_TRUE(kept == REG_EDI || kept == REG_ESI) << int(kept);
  EXPECT_EQ(k->registerFlags & VA_ARGUMENT, 0);
}

TEST_F(RegisterAssignmentTest, HighByteOperationsTakeAhToDh) {
  VirtualRegister* v = value();
  movImmediate(v, 0);
  InstructionNode* node = appendInstruction(OPC_OR, 0, KIND1_REGISTER, FirstOperand(v), OPK_IMMEDIATE,
                                            nullptr, nullptr, 0x1200);
  node->nodeFlags |= 0x20;
  twoRegisters(OPC_ADD, v, v);
  walkPiece();
  uint8_t reg = generalOf(instructionPieceHead->register1);
  ASSERT_TRUE(reg >= REG_EAX && reg <= REG_EDX) << int(reg);
  EXPECT_EQ(node->register1, reg + REG_AH - REG_EAX);
  EXPECT_EQ(node->displacement, 0x12);
  EXPECT_EQ(node->operandSize, 1);
}

// A branch on (x & 0x200) tests x's second byte: with values held in EAX to EDX, x must
// still go to a register that has one, and the TEST names AH, BH, CH or DH.
TEST_F(RegisterAssignmentTest, ASecondByteTestTakesARegisterWithASecondByte) {
  registerCompareAndJumpGenerators();
  VirtualRegister* held[4];
  const uint8_t wanted[4] = {REG_EAX, REG_EBX, REG_ECX, REG_EDX};
  for (int i = 0; i < 4; ++i) {
    held[i] = value();
    held[i]->requiredRegister = wanted[i];
    movImmediate(held[i], i);
  }
  VirtualRegister* x = value();
  movImmediate(x, 0x1200);
  WcodeNode* operand = treeNode(OP_LOD, WDT_UNSIGNED, 4);
  setNodeResult(operand, x);
  WcodeNode* conjunction = treeNode(OP_ANDI, WDT_UNSIGNED, 4, {constant(0x200), operand});
  SymbolEntry target{};
  genTjp(jumpTo(OP_TJP, compare(OP_NEQ, conjunction, constant(0)), &target));
  for (int i = 1; i < 4; ++i) twoRegisters(OPC_ADD, held[0], held[i]);
  walkPiece();
  const InstructionNode* test = nullptr;
  for (const InstructionNode* n : instructions())
    if (n->opcode == OPC_TEST) test = n;
  ASSERT_NE(test, nullptr);
  EXPECT_TRUE(test->register1 >= REG_AH && test->register1 <= REG_DH) << int(test->register1);
  EXPECT_EQ(test->displacement, 2);
  EXPECT_EQ(test->operandSize, 1);
}

TEST_F(RegisterAssignmentTest, PseudoInstructionsGoThroughTheirHandlers) {
  pseudoInstructionsSeen = 0;
  VirtualRegister* v = value();
  appendInstruction(OPC_REGASFP, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr, nullptr, 0);
  appendInstruction(OPC_REGDEP, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr, nullptr, 0);
  movImmediate(v, 1);
  appendInstruction(OPC_REGSPIL, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr, nullptr, 0);
  appendInstruction(OPC_REGRSZ, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr, nullptr, 0);
  twoRegisters(OPC_ADD, v, v);
  appendInstruction(OPC_REGLOOP, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr, nullptr, 0);
  x87InstructionCount = 0;  // no x87 pass, which would take the REGASFP before the walk
  walkPiece();
  EXPECT_NE(instructionPieceHead->next->next->register1, REG_NONE);
  EXPECT_EQ(instructions().size(), 7u);
  EXPECT_EQ(pseudoInstructionsSeen, 5);
}

// The handlers of REGCMUL and of REGRSZ between two values turn them into real
// instructions, which the walk then assigns where they stand.
TEST_F(RegisterAssignmentTest, APseudoInstructionMadeRealIsAssignedInPlace) {
  activePseudoHandlers = pseudoInstructionHandlers;
  VirtualRegister* narrow = value(RC_BYTE);
  VirtualRegister* wide = value();
  VirtualRegister* product = value();
  movImmediate(narrow, -5);
  InstructionNode* resize = appendRegisterInstruction(OPC_REGRSZ, KIND1_REGISTER, FirstOperand(wide), nullptr, narrow, 0x08);
  InstructionNode* multiply = appendRegisterInstruction(OPC_REGCMUL, KIND1_REGISTER, FirstOperand(product), nullptr, wide, 0);
  multiply->thirdOperand = 10;
  twoRegisters(OPC_ADD, product, wide);
  walkPiece();
  EXPECT_EQ(resize->opcode, OPC_MOVSX);
  EXPECT_EQ(multiply->opcode, OPC_IMUL);
  EXPECT_EQ(generalOf(resize->register1), generalOf(multiply->physicalBase));
  EXPECT_EQ(generalOf(resize->physicalBase), generalOf(instructionPieceHead->register1));
}

// A procedure-wide value bound to a register (a loop register or a placed parameter),
// kept there by the REGASGP above and below a stretch whose code needs that register, or
// more registers than the others leave: the value moves aside or goes to a spill slot for
// the stretch and is back in its register at both ends.
TEST_F(RegisterAssignmentTest, ABoundValueLeavesItsRegisterOnlyForTheStretchThatNeedsIt) {
  enum Stretch { SHIFT, DIVISION, CALL_ARGUMENT, PRESSURE };
  struct Case {
    const char* name;
    Stretch stretch;
    uint8_t reg;
  };
  const Case cases[] = {
      {"a shift by CL", SHIFT, REG_ECX},
      {"a division's remainder in EDX", DIVISION, REG_EDX},
      {"a call's argument register", CALL_ARGUMENT, REG_EDX},
      {"five bound values and two more for the code: one spilled", PRESSURE, REG_ECX},
  };
  auto bound = [](uint8_t reg) {
    VirtualRegister* v = newGlobalVirtualRegister(RC_DWORD);
    v->requiredRegister = v->boundRegister = reg;
    return v;
  };
  auto keep = [](const std::vector<VirtualRegister*>& values) {
    InstructionNode* n = bare(OPC_REGASGP);
    for (size_t i = 0; i < values.size(); ++i) setImplicitOperand(n, int(i), values[i]);
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    activePseudoHandlers = pseudoInstructionHandlers;
    std::vector<VirtualRegister*> kept{bound(c.reg)};
    if (c.stretch == PRESSURE)
      for (uint8_t reg : {REG_EBX, REG_EDX, REG_EDI, REG_ESI}) kept.push_back(bound(reg));
    for (size_t i = 0; i < kept.size(); ++i) movImmediate(kept[i], int32_t(10 + i));
    keep(kept);
    VirtualRegister* x = value();
    VirtualRegister* y = value();
    movImmediate(x, 5);
    InstructionNode* asideRead = twoRegisters(OPC_ADD, x, kept[0]);  // where it stands aside
    movImmediate(y, 3);
    if (c.stretch == SHIFT) {
      withSlots(twoRegisters(OPC_SAL, x, y), {y});
    } else if (c.stretch == DIVISION) {
      VirtualRegister* remainder = value();
      withSlots(appendInstruction(OPC_IDIV, 1, KIND1_NONE, FirstOperand(), KIND2_REGISTER, nullptr, y, 0),
                {x, remainder});
      twoRegisters(OPC_ADD, x, remainder);
    } else if (c.stretch == CALL_ARGUMENT) {
      VirtualRegister* result = value();
      x->requiredRegister = REG_EAX;
      y->requiredRegister = REG_EDX;
      result->requiredRegister = REG_EAX;
      call(callee(LINKAGE_CODE_SYSTEM), {result, x, y})->nodeFlags |= NODE_CALL_MARK1;
      x = result;
    } else {
      twoRegisters(OPC_ADD, x, y);
    }
    twoRegisters(OPC_ADD, x, kept[0]);
    twoRegisters(OPC_MOV, value(), x);
    keep(kept);  // the piece's end, where the walk places them
    walkPiece();
    for (size_t i = 0; i < kept.size(); ++i)
      EXPECT_EQ(definitionOf(kept[i])->register1, kept[i]->requiredRegister) << c.name << " " << i;
    if (c.stretch == PRESSURE) {
      bool spilled = false;
      for (const InstructionNode* n : instructions())
        spilled |= !n->operand1.reg && n->direction == 1 && (kindFlagsOf(n->kind2) & OKF_MEMORY);
      EXPECT_TRUE(spilled) << c.name;
    } else {
      EXPECT_NE(asideRead->physicalBase, c.reg) << c.name;
    }
    expectEveryReadFindsItsValue();
    if (HasFailure()) return;
  }
}

TEST_F(RegisterAssignmentTest, AnUnknownInstructionWithImplicitOperandsIsAnInternalError) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        withSlots(oneRegister(OPC_NEG, value()), {value()});
        walkPieceRegisters();
      },
      testing::ExitedWithCode(16), "KJT4010");
}

}  // namespace
