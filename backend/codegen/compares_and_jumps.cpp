#include "codegen/compares_and_jumps.h"

#include <array>
#include <utility>

#include "base/messages.h"
#include "codegen/emitters.h"
#include "codegen/float_codegen.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/virtual_registers.h"
#include "model/module_tables.h"
#include "model/operator_table.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

// Columns of the relation tables: less, greater, less-or-equal, greater-or-equal; row 0
// signed, row 1 every other type.
constexpr uint8_t relationJumpTable[2][4] = {{OPC_JL, OPC_JG, OPC_JLE, OPC_JGE},
                                             {OPC_JB, OPC_JA, OPC_JBE, OPC_JAE}};
constexpr uint8_t relationSetTable[2][4] = {{OPC_SETL, OPC_SETG, OPC_SETLE, OPC_SETGE},
                                            {OPC_SETB, OPC_SETA, OPC_SETBE, OPC_SETAE}};
// The all-ones value of an operand of 1, 2 or 4 bytes.
int32_t allOnesMask(int32_t size) { return size == 1 ? 0xFF : size == 2 ? 0xFFFF : -1; }

// The relation's column; the mirrored one exchanges less and greater.
int relationColumn(uint8_t relation, bool mirrored) {
  int column = relation == OP_LES ? 0 : relation == OP_GRT ? 1 : relation == OP_LEQ ? 2 : 3;
  return mirrored ? column ^ 1 : column;
}
// The compare is signed when both operands are: C converts a signed operand to the
// other's unsigned type (or compares addresses) otherwise.
int relationRow(WcodeNode* comparison) {
  WcodeNode* const* operands = comparison->operands();
  return operands[0]->type == WDT_SIGNED && operands[1]->type == WDT_SIGNED ? 0 : 1;
}

uint8_t relationJump(uint8_t relation, bool mirrored, WcodeNode* comparison) {
  if (relation == OP_EQU) return OPC_JE;
  if (relation == OP_NEQ) return OPC_JNE;
  return relationJumpTable[relationRow(comparison)][relationColumn(relation, mirrored)];
}
uint8_t relationSet(uint8_t relation, bool mirrored, WcodeNode* comparison) {
  if (relation == OP_EQU) return OPC_SETE;
  if (relation == OP_NEQ) return OPC_SETNE;
  return relationSetTable[relationRow(comparison)][relationColumn(relation, mirrored)];
}

uint8_t invertedRelation(uint8_t relation) {
  switch (relation) {
    case OP_EQU: return OP_NEQ;
    case OP_NEQ: return OP_EQU;
    case OP_GEQ: return OP_LES;
    case OP_LES: return OP_GEQ;
    case OP_GRT: return OP_LEQ;
    default: return OP_GRT;
  }
}

bool isComparison(uint8_t op) { return operatorTable[op].flags & OPF_COMPARISON; }
// A comparison whose value is needed only here: it is generated as a compare.
bool comparedInPlace(const WcodeNode* condition) {
  return isComparison(condition->op) && condition->refCount == 1 && !condition->result;
}

// --- The compare entries --------------------------------------------------------------

uint8_t recordedSize(int32_t size) { return size > 8 ? 10 : uint8_t(size); }

// op target, value.
VirtualRegister* appendImmediate(uint8_t opcode, VirtualRegister* target, int32_t value) {
  appendRegisterImmediate(opcode, target, value);
  return target;
}
VirtualRegister* moveImmediate(VirtualRegister* result, int32_t value) {
  return appendImmediate(OPC_MOV, result, value);
}

VirtualRegister* newCompareRegister(const CompareOperands& c) {
  return newVirtualRegister(registerClassBySize(uint32_t(c.size)));
}

// op [memory], value (CMP or TEST), with the operand size recorded.
InstructionNode* memoryWithImmediate(uint8_t opcode, int32_t size, const OperandDescriptor& memory,
                                     int32_t value) {
  InstructionNode* node = appendDescribedInstruction(opcode, 1, nullptr, memory);
  node->kind1 = KIND1_IMMEDIATE;
  node->operand1.immediate = value;
  node->operandSize = recordedSize(size);
  return node;
}
void compareMemoryWithImmediate(const CompareOperands& c, const OperandDescriptor& memory,
                                int32_t value) {
  memoryWithImmediate(OPC_CMP, c.size, memory, value);
}

// MOV t, loaded; CMP t, other (direction 0) or CMP [other], t (direction 1).
void compareThroughRegister(CompareOperands& c, const OperandDescriptor& loaded,
                            const OperandDescriptor& other, uint8_t direction) {
  VirtualRegister* t = newCompareRegister(c);
  appendDescribedInstruction(OPC_MOV, 0, t, loaded);
  appendDescribedInstruction(OPC_CMP, direction, t, other);
}

// CMP reg, other; against an immediate 0, OR reg, reg.
void compareRegister(VirtualRegister* reg, const OperandDescriptor& other) {
  if (other.operandKind == OPK_IMMEDIATE && other.operandOffset == 0)
    appendDescribedInstruction(OPC_OR, 0, reg, registerDescriptor(reg));
  else
    appendDescribedInstruction(OPC_CMP, 0, reg, other);
}

