/*
 * Maps reserved routine names to inline expansions and supplies the building blocks that
 * expansions share. A binary search turns a name into a row number, and the row then gives the
 * operands written through or the generator to run, once the call's arguments and result have been
 * checked against it. A generator evaluates operands, binds values to the registers its
 * instructions demand, appends those instructions and ends in finishExpansion. That call comes
 * last because the operands' reference counts decide, until then, whether a register may be
 * overwritten or must be copied.
 */
#include "codegen/builtin_table.h"
#include "codegen/builtin_support.h"
#include "codegen/procedure_entry.h"

#include <cstring>
#include <utility>

#include "base/messages.h"
#include "codegen/emitters.h"
#include "codegen/float_codegen.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "folding/fold_support.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/static_data.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

// General registers by register code: bit n-1 for code n.
constexpr uint32_t EAX = 0x01, EBX = 0x02, ECX = 0x04, EDX = 0x08, EDI = 0x10, ESI = 0x20;
constexpr uint32_t allRegisters = 0xFF;
constexpr uint16_t LINE_PARMDWORDS_LINKAGE = 455;

// Pointers count as integers here; the size test keeps out 1-, 2- and 8-byte integers, which the
// fixed-register sequences do not handle.
bool isDwordValue(const WcodeNode* node) {
  bool integer = node->type == WDT_SIGNED || node->type == WDT_UNSIGNED || node->type == WDT_POINTER;
  return integer && node->size == 4;
}

bool isFloatingValue(const WcodeNode* node) { return node->type == WDT_FLOATING; }

bool fitsExpansion(const BuiltinInfo& row, WcodeNode* call) {
  // floatingArgument is -2, so it must be tested before the general negative case below, which
  // would accept the call unchecked.
  if (row.dwordArguments == floatingArgument)
    return call->operandCount == 1 && isFloatingValue(call) && isFloatingValue(call->operand(0));
  if (row.dwordArguments < 0) return true;
  // The count must match exactly: a row with 3, such as __memcpy, takes three 4-byte operands and
  // a 4-byte result, and one short operand is enough to refuse the call.
  if (call->operandCount != row.dwordArguments || !isDwordValue(call)) return false;
  for (int i = 0; i < call->operandCount; ++i)
    if (!isDwordValue(call->operand(i))) return false;
  return true;
}

// The x87 ABS of the argument.
VirtualRegister* inlineFabs(WcodeNode* call) { return static_cast<VirtualRegister*>(genFloatAbs(call)); }

}  // namespace

// Rows must stay in strcmp order, or findBuiltin misses names. Operand 0 is the last argument, so
// the mask 0x4 of __memcpy marks operand 2, its destination, and the 0x2 of __strcpy marks operand
// 1. A generator's clobber mask has to change together with the registers it binds.
const BuiltinInfo builtinTable[builtinCount] = {
    {"", nullptr, 0, 0, 0, -1},
    {"__abs", inlineAbs, 8, EAX | EDX, 0, 1},
    {"__alloca", nullptr, 0, allRegisters, 0, -1},
    {"__fabs", inlineFabs, 7, 0, 0, floatingArgument},
    {"__labs", inlineAbs, 8, EAX | EDX, 0, 1},
    {"__lrotl", inlineRotateLeft, 8, ECX, 0, -1},
    {"__lrotr", inlineRotateRight, 8, ECX, 0, -1},
    {"__memchr", inlineMemchr, 8, EAX | ECX | EDI, 0, 3},
    {"__memcmp", inlineMemcmp, 8, ECX | EDI | ESI, 0, 3},
    {"__memcpy", inlineMemcpy, 8, ECX | EDI | ESI, 0x4, 3},
    {"__memmove", inlineMemmove, 8, EAX | ECX | EDI | ESI, 0x6, 3},
    {"__memset", inlineMemset, 8, EAX | ECX | EDI, 0x4, 3},
    {"__parmdwords", inlineParmdwords, 8, 0, 0, -1},
    {"__rotl", inlineRotateLeft, 8, ECX, 0, -1},
    {"__rotr", inlineRotateRight, 8, ECX, 0, -1},
    {"__srotl", inlineShortRotateLeft, 8, ECX, 0, -1},
    {"__srotr", inlineShortRotateRight, 8, ECX, 0, -1},
    {"__strcat", inlineStrcat, 8, EAX | EBX | ECX | EDX | EDI | ESI, 0x2, 2},
    {"__strchr", inlineStrchr, 8, EAX | ECX | EDI, 0, 2},
    {"__strcmp", inlineStrcmp, 8, EAX | ECX | EDI | ESI, 0, 2},
    {"__strcpy", inlineStrcpy, 8, EAX | ECX | EDI | ESI, 0x2, 2},
    {"__strlen", inlineStrlen, 8, EAX | ECX | EDI, 0, 1},
    {"__strncat", inlineStrncat, 8, EAX | ECX | EDI | ESI, 0x4, 3},
    {"__strncmp", inlineStrncmp, 8, EAX | ECX | EDI | ESI, 0, 3},
    {"__strncpy", inlineStrncpy, 8, EAX | ECX | EDI | ESI, 0x4, 3},
    {"__strrchr", inlineStrrchr, 8, EAX | ECX | EDI, 0, 2},
};

