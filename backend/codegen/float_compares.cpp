// Compares of floating values on the x87: FUCOM left, right (the relation kept in its
// displacement), FSTSW AX into a word register bound to AX, then a test of the condition
// bits C3 (bit 14), C2 (bit 10) and C0 (bit 8). FUCOM sets all three for an unordered
// pair, which no test of EQU, GEQ, GRT, LEQ or LES accepts.
#include <cstdint>

#include "codegen/compares_and_jumps.h"
#include "codegen/float_codegen.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/operator_table.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

constexpr int32_t STATUS_C3_C2_C0 = 0x4500, STATUS_C3 = 0x4000, STATUS_C2_C0 = 0x0500,
                  STATUS_C0 = 0x0100;

// How a relation is read from the status word: AND with C3 C2 C0 then CMP with the value;
// TEST with the value; LEQ's own forms (SAHF for a branch; AND, NEG, TEST C3 for a value).
enum StatusTestForm : uint8_t { STF_MASKED_COMPARE, STF_TEST, STF_LESS_EQUAL };

struct StatusTest {
  uint8_t relation;
  uint8_t form;
  int32_t value;
  uint8_t trueJump;  // JE or JNE: the jump taken when the relation holds
};

constexpr StatusTest statusTests[] = {
    {OP_EQU, STF_MASKED_COMPARE, STATUS_C3, OPC_JE},
    {OP_GEQ, STF_TEST, STATUS_C2_C0, OPC_JE},
    {OP_GRT, STF_TEST, STATUS_C3_C2_C0, OPC_JE},
    {OP_LEQ, STF_LESS_EQUAL, STATUS_C3, OPC_JNE},
    {OP_LES, STF_MASKED_COMPARE, STATUS_C0, OPC_JE},
    {OP_NEQ, STF_MASKED_COMPARE, STATUS_C3, OPC_JNE},
};

const StatusTest& statusTestOf(uint8_t relation) {
  for (const StatusTest& t : statusTests)
    if (t.relation == relation) return t;
  return statusTests[0];
}

uint8_t oppositeJump(uint8_t jump) { return jump == OPC_JE ? OPC_JNE : OPC_JE; }
uint8_t setOfJump(uint8_t jump) { return jump == OPC_JE ? OPC_SETE : OPC_SETNE; }

bool isComparison(uint8_t op) { return operatorTable[op].flags & OPF_COMPARISON; }
bool unsharedUngenerated(const WcodeNode* node) { return node->refCount == 1 && !node->result; }
bool isFloating(const WcodeNode* node) { return node->type == WDT_FLOATING; }

// An instruction whose only register is the status word, an implicit operand.
InstructionNode* appendNamingStatus(uint8_t opcode, VirtualRegister* ax) {
  InstructionNode* node =
      appendInstruction(opcode, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr, nullptr, 0);
  setImplicitOperand(node, 0, ax);
  return node;
}

// --- The compares -----------------------------------------------------------------------

VirtualRegister* floatOperand(WcodeNode* node) {
  generateFloatSubtree(node);
  return prepareFloatOperand(node);
}

// FUCOM left, right; FSTSW AX. The FUCOM keeps the relation for the rewrite of the test
// when the operands end up exchanged (CMP for a three-way compare, EQU for one against
// zero, which reads the same either way). Returns the status word's register.
VirtualRegister* compareAndStoreStatus(VirtualRegister* left, VirtualRegister* right,
                                       uint8_t relation) {
  appendRegisterInstruction(OPC_FUCOM, KIND1_REGISTER, FirstOperand(left), nullptr, right, relation);
  VirtualRegister* ax = bindToRegister(newVirtualRegister(RC_WORD), REG_AX);
  appendNamingStatus(OPC_FSTSW_AX, ax);
  return ax;
}

