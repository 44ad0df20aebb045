// The peephole pass: from level 2 it improves each piece before its registers are
// assigned, so it works on virtual registers and their use counts.
//
// The pass walks the piece backwards. Every examined instruction first gives up its
// uses (savedUseCount goes down), so while an instruction is matched the remaining-use
// count of a value is the number of its uses before that instruction. An opcode's
// peepholeRule column names its entry row in peepholeRules; a row tests one instruction
// (the first row of a path the current one, each following row the next instruction) or
// a final condition, and the last row of a path names the action that rewrites the
// sequence. Pattern variables bind the registers, immediates, symbols and scales that
// later rows must find again; a register's binding count tells how many of its uses lie
// inside the matched sequence. An action returns the instruction at which the walk goes
// on; when that one is examined again its register uses are added back first
// ("compensated"), so that the second subtraction leaves the counts right.
#include "regalloc/peephole.h"

#include <cstddef>

#include "base/messages.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_kinds.h"
#include "codegen/virtual_registers.h"
#include "model/module_tables.h"

namespace {

bool peepholeOn = false;

// Pattern bytes: a (variable, mode) pair and the value tests.
enum : uint8_t { BIND = 0, SAME = 1, ABSENT = 2, NO_USE_BEFORE = 3, NO_USE_AFTER = 5, ANY = 9 };
enum : uint8_t { TEST_ZERO = 0, TEST_ONE = 1, TEST_MINUS_ONE = 2 };

struct VariablePair {
  uint8_t variable = 0;
  uint8_t mode = BIND;
};

struct OpcodePattern {
  uint32_t classMask = 0;
  uint32_t classExclusions = 0;
  uint8_t opcode = 0;  // 0 any
  uint8_t variable = 0;
  uint8_t mode = 0;
};

// A register operand uses base; a memory operand all parts; an immediate the displacement
// pair and its test.
struct OperandPattern {
  VariablePair base, index, scale, displacement;
  uint8_t displacementTest = ANY;
  VariablePair symbol;
};

struct ImplicitPattern {
  VariablePair slots[3] = {{0, ABSENT}, {0, ABSENT}, {0, ABSENT}};
};

using Matcher = bool (*)(const OpcodePattern&, const OperandPattern&, const OperandPattern&,
                         const ImplicitPattern&);
using Action = InstructionNode* (*)();

struct PeepholeRule {
  Matcher matcher;
  int8_t matched;     // next row, or -1
  int8_t notMatched;  // next row, or -1
  Action action;
  OpcodePattern opcode;
  bool reset;
  OperandPattern operand1, operand2;
  ImplicitPattern implicit;
};

// The pattern variables of the current path.
struct RegisterBinding {
  VirtualRegister* reg;
  int32_t count;
};
struct Bindings {
  RegisterBinding registers[10];
  uint8_t opcodes[6];
  int32_t immediates[4];
  SymbolEntry* symbols[4];
  uint32_t scales[13];
};
Bindings bindings;

// The instructions of the current path, first to last.
InstructionNode* path[4];
int pathLength = 0;

InstructionNode* walkInstruction = nullptr;
// Set when removeRedundantTest deleted the OR: the walk goes on before it.
bool removedTest = false;
InstructionNode* resumeAt = nullptr;
InstructionNode* resumeBeforeRemovedTest() { return resumeAt; }

bool valuePasses(int32_t value, uint8_t test) {
  switch (test) {
    case 0: return value == 0;
    case 1: return value == 1;
    case 2: return value == -1;
    case 3: case 4: case 9: return true;
    case 5: return value > 0;
    case 6: return value < 0;
    case 7: return value <= 0;
    case 8: return value >= 0;
    default: return false;
  }
}

// The tests of the parts are collected first and bound only when all passed.
struct PendingBindings {
  Bindings next;
  bool ok = true;
};

void registerPart(PendingBindings& p, VariablePair pair, VirtualRegister* reg) {
  if (!p.ok || pair.variable >= 10) return void(p.ok = p.ok && pair.mode > ABSENT);
  RegisterBinding& b = p.next.registers[pair.variable];
  if (pair.mode == BIND) {
    b.reg = reg;
  } else if (pair.mode == SAME) {
    if (b.reg != reg) return void(p.ok = false);
  } else if (pair.mode == ABSENT) {
    if (reg) p.ok = false;
    return;
  } else {
    p.ok = false;
    return;
  }
  if (reg) ++b.count;
}

template <typename T>
void valuePart(PendingBindings& p, VariablePair pair, T* variables, size_t count, T value, bool present) {
  if (!p.ok) return;
  if (pair.mode == ABSENT) return void(p.ok = !present);
  if (pair.variable >= count || pair.mode > SAME) return void(p.ok = false);
  if (pair.mode == BIND) variables[pair.variable] = value;
  else if (variables[pair.variable] != value) p.ok = false;
}

bool opcodeMatches(const OpcodePattern& pattern, PendingBindings& p) {
  uint8_t opcode = walkInstruction->opcode;
  if (pattern.variable >= 6) return false;
  if (pattern.mode == 0) {
    if (pattern.opcode) {
      if (opcode != pattern.opcode) return false;
    } else {
      uint32_t word = attributeWord(instructionTable[opcode]);
      if ((word & pattern.classMask) != pattern.classMask || (word & pattern.classExclusions)) return false;
    }
  } else if (pattern.mode == 1) {
    if (opcode != (pattern.opcode ? pattern.opcode : p.next.opcodes[pattern.variable])) return false;
  } else {
    return false;
  }
  p.next.opcodes[pattern.variable] = opcode;
  return true;
}

void implicitParts(PendingBindings& p, const ImplicitPattern& pattern) {
  const ImplicitOperands* record = walkInstruction->implicitOperands;
  for (int slot = 0; slot < 3; ++slot) registerPart(p, pattern.slots[slot], record ? record->slots[slot] : nullptr);
}

void memoryParts(PendingBindings& p, const OperandPattern& pattern, const InstructionNode* n) {
  uint32_t flags = kindFlagsOf(n->kind2);
  registerPart(p, pattern.base, flags & OKF_BASE ? n->base : nullptr);
  registerPart(p, pattern.index, flags & OKF_INDEX ? n->index : nullptr);
  uint32_t scale = flags & OKF_INDEX ? n->scale : 0;
  valuePart(p, pattern.scale, p.next.scales, 13, scale, scale != 0);
  int32_t displacement = flags & OKF_DISPLACEMENT ? n->displacement : 0;
  valuePart(p, pattern.displacement, p.next.immediates, 4, displacement, displacement != 0);
  if (p.ok && !valuePasses(displacement, pattern.displacementTest)) p.ok = false;
  SymbolEntry* symbol = flags & OKF_SYMBOL ? n->symbol : nullptr;
  valuePart(p, pattern.symbol, p.next.symbols, 4, symbol, symbol != nullptr);
}

bool commit(PendingBindings& p, const ImplicitPattern& implicit) {
  implicitParts(p, implicit);
  if (p.ok) bindings = p.next;
  return p.ok;
}

// A register and a memory operand; direction 1 writes the memory, 0 the register.
bool matchRegisterAndMemory(uint8_t direction, const OpcodePattern& op, const OperandPattern& reg,
                            const OperandPattern& memory, const ImplicitPattern& implicit) {
  PendingBindings p{bindings};
  const InstructionNode* n = walkInstruction;
  if (!opcodeMatches(op, p) || n->direction != direction || n->kind1 != KIND1_REGISTER ||
      !isMemoryKind(n->kind2) || n->thirdOperand != 0)
    return false;
  registerPart(p, reg.base, n->operand1.reg);
  memoryParts(p, memory, n);
  return commit(p, implicit);
}

bool matchMemoryFromRegister(const OpcodePattern& op, const OperandPattern& memory, const OperandPattern& reg,
                             const ImplicitPattern& implicit) {
  return matchRegisterAndMemory(1, op, reg, memory, implicit);
}

bool matchRegisterFromMemory(const OpcodePattern& op, const OperandPattern& reg, const OperandPattern& memory,
                             const ImplicitPattern& implicit) {
  return matchRegisterAndMemory(0, op, reg, memory, implicit);
}

bool matchRegisterImmediate(const OpcodePattern& op, const OperandPattern& reg, const OperandPattern& immediate,
                            const ImplicitPattern& implicit) {
  PendingBindings p{bindings};
  const InstructionNode* n = walkInstruction;
  if (!opcodeMatches(op, p)) return false;
  VirtualRegister* target;
  int32_t value;
  if (n->direction == 1 && n->kind1 == KIND1_IMMEDIATE && n->kind2 == KIND2_REGISTER) {
    target = n->base;
    value = n->operand1.immediate;
  } else if (n->direction == 0 && n->kind1 == KIND1_REGISTER && n->kind2 == OPK_IMMEDIATE) {
    target = n->operand1.reg;
    value = n->displacement;
  } else {
    return false;
  }
  if (reg.base.mode > SAME || immediate.displacement.mode > SAME) return false;
  registerPart(p, reg.base, target);
  valuePart(p, immediate.displacement, p.next.immediates, 4, value, true);
  if (p.ok && !valuePasses(value, immediate.displacementTest)) p.ok = false;
  return commit(p, implicit);
}

bool matchRegisterPair(const OpcodePattern& op, const OperandPattern& destination, const OperandPattern& source,
                       const ImplicitPattern& implicit) {
  PendingBindings p{bindings};
  const InstructionNode* n = walkInstruction;
  if (!opcodeMatches(op, p) || n->kind1 != KIND1_REGISTER || n->kind2 != KIND2_REGISTER || n->thirdOperand != 0)
    return false;
  registerPart(p, destination.base, n->direction == 1 ? n->base : n->operand1.reg);
  registerPart(p, source.base, n->direction == 1 ? n->operand1.reg : n->base);
  return commit(p, implicit);
}

bool matchOneRegister(const OpcodePattern& op, const OperandPattern& reg, const OperandPattern&,
                      const ImplicitPattern& implicit) {
  PendingBindings p{bindings};
  const InstructionNode* n = walkInstruction;
  if (!opcodeMatches(op, p)) return false;
  if (n->kind1 == KIND1_REGISTER) registerPart(p, reg.base, n->operand1.reg);
  else if (n->kind2 == KIND2_REGISTER) registerPart(p, reg.base, n->base);
  else return false;
  return commit(p, implicit);
}

// Whether the value has a use after the sequence: its uses are those before it plus those
// inside it (the binding counts of every variable that holds it). A procedure-wide value
// may be used by later pieces, which its count does not see yet.
bool usedAfterSequence(const VirtualRegister* reg) {
  if (!reg || (reg->registerFlags & VR_PROCEDURE_WIDE) || isFixedRegisterNode(reg)) return true;
  int32_t inside = 0;
  for (const RegisterBinding& b : bindings.registers)
    if (b.reg == reg) inside += b.count;
  return reg->useCount != reg->savedUseCount + inside;
}

bool checkFinalUses(const OpcodePattern&, const OperandPattern&, const OperandPattern&,
                    const ImplicitPattern& condition) {
  for (const VariablePair& pair : condition.slots) {
    if (pair.variable >= 10) continue;
    const VirtualRegister* reg = bindings.registers[pair.variable].reg;
    if (pair.mode == NO_USE_BEFORE && (!reg || reg->savedUseCount != 0)) return false;
    if (pair.mode == NO_USE_AFTER && usedAfterSequence(reg)) return false;
  }
  return true;
}

bool markResizeWidth(const OpcodePattern&, const OperandPattern&, const OperandPattern&, const ImplicitPattern&) {
  const InstructionNode* n = walkInstruction;
  if (n->opcode == OPC_REGRSZ && n->kind1 == KIND1_REGISTER && n->kind2 == KIND2_REGISTER &&
      n->operand1.reg == n->base && n->base)
    n->base->savedClass = uint8_t(n->displacement & 3);
  return false;
}

// The flags ZF SF OF CF as bits 0 to 3.
constexpr int flagCount = 4;
constexpr uint8_t ALL_FLAGS = 0x0F;

// A shift or rotate by a count that may be 0 (in CL, or an immediate that is 0 modulo 32)
// leaves every flag as it was: its flag effects hold only for a known non-zero count.
bool setsFlagsSurely(const InstructionNode* n) {
  if (!(instructionTable[n->opcode].effectFlags & EFFECT_SHIFT)) return true;
  return n->kind2 == OPK_IMMEDIATE && (n->displacement & 31) != 0;
}

// The flags that an instruction after `from` reads before any instruction writes them,
// up to the end of the piece or, with stopAtCall, up to and including the next CALL.
uint8_t flagsNeededAfter(const InstructionNode* from, uint8_t wanted, bool stopAtCall) {
  uint8_t needed = 0, written = 0;
  for (const InstructionNode* n = from->next; n && (wanted & ~written); n = n->next) {
    const uint8_t* effects = instructionTable[n->opcode].flagEffects;
    for (int f = 0; f < flagCount; ++f) {
      uint8_t bit = uint8_t(1u << f);
      if (!(wanted & bit) || (written & bit)) continue;
      if (effects[f] & FLAG_TESTED) needed |= bit;
      if ((effects[f] & FLAG_WRITTEN_BITS) && setsFlagsSurely(n)) written |= bit;
    }
    if (stopAtCall && n->opcode == OPC_CALL) break;
  }
  return needed;
}

void compensate(VirtualRegister* reg) {
  if (reg) ++reg->savedUseCount;
}
void loseUse(VirtualRegister* reg) {
  if (reg) --reg->useCount;
}

VirtualRegister* boundRegister(int variable) { return bindings.registers[variable].reg; }

// The instruction before the first of the path: where the walk goes on when an action
// leaves the code as it is.
InstructionNode* beforePath() { return path[0]->prev; }

bool writesDestination(const InstructionNode* n, const VirtualRegister* reg) {
  return (n->direction == 0 && n->kind1 == KIND1_REGISTER && n->operand1.reg == reg) ||
         (n->direction == 1 && n->kind2 == KIND2_REGISTER && n->base == reg);
}

// The OR r, r that only sets the flags from r is dropped when the instruction that
// computed r already set every flag read afterwards as the OR would.
bool removeRedundantTest(const OpcodePattern&, const OperandPattern&, const OperandPattern&, const ImplicitPattern&) {
  InstructionNode* orNode = walkInstruction;
  if (orNode->kind1 != KIND1_REGISTER || orNode->kind2 != KIND2_REGISTER || orNode->operand1.reg != orNode->base ||
      !orNode->base || (orNode->nodeFlags & NODE_MEMORY_BUILTIN))
    return false;
  VirtualRegister* r = orNode->base;
  uint8_t needed = flagsNeededAfter(orNode, ALL_FLAGS, false);
  for (const InstructionNode* n = orNode->prev; n; n = n->prev) {
    const InstructionInfo& row = instructionTable[n->opcode];
    if (n->opcode == OPC_LAB || n->opcode == OPC_CALL || n->opcode == OPC_CMP || n->opcode == OPC_TEST ||
        (n->implicitOperands && row.implicitWriteMask))
      return false;
    uint8_t effects[flagCount];
    for (int f = 0; f < flagCount; ++f) effects[f] = row.flagEffects[f];
    bool widening = n->opcode == OPC_REGRSZ && n->kind1 == KIND1_REGISTER && n->operand1.reg == r &&
                    n->kind2 == KIND2_REGISTER && n->base == r && (n->displacement & 4) &&
                    (n->displacement & 3) > r->savedClass;
    if (widening) {
      const InstructionInfo& andRow = instructionTable[OPC_AND];
      for (int f = 0; f < flagCount; ++f) effects[f] = andRow.flagEffects[f];
    }
    bool writesZS = (effects[0] | effects[1]) & FLAG_WRITTEN_BITS;
    bool writesOC = (effects[2] | effects[3]) & 0x3A;
    if (writesZS || writesOC) {
      if ((!writesDestination(n, r) && !widening) || !setsFlagsSurely(n)) return false;
      bool asOr = true;
      for (int f = 0; f < flagCount; ++f)
        if (needed & (1u << f)) asOr = asOr && (effects[f] & (f < 2 ? FLAG_SET : FLAG_CLEARED));
      if (!asOr) return false;
      r->useCount -= 2;
      resumeAt = unlinkInstruction(orNode);
      removedTest = true;
      return false;
    }
    if ((row.effectFlags & EFFECT_WRITES) && writesDestination(n, r)) return false;
  }
  return false;
}

InstructionNode* foldIntoMemoryDestination() {
  VirtualRegister *r1 = boundRegister(1), *r2 = boundRegister(2), *r3 = boundRegister(3);
  if (r1 == r2 || r1 == r3) return beforePath();
  InstructionNode *add = path[0], *store = path[1];
  unlinkInstruction(store);
  loseUse(r1), loseUse(r2), loseUse(r3);
  compensate(r1), compensate(r2), compensate(r3);
  add->direction = 1;
  return add;
}

InstructionNode* foldAddressIntoUse() {
  VirtualRegister *r1 = boundRegister(1), *r2 = boundRegister(2), *r3 = boundRegister(3), *r4 = boundRegister(4);
  InstructionNode *lea = path[0], *operation = path[1];
  lea->opcode = bindings.opcodes[2];
  lea->direction = operation->direction;
  lea->operandSize = operation->operandSize;
  lea->operand1 = FirstOperand(r4);
  unlinkInstruction(operation);
  compensate(r4), compensate(r2), compensate(r3);
  r1->useCount = 0;
  return lea;
}

InstructionNode* mergeNegateIntoSubtract() {
  InstructionNode *neg = path[0], *add = path[1];
  // A SUB leaves CF and OF otherwise than the ADD of the negated value.
  if (flagsNeededAfter(add, 0x0C, false)) return beforePath();
  VirtualRegister *r1 = boundRegister(1), *r2 = boundRegister(2), *r3 = boundRegister(3);
  add->opcode = OPC_SUB;
  unlinkInstruction(neg);
  loseUse(r1);
  compensate(r1), compensate(r2), compensate(r3);
  return add;
}

InstructionNode* shortenConstantLoad() {
  InstructionNode* move = path[0];
  if (flagsNeededAfter(move, ALL_FLAGS, true)) return beforePath();
  VirtualRegister* r1 = boundRegister(1);
  move->direction = 0;
  move->kind1 = KIND1_REGISTER;
  move->operand1 = FirstOperand(r1);
  if (bindings.immediates[1] == -1) {
    move->opcode = OPC_OR;
    move->kind2 = OPK_IMMEDIATE;
    move->base = nullptr;
    move->displacement = -1;
    compensate(r1);
  } else {
    move->opcode = OPC_XOR;
    move->kind2 = KIND2_REGISTER;
    move->base = r1;
    move->displacement = 0;
    ++r1->useCount;
    noteRegisterNamed(r1);
    compensate(r1), compensate(r1);
  }
  return move;
}

// ADD R1, R2 followed by an adjustment of R1 by a constant becomes one LEA. Byte values
// have no LEA of their own and stay as they are.
InstructionNode* formLeaFromAddition() {
  InstructionNode *add = path[0], *adjust = path[1];
  VirtualRegister *r1 = boundRegister(1), *r2 = boundRegister(2);
  if (flagsNeededAfter(adjust, ALL_FLAGS, false) || r1->registerClass == RC_BYTE) return beforePath();
  int32_t k = adjust->opcode == OPC_INC ? 1 : adjust->opcode == OPC_DEC ? -1 : bindings.immediates[1];
  if (adjust->opcode == OPC_SUB) k = int32_t(0u - uint32_t(k));
  adjust->opcode = OPC_LEA;
  adjust->direction = 0;
  adjust->kind1 = KIND1_REGISTER;
  adjust->operand1 = FirstOperand(r1);
  adjust->displacement = k;
  adjust->symbol = nullptr;
  if (r1 == r2) {
    adjust->kind2 = OPK_SCALED_DISP, adjust->base = nullptr, adjust->index = r1, adjust->scale = 2;
  } else {
    adjust->kind2 = OPK_BASE_INDEX_DISP, adjust->base = r1, adjust->index = r2, adjust->scale = 1;
  }
  unlinkInstruction(add);
  r1->useCount -= 1;
  compensate(r1), compensate(r2);
  return adjust;
}

InstructionNode* foldIntoMemoryOperation() {
  VirtualRegister *r1 = boundRegister(1), *r2 = boundRegister(2), *r3 = boundRegister(3);
  if (r1 == r2 || r1 == r3) return beforePath();
  InstructionNode *load = path[0], *operation = path[1], *store = path[2];
  store->opcode = bindings.opcodes[1];
  store->direction = 0;
  store->kind1 = KIND1_NONE;
  store->operand1 = FirstOperand();
  unlinkInstruction(operation);
  unlinkInstruction(load);
  r1->useCount = 0;
  loseUse(r2), loseUse(r3);
  compensate(r2), compensate(r3);
  return store;
}

// Opcode patterns by class: the attribute word's four bytes.
constexpr uint32_t classWord(uint8_t classFlags, uint8_t forms, uint8_t effects) {
  return uint32_t(classFlags) | uint32_t(forms) << 8 | uint32_t(effects) << 16;
}
constexpr OpcodePattern byClass(uint32_t mask, uint8_t variable = 0) { return {mask, 0, 0, variable, 0}; }
constexpr OpcodePattern byOpcode(uint8_t opcode) { return {0, 0, opcode, 0, 0}; }

constexpr OperandPattern reg(uint8_t variable, uint8_t mode = BIND) { return {{variable, mode}, {}, {}, {}, ANY, {}}; }
// [R2 + R3*S9 + I1 + Y1], bound or found again.
constexpr OperandPattern address(uint8_t mode) {
  return {{2, mode}, {3, mode}, {9, mode}, {1, mode}, ANY, {1, mode}};
}
// [R1] alone.
constexpr OperandPattern plainBase() {
  return {{1, SAME}, {0, ABSENT}, {0, ABSENT}, {0, ABSENT}, TEST_ZERO, {0, ABSENT}};
}
constexpr OperandPattern immediate(uint8_t test, uint8_t mode = BIND) { return {{}, {}, {}, {1, mode}, test, {}}; }
constexpr OperandPattern none() { return {}; }
constexpr ImplicitPattern empty() { return {}; }
constexpr ImplicitPattern noUseAfter(uint8_t variable) {
  return {{{variable, NO_USE_AFTER}, {0, ANY}, {0, ANY}}};
}

const OpcodePattern addOrAdc = byClass(classWord(0x34, 0x18, 0x50));
const OpcodePattern withMemorySource = byClass(classWord(0x24, 0x08, 0x50), 2);
const OpcodePattern withMemoryDestination = byClass(classWord(0x24, 0x10, 0x50), 2);
const OpcodePattern unaryOnRegister = byClass(classWord(0xA2, 0x01, 0x50), 1);

// Rows 12 to 18 are not reached from any entry row.
const PeepholeRule peepholeRules[] = {
    /* 0 */ {matchRegisterFromMemory, 1, -1, nullptr, addOrAdc, true, reg(1), address(BIND), empty()},
    /* 1 */ {matchMemoryFromRegister, 2, -1, nullptr, byOpcode(OPC_MOV), true, address(SAME), reg(1, SAME), empty()},
    /* 2 */ {checkFinalUses, -1, -1, foldIntoMemoryDestination, {}, true, none(), none(), noUseAfter(1)},
    /* 3 */ {matchRegisterFromMemory, 4, -1, nullptr, byOpcode(OPC_LEA), true, reg(1), address(BIND), empty()},
    /* 4 */ {matchRegisterFromMemory, 5, 6, nullptr, withMemorySource, false, reg(4), plainBase(), empty()},
    /* 5 */ {checkFinalUses, -1, -1, foldAddressIntoUse, {}, true, none(), none(), noUseAfter(1)},
    /* 6 */ {matchMemoryFromRegister, 5, -1, nullptr, withMemoryDestination, true, plainBase(), reg(4), empty()},
    /* 7 */ {matchOneRegister, 8, -1, nullptr, byOpcode(OPC_NEG), true, reg(1), none(), empty()},
    /* 8 */ {matchRegisterPair, 9, 10, nullptr, byOpcode(OPC_ADD), false, reg(2), reg(1, SAME), empty()},
    /* 9 */ {checkFinalUses, -1, -1, mergeNegateIntoSubtract, {}, true, none(), none(), noUseAfter(1)},
    /* 10 */ {matchMemoryFromRegister, 9, -1, nullptr, byOpcode(OPC_ADD), true, address(BIND), reg(1, SAME), empty()},
    /* 11 */ {matchRegisterImmediate, -1, 24, shortenConstantLoad, byOpcode(OPC_MOV), true, reg(1), immediate(TEST_ZERO), empty()},
    /* 12 */ {matchRegisterPair, 13, 0, nullptr, byOpcode(OPC_ADD), true, reg(1), reg(2), empty()},
    /* 13 */ {matchRegisterImmediate, -1, 14, formLeaFromAddition, byOpcode(OPC_ADD), false, reg(1, SAME), immediate(ANY), empty()},
    /* 14 */ {matchRegisterImmediate, -1, 15, formLeaFromAddition, byOpcode(OPC_SUB), false, reg(1, SAME), immediate(ANY), empty()},
    /* 15 */ {matchOneRegister, -1, 16, formLeaFromAddition, byOpcode(OPC_INC), false, reg(1, SAME), none(), empty()},
    /* 16 */ {matchOneRegister, -1, -1, formLeaFromAddition, byOpcode(OPC_DEC), true, reg(1, SAME), none(), empty()},
    /* 17 */ {nullptr, -1, -1, nullptr, {}, true, none(), none(), empty()},
    /* 18 */ {markResizeWidth, -1, -1, nullptr, byOpcode(OPC_REGRSZ), true, none(), none(), empty()},
    /* 19 */ {removeRedundantTest, -1, 0, nullptr, byOpcode(OPC_OR), true, none(), none(), empty()},
    /* 20 */ {matchRegisterFromMemory, 21, -1, nullptr, byOpcode(OPC_MOV), true, reg(1), address(BIND), empty()},
    /* 21 */ {matchOneRegister, 22, -1, nullptr, unaryOnRegister, true, reg(1, SAME), none(), empty()},
    /* 22 */ {matchMemoryFromRegister, 23, -1, nullptr, byOpcode(OPC_MOV), true, address(SAME), reg(1, SAME), empty()},
    /* 23 */ {checkFinalUses, -1, -1, foldIntoMemoryOperation, {}, true, none(), none(), noUseAfter(1)},
    /* 24 */ {matchRegisterImmediate, -1, 20, shortenConstantLoad, byOpcode(OPC_MOV), true, reg(1), immediate(TEST_MINUS_ONE), empty()},
};
constexpr int peepholeRuleCount = sizeof peepholeRules / sizeof peepholeRules[0];
static_assert(peepholeRuleCount == 25);

}  // namespace