int findBuiltin(const char* name) {
  int low = 0, high = builtinCount - 1;
  // Looking for __strlen probes rows 12, 19, 22, 20 and then 21, where it matches. A miss ends
  // when low passes high.
  while (low <= high) {
    int middle = (low + high) / 2;
    // strcmp compares as unsigned bytes, the terminating NUL included.
    int order = std::strcmp(name, builtinTable[middle].name);
    if (order == 0) return middle;
    if (order > 0) low = middle + 1;
    else high = middle - 1;
  }
  return 0;
}

uint32_t builtinWrittenArguments(int row) {
  // All bits set is the cautious answer: every operand of a call that stays a call counts as
  // written through.
  if (row <= 0 || row >= builtinCount || !builtinTable[row].generator) return 0xFFFFFFFFu;
  return builtinTable[row].writtenArgumentMask;
}

// The row needs a generator: row 0 and __alloca hold null, and their -1 lets any call through the
// type check.
VirtualRegister* expandBuiltin(int row, WcodeNode* call) {
  if (!fitsExpansion(builtinTable[row], call)) rejectBuiltinCall(call);
  return builtinTable[row].generator(call);
}

void rejectBuiltinCall(WcodeNode* call) {
  // The insert has to be pushed before the message that uses it is reported.
  pushMessageInsert(call->symbol->definedName ? call->symbol->definedName : call->symbol->name);
  reportMessage(MOD_NONE, msg::KJT4046, 0, call->line);
}

VirtualRegister* finishExpansion(WcodeNode* call, VirtualRegister* result) {
  // Operands that were never evaluated lose their reference too, so a generator must not drop any
  // itself.
  for (int i = 0; i < call->operandCount; ++i) dropReference(call->operand(i));
  setNodeResult(call, result);
  return result;
}

bool isConstantLeaf(const WcodeNode* node) { return node->op == OP_LDC && !resultRegister(node); }

bool knownStringLength(const WcodeNode* operand, int32_t* length) {
  // An operand that already has a result is refused, since its address is then in a register and
  // the node is no longer a bare constant address.
  if (operand->op != OP_LDA || resultRegister(operand)) return false;
  const SymbolEntry* symbol = operand->symbol;
  if (!(symbol->symbolFlags & SYM_CONST) || (symbol->symbolFlags & SYM_SEG16) || symbol->dataType == WDT_STRING16)
    return false;
  const DataSymbolState* state = findDataState(symbol);
  if (!state || state->stringLength == noStringLength) return false;
  int64_t offset = operand->value2;
  // For a literal of length 5, offset 2 gives 3 and offset 5, the NUL itself, gives 0; offset 6 or
  // a negative one is refused. The 64-bit arithmetic keeps the comparison from wrapping.
  if (offset < 0 || offset > int64_t(state->stringLength)) return false;
  *length = int32_t(int64_t(state->stringLength) - offset);
  return true;
}

bool discardsValue(const WcodeNode* call) { return call->treeFlags & TREE_DISCARDED_VALUE; }

VirtualRegister* modifiableOperand(WcodeNode* operand) {
  VirtualRegister* value = generateSubtree(operand);
  // A count above 1 means that a later use still needs the value, and a VR_FIXED register may not
  // be changed even at its last use.
  if (operand->refCount <= 1 && !(value->registerFlags & VR_FIXED)) return value;
  VirtualRegister* copy = newVirtualRegister(value->registerClass);
  appendRegisterRegister(OPC_MOV, copy, value);
  return copy;
}

VirtualRegister* boundOperand(WcodeNode* operand, uint8_t code) {
  return bindToRegister(modifiableOperand(operand), code);
}

VirtualRegister* newBoundRegister(uint8_t code) { return bindToRegister(newVirtualRegister(RC_DWORD), code); }

void evaluateSideEffects(WcodeNode* call) {
  // Counting down visits the arguments from first to last, because operand 0 is the last one.
  for (int i = call->operandCount - 1; i >= 0; --i)
    if (hasSideEffects(call->operand(i))) generateSubtree(call->operand(i));
}

