#include "codegen/stores.h"

#include "base/messages.h"
#include "codegen/emitters.h"
#include "codegen/float_codegen.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/register_operators.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "wcode_format.h"

namespace {

// nodeFlags of a store of a 16-bit procedure's address.
constexpr uint16_t NODE_FAR16_PROCEDURE_ADDRESS = NODE_CALL_MARK2;
// Storage classes whose place alignmentLead knows.
constexpr uint8_t STORAGE_LOCAL_STATIC = 65;

// Internal lines of the failures.
enum : uint16_t {
  LINE_STR_REGISTER = 364, LINE_NARROW_AND = 619, LINE_NARROW_OR = 652, LINE_LDA_KIND = 739,
  LINE_PAIR_REGISTER = 840, LINE_PAIR_VALUE = 884, LINE_STORE_TYPE = 974,
  LINE_BITFIELD_REGISTER = 1067, LINE_DISCARDED_TYPE = 1634, LINE_COPY_DESTINATION = 605,
  LINE_COPY_SOURCE = 612, LINE_INTEGER_SIZE = 352,
};

[[noreturn]] void storeFailure(uint8_t module, const msg::MessageId& message, uint16_t line,
                               const WcodeNode* node) {
  reportMessage(module, message, line, node->line);
  backEndExit(16);
}
[[noreturn]] void storeFailure(uint16_t line, const WcodeNode* node) {
  storeFailure(MOD_QWSTORE1, msg::KJT4005, line, node);
}
[[noreturn]] void blockFailure(uint16_t line, const WcodeNode* node) {
  storeFailure(MOD_QWSTORE2, msg::KJT4005, line, node);
}

uint8_t recordedSize(int32_t size) { return size > 8 ? 10 : uint8_t(size); }
uint8_t classOfSize(int32_t size) { return registerClassBySize(uint32_t(size)); }
bool isCall(const WcodeNode* node) { return node->op == OP_CUP || node->op == OP_CFP; }
bool isLeafConstant(const WcodeNode* node) { return node->op == OP_LDC && !resultRegister(node); }
WcodeNode* storedValue(WcodeNode* store) { return store->operand(0); }
WcodeNode* storeAddress(WcodeNode* store) { return store->operand(1); }
bool isComparisonOperator(uint8_t op) {
  return op == OP_EQU || op == OP_GEQ || op == OP_GRT || op == OP_LEQ || op == OP_LES || op == OP_NEQ;
}

// ---- Instructions on a memory operand ----------------------------------------------

// op [memory], value.
void memoryImmediate(uint8_t opcode, const OperandDescriptor& memory, int32_t size, int32_t value) {
  InstructionNode* n = appendDescribedInstruction(opcode, 1, nullptr, memory);
  n->kind1 = KIND1_IMMEDIATE;
  n->operand1.immediate = value;
  n->operandSize = recordedSize(size);
}
// op [memory], reg.
void memoryRegister(uint8_t opcode, const OperandDescriptor& memory, int32_t size, VirtualRegister* reg) {
  appendDescribedInstruction(opcode, 1, reg, memory)->operandSize = recordedSize(size);
}
// op [memory], described value (an immediate, a symbol's address or a register).
void memoryOperand(uint8_t opcode, const OperandDescriptor& memory, int32_t size,
                   const OperandDescriptor& value) {
  if (value.operandKind == OPK_REGISTER) {
    memoryRegister(opcode, memory, size, value.baseRegister);
    return;
  }
  if (value.operandKind != OPK_SYMBOL_ADDRESS) {
    memoryImmediate(opcode, memory, size, value.operandOffset);
    return;
  }
  InstructionNode* n = appendDescribedInstruction(opcode, 1, nullptr, memory);
  n->kind1 = KIND1_SYMBOL_ADDRESS;
  n->operand1 = FirstOperand::addressOf(value.operandSymbol);
  n->thirdOperand = value.operandOffset;
  n->operandSize = recordedSize(size);
}
// MOV reg, [memory] of the register's size.
void loadFrom(VirtualRegister* reg, const OperandDescriptor& memory) {
  appendDescribedInstruction(OPC_MOV, 0, reg, memory);
}
VirtualRegister* copyOf(VirtualRegister* value) {
  VirtualRegister* copy = newVirtualRegister(value->registerClass);
  appendRegisterRegister(OPC_MOV, copy, value);
  return copy;
}
VirtualRegister* fixedRegister(uint8_t code, uint8_t registerClass = RC_DWORD) {
  return bindToRegister(newVirtualRegister(registerClass), code);
}

// Kinds 6, 9 and 12 become 7, 10 and 13, so that offsets can be added.
void withDisplacement(OperandDescriptor& d) {
  if (d.operandKind == OPK_BASE || d.operandKind == OPK_BASE_INDEX || d.operandKind == OPK_BASE_SCALED)
    ++d.operandKind;
}
OperandDescriptor at(const OperandDescriptor& d, int32_t offset) {
  OperandDescriptor moved = d;
  moved.operandOffset = int32_t(uint32_t(d.operandOffset) + uint32_t(offset));
  return moved;
}

// ---- Destinations --------------------------------------------------------------------

// The variable at the node's symbol and offset (a STR's destination, a LOD's memory).
OperandDescriptor variableOperand(WcodeNode* node) { return variableMemory(node->symbol, node->value2); }

// The destination described; for STO after the value when the address is the lower tree.
OperandDescriptor describeDestination(WcodeNode* store) {
  if (store->op == OP_STR) return variableOperand(store);
  OperandDescriptor d{};
  describeOperand(store, &d);
  return d;
}
bool valueGoesFirst(WcodeNode* store, WcodeNode* value) {
  return store->op == OP_STO && storeAddress(store)->height < value->height;
}

// ---- Integer stores ------------------------------------------------------------------

bool isLinkedProcedureAddress(WcodeNode* value) {
  if (value->op != OP_CONV || value->type != WDT_FAR_POINTER) return false;
  const WcodeNode* x = value->operand(0);
  const SymbolEntry* s = x->symbol;
  return x->op == OP_LDA && s && s->dataType == WDT_FUNCTION &&
         s->linkage >= LINKAGE_CODE_FAR16_CDECL && s->linkage <= LINKAGE_CODE_FAR16_FASTCALL;
}

// The CONV keeps the low bytes of its operand: no floating value, no bit-field to
// extract, no pointer changed between the flat and the 16:16 form.
bool keepsLowBytes(WcodeNode* conv) {
  uint8_t from = conv->operand(0)->type;
  return from != WDT_FLOATING && from != WDT_SIGNED_BITFIELD && from != WDT_UNSIGNED_BITFIELD &&
         from != WDT_FAR_POINTER && conv->type != WDT_FAR_POINTER;
}

// A CONV that keeps the low bytes of an operand as wide as the store is skipped, unless
// other holders still read it: its operand's reference through it goes only with its last use.
bool skipsConversion(WcodeNode* value, int32_t size) {
  if (value->op != OP_CONV || resultRegister(value) || value->refCount > 1) return false;
  return keepsLowBytes(value) && value->operand(0)->size >= size;
}

// The value as an operand of MOV [dst]: an immediate, an address constant, or a register.
OperandDescriptor storeSource(WcodeNode* value) {
  OperandDescriptor d{};
  switch (value->op) {
    case OP_LDC: case OP_LODL:
      describeOperand(value, &d);
      return d;
    case OP_LDA: case OP_LCA: {
      if (resultRegister(value)) break;
      describeOperand(value, &d);
      if (d.operandKind != OPK_SYMBOL_ADDRESS && d.operandKind != OPK_REGISTER)
        storeFailure(MOD_QWSTORE1, msg::KJT4006, LINE_LDA_KIND, value);
      return d;
    }
    default: break;
  }
  return registerDescriptor(generateSubtree(value));
}

// MOV [dst], value: a register of another class than the store is resized for it (a copy
// when the register is still needed and addresses the destination) and back afterwards.
void moveToMemory(const OperandDescriptor& dst, int32_t size, OperandDescriptor source, WcodeNode* value) {
  uint8_t want = classOfSize(size);
  VirtualRegister* reg = source.operandKind == OPK_REGISTER ? source.baseRegister : nullptr;
  if (!reg || want == RC_NONE || reg->registerClass == want) {
    memoryOperand(OPC_MOV, dst, size, source);
    return;
  }
  uint8_t from = reg->registerClass;
  bool stillUsed = value->refCount > 1;
  if (stillUsed && (reg == dst.baseRegister || reg == dst.indexRegister)) {
    reg = copyOf(reg);
    stillUsed = false;
  }
  resizeRegisterInPlace(from, want, WDT_NONE, reg);
  memoryRegister(OPC_MOV, dst, size, reg);
  if (stillUsed) resizeRegisterInPlace(want, from, WDT_NONE, reg);
}

// ---- Read-modify-write on the destination ----------------------------------------------

// op [memory] (NEG, NOT, INC, DEC) of the given size.
void onMemory(uint8_t opcode, const OperandDescriptor& memory, int32_t size) {
  appendDescribedInstruction(opcode, 1, nullptr, memory)->operandSize = recordedSize(size);
}

bool sameLeaf(const WcodeNode* a, const WcodeNode* b) {
  if (a == b) return true;
  return a->op == b->op && (a->op == OP_LOD || a->op == OP_LDA) && a->operandCount == 0 &&
         a->symbol == b->symbol && a->value2 == b->value2 && a->aux == b->aux &&
         !resultRegister(a) && !resultRegister(b);
}

// The operand is a load of exactly the store's destination, used here only.
bool loadsDestination(WcodeNode* store, WcodeNode* operand) {
  if (operand->refCount != 1 || resultRegister(operand) || operand->aux != store->aux ||
      operand->value2 != store->value2)
    return false;
  if (store->op == OP_STR) return operand->op == OP_LOD && operand->symbol == store->symbol;
  return operand->op == OP_IND && sameLeaf(operand->operand(0), storeAddress(store));
}

// Bytes of the constant that differ from the bytes that leave memory as it is.
int bytesDifferentFrom(uint32_t c, int32_t size, uint8_t unchanged, int* which) {
  int count = 0;
  for (int i = 0; i < size; ++i)
    if (uint8_t(c >> (8 * i)) != unchanged) {
      ++count;
      *which = i;
    }
  return count;
}

// AND or OR [dst], c, on one byte when only one byte of c changes memory.
void logicalImmediate(uint8_t opcode, const OperandDescriptor& dst, int32_t size, int32_t c,
                      WcodeNode* store) {
  uint8_t unchanged = opcode == OPC_AND ? 0xFF : 0x00;
  int which = 0;
  if (size > 1 && bytesDifferentFrom(uint32_t(c), size, unchanged, &which) == 1) {
    if (dst.operandKind == OPK_REGISTER)
      storeFailure(opcode == OPC_AND ? LINE_NARROW_AND : LINE_NARROW_OR, store);
    OperandDescriptor byte = dst;
    withDisplacement(byte);
    memoryImmediate(opcode, at(byte, which), 1, int32_t(uint8_t(uint32_t(c) >> (8 * which))));
    return;
  }
  memoryImmediate(opcode, dst, size, c);
}

// The other operand of a binary value as an immediate or a register.
OperandDescriptor otherOperand(WcodeNode* other) {
  if (isLeafConstant(other)) {
    OperandDescriptor d{};
    describeOperand(other, &d);
    return d;
  }
  return registerDescriptor(generateSubtree(other));
}

struct ReadModifyWrite {
  WcodeNode* load;   // the operand that loads the destination
  WcodeNode* conv;   // a CONV between the value and the load that changes no bits, else null
  WcodeNode* other;  // the other operand of a binary value, else null
};

// The operand loads the destination, directly or through a CONV to a type of its size.
ReadModifyWrite destinationOperand(WcodeNode* store, WcodeNode* operand, WcodeNode* other) {
  if (loadsDestination(store, operand)) return {operand, nullptr, other};
  if (operand->op == OP_CONV && operand->refCount == 1 && !resultRegister(operand) && keepsLowBytes(operand) &&
      operand->size == operand->operand(0)->size && loadsDestination(store, operand->operand(0)))
    return {operand->operand(0), operand, other};
  return {};
}

ReadModifyWrite findReadModifyWrite(WcodeNode* store, WcodeNode* value) {
  switch (value->op) {
    case OP_NEG: case OP_COM: case OP_INC:
      return destinationOperand(store, value->operand(0), nullptr);
    case OP_SUB:
      return destinationOperand(store, value->operand(1), value->operand(0));
    case OP_ADD: case OP_ANDI: case OP_ORI: case OP_XORI:
      for (int i = 0; i < 2; ++i)
        if (ReadModifyWrite rmw = destinationOperand(store, value->operand(i), value->operand(1 - i)); rmw.load)
          return rmw;
      return {};
    default: return {};
  }
}

uint8_t binaryOpcode(uint8_t op) {
  switch (op) {
    case OP_ADD: return OPC_ADD;
    case OP_SUB: return OPC_SUB;
    case OP_ANDI: return OPC_AND;
    case OP_ORI: return OPC_OR;
    default: return OPC_XOR;
  }
}

void emitReadModifyWrite(WcodeNode* store, WcodeNode* value, const ReadModifyWrite& rmw) {
  int32_t size = store->size;
  OperandDescriptor other{};
  if (rmw.other && valueGoesFirst(store, value)) other = otherOperand(rmw.other);
  OperandDescriptor dst = describeDestination(store);
  if (rmw.other && !(valueGoesFirst(store, value))) other = otherOperand(rmw.other);
  switch (value->op) {
    case OP_NEG: onMemory(OPC_NEG, dst, size); break;
    case OP_COM: onMemory(OPC_NOT, dst, size); break;
    case OP_INC: {
      int32_t c = value->value1;
      if (c == 1) onMemory(OPC_INC, dst, size);
      else if (c == -1) onMemory(OPC_DEC, dst, size);
      else if (c < 0) memoryImmediate(OPC_SUB, dst, size, int32_t(0u - uint32_t(c)));
      else memoryImmediate(OPC_ADD, dst, size, c);
      break;
    }
    default: {
      uint8_t opcode = binaryOpcode(value->op);
      if ((opcode == OPC_AND || opcode == OPC_OR) && other.operandKind == OPK_IMMEDIATE)
        logicalImmediate(opcode, dst, size, other.operandOffset, store);
      else
        memoryOperand(opcode, dst, size, other);
    }
  }
  releaseHeldReferences(&dst);
  if (rmw.load->op == OP_IND) dropReference(rmw.load->operand(0));
  dropReference(rmw.load);
  if (rmw.conv) dropReference(rmw.conv);
  if (rmw.other) dropReference(rmw.other);
  dropReference(value);
}

bool tryReadModifyWrite(WcodeNode* store, WcodeNode* value) {
  if (optLevel < 1 || value->height <= 1 || value->refCount != 1 || resultRegister(value)) return false;
  ReadModifyWrite rmw = findReadModifyWrite(store, value);
  if (!rmw.load) return false;
  emitReadModifyWrite(store, value, rmw);
  return true;
}

void storeProcedureAddress(WcodeNode* store, WcodeNode* conv) {
  WcodeNode* lda = conv->operand(0);
  OperandDescriptor dst = describeDestination(store);
  OperandDescriptor address{};
  address.operandKind = OPK_SYMBOL_ADDRESS;
  address.operandSymbol = lda->symbol;
  memoryOperand(OPC_MOV, dst, store->size, address);
  instructionListTail->nodeFlags |= NODE_FAR16_PROCEDURE_ADDRESS;
  releaseHeldReferences(&dst);
  dropReference(lda);
}

void storeInteger(WcodeNode* store) {
  // An integer goes to a byte, a word or a dword; another size is not a place it fits.
  if (store->size != 1 && store->size != 2 && store->size != 4) storeFailure(LINE_INTEGER_SIZE, store);
  WcodeNode* value = storedValue(store);
  if (isLinkedProcedureAddress(value) && !resultRegister(value)) {
    storeProcedureAddress(store, value);
    return;
  }
  if (skipsConversion(value, store->size)) {
    dropReference(value);
    value = value->operand(0);
  } else if (value->op == OP_CONV && !resultRegister(value) && value->operand(0)->type == WDT_FLOATING &&
             value->refCount == 1) {
    storeFloatConverted(store);
    return;
  }
  if (storesReadModifyWrite() && tryReadModifyWrite(store, value)) return;
  OperandDescriptor source{};
  bool first = valueGoesFirst(store, value);
  if (first) source = storeSource(value);
  OperandDescriptor dst = describeDestination(store);
  if (store->op == OP_STR && dst.operandKind == OPK_REGISTER) storeFailure(LINE_STR_REGISTER, store);
  if (!first) source = storeSource(value);
  moveToMemory(dst, store->size, source, value);
  releaseHeldReferences(&dst);
  dropReference(value);
}

// ---- Pairs of dwords -----------------------------------------------------------------

// The frame of the procedure whose address is stored, as the second dword: the current
// frame for a procedure nested in the current one; any other gets 0.
OperandDescriptor pairFrame(const WcodeNode* lda) {
  if (currentProcedure && lda->symbol && lda->symbol->nestingLevel == currentProcedure->nestingLevel + 1)
    return registerDescriptor(frameRegisterNode);
  OperandDescriptor zero{};
  zero.operandKind = OPK_IMMEDIATE;
  return zero;
}

void storePair(WcodeNode* store) {
  WcodeNode* value = storedValue(store);
  if (value->op != OP_LOD && value->op != OP_LDA) storeFailure(LINE_PAIR_VALUE, store);
  OperandDescriptor dst = describeDestination(store);
  if (dst.operandKind == OPK_REGISTER) storeFailure(LINE_PAIR_REGISTER, store);
  withDisplacement(dst);
  if (value->op == OP_LDA) {
    OperandDescriptor address{};
    address.operandKind = OPK_SYMBOL_ADDRESS;
    address.operandSymbol = value->symbol;
    memoryOperand(OPC_MOV, dst, 4, address);
    memoryOperand(OPC_MOV, at(dst, 4), 4, pairFrame(value));
  } else {
    OperandDescriptor source = variableOperand(value);
    VirtualRegister* r = newVirtualRegister(RC_DWORD);
    for (int32_t offset : {0, 4}) {
      loadFrom(r, at(source, offset));
      memoryRegister(OPC_MOV, at(dst, offset), 4, r);
    }
  }
  releaseHeldReferences(&dst);
  dropReference(value);
}

// ---- Aggregates ----------------------------------------------------------------------

int32_t destinationLead(WcodeNode* store, int32_t size) {
  int32_t lead = store->op == OP_STR ? alignmentLead(store, 0) : alignmentLead(storeAddress(store), store->value2);
  return lead < size ? lead : size;
}

// One register per class for the moves of a copy.
struct CopyRegisters {
  VirtualRegister* byClass[3] = {};
  VirtualRegister* of(int32_t size) {
    uint8_t c = classOfSize(size);
    if (!byClass[c]) byClass[c] = newVirtualRegister(c);
    return byClass[c];
  }
};

void moveThrough(CopyRegisters& regs, const OperandDescriptor& dst, const OperandDescriptor& src,
                 int32_t offset, int32_t size) {
  VirtualRegister* r = regs.of(size);
  loadFrom(r, at(src, offset));
  memoryRegister(OPC_MOV, at(dst, offset), size, r);
}

// The pieces of a copy or fill: the lead up to a dword boundary, the dwords, the tail.
struct BlockPieces {
  int32_t lead, dwords, tail;
};
BlockPieces blockPieces(int32_t lead, int32_t size) {
  return {lead, (size - lead) / 4, (size - lead) % 4};
}

// Offsets and sizes of the lead (1: byte; 2: word; 3: byte, word) and of the tail
// (1: byte; 2: word; 3: word, byte), visited in that order.
template <typename Visit>
void forLeadBytes(int32_t lead, Visit visit) {
  if (lead == 1 || lead == 3) visit(0, 1);
  if (lead == 2) visit(0, 2);
  if (lead == 3) visit(1, 2);
}
template <typename Visit>
void forTailBytes(int32_t end, int32_t tail, Visit visit) {
  if (tail == 1) visit(end - 1, 1);
  if (tail >= 2) visit(end - tail, 2);
  if (tail == 3) visit(end - 1, 1);
}

void copyUnrolled(const OperandDescriptor& dst, const OperandDescriptor& src, int32_t size, const BlockPieces& p) {
  CopyRegisters regs;
  auto move = [&](int32_t offset, int32_t bytes) { moveThrough(regs, dst, src, offset, bytes); };
  forLeadBytes(p.lead, move);
  for (int32_t k = 0; k < p.dwords; ++k) move(p.lead + 4 * k, 4);
  forTailBytes(size, p.tail, move);
}

// A string instruction with its implicit registers (the count only for the REP forms).
void stringInstruction(uint8_t opcode, VirtualRegister* count, VirtualRegister* first, VirtualRegister* second) {
  InstructionNode* n = appendBare(opcode);
  if (count) setImplicitOperand(n, 0, count);
  setImplicitOperand(n, 1, first);
  setImplicitOperand(n, 2, second);
}

// The address of a memory operand in the register code: its own base for kind 6 (set
// back by `advanced` afterwards when another use holds it), else an LEA into a new register.
struct StringAddress {
  VirtualRegister* reg;
  VirtualRegister* advanced;  // the shared base register the string instruction moves on
};
StringAddress stringAddress(const OperandDescriptor& d, uint8_t code) {
  if (d.operandKind == OPK_BASE && !(d.baseRegister->registerFlags & VR_FIXED)) {
    VirtualRegister* reg = bindToRegister(d.baseRegister, code);
    bool shared = d.baseTree && d.baseTree->refCount > 1 && reg == d.baseRegister;
    return {reg, shared ? reg : nullptr};
  }
  VirtualRegister* reg = newVirtualRegister(RC_DWORD);
  appendDescribedInstruction(OPC_LEA, 0, reg, d);
  return {bindToRegister(reg, code), nullptr};
}

void copyByString(const OperandDescriptor& dst, const OperandDescriptor& src, int32_t size, const BlockPieces& p) {
  StringAddress from = stringAddress(src, REG_ESI);
  StringAddress to = stringAddress(dst, REG_EDI);
  auto move = [&](int32_t, int32_t bytes) {
    stringInstruction(bytes == 1 ? OPC_MOVSB : OPC_MOVSW, nullptr, to.reg, from.reg);
  };
  forLeadBytes(p.lead, move);
  VirtualRegister* count = fixedRegister(REG_ECX);
  appendRegisterImmediate(OPC_MOV, count, p.dwords);
  appendBare(OPC_REP);
  stringInstruction(OPC_MOVSD, count, to.reg, from.reg);
  forTailBytes(size, p.tail, move);
  for (VirtualRegister* moved : {from.advanced, to.advanced})
    if (moved) appendRegisterImmediate(OPC_SUB, moved, size);
}

OperandDescriptor copySource(WcodeNode* value) {
  OperandDescriptor d{};
  describeOperand(value, &d);
  return d;
}

void copyAggregate(WcodeNode* store) {
  WcodeNode* value = storedValue(store);
  int32_t size = store->size;
  OperandDescriptor src{};
  bool first = valueGoesFirst(store, value);
  if (first) src = copySource(value);
  OperandDescriptor dst = describeDestination(store);
  if (!first) src = copySource(value);
  if (dst.operandKind == OPK_REGISTER) blockFailure(LINE_COPY_DESTINATION, store);
  if (src.operandKind == OPK_REGISTER) blockFailure(LINE_COPY_SOURCE, store);
  BlockPieces pieces = blockPieces(destinationLead(store, size), size);
  if (pieces.dwords < 5) {
    withDisplacement(dst);
    withDisplacement(src);
    copyUnrolled(dst, src, size, pieces);
  } else {
    copyByString(dst, src, size, pieces);
  }
  releaseHeldReferences(&src);
  releaseHeldReferences(&dst);
  dropReference(value);
}

// An IND of a call result that can be delivered straight into the destination.
bool returnsIntoDestination(WcodeNode* value) {
  if (value->op != OP_IND || value->value2 != 0 || resultRegister(value)) return false;
  const WcodeNode* call = value->operand(0);
  return isCall(call) && call->type != WDT_POINTER && !resultRegister(call);
}

void storeCallResult(WcodeNode* store) {
  WcodeNode* value = storedValue(store);
  WcodeNode* call = value->operand(0);
  call->value3 = store->op == OP_STR ? AGGREGATE_INTO_VARIABLE : AGGREGATE_THROUGH_ADDRESS;
  call->copyPartner = store;
  void* generated = codegenHandlers[call->op](call);
  if (!call->result && generated) setNodeResult(call, static_cast<VirtualRegister*>(generated));
  dropReference(call);
  dropReference(value);
  if (store->op == OP_STO) dropReference(storeAddress(store));
}

// ---- Bit fields ----------------------------------------------------------------------

struct FieldPlace {
  int32_t width, offset, pad, bytes;
  uint64_t keep;       // the bits outside the field, in the bytes that hold it
  uint64_t fieldMask;  // the bits up to the field's end: (1 << (offset + width)) - 1
};

FieldPlace fieldPlace(const WcodeNode* store) {
  const SymbolEntry* member = static_cast<const SymbolEntry*>(store->aux);
  if (!member || member->bitWidth == 0 || member->bitWidth > 32 || member->bitPosition > 7)
    storeFailure(LINE_BITFIELD_REGISTER, store);
  FieldPlace f{};
  f.width = member->bitWidth;
  f.offset = member->bitPosition;
  int32_t end = f.offset + f.width;
  f.pad = end % 8 ? 8 - end % 8 : 0;
  f.bytes = (f.width + f.pad + 7) / 8;
  f.fieldMask = (uint64_t(1) << end) - 1;
  f.keep = ~f.fieldMask | ((uint64_t(1) << f.offset) - 1);
  return f;
}

uint32_t lowBits(int32_t n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1; }
// The immediate of an operation of the size: the value's low bytes.
int32_t sized(uint64_t value, int32_t size) {
  return size >= 4 ? int32_t(uint32_t(value)) : int32_t(uint32_t(value) & lowBits(8 * size));
}

// AND [dst], keep or OR [dst], NOT keep; three bytes as the upper byte and the word.
void setOrClearField(const OperandDescriptor& dst, const FieldPlace& f, bool ones) {
  uint8_t opcode = ones ? OPC_OR : OPC_AND;
  uint64_t mask = ones ? ~f.keep : f.keep;
  if (f.bytes != 3) {
    memoryImmediate(opcode, dst, f.bytes, sized(mask, f.bytes));
    return;
  }
  OperandDescriptor d = dst;
  withDisplacement(d);
  memoryImmediate(opcode, at(d, 2), 1, sized(mask >> 16, 1));
  memoryImmediate(opcode, d, 2, sized(mask, 2));
}

// The 24 bits at the destination in a new dword register.
VirtualRegister* loadThreeBytes(const OperandDescriptor& dst) {
  VirtualRegister* r = newVirtualRegister(RC_BYTE);
  loadFrom(r, at(dst, 2));
  resizeRegisterInPlace(RC_BYTE, RC_DWORD, WDT_NONE, r);
  appendRegisterImmediate(OPC_SAL, r, 16);
  resizeRegisterInPlace(RC_DWORD, RC_WORD, WDT_NONE, r);
  loadFrom(r, dst);
  resizeRegisterInPlace(RC_WORD, RC_DWORD, WDT_NONE, r);
  return r;
}

// The value's register, its own at its last use, else a copy.
VirtualRegister* modifiableValue(WcodeNode* value) {
  VirtualRegister* v = generateSubtree(value);
  return value->refCount > 1 ? copyOf(v) : v;
}

void resizeTo(VirtualRegister* v, uint8_t registerClass) {
  if (v->registerClass != registerClass) resizeRegisterInPlace(v->registerClass, registerClass, WDT_UNSIGNED, v);
}

// The value moved to the field's place in the container's class: widened to the
// container before the shift, narrowed to it after, cut to the field's end with a pad.
VirtualRegister* alignedFieldValue(WcodeNode* value, const FieldPlace& f, uint8_t container, bool masked) {
  VirtualRegister* v = modifiableValue(value);
  uint8_t containerSize = operandSizeByClass(container);
  if (operandSizeByClass(v->registerClass) < containerSize) resizeTo(v, container);
  if (f.offset) appendRegisterImmediate(OPC_SAL, v, f.offset);
  resizeTo(v, container);
  if (masked && f.pad && !isComparisonOperator(value->op))
    appendRegisterImmediate(OPC_AND, v, sized(f.fieldMask, containerSize));
  return v;
}

void storeFieldInFourBytes(WcodeNode* value, const OperandDescriptor& dstIn, const FieldPlace& f) {
  OperandDescriptor dst = dstIn;
  withDisplacement(dst);
  bool three = f.bytes == 3;
  int32_t containerSize = three ? 4 : f.bytes;
  uint8_t container = classOfSize(containerSize);
  bool merge = three || f.pad || f.offset;
  bool constant = isLeafConstant(value);
  if (!merge) {
    OperandDescriptor source = constant ? storeSource(value) : registerDescriptor(alignedFieldValue(value, f, container, false));
    memoryOperand(OPC_MOV, dst, f.bytes, source);
    return;
  }
  VirtualRegister* r = three ? loadThreeBytes(dst) : newVirtualRegister(container);
  if (!three) loadFrom(r, dst);
  appendRegisterImmediate(OPC_AND, r, sized(f.keep, containerSize));
  if (constant) {
    uint64_t bits = (uint64_t(uint32_t(value->value1)) << f.offset) & f.fieldMask;
    if (bits) appendRegisterImmediate(OPC_OR, r, sized(bits, containerSize));
  } else {
    appendRegisterRegister(OPC_OR, r, alignedFieldValue(value, f, container, true));
  }
  if (!three) {
    memoryRegister(OPC_MOV, dst, f.bytes, r);
    return;
  }
  resizeRegisterInPlace(RC_DWORD, RC_WORD, WDT_NONE, r);
  memoryRegister(OPC_MOV, dst, 2, r);
  resizeRegisterInPlace(RC_WORD, RC_DWORD, WDT_NONE, r);
  appendRegisterImmediate(OPC_SHR, r, 16);
  resizeRegisterInPlace(RC_DWORD, RC_BYTE, WDT_NONE, r);
  memoryRegister(OPC_MOV, at(dst, 2), 1, r);
}

// A field that reaches into a fifth byte: the byte at + 4 and the dword at + 0.
void storeFieldInFiveBytes(WcodeNode* value, const OperandDescriptor& dstIn, const FieldPlace& f) {
  OperandDescriptor dst = dstIn;
  withDisplacement(dst);
  VirtualRegister* high = newVirtualRegister(RC_BYTE);
  VirtualRegister* low = newVirtualRegister(RC_DWORD);
  loadFrom(high, at(dst, 4));
  loadFrom(low, dst);
  int32_t highBits = 8 - f.pad;
  appendRegisterImmediate(OPC_AND, high, sized(~uint64_t(lowBits(highBits)), 1));
  appendRegisterImmediate(OPC_AND, low, int32_t(lowBits(f.offset)));
  if (isLeafConstant(value)) {
    uint64_t bits = (uint64_t(uint32_t(value->value1)) & lowBits(f.width)) << f.offset;
    if (bits >> 32) appendRegisterImmediate(OPC_OR, high, sized(bits >> 32, 1));
    if (uint32_t(bits)) appendRegisterImmediate(OPC_OR, low, int32_t(uint32_t(bits)));
  } else {
    VirtualRegister* v = modifiableValue(value);
    resizeTo(v, RC_DWORD);
    VirtualRegister* u = newVirtualRegister(RC_DWORD);
    appendRegisterRegister(OPC_XOR, u, u);
    appendRegisterRegister(OPC_SHRD, u, v);
    instructionListTail->thirdOperand = f.width + f.pad - 8;
    appendRegisterImmediate(OPC_SHR, v, f.width + f.pad - 8);
    if (f.pad) appendRegisterImmediate(OPC_AND, v, int32_t(lowBits(highBits)));
    resizeTo(v, RC_BYTE);
    appendRegisterRegister(OPC_OR, high, v);
    appendRegisterRegister(OPC_OR, low, u);
  }
  memoryRegister(OPC_MOV, at(dst, 4), 1, high);
  memoryRegister(OPC_MOV, dst, 4, low);
}

bool setsOrClearsField(const WcodeNode* value, const FieldPlace& f) {
  if (!isLeafConstant(value) || f.bytes > 4) return false;
  uint32_t field = uint32_t(value->value1) & lowBits(f.width);
  return uint32_t(value->value1) == 0 || field == lowBits(f.width);
}

bool isBitFieldType(uint8_t type) { return type == WDT_SIGNED_BITFIELD || type == WDT_UNSIGNED_BITFIELD; }

// A CONV to a bit-field type, or one whose integer operand holds every bit of the field,
// leaves the field's bits as they are. A CONV that other holders still read stays (as in
// skipsConversion).
bool dropsFieldConversion(WcodeNode* value, const FieldPlace& f) {
  if (value->op != OP_CONV || resultRegister(value) || value->refCount > 1) return false;
  return isBitFieldType(value->type) || (keepsLowBytes(value) && 8 * value->operand(0)->size >= f.width);
}

void storeBitField(WcodeNode* store) {
  FieldPlace f = fieldPlace(store);
  WcodeNode* value = storedValue(store);
  if (dropsFieldConversion(value, f)) {
    dropReference(value);
    value = value->operand(0);
  }
  if (valueGoesFirst(store, value) && !isLeafConstant(value)) generateSubtree(value);
  OperandDescriptor dst = describeDestination(store);
  if (dst.operandKind == OPK_REGISTER) storeFailure(LINE_BITFIELD_REGISTER, store);
  if (setsOrClearsField(value, f))
    setOrClearField(dst, f, uint32_t(value->value1) != 0);
  else if (f.bytes > 4)
    storeFieldInFiveBytes(value, dst, f);
  else
    storeFieldInFourBytes(value, dst, f);
  releaseHeldReferences(&dst);
  dropReference(value);
}

// ---- The store entry -------------------------------------------------------------------

bool isIntegerStoreType(uint8_t type) {
  switch (type) {
    case WDT_ADDRESS_CONSTANT: case WDT_FUNCTION_POINTER: case WDT_POINTER: case WDT_SIGNED: case WDT_UNSIGNED:
    case WDT_NULL_POINTER: case WDT_FAR_POINTER:
      return true;
    default: return false;
  }
}

bool isEvaluatedType(uint8_t type) {
  return isIntegerStoreType(type) || isStructureArrayOrUnion(type) || type == WDT_DWORD_PAIR ||
         type == WDT_SIGNED_BITFIELD || type == WDT_UNSIGNED_BITFIELD;
}

void dispatchStore(WcodeNode* store) {
  WcodeNode* value = storedValue(store);
  uint8_t type = value->type;
  if (isBitFieldType(store->type) || isBitFieldType(type)) storeBitField(store);
  else if (type == WDT_FLOATING) storeFloat(store);
  else if (isStructureArrayOrUnion(type) && returnsIntoDestination(value)) storeCallResult(store);
  else if (isStructureArrayOrUnion(type)) copyAggregate(store);
  else if (type == WDT_DWORD_PAIR) storePair(store);
  else if (isIntegerStoreType(type)) storeInteger(store);
  else storeFailure(LINE_STORE_TYPE, store);
}

}  // namespace