void compareInvalid(CompareOperands& c) {
  reportMessage(MOD_QWJUMPS, msg::KJT4006, __LINE__, uint16_t(c.sourceLine));
}

// Right and left both constants: the left one is loaded.
void compareConstants(CompareOperands& c) { compareThroughRegister(c, c.left, c.right, 0); }

// A constant right against memory on the left: CMP [left], imm. An address constant has
// no room beside a memory operand's symbol: it is loaded first.
void compareMemoryWithConstant(CompareOperands& c) {
  if (c.right.operandKind == OPK_IMMEDIATE)
    compareMemoryWithImmediate(c, c.left, c.right.operandOffset);
  else
    compareThroughRegister(c, c.right, c.left, 1);
}

// A constant right against a register on the left.
void compareRegisterWithConstant(CompareOperands& c) {
  compareRegister(c.left.baseRegister, c.right);
}

// Memory on the right against a constant on the left: CMP [right], imm (an address
// constant loaded first), reversed.
void compareConstantWithMemory(CompareOperands& c) {
  if (c.left.operandKind == OPK_IMMEDIATE)
    compareMemoryWithImmediate(c, c.right, c.left.operandOffset);
  else
    compareThroughRegister(c, c.left, c.right, 1);
  c.reversed = 1;
}

// Memory against memory: the right one is loaded.
void compareMemoryWithMemory(CompareOperands& c) {
  compareThroughRegister(c, c.right, c.left, 1);
}

// Memory on the right against a register on the left: CMP left, [right].
void compareRegisterWithMemory(CompareOperands& c) {
  appendDescribedInstruction(OPC_CMP, 0, c.left.baseRegister, c.right);
}

// A register on the right against a constant on the left: CMP right, left, reversed.
void compareConstantWithRegister(CompareOperands& c) {
  compareRegister(c.right.baseRegister, c.left);
  c.reversed = 1;
}

// A register on the right against memory on the left: CMP [left], right.
void compareMemoryWithRegister(CompareOperands& c) {
  appendDescribedInstruction(OPC_CMP, 1, c.right.baseRegister, c.left);
}

void compareRegisters(CompareOperands& c) {
  appendDescribedInstruction(OPC_CMP, 0, c.left.baseRegister, c.right);
}

// The kinds' groups, and the entry of each pair of groups (right row, left column).
enum KindGroup : uint8_t { KG_CONSTANT, KG_MEMORY, KG_LABEL, KG_REGISTER, KG_COUNT };

constexpr KindGroup groupOfKind(int kind) {
  if (kind == OPK_IMMEDIATE || kind == OPK_SYMBOL_ADDRESS) return KG_CONSTANT;
  if (kind == OPK_LABEL) return KG_LABEL;
  if (kind == OPK_REGISTER) return KG_REGISTER;
  return KG_MEMORY;  // with or without an index register: the descriptor carries it
}

constexpr CompareEntry groupEntries[KG_COUNT][KG_COUNT] = {
    {compareConstants, compareMemoryWithConstant, compareInvalid, compareRegisterWithConstant},
    {compareConstantWithMemory, compareMemoryWithMemory, compareInvalid,
     compareRegisterWithMemory},
    {compareInvalid, compareInvalid, compareInvalid, compareInvalid},
    {compareConstantWithRegister, compareMemoryWithRegister, compareInvalid, compareRegisters},
};

constexpr std::array<CompareEntry, operandMatrixSize> buildCompareMatrix() {
  std::array<CompareEntry, operandMatrixSize> entries{};
  for (int right = 1; right <= 16; ++right)
    for (int left = 1; left <= 16; ++left)
      entries[size_t(operandMatrixIndex(uint8_t(right), uint8_t(left)))] =
          groupEntries[groupOfKind(right)][groupOfKind(left)];
  return entries;
}

// --- Comparisons ----------------------------------------------------------------------

WcodeNode* rightOperand(WcodeNode* node) { return node->operand(0); }
WcodeNode* leftOperand(WcodeNode* node) { return node->operand(1); }
void dropOperands(WcodeNode* node) {
  dropReference(rightOperand(node));
  dropReference(leftOperand(node));
}

// Both subtrees described, the taller first (a on equal heights).
void describeTallerFirst(WcodeNode* a, OperandDescriptor* aDescribed, WcodeNode* b,
                         OperandDescriptor* bDescribed) {
  if (b->height > a->height) {
    describeOperand(b, bDescribed);
    describeOperand(a, aDescribed);
  } else {
    describeOperand(a, aDescribed);
    describeOperand(b, bDescribed);
  }
}

// Both operands described, the taller first (the right one on equal heights).
CompareOperands describeComparison(WcodeNode* node) {
  CompareOperands c{};
  WcodeNode* right = rightOperand(node);
  WcodeNode* left = leftOperand(node);
  c.size = right->size;
  c.relation = node->op;
  c.sourceLine = int16_t(node->line);
  describeTallerFirst(right, &c.right, left, &c.left);
  return c;
}