InstructionNode* appendStringInstruction(uint8_t opcode, VirtualRegister* slot0, VirtualRegister* slot1,
                                         VirtualRegister* slot2) {
  InstructionNode* n = appendBare(opcode);
  VirtualRegister* slots[] = {slot0, slot1, slot2};
  // A null slot is skipped without moving the others up, so each position keeps its meaning for
  // the instruction.
  for (int k = 0; k < 3; ++k)
    if (slots[k]) setImplicitOperand(n, k, slots[k]);
  return n;
}

void appendRepeated(uint8_t prefix, uint8_t opcode, VirtualRegister* slot0, VirtualRegister* slot1,
                    VirtualRegister* slot2) {
  // The prefix applies to the instruction right after it, so nothing may be appended between the
  // two.
  appendBare(prefix);
  appendStringInstruction(opcode, slot0, slot1, slot2);
}

void appendJoin(std::initializer_list<VirtualRegister*> values) {
  InstructionNode* join = appendBare(OPC_REGASGP);
  int slot = 0;
  for (VirtualRegister* value : values) setImplicitOperand(join, slot++, value);
}

void evaluateInHeightOrder(WcodeNode* first, WcodeNode* second) {
  // The strict comparison leaves equal heights unswapped, which is what lets the caller choose the
  // order on a tie.
  if (second->height > first->height) std::swap(first, second);
  generateSubtree(first);
  generateSubtree(second);
}

OperandDescriptor memoryAt(VirtualRegister* base, int32_t displacement) {
  OperandDescriptor d{};
  // A zero displacement selects the form without one; displacedBy switches the kind when an offset
  // is added later.
  d.operandKind = displacement ? OPK_BASE_DISP : OPK_BASE;
  d.baseRegister = base;
  d.operandOffset = displacement;
  d.operandScale = 1;
  return d;
}

OperandDescriptor indexedMemoryAt(VirtualRegister* base, VirtualRegister* index, int32_t displacement) {
  OperandDescriptor d = memoryAt(base, displacement);
  d.operandKind = OPK_BASE_INDEX_DISP;
  d.indexRegister = index;
  return d;
}

StringPointers stringPointers(WcodeNode* destination, WcodeNode* source) {
  evaluateInHeightOrder(source, destination);
  // Both operands have been evaluated by now, so binding them adds at most a copy each and no
  // evaluation code falls between the two bindings.
  VirtualRegister* si = boundOperand(source, REG_ESI);
  return {boundOperand(destination, REG_EDI), si};
}

void storeImmediate(const OperandDescriptor& memory, int32_t value, int32_t size) {
  InstructionNode* n = appendDescribedInstruction(OPC_MOV, 1, nullptr, memory);
  // The instruction was built without a register, so the immediate is filled in afterwards, and
  // the size must be set by hand because no register implies it.
  n->kind1 = KIND1_IMMEDIATE;
  n->operand1.immediate = value;
  n->operandSize = uint8_t(size);
}

VirtualRegister* expandEmptyBlock(WcodeNode* call) {
  evaluateSideEffects(call);
  return finishExpansion(call, generateSubtree(call->operand(2)));
}

namespace {

}  // namespace

// The descriptor offset bytes further on.
OperandDescriptor displacedBy(OperandDescriptor d, int32_t offset) {
  // The increment relies on each of these kinds being followed directly in the enumeration by its
  // form with a displacement. The descriptor is passed by value, so the caller can go on using the
  // original for the first half of a block.
  if (d.operandKind == OPK_BASE || d.operandKind == OPK_BASE_INDEX || d.operandKind == OPK_BASE_SCALED)
    ++d.operandKind;
  d.operandOffset = int32_t(uint32_t(d.operandOffset) + uint32_t(offset));
  return d;
}

namespace {

void storeRegister(const OperandDescriptor& memory, VirtualRegister* value, int32_t size) {
  appendDescribedInstruction(OPC_MOV, 1, value, memory)->operandSize = uint8_t(size);
}

}  // namespace

