/*
 * Generates instructions for integer arithmetic, logical, shift and division nodes, working on
 * virtual registers that get real ones later. A generator evaluates or describes its operands,
 * usually the taller subtree first, appends instructions, then drops the operand references and
 * stores the result register on the node. Reference counts steer the choices: an operand at its
 * last use is changed in place, while one with other users is copied or combined into a new
 * register with LEA. ADD and the logical operators pick an emitter from a matrix by operand kinds.
 * Division can fill in a neighbouring DIV or MOD node as well.
 */
#include "codegen/integer_operators.h"

#include "codegen/emitters.h"
#include "codegen/float_codegen.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/module_tables.h"
#include "model/operator_table.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

// The processor uses only the low five bits of a shift count for operands up to a dword, so a
// count of 32 would act as 0. Larger counts therefore need code of their own.
constexpr int32_t largestShiftCount = 31;

// While a node is being generated its own reference to the operand is still counted, so a count of
// 1 means that no other user remains and the register may be overwritten.
bool lastUse(const WcodeNode* tree) { return tree->refCount <= 1; }

// The left operand of a binary node is in slot 1, the right one in slot 0.
WcodeNode* leftOperand(WcodeNode* node) { return node->operand(1); }
WcodeNode* rightOperand(WcodeNode* node) { return node->operand(0); }

// The left operand's register and the right operand described, the left one first when
// it is at least as tall.
VirtualRegister* generateLeftDescribeRight(WcodeNode* node, OperandDescriptor* right) {
  WcodeNode* x = leftOperand(node);
  WcodeNode* y = rightOperand(node);
  // On equal heights the left operand goes first. A null here means that the left side is shorter
  // and is generated only after the right one has been described.
  VirtualRegister* left = x->height >= y->height ? generateSubtree(x) : nullptr;
  describeOperand(y, right);
  return left ? left : generateSubtree(x);
}

// A one-operand instruction on the register (NEG, NOT, INC, DEC, SETcc).
InstructionNode* appendOnRegister(uint8_t opcode, VirtualRegister* target) {
  return appendInstruction(opcode, 1, KIND1_NONE, FirstOperand(), OPK_REGISTER, nullptr, target, 0);
}

VirtualRegister* copyOf(VirtualRegister* value) {
  VirtualRegister* copy = newVirtualRegister(value->registerClass);
  appendRegisterRegister(OPC_MOV, copy, value);
  return copy;
}

// The subtree's register, to be modified: its own at its last use, else a copy.
VirtualRegister* modifiableRegister(WcodeNode* tree, VirtualRegister* value) {
  return lastUse(tree) ? value : copyOf(value);
}
VirtualRegister* modifiableRegister(WcodeNode* tree) {
  return modifiableRegister(tree, generateSubtree(tree));
}

// Call this after the last instruction that depends on the operands' reference counts, because it
// gives up the node's hold on each of them. Callers that keep descriptors release those first.
void* finishNode(WcodeNode* node, VirtualRegister* result) {
  for (int i = 0; i < node->operandCount; ++i) dropReference(node->operand(i));
  setNodeResult(node, result);
  return result;
}

// A new register of the class that LEA computes the sum into. The sum's registers take
// their dword class for it (an index is encoded only as a dword register), and they and
// the result take the narrow class back after it.
VirtualRegister* sumIntoNewRegister(uint8_t registerClass, const OperandDescriptor& sum) {
  // When base and index are the same register the second entry is null, so the register is not
  // widened and narrowed twice.
  VirtualRegister* operands[2] = {sum.baseRegister, sum.indexRegister != sum.baseRegister ? sum.indexRegister : nullptr};
  // Computing in dwords does not disturb a byte or word result: the low bits of a sum depend only
  // on the low bits of its addends, so whatever stands in the upper bits is cut off with them.
  bool narrow = registerClass != RC_DWORD;
  for (VirtualRegister* r : operands)
    if (r && narrow) resizeRegisterInPlace(registerClass, RC_DWORD, 0, r);
  VirtualRegister* result = newVirtualRegister(RC_DWORD);
  appendDescribedInstruction(OPC_LEA, 0, result, sum);
  if (!narrow) return result;
  resizeRegisterInPlace(RC_DWORD, registerClass, 0, result);
  for (VirtualRegister* r : operands)
    if (r) resizeRegisterInPlace(RC_DWORD, registerClass, 0, r);
  return result;
}

// ---- ADD and the logical operators through their operand matrices ----

// r, a new register, is the register plus the constant or symbol's address.
VirtualRegister* addIntoNewRegister(OperandPair& pair, const OperandDescriptor& reg,
                                    const OperandDescriptor& immediate) {
  VirtualRegister* result = newVirtualRegister(registerClassBySize(uint32_t(pair.pairSize)));
  // LEA has no byte destination, so a byte sum is built with a move and an ADD on the copy.
  if (pair.pairSize == 1) {
    appendRegisterRegister(OPC_MOV, result, reg.baseRegister);
    appendDescribedInstruction(OPC_ADD, 0, result, immediate);
    return result;
  }
  // The immediate's descriptor is reused as an address: its offset or symbol stays and the
  // register becomes the base. Register plus 12 thus becomes LEA r, [reg + 12], which leaves the
  // source register unchanged.
  OperandDescriptor sum = immediate;
  sum.operandKind = immediate.operandKind == OPK_IMMEDIATE ? OPK_BASE_DISP : OPK_BASE_SYMBOL_DISP;
  sum.baseRegister = reg.baseRegister;
  appendDescribedInstruction(OPC_LEA, 0, result, sum);
  return result;
}

VirtualRegister* addRegisterImmediate(OperandPair& pair, const OperandDescriptor& reg,
                                      int32_t uses, const OperandDescriptor& immediate) {
  // With a single use the addition can destroy the register. With more uses the old value has to
  // survive, so the sum goes to a new register.
  if (uses == 1) {
    appendDescribedInstruction(OPC_ADD, 0, reg.baseRegister, immediate);
    return reg.baseRegister;
  }
  return addIntoNewRegister(pair, reg, immediate);
}