void runCompareEntry(CompareOperands& c) {
  if (!operandMatrixKinds(c.right.operandKind, c.left.operandKind)) {
    compareInvalid(c);
    return;
  }
  compareMatrix[operandMatrixIndex(c.right.operandKind, c.left.operandKind)](c);
}

void finishComparison(WcodeNode* node, CompareOperands& c) {
  releaseHeldReferences(&c.right);
  releaseHeldReferences(&c.left);
  dropOperands(node);
}


// How the operands of a comparison are compared, by the right operand's size and type.
enum CompareForm : uint8_t { CF_MATRIX, CF_THREE_BYTES, CF_AGGREGATE, CF_NONE };

CompareForm compareForm(WcodeNode* node) {
  WcodeNode* right = rightOperand(node);
  if (right->size == 3) return CF_THREE_BYTES;
  if (right->size <= 4) return CF_MATRIX;
  return isStructureArrayOrUnion(right->type) ? CF_AGGREGATE : CF_NONE;
}

// The condition's value against zero.
void testValue(WcodeNode* condition) {
  OperandDescriptor d{};
  describeOperand(condition, &d);
  if (d.operandKind == OPK_IMMEDIATE || d.operandKind == OPK_SYMBOL_ADDRESS) {
    VirtualRegister* t = newVirtualRegister(registerClassBySize(uint32_t(condition->size)));
    appendDescribedInstruction(OPC_MOV, 0, t, d);
    appendDescribedInstruction(OPC_OR, 0, t, registerDescriptor(t));
  } else if (d.operandKind == OPK_REGISTER) {
    appendDescribedInstruction(OPC_OR, 0, d.baseRegister, d);
  } else {
    CompareOperands c{};
    c.size = condition->size;
    compareMemoryWithImmediate(c, d, 0);
  }
  releaseHeldReferences(&d);
}

// --- The test pattern: (Q & P) == 0 or != 0 as one TEST ------------------------------

bool unsharedUngenerated(const WcodeNode* node, int16_t uses) {
  return node->refCount <= uses && !node->result;
}

// EQU or NEQ of an ANDI against the constant 0, the ANDI used only here (and the
// comparison too when it is a branch's).
bool testPattern(WcodeNode* condition, uint8_t relation, bool branch) {
  if ((relation != OP_EQU && relation != OP_NEQ) || !isComparison(condition->op) ||
      condition->result || (branch && condition->refCount != 1))
    return false;
  WcodeNode* zero = rightOperand(condition);
  WcodeNode* conjunction = leftOperand(condition);
  bool zeroConstant = zero->op == OP_LDC && zero->value1 == 0 &&
                      (zero->type == WDT_SIGNED || zero->type == WDT_UNSIGNED);
  return zeroConstant && conjunction->op == OP_ANDI && unsharedUngenerated(conjunction, 1);
}

// The index of the one non-zero byte among the value's bytes, or -1.
int singleMaskByte(int32_t mask, int32_t size) {
  int found = -1;
  for (int i = 0; i < size && i < 4; ++i)
    if ((uint32_t(mask) >> (8 * i)) & 0xFF) {
      if (found >= 0) return -1;
      found = i;
    }
  return found;
}

bool isAllOnes(int32_t mask, int32_t size) { return mask == -1 || (size == 2 && mask == 0xFFFF); }

InstructionNode* appendTestImmediate(VirtualRegister* r, int32_t mask, int32_t size) {
  OperandDescriptor d{};
  d.operandKind = OPK_IMMEDIATE;
  d.operandOffset = mask;
  InstructionNode* test = appendDescribedInstruction(OPC_TEST, 0, r, d);
  test->operandSize = recordedSize(size);
  return test;
}

// A memory operand without displacement takes the form with one (displacement 0), so
// that a byte further on can be addressed.
void withDisplacement(OperandDescriptor& d) {
  if (d.operandKind == OPK_BASE || d.operandKind == OPK_BASE_INDEX ||
      d.operandKind == OPK_BASE_SCALED) {
    d.operandKind = uint8_t(d.operandKind + 1);
    d.operandOffset = 0;
  }
}

// Q & mask against 0: narrowed to the one byte the mask selects when it selects one.
void testWithMask(OperandDescriptor& q, int32_t size, int32_t mask) {
  // A variable's register (procedure-wide) may be one without byte forms: tested whole.
  bool variableRegister = q.operandKind == OPK_REGISTER && (q.baseRegister->registerFlags & VR_PROCEDURE_WIDE);
  int byte = size != 1 && !variableRegister ? singleMaskByte(mask, size) : -1;
  if (q.operandKind == OPK_REGISTER) {
    VirtualRegister* r = q.baseRegister;
    uint8_t previousClass = r->registerClass;
    if (byte == 0) {
      resizeRegisterInPlace(previousClass, RC_BYTE, WDT_NONE, r);
      appendTestImmediate(r, mask, 1);
      resizeRegisterInPlace(RC_BYTE, previousClass, WDT_NONE, r);
    } else if (byte == 1) {
      r->registerClass = RC_BYTE;
      onSecondByte(appendTestImmediate(r, mask, size), r);
      r->registerClass = previousClass;
    } else if (isAllOnes(mask, size)) {
      appendDescribedInstruction(OPC_OR, 0, r, registerDescriptor(r));
    } else {
      appendTestImmediate(r, mask, size);
    }
    return;
  }
  if (byte >= 0) {
    withDisplacement(q);
    q.operandOffset += byte;
    memoryWithImmediate(OPC_TEST, 1, q, int32_t(uint32_t(mask) >> (8 * byte)));
  } else if (isAllOnes(mask, size)) {
    memoryWithImmediate(OPC_CMP, size, q, 0);
  } else {
    memoryWithImmediate(OPC_TEST, size, q, mask);
  }
}