// The comparison's operands compared, the taller first (the right one on equal heights);
// their references dropped.
VirtualRegister* compareOperands(WcodeNode* comparison, uint8_t relation) {
  WcodeNode* right = comparison->operand(0);
  WcodeNode* left = comparison->operand(1);
  VirtualRegister *rightValue, *leftValue;
  if (left->height > right->height) {
    leftValue = floatOperand(left);
    rightValue = floatOperand(right);
  } else {
    rightValue = floatOperand(right);
    leftValue = floatOperand(left);
  }
  VirtualRegister* ax = compareAndStoreStatus(leftValue, rightValue, relation);
  dropReference(right);
  dropReference(left);
  return ax;
}

// FLD zero; FUCOM zero, value; FSTSW AX. The value's reference stays.
VirtualRegister* compareWithZero(WcodeNode* value) {
  VirtualRegister* v = floatOperand(value);
  VirtualRegister* zero = newVirtualRegister(RC_X87);
  appendInstruction(OPC_FLD, 0, KIND1_REGISTER, FirstOperand(zero), OPK_STATIC_MEMORY,
                    floatZeroSymbol(), nullptr, 0)
      ->operandSize = 4;
  return compareAndStoreStatus(zero, v, OP_EQU);
}

// The status word tested for the relation; forBranch chooses LEQ's SAHF.
void appendStatusTest(VirtualRegister* ax, const StatusTest& t, bool forBranch) {
  switch (t.form) {
    case STF_MASKED_COMPARE:
      appendRegisterImmediate(OPC_AND, ax, STATUS_C3_C2_C0);
      appendRegisterImmediate(OPC_CMP, ax, t.value);
      return;
    case STF_TEST: appendRegisterImmediate(OPC_TEST, ax, t.value); return;
    case STF_LESS_EQUAL:
      if (forBranch) {
        appendNamingStatus(OPC_SAHF, ax);
        return;
      }
      appendRegisterImmediate(OPC_AND, ax, STATUS_C3_C2_C0);
      appendDescribedInstruction(OPC_NEG, 0, ax, OperandDescriptor{});
      appendRegisterImmediate(OPC_TEST, ax, t.value);
      return;
  }
}

// The jumps after the test: to the label when the relation holds (TJP) or fails (FJP).
// After SAHF the unordered outcome (parity) is decided first.
void appendStatusJumps(const StatusTest& t, bool whenTrue, SymbolEntry* label) {
  if (t.form != STF_LESS_EQUAL) {
    appendJump(whenTrue ? t.trueJump : oppositeJump(t.trueJump), label);
    return;
  }
  if (!whenTrue) {
    appendJump(OPC_JPE, label);
    appendJump(OPC_JA, label);
    return;
  }
  SymbolEntry* unordered = newLabel(0, LABEL_STATEMENT);
  appendJump(OPC_JPE, unordered);
  appendJump(OPC_JBE, label);
  appendLabel(unordered);
}

void branchOnStatus(VirtualRegister* ax, uint8_t relation, bool whenTrue, SymbolEntry* label) {
  const StatusTest& t = statusTestOf(relation);
  appendStatusTest(ax, t, true);
  appendStatusJumps(t, whenTrue, label);
}

// SETcc of the test, widened to the node's size; 0 or 1.
VirtualRegister* statusValue(WcodeNode* node, VirtualRegister* ax, uint8_t relation) {
  const StatusTest& t = statusTestOf(relation);
  appendStatusTest(ax, t, false);
  return settleFlags(node, setOfJump(t.trueJump));
}

// The condition's integer value (a comparison or NOT already generated or shared, or a
// CONV of one) against 0.
void branchOnValue(WcodeNode* condition, bool whenTrue, SymbolEntry* label) {
  VirtualRegister* value = generateSubtree(condition);
  appendRegisterImmediate(OPC_TEST, value, -1);
  appendJump(whenTrue ? OPC_JNE : OPC_JE, label);
}

bool isFloatingNot(WcodeNode* node) {
  return node->op == OP_NOT && isFloating(node->operand(0));
}