VirtualRegister* addConstReg(OperandPair& pair) {
  // Addition is commutative, so this only swaps the roles: B is the register and A the constant.
  // The use count passed on must be the register's.
  return addRegisterImmediate(pair, pair.operandB, pair.usesB, pair.operandA);
}
VirtualRegister* addRegConst(OperandPair& pair) {
  return addRegisterImmediate(pair, pair.operandA, pair.usesA, pair.operandB);
}
VirtualRegister* addSymbolReg(OperandPair& pair) { return addConstReg(pair); }
VirtualRegister* addRegSymbol(OperandPair& pair) { return addRegConst(pair); }

VirtualRegister* addRegReg(OperandPair& pair) {
  VirtualRegister* a = pair.operandA.baseRegister;
  VirtualRegister* b = pair.operandB.baseRegister;
  // One operand that ends here is enough to add in place. For x + x both references belong to this
  // node, so a count of 2 also means that nobody else needs the register; a count of 3 would not.
  bool inPlace = pair.usesA == 1 || pair.usesB == 1 || (a == b && pair.usesA == 2);
  // Byte sums go to the general emitter too, even when both registers stay in use.
  if (inPlace || pair.pairSize == 1) return emitRegReg(pair);
  // Both registers have further users here, so LEA adds them without changing either: [b + a] for
  // two registers, and [a * 2] when both operands are the same one.
  OperandDescriptor sum{};
  sum.indexRegister = a;
  sum.operandScale = a == b ? 2 : 1;
  sum.operandKind = a == b ? OPK_SCALED_DISP : OPK_BASE_SCALED;
  if (a != b) sum.baseRegister = b;
  return sumIntoNewRegister(registerClassBySize(uint32_t(pair.pairSize)), sum);
}

// Rows: kind group of A; columns: kind group of B.
constexpr PairMatrix addMatrix = {
    {emitImmImm, emitConstSymbol, emitImmMem, emitInvalidPair, addConstReg, emitImmIndexed},
    {emitImmImm, emitImmImm, emitImmMem, emitInvalidPair, addSymbolReg, emitImmIndexed},
    {emitMemImm, emitMemImm, emitMemMem, emitInvalidPair, emitMemReg, emitMemIndexed},
    {emitInvalidPair, emitInvalidPair, emitInvalidPair, emitInvalidPair, emitInvalidPair, emitInvalidPair},
    {addRegConst, addRegSymbol, emitRegMem, emitInvalidPair, addRegReg, emitRegIndexed},
    {emitIndexedImm, emitIndexedImm, emitIndexedMem, emitInvalidPair, emitIndexedReg, emitIndexedIndexed},
};
constexpr PairMatrix logicalMatrix = {
    {emitImmImm, emitConstSymbol, emitImmMem, emitInvalidPair, emitImmReg, emitImmIndexed},
    {emitImmImm, emitImmImm, emitImmMem, emitInvalidPair, emitImmReg, emitImmIndexed},
    {emitMemImm, emitMemImm, emitMemMem, emitInvalidPair, emitMemReg, emitMemIndexed},
    {emitInvalidPair, emitInvalidPair, emitInvalidPair, emitInvalidPair, emitInvalidPair, emitInvalidPair},
    {emitRegImm, emitRegImm, emitRegMem, emitInvalidPair, emitRegReg, emitRegIndexed},
    {emitIndexedImm, emitIndexedImm, emitIndexedMem, emitInvalidPair, emitIndexedReg, emitIndexedIndexed},
};

// Both operands described, the taller first.
OperandPair describePair(WcodeNode* node, uint8_t opcode) {
  OperandPair pair{};
  // A is the right operand and B the left one, so a constant on the right of the source node is
  // found in operandA. On equal heights A is described first.
  WcodeNode* a = rightOperand(node);
  WcodeNode* b = leftOperand(node);
  if (b->height > a->height) {
    describeOperand(b, &pair.operandB);
    describeOperand(a, &pair.operandA);
  } else {
    describeOperand(a, &pair.operandA);
    describeOperand(b, &pair.operandB);
  }
  pair.usesA = a->refCount;
  pair.usesB = b->refCount;
  pair.pairSize = node->size;
  // Tells whether the left operand's sequence number is at least the right one's, independent of
  // which was described first.
  pair.choice = b->sequence >= a->sequence ? 1 : 0;
  pair.pairOpcode = opcode;
  pair.pairLine = node->line;
  return pair;
}

void* finishPair(WcodeNode* node, OperandPair& pair, VirtualRegister* result) {
  releaseHeldReferences(&pair.operandA);
  releaseHeldReferences(&pair.operandB);
  return finishNode(node, result);
}

// The emitter runs before finishPair is entered, so the references held by both descriptors last
// until the instructions have been appended.
void* applyMatrix(WcodeNode* node, OperandPair& pair, const PairMatrix& matrix) {
  return finishPair(node, pair, pairEmitter(matrix, pair)(pair));
}

// ---- byte forms of AND and OR ----

enum class BytePart { none, low, second };

// Finds out whether a constant affects exactly one of the two lowest bytes, so that a byte
// instruction does the same work. A constant that touches both bytes, neither of them, or anything
// higher gives none, as does XOR.
BytePart bytePartOf(uint8_t opcode, uint32_t c) {
  if (opcode == OPC_OR) {
    // OR leaves a byte alone where the constant is zero there: 0x40 gives low, 0x4000 gives
    // second, and 0x4040 or 0 gives none.
    bool low = (c & 0xFF) != 0, second = (c & 0xFF00) != 0;
    if (c >> 16 || low == second) return BytePart::none;
    return low ? BytePart::low : BytePart::second;
  }
  if (opcode != OPC_AND) return BytePart::none;
  // AND leaves a byte alone where the constant is 0xFF there: 0xFFFFFF0F gives low and 0xFFFF0FFF
  // gives second. For 0xFFFFFFFF both tests hold, so the result is none.
  bool low = c >= 0xFFFFFF00u;
  bool second = c >= 0xFFFF0000u && (c & 0xFF) == 0xFF;
  if (low == second) return BytePart::none;
  return low ? BytePart::low : BytePart::second;
}