// TEST of the ANDI's operands, the flags standing for (Q & P) against 0.
void testConjunction(WcodeNode* condition) {
  WcodeNode* conjunction = leftOperand(condition);
  WcodeNode* pTree = conjunction->operand(0);
  WcodeNode* qTree = conjunction->operand(1);
  OperandDescriptor p{}, q{};
  describeTallerFirst(pTree, &p, qTree, &q);
  if (p.operandKind == OPK_IMMEDIATE && q.operandKind != OPK_SYMBOL_ADDRESS) {
    testWithMask(q, qTree->size, p.operandOffset);
  } else if (q.operandKind == OPK_REGISTER) {
    appendDescribedInstruction(OPC_TEST, 0, q.baseRegister, p)->operandSize =
        recordedSize(pTree->size);
  } else if (p.operandKind == OPK_REGISTER) {
    appendDescribedInstruction(OPC_TEST, 0, p.baseRegister, q)->operandSize =
        recordedSize(qTree->size);
  } else {
    VirtualRegister* t = newVirtualRegister(registerClassBySize(uint32_t(pTree->size)));
    appendDescribedInstruction(OPC_MOV, 0, t, p);
    appendDescribedInstruction(OPC_TEST, 0, t, q)->operandSize = recordedSize(qTree->size);
  }
  releaseHeldReferences(&p);
  releaseHeldReferences(&q);
  dropReference(pTree);
  dropReference(qTree);
  dropReference(conjunction);
  dropReference(rightOperand(condition));
}

// --- Three-byte compares -------------------------------------------------------------

// The three bytes at the memory operand in a new dword register: the third byte in bits
// 16..23 above the low word; bits 24..31 are left undefined.
VirtualRegister* loadThreeBytes(OperandDescriptor& d) {
  withDisplacement(d);
  OperandDescriptor third = d;
  third.operandOffset += 2;
  VirtualRegister* t = newVirtualRegister(RC_BYTE);
  appendDescribedInstruction(OPC_MOV, 0, t, third);
  resizeRegisterInPlace(RC_BYTE, RC_DWORD, WDT_NONE, t);
  appendImmediate(OPC_SAL, t, 16);
  resizeRegisterInPlace(RC_DWORD, RC_WORD, WDT_NONE, t);
  appendDescribedInstruction(OPC_MOV, 0, t, d);
  resizeRegisterInPlace(RC_WORD, RC_DWORD, WDT_NONE, t);
  return t;
}

// CMP of the node's three-byte operands, left against right, both loaded and cut to 24
// bits. Only memory holds three bytes: any other operand is an internal error of the
// module, reported at its line.
void compareThreeBytes(WcodeNode* node, uint8_t module, uint16_t internalLine) {
  WcodeNode* rightTree = rightOperand(node);
  WcodeNode* leftTree = leftOperand(node);
  OperandDescriptor right{}, left{};
  describeTallerFirst(leftTree, &left, rightTree, &right);
  if (!isMemoryKind(right.operandKind) || !isMemoryKind(left.operandKind)) {
    reportMessage(module, msg::KJT4005, internalLine, node->line);
    return;
  }
  VirtualRegister* rightValue = loadThreeBytes(right);
  VirtualRegister* leftValue = loadThreeBytes(left);
  appendImmediate(OPC_AND, rightValue, 0xFFFFFF);
  appendImmediate(OPC_AND, leftValue, 0xFFFFFF);
  appendDescribedInstruction(OPC_CMP, 0, leftValue, registerDescriptor(rightValue));
  releaseHeldReferences(&right);
  releaseHeldReferences(&left);
  dropOperands(node);
}

// --- Aggregate compares: CMPSD over the dwords, CMPSB/CMPSW over the rest -------------

// The registers of a string compare: the dword count in ECX (null when none is loaded),
// the right operand's address in EDI and the left one's in ESI.
struct StringOperands {
  VirtualRegister* count;
  VirtualRegister* right;
  VirtualRegister* left;
};

// The address of an aggregate operand in a register: a memory access of its own is
// reduced and its address taken by LEA; any other tree has the address as its value.
VirtualRegister* aggregateAddress(WcodeNode* operand) {
  if (VirtualRegister* computed = resultRegister(operand)) return computed;
  bool call = operand->op == OP_CUP || operand->op == OP_CFP;
  bool ownAccess = (operand->height <= 1 || operand->op == OP_IND) && !call && operand->refCount <= 1;
  if (operand->op != OP_LOD && !ownAccess) return generateSubtree(operand);
  OperandDescriptor d{};
  describeOperand(operand, &d);
  VirtualRegister* address = newVirtualRegister(RC_DWORD);
  appendDescribedInstruction(OPC_LEA, 0, address, d);
  releaseHeldReferences(&d);
  return address;
}