// A comparison under a CONV that nothing else uses is tested as the comparison itself.
WcodeNode* lookThroughConversion(WcodeNode* condition) {
  if (condition->op != OP_CONV || !unsharedUngenerated(condition)) return condition;
  WcodeNode* operand = condition->operand(0);
  return isComparison(operand->op) || isFloatingNot(operand) ? operand : condition;
}

// --- Rewriting a test for exchanged operands ----------------------------------------------

bool isPseudoInstruction(uint8_t opcode) { return opcode >= OPC_REGASGP && opcode <= OPC_REGRSZ; }

InstructionNode* nextRealInstruction(InstructionNode* node) {
  node = node->next;
  while (node && isPseudoInstruction(node->opcode)) node = node->next;
  return node;
}

// Unlinks the node, one use less of each register it names.
void removeInstruction(InstructionNode* node) {
  if (node->kind1 == KIND1_REGISTER && node->operand1.reg) --node->operand1.reg->useCount;
  if (node->base) --node->base->useCount;
  if (node->index) --node->index->useCount;
  if (node->implicitOperands)
    for (VirtualRegister* reg : node->implicitOperands->slots)
      if (reg) --reg->useCount;
  unlinkInstruction(node);
}

InstructionNode* insertOnStatus(InstructionNode* after, uint8_t opcode, VirtualRegister* ax,
                                int32_t value) {
  return insertInstruction(after, opcode, 0, KIND1_REGISTER, FirstOperand(ax), OPK_IMMEDIATE,
                           nullptr, nullptr, value);
}

InstructionNode* insertJump(InstructionNode* after, uint8_t opcode, SymbolEntry* label) {
  return insertInstruction(after, opcode, 0, KIND1_NONE, FirstOperand(), OPK_LABEL, label,
                           nullptr, 0);
}

// GEQ read with exchanged operands: the LEQ test.
void rewriteToLessEqual(InstructionNode* test, VirtualRegister* ax) {
  InstructionNode* after = nextRealInstruction(test);
  if (after && after->opcode == OPC_SETE) {
    test->opcode = OPC_AND;
    test->displacement = STATUS_C3_C2_C0;
    InstructionNode* neg = insertInstruction(test, OPC_NEG, 0, KIND1_REGISTER, FirstOperand(ax),
                                             OPK_NONE, nullptr, nullptr, 0);
    insertOnStatus(neg, OPC_TEST, ax, STATUS_C3);
    after->opcode = OPC_SETNE;
    return;
  }
  InstructionNode* sahf = insertInstruction(test, OPC_SAHF, 0, KIND1_NONE, FirstOperand(),
                                            OPK_NONE, nullptr, nullptr, 0);
  setImplicitOperand(sahf, 0, ax);
  removeInstruction(test);
  if (!after) return;
  SymbolEntry* target = after->symbol;
  if (after->opcode == OPC_JE) {
    SymbolEntry* unordered = newLabel(0, LABEL_STATEMENT);
    insertJump(sahf, OPC_JPE, unordered);
    after->opcode = OPC_JBE;
    insertLabelAfter(after, unordered);
  } else {
    insertJump(sahf, OPC_JPE, target);
    after->opcode = OPC_JA;
  }
}