OperandDescriptor baseAt(VirtualRegister* base, int32_t offset) {
  OperandDescriptor d{};
  d.operandKind = offset ? OPK_BASE_DISP : OPK_BASE;
  d.baseRegister = base;
  d.operandOffset = offset;
  return d;
}

int32_t alignmentLead(const WcodeNode* address, int32_t offset) {
  int64_t sum = 0;
  const SymbolEntry* s = address->symbol;
  if ((address->op == OP_LDA || address->op == OP_STR) && s &&
      (s->storageClass == STORAGE_AUTOMATIC || s->storageClass == STORAGE_PARAMETER ||
       s->storageClass == STORAGE_STATIC || s->storageClass == STORAGE_LOCAL_STATIC))
    sum = int64_t(s->offset) + address->value2 + offset;
  else if (address->op == OP_LDC)
    sum = int64_t(address->value1) + offset;
  else
    return 0;
  int32_t below = int32_t(((sum % 4) + 4) % 4);
  return (4 - below) % 4;
}

void evaluateDiscarded(WcodeNode* node) {
  if (!resultRegister(node)) {
    if (node->refCount > 1 || isCall(node)) {
      if (node->type == WDT_FLOATING) {
        generateFloatSubtree(node);
      } else if (isEvaluatedType(node->type)) {
        void* generated = codegenHandlers[node->op](node);
        if (!node->result && generated) setNodeResult(node, static_cast<VirtualRegister*>(generated));
      } else {
        storeFailure(LINE_DISCARDED_TYPE, node);
      }
    } else {
      for (int i = 0; i < node->operandCount; ++i) evaluateDiscarded(node->operand(i));
    }
  }
  dropReference(node);
}