// The instruction with the string registers as implicit operands (the count only when
// withCount is set and one is loaded).
void appendNamingStringRegisters(uint8_t opcode, const StringOperands& s, bool withCount) {
  InstructionNode* n = appendBare(opcode);
  if (withCount && s.count) setImplicitOperand(n, 0, s.count);
  setImplicitOperand(n, 1, s.right);
  setImplicitOperand(n, 2, s.left);
}

// The addresses bound to EDI and ESI and the compare of the whole dwords: REPZ CMPSD
// from 8 bytes on, one CMPSD below.
StringOperands compareAggregateDwords(WcodeNode* node) {
  WcodeNode* rightTree = rightOperand(node);
  WcodeNode* leftTree = leftOperand(node);
  VirtualRegister *right, *left;
  if (rightTree->height > leftTree->height) {
    right = aggregateAddress(rightTree);
    left = aggregateAddress(leftTree);
  } else {
    left = aggregateAddress(leftTree);
    right = aggregateAddress(rightTree);
  }
  StringOperands s{nullptr, bindToRegister(right, REG_EDI), bindToRegister(left, REG_ESI)};
  int32_t size = rightTree->size;
  if (size >= 8) {
    s.count = moveImmediate(bindToRegister(newVirtualRegister(RC_DWORD), REG_ECX), size / 4);
    appendBare(OPC_REPZ);
  }
  appendNamingStringRegisters(OPC_CMPSD, s, true);
  return s;
}

// The jumps that end a stage of the compare early: toExit to the exit label and, when
// set, toTarget to the target.
struct StageJumps {
  uint8_t toExit;
  SymbolEntry* exit;
  uint8_t toTarget;
  SymbolEntry* target;
};

void appendStageJumps(const StageJumps& j) {
  appendJump(j.toExit, j.exit);
  if (j.toTarget) appendJump(j.toTarget, j.target);
}

// The bytes after the dwords (remainder 1 to 3): CMPSB, CMPSW, or CMPSB and CMPSW with
// the stage jumps between; the stage jumps come first.
void compareAggregateTail(const StringOperands& s, int32_t remainder, const StageJumps& j) {
  appendStageJumps(j);
  if (remainder == 2) {
    appendNamingStringRegisters(OPC_CMPSW, s, false);
    return;
  }
  appendNamingStringRegisters(OPC_CMPSB, s, false);
  if (remainder == 3) {
    appendStageJumps(j);
    appendNamingStringRegisters(OPC_CMPSW, s, false);
  }
}

// The flags of the whole aggregate compare, the tail's exit label placed after it: a
// difference in the dwords jumps there with its flags. Whether there was a tail.
bool compareAggregates(WcodeNode* node, StringOperands* s) {
  *s = compareAggregateDwords(node);
  int32_t remainder = rightOperand(node)->size % 4;
  if (remainder) {
    SymbolEntry* exit = newLabel(0, LABEL_STATEMENT);
    compareAggregateTail(*s, remainder, {OPC_JNE, exit, 0, nullptr});
    appendLabel(exit);
  }
  dropOperands(node);
  return remainder != 0;
}

// A branch's jumps by the relation: the stages' jumps (none: 0) and the final one.
struct AggregateJumps {
  uint8_t relation;
  uint8_t toExit;
  uint8_t toTarget;
  uint8_t final;
};
constexpr AggregateJumps aggregateJumps[] = {
    {OP_EQU, OPC_JNE, 0, OPC_JE},        {OP_NEQ, OPC_JNE, 0, OPC_JNE},
    {OP_GRT, OPC_JB, OPC_JA, OPC_JA},    {OP_GEQ, OPC_JB, OPC_JA, OPC_JAE},
    {OP_LES, OPC_JA, OPC_JB, OPC_JB},    {OP_LEQ, OPC_JA, OPC_JB, OPC_JBE},
};

const AggregateJumps& aggregateJumpsOf(uint8_t relation) {
  for (const AggregateJumps& j : aggregateJumps)
    if (j.relation == relation) return j;
  return aggregateJumps[0];
}

// Jumps to the target when the relation holds between the aggregates. A stage that
// decides the relation leaves early: to the target, or to an exit label after the final
// jump (for NEQ the target is the exit).
void branchOnAggregates(WcodeNode* node, uint8_t relation, SymbolEntry* target) {
  StringOperands s = compareAggregateDwords(node);
  const AggregateJumps& j = aggregateJumpsOf(relation);
  int32_t remainder = rightOperand(node)->size % 4;
  SymbolEntry* exit = nullptr;
  if (remainder) {
    exit = relation == OP_NEQ ? target : newLabel(0, LABEL_STATEMENT);
    compareAggregateTail(s, remainder, {j.toExit, exit, j.toTarget, target});
  }
  appendJump(j.final, target);
  if (exit && exit != target) appendLabel(exit);
  dropOperands(node);
}

