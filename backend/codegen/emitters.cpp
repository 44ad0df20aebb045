/*
 * Turns a two-operand integer operation, whose operands are already described, into one or two
 * instructions and returns the virtual register that holds the result. pairEmitter maps both
 * operand kinds to groups and picks a function from the caller's matrix. That function either
 * works in place on a register at its last use, or loads one operand into a new register and
 * applies the other to it. The size changes stand apart: they append one REGRSZ and set the class
 * of the register that receives the value.
 */
#include "codegen/emitters.h"

#include "base/messages.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/virtual_registers.h"
#include "wcode_format.h"

namespace {

// These bits are ORed onto the old class in the REGRSZ displacement, so they must not overlap the
// class numbers: a signed byte gives 2 | 8 = 10.
constexpr uint8_t REGRSZ_ZERO_EXTEND = 0x04, REGRSZ_SIGN_EXTEND = 0x08;

VirtualRegister* newPairRegister(const OperandPair& pair) {
  return newVirtualRegister(registerClassBySize(uint32_t(pair.pairSize)));
}

// r := new; MOV r, first; op r, second.
VirtualRegister* loadThenApply(OperandPair& pair, const OperandDescriptor& first,
                               const OperandDescriptor& second) {
  VirtualRegister* result = newPairRegister(pair);
  appendDescribedInstruction(OPC_MOV, 0, result, first);
  appendDescribedInstruction(pair.pairOpcode, 0, result, second);
  return result;
}

// op target, other: the register at its last use takes the result.
VirtualRegister* applyInPlace(OperandPair& pair, VirtualRegister* target,
                              const OperandDescriptor& other) {
  appendDescribedInstruction(pair.pairOpcode, 0, target, other);
  return target;
}

// A register operand at its last use takes the result; otherwise the other operand is
// loaded and the register applied to it (op is commutative).
VirtualRegister* applyToRegister(OperandPair& pair, const OperandDescriptor& inRegister,
                                 int32_t uses, const OperandDescriptor& other) {
  if (uses == 1) return applyInPlace(pair, inRegister.baseRegister, other);
  // With two uses left, AND of x and 127 becomes MOV r, 127; AND r, x, so x keeps its value for
  // the other use.
  return loadThenApply(pair, other, inRegister);
}

uint8_t extensionBits(uint8_t dataType) {
  if (dataType == WDT_SIGNED) return REGRSZ_SIGN_EXTEND;
  if (dataType == WDT_UNSIGNED) return REGRSZ_ZERO_EXTEND;
  return 0;
}

// Keeps the flag in step with the class: a dword narrowed to a byte gains it, a byte widened to a
// word loses it.
void takeClass(VirtualRegister* value, uint8_t registerClass) {
  value->registerClass = registerClass;
  if (registerClass == RC_BYTE) value->registerFlags |= VR_BYTE_ADDRESSABLE;
  else value->registerFlags &= uint16_t(~VR_BYTE_ADDRESSABLE);
}

InstructionNode* appendResize(VirtualRegister* target, VirtualRegister* source, uint8_t from,
                              uint8_t dataType) {
  return appendRegisterInstruction(OPC_REGRSZ, KIND1_REGISTER, target, nullptr, source,
                                   from | extensionBits(dataType));
}

}  // namespace

OperandDescriptor registerDescriptor(VirtualRegister* value) {
  OperandDescriptor d{};
  d.operandKind = OPK_REGISTER;
  d.baseRegister = value;
  return d;
}


VirtualRegister* emitInvalidPair(OperandPair& pair) {
  reportMessage(MOD_QWMLOCAL, msg::KJT4006, __LINE__, pair.pairLine);
  return nullptr;
}

// Neither operand is in a register: A is loaded, B applied.
VirtualRegister* emitImmImm(OperandPair& pair) {
  return loadThenApply(pair, pair.operandA, pair.operandB);
}
VirtualRegister* emitMemImm(OperandPair& pair) { return emitImmImm(pair); }
VirtualRegister* emitIndexedImm(OperandPair& pair) { return emitImmImm(pair); }
VirtualRegister* emitMemMem(OperandPair& pair) { return emitImmImm(pair); }
VirtualRegister* emitMemIndexed(OperandPair& pair) { return emitImmImm(pair); }
VirtualRegister* emitIndexedMem(OperandPair& pair) { return emitImmImm(pair); }
VirtualRegister* emitIndexedIndexed(OperandPair& pair) { return emitImmImm(pair); }