// Gives the full-width register holding the left operand, ready to be modified: the operand's own
// register at its single use, a copy if there are others, or a fresh load if it is not in a
// register.
VirtualRegister* byteFormRegister(OperandPair& pair) {
  const OperandDescriptor& x = pair.operandB;
  if (x.operandKind == OPK_REGISTER)
    return pair.usesB == 1 ? x.baseRegister : copyOf(x.baseRegister);
  VirtualRegister* value = newVirtualRegister(registerClassBySize(uint32_t(pair.pairSize)));
  appendDescribedInstruction(OPC_MOV, 0, value, x);
  instructionListTail->operandSize = uint8_t(pair.pairSize);
  return value;
}

InstructionNode* appendByteImmediate(uint8_t opcode, VirtualRegister* target, int32_t value) {
  InstructionNode* n = appendInstruction(opcode, 1, KIND1_IMMEDIATE, FirstOperand(value),
                                         OPK_REGISTER, nullptr, target, 0);
  // The size is set explicitly so that the instruction works on one byte whatever the width of the
  // node.
  n->operandSize = 1;
  return n;
}

VirtualRegister* applyToByte(OperandPair& pair, BytePart part) {
  VirtualRegister* value = byteFormRegister(pair);
  uint32_t c = uint32_t(pair.operandA.operandOffset);
  uint8_t registerClass = value->registerClass;
  // The register is a byte only around the one instruction and then returns to its old class. AND
  // with 0xFFFFFF0F becomes a byte AND with 0x0F, and the upper bits keep their values because a
  // byte instruction does not write them.
  if (part == BytePart::low) {
    resizeRegisterInPlace(registerClass, RC_BYTE, 0, value);
    appendByteImmediate(pair.pairOpcode, value, int32_t(c & 0xFF));
    resizeRegisterInPlace(RC_BYTE, registerClass, 0, value);
    return value;
  }
  // The register keeps its demand for a register with a second byte; only its class
  // goes back.
  value->registerClass = RC_BYTE;
  // The whole constant: register assignment takes its second byte when it gives the
  // register's AH, BH, CH or DH.
  onSecondByte(appendByteImmediate(pair.pairOpcode, value, int32_t(c)), value);
  value->registerClass = registerClass;
  return value;
}

uint8_t logicalOpcode(uint8_t op) {
  if (op == OP_ANDI) return OPC_AND;
  if (op == OP_ORI) return OPC_OR;
  return OPC_XOR;
}

// ---- shifts ----

bool isConstant(const WcodeNode* tree) { return tree->op == OP_LDC; }
bool constantAtMost(const WcodeNode* tree, int32_t limit) {
  return isConstant(tree) && tree->value1 <= limit;
}

// Whether a count not yet generated can only be in 0..31.
bool countInRange(WcodeNode* count) {
  if (resultRegister(count)) return false;
  switch (count->op) {
    case OP_MOD: return constantAtMost(rightOperand(count), 32);
    case OP_EQU: case OP_GEQ: case OP_GRT: case OP_LEQ: case OP_LES: case OP_NEQ: return true;
    case OP_ANDI:
      return constantAtMost(rightOperand(count), largestShiftCount) ||
             constantAtMost(leftOperand(count), largestShiftCount);
    case OP_SRA: case OP_SRL:
      return isConstant(rightOperand(count)) && rightOperand(count)->value1 >= 26;
    default: return false;
  }
}

bool guardNeeded(WcodeNode* count) {
  return !optionValues[OPTION_UNGUARDED_SHIFTS] && !isConstant(count) && !countInRange(count);
}

// A count widened from a byte subtree that nothing else uses: the byte subtree itself.
WcodeNode* countTree(WcodeNode* node, uint8_t opcode) {
  WcodeNode* count = rightOperand(node);
  if (opcode == OPC_SAR || count->op != OP_CONV || resultRegister(count) || !lastUse(count))
    return count;
  WcodeNode* narrow = count->operand(0);
  if (narrow->size != 1) return count;
  dropReference(count);
  return narrow;
}

// SAL by 1..3 of a value that stays: LEA r, [x * 2^k], x widened to a dword around it.
VirtualRegister* scaleIntoNewRegister(VirtualRegister* x, int32_t k) {
  uint8_t registerClass = x->registerClass;
  if (registerClass != RC_DWORD) resizeRegisterInPlace(registerClass, RC_DWORD, 0, x);
  VirtualRegister* result = newVirtualRegister(RC_DWORD);
  OperandDescriptor scaled{};
  scaled.operandKind = OPK_SCALED_DISP;
  scaled.indexRegister = x;
  scaled.operandScale = uint8_t(1 << k);
  appendDescribedInstruction(OPC_LEA, 0, result, scaled);
  if (registerClass != RC_DWORD) {
    resizeRegisterInPlace(RC_DWORD, registerClass, 0, x);
    resizeRegisterInPlace(RC_DWORD, registerClass, 0, result);
  }
  return result;
}

// Shifts by a count known now, so no count register and no guard are needed.
VirtualRegister* shiftByConstant(WcodeNode* value, uint8_t opcode, int32_t k) {
  // Only a value with other users takes this path, where LEA saves the copy. At its last use the
  // value is shifted in place below.
  if (opcode == OPC_SAL && k >= 1 && k <= 3 && !lastUse(value))
    return scaleIntoNewRegister(generateSubtree(value), k);
  VirtualRegister* x = modifiableRegister(value);
  // The unsigned comparison also sends a negative count to the branches for out-of-range counts.
  // There SAR shifts by 31, which leaves only copies of the sign, and the other shifts give zero
  // through XOR x, x. A count of 40 thus turns -5 into -1 with SAR and into 0 with SHR.
  if (uint32_t(k) <= uint32_t(largestShiftCount)) appendRegisterImmediate(opcode, x, k);
  else if (opcode == OPC_SAR) appendRegisterImmediate(OPC_SAR, x, largestShiftCount);
  else appendRegisterRegister(OPC_XOR, x, x);
  return x;
}

uint8_t countRegisterCode(uint8_t registerClass) {
  // Indexed by register class, giving ECX, CX and CL. The CX entry relies on word and dword
  // register codes following the same order; classes past the byte class get ECX.
  static constexpr uint8_t codes[] = {REG_ECX, REG_AX + (REG_ECX - REG_EAX), REG_CL};
  return registerClass <= RC_BYTE ? codes[registerClass] : REG_ECX;
}

