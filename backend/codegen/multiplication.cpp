#include "codegen/multiplication.h"

#include "codegen/emitters.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

// REGCMUL target, constant (the target multiplied in place), or REGCMUL target, source
// with the constant in thirdOperand.
VirtualRegister* multiplyByConstant(OperandPair& pair, VirtualRegister* factor, int32_t uses,
                                    const OperandDescriptor& constant) {
  if (uses == 1) {
    appendDescribedInstruction(pair.pairOpcode, 0, factor, constant);
    return factor;
  }
  VirtualRegister* product = newVirtualRegister(registerClassBySize(uint32_t(pair.pairSize)));
  appendDescribedInstruction(pair.pairOpcode, 0, product, registerDescriptor(factor));
  instructionListTail->thirdOperand = constant.operandOffset;
  return product;
}

VirtualRegister* multiplyConstReg(OperandPair& pair) {
  return multiplyByConstant(pair, pair.operandB.baseRegister, pair.usesB, pair.operandA);
}
VirtualRegister* multiplyRegConst(OperandPair& pair) {
  return multiplyByConstant(pair, pair.operandA.baseRegister, pair.usesA, pair.operandB);
}

bool isImmediate(const OperandDescriptor& d) {
  return d.operandKind == OPK_IMMEDIATE || d.operandKind == OPK_SYMBOL_ADDRESS;
}

// IMUL other (the one-operand form: AX := AL * other); implicit slot 0 is the AL factor,
// which receives the product. The one-operand IMUL has no immediate form: a constant or
// a symbol's address is loaded into a byte register first.
VirtualRegister* multiplyIntoAl(OperandPair& pair, VirtualRegister* inAl,
                                const OperandDescriptor& other) {
  OperandDescriptor factor = other;
  if (isImmediate(other)) {
    VirtualRegister* loaded = newVirtualRegister(RC_BYTE);
    appendDescribedInstruction(OPC_MOV, 0, loaded, other);
    factor = registerDescriptor(loaded);
  }
  InstructionNode* imul = appendDescribedInstruction(OPC_IMUL, 1, nullptr, factor);
  if (factor.operandKind != OPK_REGISTER) imul->operandSize = uint8_t(pair.pairSize);
  setImplicitOperand(imul, 0, inAl);
  return inAl;
}

VirtualRegister* newAlRegister() { return bindToRegister(newVirtualRegister(RC_BYTE), REG_EAX); }

// r := new byte register in AL; MOV r, first; IMUL second. An immediate goes into AL when
// the other factor can be IMUL's operand as it stands.
VirtualRegister* byteMultiplyThroughNew(OperandPair& pair, const OperandDescriptor& first,
                                        const OperandDescriptor& second) {
  bool exchange = isImmediate(second) && !isImmediate(first);
  VirtualRegister* inAl = newAlRegister();
  appendDescribedInstruction(OPC_MOV, 0, inAl, exchange ? second : first);
  return multiplyIntoAl(pair, inAl, exchange ? first : second);
}

// Neither operand in a register (an indexed operand carries its index and scale).
VirtualRegister* byteMultiplyOperands(OperandPair& pair) {
  return byteMultiplyThroughNew(pair, pair.operandA, pair.operandB);
}

// A register factor at its last use goes to AL itself; otherwise the other operand is
// loaded into a new AL register and the register factor applied.
VirtualRegister* byteMultiplyRegisterWith(OperandPair& pair, const OperandDescriptor& inRegister,
                                          int32_t uses, const OperandDescriptor& other) {
  if (uses == 1)
    return multiplyIntoAl(pair, bindToRegister(inRegister.baseRegister, REG_EAX), other);
  return byteMultiplyThroughNew(pair, other, inRegister);
}

VirtualRegister* byteMultiplyRegOp(OperandPair& pair) {
  return byteMultiplyRegisterWith(pair, pair.operandA, pair.usesA, pair.operandB);
}
VirtualRegister* byteMultiplyOpReg(OperandPair& pair) {
  return byteMultiplyRegisterWith(pair, pair.operandB, pair.usesB, pair.operandA);
}

// A byte register times a constant: REGCMUL on the register widened to a word, the
// product narrowed back to a byte.
VirtualRegister* byteMultiplyByConstant(OperandPair& pair, VirtualRegister* factor, int32_t uses,
                                        const OperandDescriptor& constant) {
  uint8_t factorClass = factor->registerClass;
  resizeRegisterInPlace(factorClass, RC_WORD, 0, factor);
  OperandPair wordPair = pair;
  wordPair.pairSize = 2;
  wordPair.pairOpcode = OPC_REGCMUL;
  VirtualRegister* product = multiplyByConstant(wordPair, factor, uses, constant);
  if (product != factor) resizeRegisterInPlace(RC_WORD, factorClass, 0, factor);
  return resizeRegisterInPlace(RC_WORD, RC_BYTE, 0, product);
}

VirtualRegister* byteMultiplyConstReg(OperandPair& pair) {
  return byteMultiplyByConstant(pair, pair.operandB.baseRegister, pair.usesB, pair.operandA);
}
VirtualRegister* byteMultiplyRegConst(OperandPair& pair) {
  return byteMultiplyByConstant(pair, pair.operandA.baseRegister, pair.usesA, pair.operandB);
}