// An immediate A with a memory B: B is loaded, A applied.
VirtualRegister* emitImmMem(OperandPair& pair) {
  return loadThenApply(pair, pair.operandB, pair.operandA);
}
VirtualRegister* emitImmIndexed(OperandPair& pair) { return emitImmMem(pair); }

// A constant and a symbol's address: the address is loaded, the constant applied.
VirtualRegister* emitConstSymbol(OperandPair& pair) {
  OperandDescriptor address{};
  address.operandKind = OPK_SYMBOL_ADDRESS;
  address.operandSymbol = pair.operandB.operandSymbol;
  return loadThenApply(pair, address, pair.operandA);
}

VirtualRegister* emitRegImm(OperandPair& pair) {
  return applyToRegister(pair, pair.operandA, pair.usesA, pair.operandB);
}
VirtualRegister* emitRegMem(OperandPair& pair) { return emitRegImm(pair); }
VirtualRegister* emitRegIndexed(OperandPair& pair) { return emitRegImm(pair); }

VirtualRegister* emitImmReg(OperandPair& pair) {
  return applyToRegister(pair, pair.operandB, pair.usesB, pair.operandA);
}
VirtualRegister* emitMemReg(OperandPair& pair) { return emitImmReg(pair); }
VirtualRegister* emitIndexedReg(OperandPair& pair) { return emitImmReg(pair); }

// When both registers are at their last use, B takes the result if A does not match the hint, A if
// it alone matches, and pair.choice decides when both match. With hint EAX, A without a required
// register and B requiring EDX, neither matches and B is the target.
VirtualRegister* emitRegReg(OperandPair& pair) {
  VirtualRegister* a = pair.operandA.baseRegister;
  VirtualRegister* b = pair.operandB.baseRegister;
  if (pair.usesA == 1 && pair.usesB == 1) {
    bool aHinted = a->requiredRegister == pair.registerHint;
    bool bHinted = b->requiredRegister == pair.registerHint;
    bool intoA = aHinted && !bHinted ? true : !aHinted ? false : pair.choice == 0;
    return intoA ? applyInPlace(pair, a, pair.operandB) : applyInPlace(pair, b, pair.operandA);
  }
  if (pair.usesA == 1) return applyInPlace(pair, a, pair.operandB);
  // The two remaining uses of this register are the two operands here, so it can be overwritten;
  // the tests for a count of 1 do not catch this case, and a copy would be made.
  if (a == b && pair.usesA == 2) return applyInPlace(pair, b, pair.operandB);
  if (pair.usesB == 1) return applyInPlace(pair, b, pair.operandA);
  return loadThenApply(pair, pair.operandA, pair.operandB);
}

VirtualRegister* resizeRegisterInPlace(uint8_t from, uint8_t to, uint8_t dataType,
                                       VirtualRegister* value) {
  appendResize(value, value, from, dataType);
  // The node received the old class as a number, so it still records the former size after the
  // register's class is replaced.
  takeClass(value, to);
  return value;
}

VirtualRegister* resizeRegisterCopy(uint8_t from, uint8_t to, uint8_t dataType,
                                    VirtualRegister* value) {
  VirtualRegister* copy = newVirtualRegister(to);
  appendResize(copy, value, from, dataType);
  return copy;
}

int kindGroup(uint8_t kind) {
  // Indexed by operand kind. If operandKindCount grew without a new entry here, the missing one
  // would be 0, the constant group.
  static constexpr int groups[operandKindCount] = {3, 0, 1, 2, 3, 4, 2, 2, 2, 5, 5, 5, 5, 5, 5, 5, 5};
  return kind < operandKindCount ? groups[kind] : 3;
}

PairEmitter pairEmitter(const PairMatrix& matrix, const OperandPair& pair) {
  // A selects the row and B the column: a register (kind 5) with an immediate (kind 1) reads
  // matrix[4][0].
  return matrix[kindGroup(pair.operandA.operandKind)][kindGroup(pair.operandB.operandKind)];
}

InstructionNode* onSecondByte(InstructionNode* node, VirtualRegister* value) {
  node->nodeFlags |= NODE_HIGH_BYTE;
  value->registerFlags |= VR_BYTE_ADDRESSABLE;
  return node;
}