// m is all ones for a count in 0..31 and zero otherwise (SAL, SHR), the reverse for SAR;
// the value is cleared by it (SAL, SHR) or the count turned into all ones (SAR).
void guardCount(uint8_t opcode, VirtualRegister* x, VirtualRegister* count) {
  uint8_t registerClass = x->registerClass;
  VirtualRegister* mask = newVirtualRegister(registerClass);
  // SETcc writes only a byte, so a wider mask is cleared first. The clearing must come before the
  // CMP because XOR changes the flags that SETcc reads.
  if (registerClass != RC_BYTE) {
    appendRegisterRegister(OPC_XOR, mask, mask);
    resizeRegisterInPlace(registerClass, RC_BYTE, 0, mask);
  }
  appendRegisterImmediate(OPC_CMP, count, largestShiftCount);
  // For SAL with count 40, SETG gives 1 and DEC makes it 0, so the AND clears x; with count 5,
  // SETG gives 0, DEC makes it all ones and x is kept. For SAR with count 40, SETLE gives 0, the
  // mask becomes all ones and the OR turns the count into all ones, which the processor takes as
  // 31.
  appendOnRegister(opcode == OPC_SAR ? OPC_SETLE : OPC_SETG, mask);
  if (registerClass != RC_BYTE) resizeRegisterInPlace(RC_BYTE, registerClass, 0, mask);
  appendOnRegister(OPC_DEC, mask);
  if (opcode == OPC_SAR) appendRegisterRegister(OPC_OR, count, mask);
  else appendRegisterRegister(OPC_AND, x, mask);
}

// Shifts by a count held in a register, which x86 requires to be CL. The taller of count and value
// is generated first, unless the count already has its register.
VirtualRegister* shiftByRegister(WcodeNode* value, WcodeNode* countNode, uint8_t opcode,
                                 bool guarded) {
  VirtualRegister* count = nullptr;
  bool countFirst = !resultRegister(countNode) && countNode->height >= value->height;
  if (countFirst) count = generateSubtree(countNode);
  VirtualRegister* x = modifiableRegister(value);
  if (!count) count = generateSubtree(countNode);
  // The guard of SAR writes into the count, so a count with other users is copied first. SAL and
  // SHR leave the count alone and change the value instead.
  if (opcode == OPC_SAR && !lastUse(countNode)) count = copyOf(count);
  // The count is tied to its fixed register only after both subtrees have been generated, so that
  // code for the value does not run while ECX is taken.
  count = bindToRegister(count, countRegisterCode(count->registerClass));
  if (guarded) guardCount(opcode, x, count);
  InstructionNode* shift = appendDescribedInstruction(opcode, 0, x, registerDescriptor(count));
  // The described operand is the count, so the width of the shift has to be taken from the value's
  // class.
  shift->operandSize = operandSizeByClass(x->registerClass);
  setImplicitOperand(shift, 0, count);
  return x;
}

// Maps a dword register code to the word register of the same number, as EAX to AX or EDX to DX.
// It relies on both groups of codes having the same order; classes other than the word class keep
// the dword code.
uint8_t bindingRegisterCode(uint8_t registerClass, uint8_t dwordCode) {
  return registerClass == RC_WORD ? uint8_t(dwordCode + (REG_AX - REG_EAX)) : dwordCode;
}

// ---- DIV and MOD ----

VirtualRegister* const remainderOfByteDivision = &fixedRegisterNodes[2];  // AH

// The other fields mean something only when applies is set. A divisor of -8 gives magnitude 8,
// shift 3 and negative true.
struct PowerOfTwo {
  bool applies;
  uint32_t magnitude;  // |c|
  int32_t shift;       // log2 |c|
  bool negative;
};

PowerOfTwo powerOfTwoDivisor(const WcodeNode* node, const WcodeNode* divisor) {
  PowerOfTwo p{};
  // Zero has to be turned away here, because counting trailing zeros of 0 is undefined. Unsigned
  // divisions and divisors that already sit in a register take the general path.
  if (node->type != WDT_SIGNED || !isConstant(divisor) || resultRegister(divisor) || divisor->value1 == 0)
    return p;
  p.negative = divisor->value1 < 0;
  // Negating in unsigned arithmetic gives -2147483648 the magnitude 2147483648 without signed
  // overflow.
  p.magnitude = p.negative ? 0u - uint32_t(divisor->value1) : uint32_t(divisor->value1);
  p.shift = __builtin_ctz(p.magnitude);
  // After the trailing zeros are shifted out, only a power of two leaves 1: 8 >> 3 is 1, but 12 >>
  // 2 is 3.
  p.applies = (p.magnitude >> p.shift) == 1;
  return p;
}

// The dividend register the division may change; a byte dividend of a real division
// becomes a word (AX is divided).
VirtualRegister* dividendRegister(WcodeNode* node, WcodeNode* x, VirtualRegister* value, bool widen) {
  if (lastUse(x)) {
    if (widen) resizeRegisterInPlace(RC_BYTE, RC_WORD, node->type, value);
    return value;
  }
  if (widen) return resizeRegisterCopy(RC_BYTE, RC_WORD, node->type, value);
  return copyOf(value);
}

// t := the sign mask of d (all ones when d is negative).
VirtualRegister* signMaskOf(VirtualRegister*& d) {
  VirtualRegister* mask = newVirtualRegister(d->registerClass);
  // CWD and CDQ work on AX and EAX only, so a byte gets its mask by shifting a copy right by 7,
  // which spreads the sign bit.
  if (d->registerClass == RC_BYTE) {
    appendRegisterRegister(OPC_MOV, mask, d);
    appendRegisterImmediate(OPC_SAR, mask, 7);
    return mask;
  }
  // CDQ extends the sign of EAX into EDX, and CWD that of AX into DX. Both registers are therefore
  // fixed and attached as implicit operands, since the instruction itself names none.
  d = bindToRegister(d, bindingRegisterCode(d->registerClass, REG_EAX));
  mask = bindToRegister(mask, bindingRegisterCode(d->registerClass, REG_EDX));
  InstructionNode* extend = appendInstruction(d->registerClass == RC_WORD ? OPC_CWD : OPC_CDQ, 0,
                                              KIND1_NONE, FirstOperand(), 0, nullptr, nullptr, 0);
  setImplicitOperand(extend, 0, d);
  setImplicitOperand(extend, 1, mask);
  return mask;
}