void* genStore(WcodeNode* node) {
  appendLoopMarker(node);
  if (evaluatesDiscardedValues() && node->op == OP_STR && (node->treeFlags & TREE_DISCARDED_VALUE)) {
    evaluateDiscarded(storedValue(node));
    return nullptr;
  }
  dispatchStore(node);
  return nullptr;
}

// ---- FILL ------------------------------------------------------------------------------

namespace {

int32_t fillCount(const WcodeNode* fill) { return fill->value1; }
WcodeNode* fillValue(WcodeNode* fill) { return fill->operand(0); }
WcodeNode* fillAddress(WcodeNode* fill) { return fill->operand(1); }

int32_t leadOfFill(WcodeNode* fill) {
  int32_t lead = alignmentLead(fillAddress(fill), 0);
  return lead < fillCount(fill) ? lead : fillCount(fill);
}

// REP STOSD with EAX, ECX and EDI as its implicit operands.
void repeatStoreDwords(VirtualRegister* eax, VirtualRegister* ecx, VirtualRegister* edi) {
  appendBare(OPC_REP);
  InstructionNode* n = appendBare(OPC_STOSD);
  setImplicitOperand(n, 0, eax);
  setImplicitOperand(n, 1, ecx);
  setImplicitOperand(n, 2, edi);
}

VirtualRegister* dwordCount(int32_t count) {
  VirtualRegister* ecx = fixedRegister(REG_ECX);
  appendRegisterImmediate(OPC_MOV, ecx, count);
  return ecx;
}

// The tail after REP STOSD at [EDI]: 1 a byte, 2 a word, 3 a word and the byte at + 2.
template <typename StoreBytes>
void fillTail(int32_t tail, StoreBytes storeBytes) {
  if (tail == 1) storeBytes(0, 1);
  if (tail >= 2) storeBytes(0, 2);
  if (tail == 3) storeBytes(2, 1);
}

void fillConstant(WcodeNode* fill) {
  WcodeNode* value = fillValue(fill);
  int32_t count = fillCount(fill);
  uint32_t c = uint32_t(value->value1) & 0xFF;
  auto pattern = [c](int32_t size) { return int32_t(size == 1 ? c : size == 2 ? c * 0x101u : c * 0x01010101u); };
  BlockPieces p = blockPieces(leadOfFill(fill), count);
  if (count < 12) {
    OperandDescriptor d{};
    describeAddress(fillAddress(fill), &d);
    withDisplacement(d);
    auto store = [&](int32_t offset, int32_t size) { memoryImmediate(OPC_MOV, at(d, offset), size, pattern(size)); };
    forLeadBytes(p.lead, store);
    for (int32_t k = 0; k < p.dwords; ++k) store(p.lead + 4 * k, 4);
    forTailBytes(count, p.tail, store);
    releaseHeldReferences(&d);
  } else {
    WcodeNode* address = fillAddress(fill);
    VirtualRegister* a = generateSubtree(address);
    forLeadBytes(p.lead, [&](int32_t offset, int32_t size) {
      memoryImmediate(OPC_MOV, baseAt(a, offset), size, pattern(size));
    });
    // EDI moves on: a register another use still holds is copied first.
    VirtualRegister* edi = bindToRegister(address->refCount > 1 || (a->registerFlags & VR_FIXED) ? copyOf(a) : a, REG_EDI);
    if (p.lead) appendRegisterImmediate(OPC_ADD, edi, p.lead);
    VirtualRegister* eax = fixedRegister(REG_EAX);
    appendRegisterImmediate(OPC_MOV, eax, pattern(4));
    repeatStoreDwords(eax, dwordCount(p.dwords), edi);
    fillTail(p.tail, [&](int32_t offset, int32_t size) {
      memoryImmediate(OPC_MOV, baseAt(edi, offset), size, pattern(size));
    });
    dropReference(address);
  }
  dropReference(value);
}

// From the byte stores at a + lead: the dword they make loaded into EAX and stored by
// REP STOSD from a + lead + 4, the remainder from AX and AL.
void replicateFilledDword(VirtualRegister* a, int32_t lead, int32_t count) {
  VirtualRegister* eax = fixedRegister(REG_EAX);
  loadFrom(eax, baseAt(a, lead));
  VirtualRegister* edi = fixedRegister(REG_EDI);
  appendDescribedInstruction(OPC_LEA, 0, edi, baseAt(a, lead + 4));
  int32_t rest = count - lead - 4;
  repeatStoreDwords(eax, dwordCount(rest / 4), edi);
  fillTail(rest % 4, [&](int32_t offset, int32_t size) {
    uint8_t want = classOfSize(size);
    resizeRegisterInPlace(eax->registerClass, want, WDT_NONE, eax);
    memoryRegister(OPC_MOV, baseAt(edi, offset), size, eax);
  });
}

void fillFromRegister(WcodeNode* fill) {
  WcodeNode* value = fillValue(fill);
  WcodeNode* address = fillAddress(fill);
  int32_t count = fillCount(fill);
  VirtualRegister* a = address->height > value->height ? generateSubtree(address) : nullptr;
  VirtualRegister* v = generateSubtree(value);
  uint8_t previous = v->registerClass;
  if (previous != RC_BYTE) resizeRegisterInPlace(previous, RC_BYTE, WDT_NONE, v);
  if (!a) a = generateSubtree(address);
  bool replicated = count > 11;
  int32_t lead = replicated ? leadOfFill(fill) : 0;
  int32_t byteStores = replicated ? lead + 4 : count;
  for (int32_t i = 0; i < byteStores; ++i) memoryRegister(OPC_MOV, baseAt(a, i), 1, v);
  if (replicated) replicateFilledDword(a, lead, count);
  if (previous != RC_BYTE && value->refCount > 1) resizeRegisterInPlace(RC_BYTE, previous, WDT_NONE, v);
  dropReference(value);
  dropReference(address);
}

}  // namespace

void* genFill(WcodeNode* node) {
  if (isLeafConstant(fillValue(node))) fillConstant(node);
  else fillFromRegister(node);
  return nullptr;
}

void registerStoreGenerators() {
  registerCodegenHandler(OP_STR, genStore);
  registerCodegenHandler(OP_STO, genStore);
  registerCodegenHandler(OP_FILL, genFill);
}