void resetPeepholeBindings() { bindings = Bindings{}; }

void consumeInstructionUses(InstructionNode* n) {
  if (n->kind1 == KIND1_REGISTER && n->operand1.reg) --n->operand1.reg->savedUseCount;
  uint32_t flags = kindFlagsOf(n->kind2);
  if ((flags & OKF_BASE) && n->base) --n->base->savedUseCount;
  if ((flags & OKF_INDEX) && n->index) --n->index->savedUseCount;
  if (n->implicitOperands)
    for (int slot = 0; slot < implicitSlotCount - 1; ++slot)
      if (VirtualRegister* reg = n->implicitOperands->slots[slot]) --reg->savedUseCount;
}


namespace {

// Returns the action of the path that the current instruction starts, or null; the
// current instruction may be left advanced (the path's first instruction is path[0]).
Action searchPeepholeRules() {
  uint16_t entry = instructionTable[walkInstruction->opcode].peepholeRule;
  if (entry == NO_PEEPHOLE_RULE || entry >= peepholeRuleCount) return nullptr;
  resetPeepholeBindings();
  removedTest = false;
  InstructionNode* start = walkInstruction;
  path[0] = start;
  pathLength = 1;
  int rule = entry;
  while (rule >= 0) {
    const PeepholeRule& row = peepholeRules[rule];
    bool matched = row.matcher && row.matcher(row.opcode, row.operand1, row.operand2, row.implicit);
    if (removedTest) return resumeBeforeRemovedTest;
    if (matched) {
      if (row.matched < 0) return row.action;
      rule = row.matched;
      walkInstruction = walkInstruction->next;
      if (!walkInstruction) {
        resetPeepholeBindings();
        walkInstruction = start;
        return nullptr;
      }
      if (pathLength < 4) path[pathLength++] = walkInstruction;
      continue;
    }
    if (row.reset) {
      resetPeepholeBindings();
      walkInstruction = start;
      pathLength = 1;
    }
    rule = row.notMatched;
  }
  return nullptr;
}

}  // namespace

void enablePeephole(uint8_t level) { peepholeOn = level > 1; }
bool peepholeEnabled() { return peepholeOn; }

namespace {
void setLineOf(const InstructionNode* n) {
  if (lineTable.sourceLineTable && int64_t(n->lineIndex) < lineTable.sourceLineCapacity)
    messageContext.currentLine = lineTable.sourceLineTable[n->lineIndex].line;
}
}  // namespace

void peepholeOptimize() {
  if (!peepholeOn || !instructionPieceHead) return;
  InstructionNode* last = instructionPieceHead;
  while (last->next) last = last->next;
  int32_t blockLine = messageContext.currentLine;
  saveUseCounts();
  saveRegisterClasses();
  for (walkInstruction = last; walkInstruction;) {
    setLineOf(walkInstruction);
    consumeInstructionUses(walkInstruction);
    if (Action action = searchPeepholeRules()) walkInstruction = action();
    else walkInstruction = walkInstruction->prev;
  }
  messageContext.currentLine = blockLine;
}