VirtualRegister* moveThroughRegisters(WcodeNode* call, int32_t n, bool allLoadsFirst) {
  WcodeNode* destination = call->operand(2);
  WcodeNode* source = call->operand(1);
  // Without a use of the value a variable's address needs no register.
  bool direct = !resultRegister(destination) && discardsValue(call) && destination->op == OP_LDA;
  OperandDescriptor from{}, to{};
  VirtualRegister* start = nullptr;
  auto describeDestination = [&] {
    if (direct) {
      describeAddress(destination, &to);
    } else {
      start = generateSubtree(destination);
      to = memoryAt(start, 0);
    }
  };
  // This test and the one after the source are complements, so the destination is described
  // exactly once, and the source goes first on equal heights.
  if (destination->height > source->height) describeDestination();
  describeAddress(source, &from);
  if (destination->height <= source->height) describeDestination();
  int32_t size = n == 8 ? 4 : n;
  VirtualRegister* r = newVirtualRegister(registerClassBySize(uint32_t(size)));
  appendDescribedInstruction(OPC_MOV, 0, r, from);
  // With the destination 4 bytes above the source, storing the first half would overwrite source
  // bytes 4 to 7 before they are read; two registers avoid that. Without this demand one register
  // serves both halves in turn.
  if (n == 8 && allLoadsFirst) {
    VirtualRegister* r2 = newVirtualRegister(RC_DWORD);
    appendDescribedInstruction(OPC_MOV, 0, r2, displacedBy(from, 4));
    storeRegister(displacedBy(to, 4), r2, 4);
    storeRegister(to, r, 4);
  } else {
    storeRegister(to, r, size);
    if (n == 8) {
      appendDescribedInstruction(OPC_MOV, 0, r, displacedBy(from, 4));
      storeRegister(displacedBy(to, 4), r, 4);
    }
  }
  // The descriptors' registers are needed up to the last store, so their references are released
  // only here.
  releaseHeldReferences(&from);
  releaseHeldReferences(&to);
  // When the destination was addressed directly there is no start register; the value is unused
  // then, and r merely fills the result.
  return finishExpansion(call, start ? start : r);
}

void foundOrNull(VirtualRegister* ch, VirtualRegister* count, VirtualRegister* s) {
  SymbolEntry* found = newLabel(0, LABEL_STATEMENT);
  // The jump tests the flags of the scan before it, so no instruction that changes flags may come
  // between. A hit skips the XOR and keeps s; a miss sets it to 0.
  appendJump(OPC_JE, found);
  appendRegisterRegister(OPC_XOR, s, s);
  appendLabel(found);
  appendJoin({ch, count, s});
}

void signOfComparison(VirtualRegister* r) {
  SymbolEntry* equal = newLabel(0, LABEL_STATEMENT);
  appendJump(OPC_JE, equal);
  // With carry set, the first SBB gives -1 and borrows again, and -1 + 1 - 1 stays -1. With carry
  // clear, it gives 0, and 0 + 1 is +1. The carry makes this an unsigned byte comparison. For a
  // result of 0 on equality, r must hold 0 beforehand.
  appendRegisterRegister(OPC_SBB, r, r);
  appendRegisterImmediate(OPC_SBB, r, -1);
  appendLabel(equal);
}

InstructionNode* appendOnOperand2(uint8_t opcode, VirtualRegister* target) {
  return appendInstruction(opcode, 1, KIND1_NONE, FirstOperand(), OPK_REGISTER, nullptr, target, 0);
}

VirtualRegister* inlineParmdwords(WcodeNode* call) {
  VirtualRegister* result = newVirtualRegister(RC_BYTE);
  SymbolEntry* saved = procedureEntryState.dwordCountTemporary;
  // Only a _System procedure with a saved count can load it; one without that temporary gets 0
  // from the XOR below, and any other linkage stops with exit code 16.
  if (currentProcedure && currentProcedure->linkage == LINKAGE_CODE_SYSTEM && saved) {
    appendDescribedInstruction(OPC_MOV, 0, result, variableMemory(saved))->operandSize = 1;
    return finishExpansion(call, result);
  }
  appendRegisterRegister(OPC_XOR, result, result);
  if (!currentProcedure || currentProcedure->linkage != LINKAGE_CODE_SYSTEM) {
    reportMessage(MOD_QWINLIN1, msg::KJT4042, LINE_PARMDWORDS_LINKAGE, call->line);
    backEndExit(16);
  }
  return finishExpansion(call, result);
}

VirtualRegister* inlineAbs(WcodeNode* call) {
  WcodeNode* argument = call->operand(0);
  VirtualRegister* value = generateSubtree(argument);
  // The sequence overwrites its register, so a value with further uses is copied first.
  if (argument->refCount > 1) {
    VirtualRegister* copy = newVirtualRegister(RC_DWORD);
    appendRegisterRegister(OPC_MOV, copy, value);
    value = copy;
  }
  VirtualRegister* a = bindToRegister(value, REG_EAX);
  VirtualRegister* d = bindToRegister(newVirtualRegister(RC_DWORD), REG_EDX);
  // CDQ fills EDX with the sign: 0 leaves the value unchanged, -1 inverts it and then adds 1. For
  // -5 the XOR gives 4 and the SUB gives 5. The lowest value, 0x80000000, comes out as itself.
  InstructionNode* cdq = appendBare(OPC_CDQ);
  setImplicitOperand(cdq, 0, a);
  setImplicitOperand(cdq, 1, d);
  appendRegisterRegister(OPC_XOR, a, d);
  appendRegisterRegister(OPC_SUB, a, d);
  return finishExpansion(call, a);
}