// Negates the value when the mask is all ones and leaves it alone when the mask is zero: for 5 and
// -1, the XOR gives -6 and subtracting -1 gives -5.
void negateWithMask(VirtualRegister* value, VirtualRegister* mask) {
  appendRegisterRegister(OPC_XOR, value, mask);
  appendRegisterRegister(OPC_SUB, value, mask);
}

// What one division gives: the quotient, the remainder, or both for a DIV/MOD pair.
struct DivisionResults {
  VirtualRegister* quotient;
  VirtualRegister* remainder;
};
// At least one of the two is set; both are set when a companion node is served by the same
// division.
struct WantedResults {
  bool quotient;
  bool remainder;
};

// Without the remainder: the quotient rounded towards zero by adding |c| - 1 to a negative
// dividend before the shift. With it: d = |x|, the remainder |x| & (|c| - 1) and, when
// wanted, the quotient |x| >> k, each given the sign of x.
DivisionResults divideByPowerOfTwo(VirtualRegister* d, const PowerOfTwo& p, WantedResults wanted) {
  VirtualRegister* mask = signMaskOf(d);
  int32_t low = int32_t(p.magnitude - 1);
  // SAR alone rounds downwards, so a negative dividend is adjusted first. For -7 / 4 the mask
  // becomes 3, -7 + 3 is -4, and -4 >> 2 is -1; a positive dividend gets 0 added.
  if (!wanted.remainder) {
    appendRegisterImmediate(OPC_AND, mask, low);
    appendRegisterRegister(OPC_ADD, d, mask);
    appendRegisterImmediate(OPC_SAR, d, p.shift);
    if (p.negative) appendOnRegister(OPC_NEG, d);
    return {d, nullptr};
  }
  negateWithMask(d, mask);
  // The remainder needs its own copy before the quotient shift destroys d. For -7 and 4, d is 7,
  // the remainder is 7 & 3 = 3 and becomes -3. The divisor's sign plays no part in it.
  VirtualRegister* r = copyOf(d);
  appendRegisterImmediate(OPC_AND, r, low);
  negateWithMask(r, mask);
  if (!wanted.quotient) return {nullptr, r};
  // The shift is logical because |x| is read as unsigned: for the most negative value the negation
  // leaves the same bits, and SAR would bring the sign back in.
  appendRegisterImmediate(OPC_SHR, d, p.shift);
  negateWithMask(d, mask);
  if (p.negative) appendOnRegister(OPC_NEG, d);
  return {d, r};
}

// The divisor as the operand of DIV or IDIV: a constant in a register of the dividend's
// class, a byte register widened to a word, a byte in memory loaded into a word register.
OperandDescriptor divisorOperand(WcodeNode* node, OperandDescriptor& described,
                                 uint8_t dividendClass) {
  // DIV and IDIV accept no immediate operand.
  if (described.operandKind == OPK_IMMEDIATE) {
    VirtualRegister* c = newVirtualRegister(dividendClass);
    appendDescribedInstruction(OPC_MOV, 0, c, described);
    return registerDescriptor(c);
  }
  if (node->size != 1) return described;
  if (described.operandKind == OPK_REGISTER) {
    resizeRegisterInPlace(RC_BYTE, RC_WORD, node->type, described.baseRegister);
    return described;
  }
  VirtualRegister* word = newVirtualRegister(RC_WORD);
  appendDescribedInstruction(node->type == WDT_SIGNED ? OPC_MOVSX : OPC_MOVZX, 0, word, described);
  // The one-byte size describes the source in memory, while the destination is the word register.
  instructionListTail->operandSize = 1;
  return registerDescriptor(word);
}

DivisionResults divideInGeneral(WcodeNode* node, WcodeNode* y, OperandDescriptor& described,
                                VirtualRegister* d, WantedResults wanted) {
  OperandDescriptor divisor = divisorOperand(node, described, d->registerClass);
  bool byteDivision = node->size == 1;
  d = bindToRegister(d, bindingRegisterCode(d->registerClass, REG_EAX));
  // A byte division leaves its quotient in AL and its remainder in AH, so only wider ones need a
  // second register, EDX or DX, for the remainder.
  VirtualRegister* e = nullptr;
  if (!byteDivision) e = bindToRegister(newVirtualRegister(d->registerClass),
                                        bindingRegisterCode(d->registerClass, REG_EDX));
  InstructionNode* division =
      appendDescribedInstruction(node->type == WDT_SIGNED ? OPC_IDIV : OPC_DIV, 1, nullptr, divisor);
  division->operandSize = uint8_t(node->size > 8 ? 10 : node->size);
  setImplicitOperand(division, 0, d);
  if (e) setImplicitOperand(division, 1, e);
  if (!byteDivision) return {d, e};
  // divisorOperand widened this register in place. Other users still expect a byte, so its class
  // is put back once the division has read it.
  if (described.operandKind == OPK_REGISTER && !lastUse(y))
    resizeRegisterInPlace(RC_WORD, RC_BYTE, 0, described.baseRegister);
  VirtualRegister* r = nullptr;
  // AH is part of the dividend's word register, so the remainder is moved out before d is narrowed
  // to a byte.
  if (wanted.remainder) {
    r = newVirtualRegister(RC_BYTE);
    appendRegisterRegister(OPC_MOV, r, remainderOfByteDivision);
  }
  // A quotient nobody wants stays the dead word in AX: narrowing it would give it a register.
  if (!wanted.quotient) return {nullptr, r};
  resizeRegisterInPlace(RC_WORD, RC_BYTE, 0, d);
  return {d, r};
}

// The other node of a DIV/MOD pair of the same operands while it is not generated: the
// one division gives it its result too, and its own generator never runs.
WcodeNode* companionOf(WcodeNode* node) {
  WcodeNode* other = node->next;
  uint8_t otherOp = node->op == OP_DIV ? OP_MOD : OP_DIV;
  if (!other || other->op != otherOp || resultRegister(other) || other->operandCount != 2)
    return nullptr;
  if (other->operand(0) != node->operand(0) || other->operand(1) != node->operand(1)) return nullptr;
  if (other->type != node->type || other->size != node->size) return nullptr;
  return other;
}