// LEQ read with exchanged operands: the GEQ test, TEST C2 C0.
void rewriteToGreaterEqual(InstructionNode* test, VirtualRegister* ax) {
  if (test->opcode == OPC_AND) {
    InstructionNode* neg = nextRealInstruction(test);
    InstructionNode* bitTest = nextRealInstruction(neg);
    InstructionNode* set = nextRealInstruction(bitTest);
    test->opcode = OPC_TEST;
    test->displacement = STATUS_C2_C0;
    removeInstruction(neg);
    removeInstruction(bitTest);
    if (set) set->opcode = OPC_SETE;
    return;
  }
  InstructionNode* unorderedJump = nextRealInstruction(test);
  InstructionNode* jump = unorderedJump ? nextRealInstruction(unorderedJump) : nullptr;
  insertOnStatus(test, OPC_TEST, ax, STATUS_C2_C0);
  removeInstruction(test);
  if (!jump) return;
  if (jump->opcode == OPC_JBE) {
    InstructionNode* skipLabel = jump->next;
    if (skipLabel && skipLabel->opcode == OPC_LAB && skipLabel->symbol == unorderedJump->symbol)
      removeInstruction(skipLabel);
    jump->opcode = OPC_JE;
  } else {
    jump->opcode = OPC_JNE;
  }
  removeInstruction(unorderedJump);
}

// The jumps of a three-way compare behind its SAHF, less and greater exchanged.
void mirrorThreeWayJumps(InstructionNode* sahf) {
  for (InstructionNode* jump = nextRealInstruction(sahf); jump; jump = nextRealInstruction(jump)) {
    switch (jump->opcode) {
      case OPC_JB: jump->opcode = OPC_JA; break;
      case OPC_JA: jump->opcode = OPC_JB; break;
      case OPC_JBE: jump->opcode = OPC_JAE; break;
      case OPC_JAE: jump->opcode = OPC_JBE; break;
      case OPC_JE: case OPC_JNE: case OPC_JPE: break;
      default: return;
    }
  }
}

}  // namespace

void genFloatBranch(WcodeNode* jump) {
  WcodeNode* condition = jump->operand(0);
  WcodeNode* tested = lookThroughConversion(condition);
  bool whenTrue = jump->op == OP_TJP;
  if (isComparison(tested->op) && unsharedUngenerated(tested)) {
    branchOnStatus(compareOperands(tested, tested->op), tested->op, whenTrue, jump->symbol);
  } else if (isFloatingNot(tested) && unsharedUngenerated(tested)) {
    branchOnStatus(compareWithZero(tested->operand(0)), OP_EQU, whenTrue, jump->symbol);
    dropReference(tested->operand(0));
  } else if (!isFloating(tested)) {
    branchOnValue(tested, whenTrue, jump->symbol);
  } else {
    branchOnStatus(compareWithZero(tested), OP_NEQ, whenTrue, jump->symbol);
  }
  if (tested != condition) dropReference(tested);
  dropReference(condition);
}

void genFloatCompare(WcodeNode* cmp) {
  appendNamingStatus(OPC_SAHF, compareOperands(cmp, OP_CMP));
}

VirtualRegister* genFloatCompareValue(WcodeNode* comparison) {
  return statusValue(comparison, compareOperands(comparison, comparison->op), comparison->op);
}

VirtualRegister* genFloatNotValue(WcodeNode* notNode) {
  WcodeNode* operand = notNode->operand(0);
  VirtualRegister* ax = compareWithZero(operand);
  dropReference(operand);
  return statusValue(notNode, ax, OP_EQU);
}

InstructionNode* fixFloatCompareSequence(InstructionNode* compare) {
  InstructionNode* store = compare->next;
  while (store && store->opcode != OPC_FSTSW_AX) store = store->next;
  if (!store || !store->implicitOperands) return compare;
  VirtualRegister* ax = store->implicitOperands->slots[0];
  InstructionNode* test = nextRealInstruction(store);
  if (!test) return store;
  switch (compare->displacement) {
    case OP_GEQ: rewriteToLessEqual(test, ax); break;
    case OP_GRT:
      test->opcode = OPC_AND;
      insertOnStatus(test, OPC_CMP, ax, STATUS_C0);
      break;
    case OP_LEQ: rewriteToGreaterEqual(test, ax); break;
    case OP_LES:
      test->opcode = OPC_TEST;
      removeInstruction(nextRealInstruction(test));
      break;
    case OP_CMP: mirrorThreeWayJumps(test); break;
    default: break;
  }
  return store;
}
