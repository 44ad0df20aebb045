// The operand-pair emitters shared by the integer operators with two operands (ADD, AND,
// OR, XOR, IMUL ...), and the REGRSZ size changes of a register value.
#pragma once
#include <cstdint>

#include "codegen/operand_descriptors.h"

struct VirtualRegister;
struct WcodeNode;

// Both operands of a two-operand integer operation, filled by the operator's generator
// before it calls its matrix entry.
struct OperandPair {
  int32_t usesA;     // reference count of A's subtree: 1 is its last use
  int32_t usesB;
  int32_t pairSize;  // bytes of the operation
  int32_t choice;    // which register takes the result when both may: 0 A, 1 B
  uint8_t pairOpcode;
  uint8_t registerHint;  // register code the node prefers for its result, 0 none
  uint16_t pairLine;
  OperandDescriptor operandA;  // the node's first operand slot (the right operand)
  OperandDescriptor operandB;  // the left operand
};

using PairEmitter = VirtualRegister* (*)(OperandPair& pair);

// The two-operand matrices of the generators are indexed by groups of operand kinds:
// 0 constant (1), 1 symbol address (2), 2 memory (3, 6, 7, 8), 3 label (4) and any kind
// that names no operand, 4 register (5), 5 indexed memory (9 to 16).
inline constexpr int kindGroupCount = 6;
int kindGroup(uint8_t kind);
using PairMatrix = PairEmitter[kindGroupCount][kindGroupCount];
// The matrix's emitter for the pair's two operand kinds.
PairEmitter pairEmitter(const PairMatrix& matrix, const OperandPair& pair);

// A register as an operand (kind 5).
OperandDescriptor registerDescriptor(VirtualRegister* value);

// A pair with a label, or one its matrix marks impossible: internal error 7, run ends.
VirtualRegister* emitInvalidPair(OperandPair& pair);
VirtualRegister* emitImmImm(OperandPair& pair);
VirtualRegister* emitConstSymbol(OperandPair& pair);
VirtualRegister* emitImmMem(OperandPair& pair);
VirtualRegister* emitMemImm(OperandPair& pair);
VirtualRegister* emitImmIndexed(OperandPair& pair);
VirtualRegister* emitIndexedImm(OperandPair& pair);
VirtualRegister* emitRegImm(OperandPair& pair);
VirtualRegister* emitImmReg(OperandPair& pair);
VirtualRegister* emitRegMem(OperandPair& pair);
VirtualRegister* emitMemReg(OperandPair& pair);
VirtualRegister* emitRegIndexed(OperandPair& pair);
VirtualRegister* emitIndexedReg(OperandPair& pair);
VirtualRegister* emitRegReg(OperandPair& pair);
VirtualRegister* emitMemMem(OperandPair& pair);
VirtualRegister* emitMemIndexed(OperandPair& pair);
VirtualRegister* emitIndexedMem(OperandPair& pair);
VirtualRegister* emitIndexedIndexed(OperandPair& pair);

// REGRSZ register, register: the value changes from class `from` to class `to` in its own
// register, extended by the sign for data type 5, by zeros for 6; the register takes the
// new class.
VirtualRegister* resizeRegisterInPlace(uint8_t from, uint8_t to, uint8_t dataType,
                                       VirtualRegister* value);
// REGRSZ new, register: the same change into a new register of class `to`.
VirtualRegister* resizeRegisterCopy(uint8_t from, uint8_t to, uint8_t dataType,
                                    VirtualRegister* value);
// The instruction acts on the second byte of the value: the value asks for a register
// that has one (EAX, EBX, ECX or EDX), which the instruction then names as AH..DH.
InstructionNode* onSecondByte(InstructionNode* node, VirtualRegister* value);