// The compare of the node's two operands and the jump of the relation.
void branchOnComparison(WcodeNode* node, uint8_t relation, SymbolEntry* label) {
  switch (compareForm(node)) {
    case CF_THREE_BYTES:
      compareThreeBytes(node, MOD_QWJUMPS, __LINE__);
      appendJump(relationJump(relation, false, node), label);
      return;
    case CF_AGGREGATE: branchOnAggregates(node, relation, label); return;
    case CF_NONE: genUnsupported(node); return;
    case CF_MATRIX: break;
  }
  CompareOperands c = describeComparison(node);
  c.relation = relation;
  runCompareEntry(c);
  finishComparison(node, c);
  appendJump(relationJump(relation, c.reversed, node), label);
}

// --- Three-way compares --------------------------------------------------------------

// CMP's targets; null: no label. Equal targets share one jump.
struct CmpTargets {
  SymbolEntry* less;
  SymbolEntry* equal;
  SymbolEntry* greater;
};

// The label of a W-code label number; 0 and numbers beyond the label table name none.
SymbolEntry* cmpTarget(int32_t number) {
  return number > 0 ? procedureLabel(number, LABEL_STATEMENT) : nullptr;
}

// Data types that CMP does not compare.
bool rejectedByCmp(uint8_t type) { return type == WDT_STRING || type == WDT_AGGREGATE91; }

enum RelationColumn : uint8_t { COLUMN_LESS, COLUMN_GREATER, COLUMN_LESS_EQUAL, COLUMN_GREATER_EQUAL };

void jumpIfTarget(uint8_t opcode, SymbolEntry* target) {
  if (target) appendJump(opcode, target);
}

// The jumps after the compare, fewest by which targets coincide; row 0 signed.
void appendThreeWayJumps(const CmpTargets& t, int row) {
  const uint8_t* jumps = relationJumpTable[row];
  if (t.less == t.equal) {
    jumpIfTarget(jumps[COLUMN_LESS_EQUAL], t.less);
    jumpIfTarget(jumps[COLUMN_GREATER], t.greater);
  } else if (t.less == t.greater) {
    jumpIfTarget(OPC_JNE, t.less);
    jumpIfTarget(OPC_JE, t.equal);
  } else if (t.equal == t.greater) {
    jumpIfTarget(jumps[COLUMN_LESS], t.less);
    jumpIfTarget(jumps[COLUMN_GREATER_EQUAL], t.greater);
  } else {
    jumpIfTarget(jumps[COLUMN_LESS], t.less);
    jumpIfTarget(OPC_JE, t.equal);
    jumpIfTarget(jumps[COLUMN_GREATER], t.greater);
  }
}

// --- Checks ---------------------------------------------------------------------------

// A check of the node's operands that passes when the relation holds: a label handler
// takes the failing relation's jump; otherwise the passing relation jumps over the
// failure code.
void checkRelation(WcodeNode* node, uint8_t passing, SymbolEntry* handler) {
  if (isLabelHandler(handler)) {
    branchOnComparison(node, invertedRelation(passing), handler);
    return;
  }
  SymbolEntry* passed = newLabel(0, LABEL_STATEMENT);
  branchOnComparison(node, passing, passed);
  appendCheckFailure(handler);
  appendLabel(passed);
}

// A check that passes when the operand is true.
void checkCondition(WcodeNode* operand, SymbolEntry* handler) {
  if (isLabelHandler(handler)) {
    bool invert = isComparison(operand->op) && operand->refCount == 1 && !operand->result;
    genConditionalBranch(operand, invert ? invertedRelation(operand->op) : operand->op, OPC_JE,
                         handler);
  } else {
    SymbolEntry* passed = newLabel(0, LABEL_STATEMENT);
    genConditionalBranch(operand, operand->op, OPC_JNE, passed);
    appendCheckFailure(handler);
    appendLabel(passed);
  }
  dropReference(operand);
}

bool floatingComparison(WcodeNode* condition) {
  if (isComparison(condition->op)) return rightOperand(condition)->type == WDT_FLOATING;
  return condition->type == WDT_FLOATING;
}

// A condition the x87 code tests: a floating value, a comparison of floating values or
// NOT of a floating value, also under a CONV.
bool floatingCondition(WcodeNode* condition) {
  if (condition->op == OP_CONV) condition = condition->operand(0);
  if (condition->op == OP_NOT) return condition->operand(0)->type == WDT_FLOATING;
  return floatingComparison(condition);
}

// --- Comparison values ----------------------------------------------------------------

VirtualRegister* newResult(const WcodeNode* node) {
  return newVirtualRegister(registerClassBySize(uint32_t(node->size)));
}

// The register compared with an immediate 0, and whether it is the right operand (the
// mirrored SETcc then applies).
struct ZeroTest {
  VirtualRegister* reg = nullptr;
  WcodeNode* operand = nullptr;
  int16_t uses = 0;  // the operand's references before the compare
  bool mirrored = false;
};

bool isZero(const OperandDescriptor& d) {
  return d.operandKind == OPK_IMMEDIATE && d.operandOffset == 0;
}