bool boundToEax(const VirtualRegister* reg) { return reg->requiredRegister == REG_EAX; }

// Both factors in registers: the one that stays in AL is chosen, the other applied.
VirtualRegister* byteMultiplyRegReg(OperandPair& pair) {
  VirtualRegister* a = pair.operandA.baseRegister;
  VirtualRegister* b = pair.operandB.baseRegister;
  bool intoA;
  if (pair.usesA == 1 && pair.usesB == 1)
    intoA = boundToEax(a) && !boundToEax(b) ? true : !boundToEax(a) ? false : pair.choice == 0;
  else if (pair.usesA == 1 || (a == b && pair.usesA == 2))
    intoA = true;
  else if (pair.usesB == 1)
    intoA = false;
  else
    return byteMultiplyThroughNew(pair, pair.operandB, pair.operandA);
  VirtualRegister* inAl = bindToRegister(intoA ? a : b, REG_EAX);
  return multiplyIntoAl(pair, inAl, intoA ? pair.operandB : pair.operandA);
}

constexpr PairEmitter X = emitInvalidPair;

const PairMatrix multiplyMatrix = {
    {emitImmImm, emitConstSymbol, emitImmMem, X, multiplyConstReg, emitImmIndexed},
    {emitImmImm, emitImmImm, emitImmMem, X, emitImmReg, emitImmIndexed},
    {emitMemImm, emitMemImm, emitMemMem, X, emitMemReg, emitMemIndexed},
    {X, X, X, X, X, X},
    {multiplyRegConst, emitRegImm, emitRegMem, X, emitRegReg, emitRegIndexed},
    {emitIndexedImm, emitIndexedImm, emitIndexedMem, X, emitIndexedReg, emitIndexedIndexed},
};

// Indexed operands need nothing of their own: the descriptor carries index and scale.
constexpr PairEmitter byteMultiplyIndexedA = byteMultiplyOperands;
constexpr PairEmitter byteMultiplyIndexedB = byteMultiplyOperands;
constexpr PairEmitter byteMultiplyIndexedBoth = byteMultiplyOperands;
constexpr PairEmitter byteMultiplyRegIndexed = byteMultiplyRegOp;
constexpr PairEmitter byteMultiplyIndexedReg = byteMultiplyOpReg;

// Two immediates go through AL as well: there is no two-operand byte IMUL.
const PairMatrix byteMultiplyMatrix = {
    {byteMultiplyOperands, byteMultiplyOperands, byteMultiplyOperands, X, byteMultiplyConstReg,
     byteMultiplyIndexedB},
    {byteMultiplyOperands, byteMultiplyOperands, byteMultiplyOperands, X, byteMultiplyOpReg,
     byteMultiplyIndexedB},
    {byteMultiplyOperands, byteMultiplyOperands, byteMultiplyOperands, X, byteMultiplyOpReg,
     byteMultiplyIndexedB},
    {X, X, X, X, X, X},
    {byteMultiplyRegConst, byteMultiplyRegOp, byteMultiplyRegOp, X, byteMultiplyRegReg,
     byteMultiplyRegIndexed},
    {byteMultiplyIndexedA, byteMultiplyIndexedA, byteMultiplyIndexedA, X,
     byteMultiplyIndexedReg, byteMultiplyIndexedBoth},
};

// Both operands described, the taller subtree first.
void describePair(WcodeNode* right, WcodeNode* left, OperandPair* pair) {
  if (left->height > right->height) {
    describeOperand(left, &pair->operandB);
    describeOperand(right, &pair->operandA);
  } else {
    describeOperand(right, &pair->operandA);
    describeOperand(left, &pair->operandB);
  }
}

PairEmitter multiplyEmitter(OperandPair& pair) {
  if (pair.pairSize == 1) return pairEmitter(byteMultiplyMatrix, pair);
  bool constantFactor = pair.operandA.operandKind == OPK_IMMEDIATE ||
                        pair.operandB.operandKind == OPK_IMMEDIATE;
  pair.pairOpcode = constantFactor ? OPC_REGCMUL : OPC_IMUL;
  return pairEmitter(multiplyMatrix, pair);
}

}  // namespace

void* genMpy(WcodeNode* node) {
  if (node->type != WDT_SIGNED && node->type != WDT_UNSIGNED) return nullptr;
  WcodeNode* right = node->operand(0);
  WcodeNode* left = node->operand(1);
  OperandPair pair{};
  describePair(right, left, &pair);
  pair.usesA = right->refCount;
  pair.usesB = left->refCount;
  pair.pairSize = node->size;
  pair.choice = left->sequence >= right->sequence ? 1 : 0;
  pair.pairOpcode = OPC_IMUL;
  pair.pairLine = node->line;
  VirtualRegister* result = multiplyEmitter(pair)(pair);
  releaseHeldReferences(&pair.operandA);
  releaseHeldReferences(&pair.operandB);
  dropReference(right);
  dropReference(left);
  setNodeResult(node, result);
  return result;
}

void registerMultiplicationGenerators() { registerCodegenHandler(OP_MPY, genMpy); }