void* genDivision(WcodeNode* node, bool remainder) {
  WcodeNode* x = leftOperand(node);
  WcodeNode* y = rightOperand(node);
  WcodeNode* companion = companionOf(node);
  // The companion's hold on the operands ends here: the operands are evaluated once.
  if (companion) {
    dropReference(x);
    dropReference(y);
  }
  // With a companion both results are wanted; otherwise only the one this node stands for.
  WantedResults wanted{!remainder || companion, remainder || companion};
  OperandDescriptor divisor{};
  VirtualRegister* value = generateLeftDescribeRight(node, &divisor);
  PowerOfTwo p = powerOfTwoDivisor(node, y);
  // Only a real byte division needs the dividend as a word. The mask and shift sequence for a
  // power of two works on the byte itself.
  VirtualRegister* d = dividendRegister(node, x, value, node->size == 1 && !p.applies);
  DivisionResults results = p.applies ? divideByPowerOfTwo(d, p, wanted)
                                      : divideInGeneral(node, y, divisor, d, wanted);
  releaseHeldReferences(&divisor);
  void* result = finishNode(node, remainder ? results.remainder : results.quotient);
  // The companion receives whichever result this node does not take: the quotient when this is a
  // MOD, the remainder when it is a DIV.
  if (companion) setNodeResult(companion, remainder ? results.quotient : results.remainder);
  return result;
}

// ---- MODA: the remainder that is never negative ----

// The divisor of MODA: in a register of its own, except that an unsigned divisor wider
// than a byte is DIV's operand as it stands; a byte divisor is a word.
OperandDescriptor modaDivisor(WcodeNode* node, WcodeNode* y, OperandDescriptor* described) {
  bool isSigned = node->type == WDT_SIGNED;
  bool byte = node->size == 1;
  if (VirtualRegister* value = resultRegister(y)) {
    // A signed divisor is copied because makeRemainderNonNegative still needs it in a register
    // after the division. An unsigned one is only read by DIV.
    if (!byte) return registerDescriptor(isSigned ? copyOf(value) : value);
    if (!isSigned && lastUse(y)) return registerDescriptor(resizeRegisterInPlace(RC_BYTE, RC_WORD, node->type, value));
    return registerDescriptor(resizeRegisterCopy(RC_BYTE, RC_WORD, node->type, value));
  }
  describeOperand(y, described);
  // DIV can read such an operand directly, from memory for instance, and no correction follows
  // that would need it in a register.
  if (!isSigned && !byte) return *described;
  VirtualRegister* loaded = newVirtualRegister(byte ? RC_WORD : registerClassBySize(uint32_t(node->size)));
  uint8_t load = !byte ? OPC_MOV : isSigned ? OPC_MOVSX : OPC_MOVZX;
  appendDescribedInstruction(load, 0, loaded, *described);
  if (byte) instructionListTail->operandSize = 1;
  return registerDescriptor(loaded);
}

// A negative remainder e of a signed division gets |divisor| added: the sign mask of the
// divisor is kept, and |divisor| = (divisor XOR mask) - mask.
void makeRemainderNonNegative(VirtualRegister* e, VirtualRegister* divisor, int32_t size) {
  SymbolEntry* done = newLabel(0, 0);
  // OR e, e leaves e unchanged and sets the flags, so the jump skips the correction for zero and
  // positive remainders. For -13 and -5 the remainder is -3, the divisor's magnitude is 5, and the
  // result is 2.
  appendRegisterRegister(OPC_OR, e, e);
  appendJump(OPC_JGE, done);
  VirtualRegister* mask = copyOf(divisor);
  // The count is the width minus one: 31 for a dword and 15 for a word. A byte division also uses
  // 15, because its divisor was widened to a word.
  appendRegisterImmediate(OPC_SAR, mask, 8 * (size < 2 ? 2 : size) - 1);
  VirtualRegister* magnitude = copyOf(divisor);
  negateWithMask(magnitude, mask);
  appendRegisterRegister(OPC_ADD, e, magnitude);
  appendLabel(done);
  // Placed after the label, where both paths meet, this names all four registers as implicit
  // operands. The mask and the magnitude are written on only one of the two paths.
  InstructionNode* join = appendInstruction(OPC_REGASGP, 0, KIND1_NONE, FirstOperand(), 0, nullptr, nullptr, 0);
  setImplicitOperand(join, 0, e);
  setImplicitOperand(join, 1, divisor);
  setImplicitOperand(join, 2, magnitude);
  setImplicitOperand(join, 3, mask);
}

// ---- NOT ----

constexpr uint32_t allOnesBySize[] = {0, 0xFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

VirtualRegister* loadedOperand(const OperandDescriptor& d, int32_t size) {
  VirtualRegister* value = newVirtualRegister(registerClassBySize(uint32_t(size)));
  appendDescribedInstruction(OPC_MOV, 0, value, d);
  return value;
}

// ADD r, all ones; SBB r, r; INC r: 1 when r was 0, else 0.
VirtualRegister* notWithoutBranch(VirtualRegister* value, int32_t operandSize, int32_t size) {
  // Adding all ones carries out for every value but zero, and SBB r, r turns the carry into -1 or
  // 0. So 5 goes to -1 and then 0, while 0 stays 0 and becomes 1. Nothing that changes the carry
  // may come between the ADD and the SBB.
  appendRegisterImmediate(OPC_ADD, value, int32_t(allOnesBySize[operandSize]));
  appendRegisterRegister(OPC_SBB, value, value);
  appendOnRegister(OPC_INC, value);
  if (size == operandSize) return value;
  // When the result is wider than the operand, it is zero-extended to keep the value 0 or 1.
  uint8_t extension = operandSize < size ? WDT_UNSIGNED : 0;
  return resizeRegisterInPlace(registerClassBySize(uint32_t(operandSize)),
                               registerClassBySize(uint32_t(size)), extension, value);
}

// The operand compared with zero; SETE into a new byte register.
VirtualRegister* notByCompare(const OperandDescriptor& d, int32_t operandSize, int32_t size) {
  // An operand in memory is compared with 0 where it stands. The instruction is appended without a
  // first operand, so the immediate is filled in afterwards.
  if (kindFlagsOf(d.operandKind) & OKF_MEMORY) {
    InstructionNode* compare = appendDescribedInstruction(OPC_CMP, 1, nullptr, d);
    compare->kind1 = KIND1_IMMEDIATE;
    compare->operand1.immediate = 0;
    compare->operandSize = uint8_t(operandSize);
  } else {
    VirtualRegister* value = d.operandKind == OPK_REGISTER ? d.baseRegister : loadedOperand(d, operandSize);
    // OR of a register with itself sets the zero flag without changing the value, which is why
    // this form suits an operand with other users.
    appendRegisterRegister(OPC_OR, value, value);
  }
  VirtualRegister* flag = newVirtualRegister(RC_BYTE);
  appendOnRegister(OPC_SETE, flag);
  if (size == 1) return flag;
  // The byte is widened only after SETE has read the flags, with zeros above it, so the result is
  // 0 or 1 at the wider size.
  return resizeRegisterInPlace(RC_BYTE, registerClassBySize(uint32_t(size)), WDT_UNSIGNED, flag);
}

}  // namespace