ZeroTest findZeroTest(WcodeNode* node, const CompareOperands& c, int16_t rightUses,
                      int16_t leftUses) {
  ZeroTest z;
  if (c.left.operandKind == OPK_REGISTER && isZero(c.right)) {
    z = {c.left.baseRegister, leftOperand(node), leftUses, false};
  } else if (c.right.operandKind == OPK_REGISTER && isZero(c.left)) {
    z = {c.right.baseRegister, rightOperand(node), rightUses, true};
  }
  return z;
}

// The sign bit of the value, shifted down (SETL) or inverted first (SETGE). The value's
// own size gives the shift; the result then takes its class.
VirtualRegister* signOfRegister(WcodeNode* node, const ZeroTest& z, uint8_t set) {
  int32_t valueSize = z.operand->size;
  VirtualRegister* result = z.reg;
  if (z.uses >= 2) {
    result = newVirtualRegister(z.reg->registerClass);
    appendDescribedInstruction(OPC_MOV, 0, result, registerDescriptor(z.reg));
  }
  if (set == OPC_SETGE) appendDescribedInstruction(OPC_NOT, 0, result, OperandDescriptor{});
  appendImmediate(OPC_SHR, result, 8 * valueSize - 1);
  uint8_t resultClass = registerClassBySize(uint32_t(node->size));
  if (resultClass != result->registerClass)
    resizeRegisterInPlace(result->registerClass, resultClass, WDT_UNSIGNED, result);
  return result;
}

// Whether the register is non-zero, from the carry of adding its all-ones value (the
// value's own size gives the mask).
VirtualRegister* nonZeroOfRegister(WcodeNode* node, const ZeroTest& z, uint8_t set) {
  appendImmediate(OPC_ADD, z.reg, allOnesMask(z.operand->size));
  VirtualRegister* t = newResult(node);
  appendDescribedInstruction(OPC_SBB, 0, t, registerDescriptor(t));
  if (set == OPC_SETE || set == OPC_SETBE)
    appendDescribedInstruction(OPC_INC, 0, t, OperandDescriptor{});
  else
    appendDescribedInstruction(OPC_NEG, 0, t, OperandDescriptor{});
  return t;
}

// The special forms of a register against 0; null when none applies.
VirtualRegister* zeroTestValue(WcodeNode* node, const ZeroTest& z, uint8_t set) {
  if (!z.reg) return nullptr;
  if (!z.mirrored && set == OPC_SETAE) return moveImmediate(newResult(node), 1);
  if (!z.mirrored && set == OPC_SETB) return moveImmediate(newResult(node), 0);
  if ((set == OPC_SETGE || set == OPC_SETL) && (node->size == z.operand->size || z.uses <= 1))
    return signOfRegister(node, z, set);
  bool nonZeroForm = set == OPC_SETA || set == OPC_SETBE || set == OPC_SETE || set == OPC_SETNE;
  if (nonZeroForm && z.uses == 1 && node->size != 1) return nonZeroOfRegister(node, z, set);
  return nullptr;
}

}  // namespace

VirtualRegister* settleFlags(WcodeNode* node, uint8_t set) {
  bool carryForm = set == OPC_SETAE || set == OPC_SETB;
  if (node->size != 1 && carryForm) {
    VirtualRegister* result = moveImmediate(newResult(node), 0);
    if (set == OPC_SETAE) return appendImmediate(OPC_SBB, result, -1);
    return appendImmediate(OPC_ADC, result, 0);
  }
  VirtualRegister* result = newVirtualRegister(RC_BYTE);
  appendDescribedInstruction(set, 0, result, OperandDescriptor{});
  if (node->size == 1) return result;
  resizeRegisterInPlace(RC_BYTE, registerClassBySize(uint32_t(node->size)), WDT_UNSIGNED, result);
  return appendImmediate(OPC_AND, result, 1);
}

namespace {

void* finishValue(WcodeNode* node, VirtualRegister* result) {
  setNodeResult(node, result);
  return result;
}

}  // namespace

const std::array<CompareEntry, operandMatrixSize> compareMatrix = buildCompareMatrix();

void genConditionalBranch(WcodeNode* condition, uint8_t relation, uint8_t defaultJump,
                          SymbolEntry* label) {
  if (testPattern(condition, relation, true)) {
    testConjunction(condition);
    appendJump(relation == OP_EQU ? OPC_JE : OPC_JNE, label);
    return;
  }
  bool unshared = condition->refCount == 1 && !condition->result;
  if (!(unshared && isComparison(relation))) {
    testValue(condition);
    appendJump(defaultJump, label);
    return;
  }
  branchOnComparison(condition, relation, label);
}

void* genUjp(WcodeNode* node) {
  appendJump(OPC_JMP, node->symbol);
  appendAlign(defaultAlignment());
  return nullptr;
}

// A jump target computed apart: a call, a shared value, or a tree that is no memory
// access of its own.
bool targetInRegister(WcodeNode* target) {
  if (target->result || target->op == OP_LDC) return false;
  bool call = target->op == OP_CUP || target->op == OP_CFP;
  bool access = target->op == OP_IND || target->op == OP_IXA;
  return (target->height > 1 && !access) || call || target->refCount > 1;
}

void* genIjmp(WcodeNode* node) {
  WcodeNode* target = node->operand(0);
  if (targetInRegister(target)) generateSubtree(target);
  OperandDescriptor d{};
  describeOperand(target, &d);
  InstructionNode* jmp = appendDescribedInstruction(OPC_JMP, 0, nullptr, d);
  jmp->operandSize = recordedSize(node->size);
  releaseHeldReferences(&d);
  dropReference(target);
  appendAlign(defaultAlignment());
  return nullptr;
}

void* genTjp(WcodeNode* node) {
  WcodeNode* condition = node->operand(0);
  if (floatingCondition(condition)) {
    genFloatBranch(node);
    return nullptr;
  }
  genConditionalBranch(condition, condition->op, OPC_JNE, node->symbol);
  dropReference(condition);
  return nullptr;
}

void* genFjp(WcodeNode* node) {
  WcodeNode* condition = node->operand(0);
  if (floatingCondition(condition)) {
    genFloatBranch(node);
    return nullptr;
  }
  uint8_t relation = comparedInPlace(condition) ? invertedRelation(condition->op) : condition->op;
  genConditionalBranch(condition, relation, OPC_JE, node->symbol);
  dropReference(condition);
  return nullptr;
}

void* genCmp(WcodeNode* node) {
  CmpTargets t{cmpTarget(node->value1), cmpTarget(node->value2), cmpTarget(node->value3)};
  if (t.less == t.equal && t.equal == t.greater) {
    jumpIfTarget(OPC_JMP, t.less);
    dropOperands(node);
    return nullptr;
  }
  WcodeNode* right = rightOperand(node);
  if (right->type == WDT_FLOATING) {
    genFloatCompare(node);
    jumpIfTarget(OPC_JPE, t.greater ? t.greater : t.less ? t.less : t.equal);
    appendThreeWayJumps(t, 1);
    return nullptr;
  }
  if (rejectedByCmp(right->type)) {
    reportMessage(MOD_QWJUMPS, msg::KJT4005, __LINE__, node->line);
    return nullptr;
  }
  int row = relationRow(node);
  StringOperands s{};
  switch (compareForm(node)) {
    case CF_THREE_BYTES: compareThreeBytes(node, MOD_QWJUMPS, __LINE__); break;
    case CF_AGGREGATE:
      compareAggregates(node, &s);
      row = 1;
      break;
    case CF_MATRIX: {
      CompareOperands c = describeComparison(node);
      runCompareEntry(c);
      finishComparison(node, c);
      if (c.reversed) std::swap(t.less, t.greater);
      break;
    }
    case CF_NONE: return genUnsupported(node);
  }
  appendThreeWayJumps(t, row);
  return nullptr;
}

void* genChk(WcodeNode* node) {
  switch (node->value1) {
    case 1: case 2: case 5: checkRelation(node, OP_LEQ, node->symbol); break;
    case 3: checkRelation(node, OP_GEQ, node->symbol); break;
    case 4: case 6: checkCondition(node->operand(0), node->symbol); break;
    default: reportMessage(MOD_QWJUMPS, msg::KJT4005, __LINE__, node->line); break;
  }
  return nullptr;
}

void* genCompare(WcodeNode* node) {
  WcodeNode* right = rightOperand(node);
  if (right->type == WDT_FLOATING) return finishValue(node, genFloatCompareValue(node));
  uint8_t naturalSet = relationSet(node->op, false, node);
  switch (compareForm(node)) {
    case CF_THREE_BYTES:
      compareThreeBytes(node, MOD_QWMCOM, __LINE__);
      return finishValue(node, settleFlags(node, naturalSet));
    case CF_AGGREGATE: {
      StringOperands s{};
      if (compareAggregates(node, &s)) appendNamingStringRegisters(OPC_REGASGP, s, true);
      return finishValue(node, settleFlags(node, naturalSet));
    }
    case CF_NONE: return genUnsupported(node);
    case CF_MATRIX: break;
  }
  if (testPattern(node, node->op, false)) {
    testConjunction(node);
    return finishValue(node, settleFlags(node, naturalSet));
  }
  int16_t rightUses = right->refCount, leftUses = leftOperand(node)->refCount;
  CompareOperands c = describeComparison(node);
  ZeroTest z = findZeroTest(node, c, rightUses, leftUses);
  uint8_t set = relationSet(node->op, z.mirrored, node);
  VirtualRegister* result = zeroTestValue(node, z, set);
  if (!result) {
    runCompareEntry(c);
    result = settleFlags(node, relationSet(node->op, c.reversed, node));
  }
  finishComparison(node, c);
  return finishValue(node, result);
}

void registerCompareAndJumpGenerators() {
  registerCodegenHandler(OP_UJP, genUjp);
  registerCodegenHandler(OP_IJMP, genIjmp);
  registerCodegenHandler(OP_TJP, genTjp);
  registerCodegenHandler(OP_FJP, genFjp);
  registerCodegenHandler(OP_CMP, genCmp);
  registerCodegenHandler(OP_CHK, genChk);
  for (uint8_t op : {OP_EQU, OP_GEQ, OP_GRT, OP_LEQ, OP_LES, OP_NEQ}) registerCodegenHandler(op, genCompare);
}