void* genNeg(WcodeNode* node) {
  VirtualRegister* x = modifiableRegister(node->operand(0));
  appendOnRegister(OPC_NEG, x);
  return finishNode(node, x);
}

void* genCom(WcodeNode* node) {
  VirtualRegister* x = modifiableRegister(node->operand(0));
  appendOnRegister(OPC_NOT, x);
  return finishNode(node, x);
}

// Computes (v XOR sign) - sign, where sign is all ones for a negative v: -7 becomes 6 and then 7.
// The most negative value has no positive counterpart and stays as it is.
void* genAbs(WcodeNode* node) {
  VirtualRegister* v = modifiableRegister(node->operand(0));
  uint8_t registerClass = registerClassBySize(uint32_t(node->size));
  VirtualRegister* sign = newVirtualRegister(registerClass);
  if (node->size == 1) {
    appendRegisterRegister(OPC_MOV, sign, v);
    appendRegisterImmediate(OPC_SAR, sign, 7);
  } else {
    v = bindToRegister(v, bindingRegisterCode(registerClass, REG_EAX));
    sign = bindToRegister(sign, bindingRegisterCode(registerClass, REG_EDX));
    InstructionNode* extend = appendInstruction(node->size == 2 ? OPC_CWD : OPC_CDQ, 0, KIND1_NONE,
                                                FirstOperand(), 0, nullptr, nullptr, 0);
    setImplicitOperand(extend, 0, v);
    setImplicitOperand(extend, 1, sign);
  }
  appendRegisterRegister(OPC_XOR, v, sign);
  appendRegisterRegister(OPC_SUB, v, sign);
  return finishNode(node, v);
}

void* genNot(WcodeNode* node) {
  WcodeNode* operand = node->operand(0);
  int32_t operandSize = operand->size;
  // The whole node is handed over for a floating operand, and this branch stores the result
  // without going through finishNode.
  if (operand->type == WDT_FLOATING) {
    VirtualRegister* result = genFloatNotValue(node);
    setNodeResult(node, result);
    return result;
  }
  if (operandSize < 1 || operandSize > 4) return nullptr;
  OperandDescriptor d{};
  describeOperand(operand, &d);
  VirtualRegister* result = nullptr;
  // The branchless sequence overwrites its register, so it is chosen only for a register at its
  // last use or for a symbol address loaded into a new one. Byte operands and the rest go through
  // the comparison.
  if (operandSize != 1 && d.operandKind == OPK_REGISTER && lastUse(operand))
    result = notWithoutBranch(d.baseRegister, operandSize, node->size);
  else if (operandSize != 1 && d.operandKind == OPK_SYMBOL_ADDRESS)
    result = notWithoutBranch(loadedOperand(d, operandSize), operandSize, node->size);
  else
    result = notByCompare(d, operandSize, node->size);
  releaseHeldReferences(&d);
  return finishNode(node, result);
}

void* genInc(WcodeNode* node) {
  WcodeNode* operand = node->operand(0);
  VirtualRegister* x = generateSubtree(operand);
  int32_t c = node->value1;
  // The operand's register can be changed in place. A negative constant becomes a SUB of its
  // magnitude, so -12 gives SUB x, 12; the negation is done unsigned so that the smallest integer
  // does not overflow.
  if (lastUse(operand)) {
    if (c == 1) appendOnRegister(OPC_INC, x);
    else if (c == -1) appendOnRegister(OPC_DEC, x);
    else if (c < 0) appendRegisterImmediate(OPC_SUB, x, int32_t(0u - uint32_t(c)));
    else appendRegisterImmediate(OPC_ADD, x, c);
    return finishNode(node, x);
  }
  // The old value is still needed, so LEA forms x + c in a new register. A byte or word x is
  // widened for that and narrowed again by sumIntoNewRegister.
  OperandDescriptor sum{};
  sum.operandKind = OPK_BASE_DISP;
  sum.baseRegister = x;
  sum.operandOffset = c;
  return finishNode(node, sumIntoNewRegister(x->registerClass, sum));
}

void* genAdd(WcodeNode* node) {
  if (node->type != WDT_SIGNED && node->type != WDT_UNSIGNED) return nullptr;
  OperandPair pair = describePair(node, OPC_ADD);
  return applyMatrix(node, pair, addMatrix);
}

void* genSub(WcodeNode* node) {
  WcodeNode* x = leftOperand(node);
  OperandDescriptor right{};
  // Subtraction is not commutative, so the left operand has to be the destination and no matrix is
  // used. A copy, if one is needed, is made after both operands have been evaluated.
  VirtualRegister* result = modifiableRegister(x, generateLeftDescribeRight(node, &right));
  appendDescribedInstruction(OPC_SUB, 0, result, right);
  releaseHeldReferences(&right);
  return finishNode(node, result);
}

// Subtracts an integer of any of the handled widths from an address, extending a narrower one to a
// dword according to its own signedness.
void* genSuba(WcodeNode* node) {
  WcodeNode* integer = rightOperand(node);
  OperandDescriptor d{};
  VirtualRegister* address = modifiableRegister(leftOperand(node), generateLeftDescribeRight(node, &d));
  int32_t size = integer->size;
  if (d.operandKind == OPK_REGISTER) {
    VirtualRegister* value = d.baseRegister;
    uint8_t registerClass = value->registerClass;
    bool narrow = registerClass == RC_WORD || registerClass == RC_BYTE;
    if (narrow) resizeRegisterInPlace(registerClass, RC_DWORD, integer->type, value);
    appendRegisterRegister(OPC_SUB, address, value);
    // The integer was widened in place, so with other users its class is restored after the
    // subtraction.
    if (narrow && !lastUse(integer)) resizeRegisterInPlace(RC_DWORD, registerClass, 0, value);
  } else if (size == 4 || d.operandKind == OPK_IMMEDIATE) {
    appendDescribedInstruction(OPC_SUB, 0, address, d);
  } else {
    VirtualRegister* wide = newVirtualRegister(RC_DWORD);
    appendDescribedInstruction(integer->type == WDT_SIGNED ? OPC_MOVSX : OPC_MOVZX, 0, wide, d);
    instructionListTail->operandSize = uint8_t(size > 8 ? 10 : size);
    appendRegisterRegister(OPC_SUB, address, wide);
  }
  releaseHeldReferences(&d);
  return finishNode(node, address);
}

void* genLogical(WcodeNode* node) {
  OperandPair pair = describePair(node, logicalOpcode(node->op));
  // The byte form is tried only for a constant right operand, and only when the node is wider than
  // a byte, since a byte node gains nothing from it.
  if (node->size != 1 && pair.operandA.operandKind == OPK_IMMEDIATE) {
    BytePart part = bytePartOf(pair.pairOpcode, uint32_t(pair.operandA.operandOffset));
    if (part != BytePart::none) return finishPair(node, pair, applyToByte(pair, part));
  }
  return applyMatrix(node, pair, logicalMatrix);
}

void* genShift(WcodeNode* node, uint8_t opcode) {
  WcodeNode* value = leftOperand(node);
  WcodeNode* count = countTree(node, opcode);
  VirtualRegister* result =
      isConstant(count) && !resultRegister(count)
          ? shiftByConstant(value, opcode, count->value1)
          : shiftByRegister(value, count, opcode, guardNeeded(count));
  if (count != rightOperand(node)) dropReference(count);
  return finishNode(node, result);
}

void* genDiv(WcodeNode* node) {
  if (node->type != WDT_SIGNED && node->type != WDT_UNSIGNED) return nullptr;
  return genDivision(node, false);
}
void* genMod(WcodeNode* node) {
  if (node->type != WDT_SIGNED && node->type != WDT_UNSIGNED) return nullptr;
  return genDivision(node, true);
}

// Always issues a real division, with no shortcut for powers of two and no sharing with a
// neighbouring DIV. Dividend and divisor are evaluated in order of height, the dividend first on a
// tie.
void* genModa(WcodeNode* node) {
  WcodeNode* x = leftOperand(node);
  WcodeNode* y = rightOperand(node);
  bool byte = node->size == 1;
  VirtualRegister* value = x->height >= y->height ? generateSubtree(x) : nullptr;
  OperandDescriptor described{};
  OperandDescriptor divisor = modaDivisor(node, y, &described);
  if (!value) value = generateSubtree(x);
  VirtualRegister* d = dividendRegister(node, x, value, byte);
  d = bindToRegister(d, bindingRegisterCode(d->registerClass, REG_EAX));
  VirtualRegister* e = byte ? nullptr
                            : bindToRegister(newVirtualRegister(d->registerClass),
                                             bindingRegisterCode(d->registerClass, REG_EDX));
  bool isSigned = node->type == WDT_SIGNED;
  InstructionNode* division = appendDescribedInstruction(isSigned ? OPC_IDIV : OPC_DIV, 1, nullptr, divisor);
  division->operandSize = uint8_t(node->size);
  setImplicitOperand(division, 0, d);
  if (e) setImplicitOperand(division, 1, e);
  if (byte) {
    e = newVirtualRegister(RC_BYTE);
    appendRegisterRegister(OPC_MOV, e, remainderOfByteDivision);
  }
  // An unsigned remainder cannot be negative, so only signed divisions get the correction. A byte
  // remainder becomes a word for it, to match the divisor's word register, and is narrowed again
  // afterwards.
  if (isSigned) {
    if (byte) resizeRegisterInPlace(RC_BYTE, RC_WORD, WDT_SIGNED, e);
    makeRemainderNonNegative(e, divisor.baseRegister, node->size);
    if (byte) resizeRegisterInPlace(RC_WORD, RC_BYTE, 0, e);
  }
  releaseHeldReferences(&described);
  return finishNode(node, e);
}

// Arithmetic and logical left shifts give the same bits, so both use SAL. The right shifts differ:
// SAR fills with the sign, SHR with zeros.
void* genSla(WcodeNode* node) { return genShift(node, OPC_SAL); }
void* genSll(WcodeNode* node) { return genShift(node, OPC_SAL); }
void* genSra(WcodeNode* node) { return genShift(node, OPC_SAR); }
void* genSrl(WcodeNode* node) { return genShift(node, OPC_SHR); }

// Connects the operators to their generators and has to run before trees with these operators are
// generated. The three logical operators share genLogical, which picks its instruction from the
// node's own operator.
void registerIntegerOperatorGenerators() {
  registerCodegenHandler(OP_NEG, genNeg);
  registerCodegenHandler(OP_COM, genCom);
  registerCodegenHandler(OP_ABS, genAbs);
  registerCodegenHandler(OP_NOT, genNot);
  registerCodegenHandler(OP_INC, genInc);
  registerCodegenHandler(OP_ADD, genAdd);
  registerCodegenHandler(OP_SUB, genSub);
  registerCodegenHandler(OP_SUBA, genSuba);
  registerCodegenHandler(OP_ANDI, genLogical);
  registerCodegenHandler(OP_ORI, genLogical);
  registerCodegenHandler(OP_XORI, genLogical);
  registerCodegenHandler(OP_DIV, genDiv);
  registerCodegenHandler(OP_MOD, genMod);
  registerCodegenHandler(OP_MODA, genModa);
  registerCodegenHandler(OP_SLA, genSla);
  registerCodegenHandler(OP_SLL, genSll);
  registerCodegenHandler(OP_SRA, genSra);
  registerCodegenHandler(OP_SRL, genSrl);
}
