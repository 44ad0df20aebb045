/*
 * Generates code for direct calls, calls through a pointer and block copies. genCup and genCfp
 * describe a call as a CallSite, and generateCall takes it through planning the registers, passing
 * the arguments, making the target, emitting a CALL, a JMP or a call of the 16-bit thunk, and
 * binding the result. Stack changes are collected in callState: space is reserved as late as
 * possible and pops can be put off, so code that pushes or addresses memory from ESP must first
 * emit the pending reservation. Calls nested in arguments save and restore the tail-call state
 * through openCall and closeCall. beginStatement turns on the delaying of pops for a statement,
 * and flushStackAdjustment emits what is still owed and turns it off.
 */
#include "codegen/calls.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "codegen/builtin_table.h"
#include "codegen/code_generation.h"
#include "codegen/conversions.h"
#include "codegen/emitters.h"
#include "codegen/float_codegen.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/linkage.h"
#include "codegen/operand_descriptors.h"
#include "codegen/procedure_entry.h"
#include "codegen/procedure_frame.h"
#include "codegen/stores.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

// Keep these values the same as those in resetCallState; the -2 is also what popSavedOffset
// returns for an empty stack.
CallState callState{0, 0, false, nullptr, false, -2};
// While this is false, markTailCall marks nothing, isTailCall refuses and genCup does not emit a
// jump.
bool tailCallsEnabled = false;

namespace {

enum : uint16_t {
  LINE_PUSH_KIND = 1210, LINE_AGGREGATE_SOURCE = 1334, LINE_FLOAT_SIZE = 1462,
  LINE_ARGUMENT_TYPE = 1517,
};

// The callee's attribute that keeps register-argument home slots off the frame.
constexpr int32_t ATTRIBUTE_OWN_HOME_AREA = 0x200;
// Index into linkageRecords of the convention used for a built-in that is called instead of
// expanded; it depends on the order of that table.
constexpr int optlinkRecord = 3;
// The implicit slots of a CALL.
constexpr int SLOT_RESULT = 0, SLOT_FIRST_ARGUMENT = 1, SLOT_X87_RESULT = 6, SLOT_X87_SECOND = 7,
              SLOT_FIRST_X87_ARGUMENT = 8;

// Does not return, which lets floatStackDwords end its switch without a value. The line argument
// is one of the LINE_ constants, while the source line comes from the node.
[[noreturn]] void callFailure(const msg::MessageId& message, uint16_t line, const WcodeNode* node) {
  reportMessage(MOD_QWCALL1, message, line, node->line);
  backEndExit(16);
}

// ---- The saved-offset stack of nested calls ---------------------------------------

struct OffsetStack {
  // resetCallState sets just the count back to 0, so the buffer and its capacity are used again.
  int32_t* values = nullptr;
  int count = 0, capacity = 0;
} savedOffsets;

void pushSavedOffset(int32_t offset) {
  if (savedOffsets.count == savedOffsets.capacity) {
    // The capacity runs 0, 8, 24, 56; without the added 8 it could not grow from zero.
    int grown = 2 * savedOffsets.capacity + 8;
    void* moved = std::realloc(savedOffsets.values, size_t(grown) * sizeof(int32_t));
    if (!moved) {
      reportMessage(MOD_QWCALL1, msg::KJT4004, 0, 0);
      backEndExit(16);
    }
    savedOffsets.values = static_cast<int32_t*>(moved);
    savedOffsets.capacity = grown;
  }
  savedOffsets.values[savedOffsets.count++] = offset;
}
// An empty stack gives -2 instead of reading below the array.
int32_t popSavedOffset() { return savedOffsets.count ? savedOffsets.values[--savedOffsets.count] : -2; }

// ---- Data types ----------------------------------------------------------------------


uint32_t roundedUp(int32_t size, uint32_t unit) { return size <= 0 ? 0 : (uint32_t(size) + unit - 1) / unit * unit; }

// ---- The call's arguments --------------------------------------------------------------

// CFP's operand 0 is the procedure address; the last operand is the first argument.
int firstArgumentOperand(const WcodeNode* call) { return call->op == OP_CFP ? 1 : 0; }
int argumentCount(const WcodeNode* call) { return call->operandCount - firstArgumentOperand(call); }
// With the operands c, b, a of a CUP, position 0 is operand 2, which is a. For a CFP the position
// must stay below argumentCount, since the next one would be the procedure address.
WcodeNode* argumentAt(WcodeNode* call, int position) { return call->operand(call->operandCount - 1 - position); }

// ---- Emitting --------------------------------------------------------------------------

void adjustStack(uint8_t opcode, int32_t bytes) { appendRegisterImmediate(opcode, stackPointerNode, bytes); }
// Joins the reservations made so far into one SUB. It has to run before a push or an ESP-relative
// store, which would otherwise land in the space meant for earlier arguments. The amount can be
// negative, and the SUB then gives space back.
void emitPendingReservation() {
  if (callState.pendingReservation == 0) return;
  adjustStack(OPC_SUB, callState.pendingReservation);
  callState.pendingReservation = 0;
}
// The size is set explicitly because a memory or immediate operand has no register from which the
// width of the push would follow.
void push(const OperandDescriptor& d, uint8_t size) {
  appendDescribedInstruction(OPC_PUSH, 0, nullptr, d)->operandSize = size;
}
void pushImmediate(int32_t value) {
  OperandDescriptor d{};
  d.operandKind = OPK_IMMEDIATE;
  d.operandOffset = value;
  push(d, 4);
}
void pushRegister(VirtualRegister* reg, uint8_t size) { push(registerDescriptor(reg), size); }
// In tail-call mode an argument goes to its slot among the caller's own parameters.
OperandDescriptor tailCallSlot() { return baseAt(frameRegisterNode, callState.argumentStoreOffset); }

// ---- copyBlock ---------------------------------------------------------------------------

constexpr int32_t largestRegisterCopy = 12;

// Uses one scratch register for each piece size: 7 bytes move as a dword at 0, a word at 4 and a
// byte at 6 through three registers, while 12 bytes take three moves through the same dword
// register. The array is indexed by register class, so the classes of these three sizes must lie
// in 0 to 2.
void copyThroughRegister(const OperandDescriptor& destination, const OperandDescriptor& source, int32_t n) {
  VirtualRegister* byClass[3] = {};
  for (int32_t offset = 0; offset < n;) {
    int32_t piece = n - offset >= 4 ? 4 : n - offset >= 2 ? 2 : 1;
    uint8_t registerClass = registerClassBySize(uint32_t(piece));
    VirtualRegister*& reg = byClass[registerClass];
    if (!reg) reg = newVirtualRegister(registerClass);
    appendDescribedInstruction(OPC_MOV, 0, reg, displaced(source, offset));
    appendDescribedInstruction(OPC_MOV, 1, reg, displaced(destination, offset))->operandSize = uint8_t(piece);
    offset += piece;
  }
}

// The address of the memory in a register: MOV from a bare base register, else LEA.
VirtualRegister* addressOf(const OperandDescriptor& memory) {
  VirtualRegister* address = newVirtualRegister(RC_DWORD);
  if (memory.operandKind == OPK_BASE) appendDescribedInstruction(OPC_MOV, 0, address, registerDescriptor(memory.baseRegister));
  else appendDescribedInstruction(OPC_LEA, 0, address, memory);
  return address;
}
// addressOf makes a new register even for a bare base, so the string instructions advance a copy
// and the operand's own base register keeps its value.
VirtualRegister* addressIn(const OperandDescriptor& memory, uint8_t code) { return bindToRegister(addressOf(memory), code); }

// The registers a string instruction uses by definition are attached as implicit operands: count
// in slot 0, destination in 1, source in 2. Without REP there is no count, and slot 0 stays unset.
void stringMove(uint8_t opcode, VirtualRegister* count, VirtualRegister* destination, VirtualRegister* source) {
  InstructionNode* n = appendBare(opcode);
  if (count) setImplicitOperand(n, 0, count);
  setImplicitOperand(n, 1, destination);
  setImplicitOperand(n, 2, source);
}

// For 15 bytes this gives a count of 3, REP MOVSD, MOVSW and MOVSB. The tail needs no new
// addresses, because REP MOVSD leaves ESI and EDI just behind the last dword. It relies on the
// direction flag being clear.
void copyByString(const OperandDescriptor& destination, const OperandDescriptor& source, int32_t n) {
  VirtualRegister* from = addressIn(source, REG_ESI);
  VirtualRegister* to = addressIn(destination, REG_EDI);
  VirtualRegister* count = bindToRegister(newVirtualRegister(RC_DWORD), REG_ECX);
  appendRegisterImmediate(OPC_MOV, count, n / 4);
  appendBare(OPC_REP);
  stringMove(OPC_MOVSD, count, to, from);
  int32_t tail = n % 4;
  if (tail >= 2) stringMove(OPC_MOVSW, nullptr, to, from);
  if (tail % 2) stringMove(OPC_MOVSB, nullptr, to, from);
}

// From this size on a copy runs downwards, so that stack pages below ESP are written
// from the top.
constexpr int32_t smallestDownwardCopy = 4097;

// STD; the 1-3 bytes at the end first, then the dwords from the last one down; CLD.
void copyDownwards(const OperandDescriptor& destination, const OperandDescriptor& source, int32_t n) {
  // For 4099 bytes the tail is 3: bytes 4098, 4097 and 4096 go first, then 1024 dwords starting
  // with the one at offset 4092.
  int32_t tail = n % 4;
  appendBare(OPC_STD);
  if (tail) {
    VirtualRegister* from = addressIn(displaced(source, n - 1), REG_ESI);
    VirtualRegister* to = addressIn(displaced(destination, n - 1), REG_EDI);
    for (int32_t k = 0; k < tail; ++k) stringMove(OPC_MOVSB, nullptr, to, from);
  }
  // The addresses are made anew, since after the byte moves ESI and EDI point at the last byte of
  // the next dword, whereas MOVSD needs its lowest byte.
  VirtualRegister* from = addressIn(displaced(source, n - tail - 4), REG_ESI);
  VirtualRegister* to = addressIn(displaced(destination, n - tail - 4), REG_EDI);
  VirtualRegister* count = bindToRegister(newVirtualRegister(RC_DWORD), REG_ECX);
  appendRegisterImmediate(OPC_MOV, count, n / 4);
  appendBare(OPC_REP);
  stringMove(OPC_MOVSD, count, to, from);
  // The upward copies depend on a clear direction flag, as does other code under the usual x86
  // conventions, so it is cleared right after the move.
  appendBare(OPC_CLD);
}

}  // namespace

// Sizes 1 to 12 go through registers, 13 to 4096 upwards by string moves, and larger ones
// downwards. A size of zero or less emits nothing.
void copyBlock(const OperandDescriptor& destination, const OperandDescriptor& source, int32_t n) {
  if (n <= 0) return;
  if (n <= largestRegisterCopy) copyThroughRegister(destination, source, n);
  else if (n < smallestDownwardCopy) copyByString(destination, source, n);
  else copyDownwards(destination, source, n);
}

namespace {

// ---- The argument plan of a register call ------------------------------------------------

constexpr int descriptorSlots = 12;
// Arguments beyond these counts go on the stack, yet they still take codes in the descriptor word.
constexpr int generalArgumentRegisters = 3, x87ArgumentRegisters = 4;

// The descriptor stays -1 for a call without arguments. Both vectors hold the register index plus
// one, so users test for 0 first and then subtract 1.
struct ArgumentPlan {
  int32_t descriptor = -1;
  std::vector<uint8_t> generalRegister;  // by source position: 1 + index of the register, 0 none
  std::vector<uint8_t> x87Register;
};

// Packs two-bit codes from the top down: the first code occupies bits 23 and 22, the twelfth bits
// 1 and 0. Code 1 followed by code 2 gives 0x400000 + 0x200000 = 0x600000.
struct DescriptorWord {
  uint32_t codes = 0;
  int slots = 0;
  void append(uint32_t code) {
    // A thirteenth code is dropped, as its shift count would be negative.
    if (slots == descriptorSlots) return;
    codes |= code << (22 - 2 * slots);
    ++slots;
  }
  bool full() const { return slots == descriptorSlots; }
};

// Arguments at or beyond this position get no register and no descriptor code. When the callee is
// unknown, or is an external reference without a prototype, the limit is the whole argument count.
int argumentLimit(const WcodeNode* call) {
  const SymbolEntry* callee = call->symbol;
  if (!callee) return argumentCount(call);
  if ((callee->symbolFlags & SYM_PROTOTYPE) ||
      (callee->storageClass != STORAGE_EXTERNAL_REFERENCE && call->op == OP_CUP))
    return callee->storageValue2;
  return argumentCount(call);
}

// Counts stack dwords, not value bytes, so a 16-byte value takes 4 codes. Another size ends the
// compilation.
int floatStackDwords(const WcodeNode* argument) {
  switch (argument->size) {
    case 4: return 1;
    case 8: return 2;
    case 16: return 4;
    default: callFailure(msg::KJT4005, LINE_FLOAT_SIZE, argument);
  }
}

// Walks the arguments in source order, whatever order they are pushed in later. For int, double,
// int, int, int the codes are 1, 2, 1, 1, 0 and the descriptor is 0x650000; the general registers
// come out as 1, 0, 2, 3, 0 and the x87 ones as 0, 1, 0, 0, 0. passArgument reads both vectors by
// the same position.
ArgumentPlan planRegisterArguments(WcodeNode* call) {
  int count = argumentCount(call), limit = argumentLimit(call);
  ArgumentPlan plan;
  plan.generalRegister.assign(size_t(count), 0);
  plan.x87Register.assign(size_t(count), 0);
  if (count == 0) return plan;
  DescriptorWord word;
  int general = 0, floating = 0, generalLimit = generalArgumentRegisters, x87Limit = x87ArgumentRegisters;
  for (int i = 0; i < count; ++i) {
    const WcodeNode* a = argumentAt(call, i);
    bool beyond = i >= limit;
    if (isGeneralScalarDataType(a->type)) {
      if (beyond || word.full()) {
        // Lowering the limit to the number seen so far closes the registers for the rest of the
        // list, so a later scalar cannot get one after an earlier scalar was refused.
        if (generalLimit > general) generalLimit = general;
      } else if (general < generalLimit) {
        word.append(1);
        plan.generalRegister[size_t(i)] = uint8_t(general + 1);
      } else {
        word.append(0);
      }
      ++general;
    } else if (isAggregateDataType(a->type)) {
      // An aggregate goes on the stack and takes one zero code for each dword: 10 bytes take
      // three.
      if (!beyond)
        for (uint32_t d = roundedUp(a->size, 4) / 4; d > 0; --d) word.append(0);
    } else if (a->type == WDT_FLOATING) {
      if (beyond || word.full()) {
        if (x87Limit > floating) x87Limit = floating;
      } else if (floating >= x87Limit) {
        for (int d = floatStackDwords(a); d > 0; --d) word.append(0);
      } else {
        // In a register a floating value takes a single code whatever its size, 2 up to 8 bytes
        // and 3 above; on the stack it takes one zero code per dword.
        word.append(a->size <= 8 ? 2 : 3);
        plan.x87Register[size_t(i)] = uint8_t(floating + 1);
      }
      ++floating;
    }
  }
  plan.descriptor = int32_t(word.codes);
  return plan;
}

// ---- Passing one argument ------------------------------------------------------------------

struct PassedArguments {
  // Stack bytes the call has to account for. Home slots of register arguments are included,
  // although nothing is stored in them here.
  uint32_t bytes = 0;
  bool allInRegisters = true;
  VirtualRegister* general[6] = {};
  VirtualRegister* x87[8] = {};
  int generalCount = 0, x87Count = 0;
  // Slots may be filled from the highest down when arguments are passed right to left.
  // generalCount is therefore the highest filled slot plus one and not the number of registers,
  // and entries below it can be null.
  void addGeneral(int slot, VirtualRegister* reg) {
    if (slot >= 6) return;
    general[slot] = reg;
    if (slot + 1 > generalCount) generalCount = slot + 1;
  }
};

// The register that holds the code's part of the value's class: the word and byte
// registers follow the dword registers' order.
uint8_t registerOfClass(uint8_t code, uint8_t registerClass) {
  if (registerClass == RC_WORD) return uint8_t(code + (REG_AX - REG_EAX));
  if (registerClass == RC_BYTE) return uint8_t(code + (REG_AL - REG_EAX));
  return code;
}

// The value in the register of its slot (slots in argument order); highCode: for a
// 4-byte value of a 16-bit register call, the register of its high word.
void registerArgument(WcodeNode* argument, uint8_t code, int slot, PassedArguments& passed, bool sixteenBit,
                      uint8_t highCode = REG_NONE) {
  int32_t slotSize = int32_t(roundedUp(argument->size, 4));
  // passArgument has already moved the offset down to this argument's slot. Nothing is stored
  // there, so the offset goes back up while the value is evaluated and down again afterwards.
  if (callState.tailCallMode) callState.argumentStoreOffset += slotSize;
  VirtualRegister* value = ownRegister(argument);
  if (callState.tailCallMode) callState.argumentStoreOffset -= slotSize;
  dropReference(argument);
  // The class is taken from the value itself: a byte value planned for REG_EAX is bound to REG_AL.
  value = bindToRegister(value, registerOfClass(code, value->registerClass));
  passed.addGeneral(slot, value);
  // 16-bit code reads just the low word of a register, so a 4-byte value is split. For 0x12345678
  // the first register supplies 0x5678 from its low word, and the second gets 0x1234 by the shift.
  if (sixteenBit && argument->size == 4) {
    VirtualRegister* high = bindToRegister(newVirtualRegister(RC_DWORD), highCode);
    appendDescribedInstruction(OPC_MOV, 0, high, registerDescriptor(value));
    appendRegisterImmediate(OPC_SHR, high, 16);
    passed.addGeneral(slot + 1, high);
  }
  // A jump's home slots are the caller's own parameter slots.
  if (!sixteenBit && !callState.tailCallMode) callState.pendingReservation += 4;
}

void x87RegisterArgument(WcodeNode* argument, uint8_t code, int slot, PassedArguments& passed) {
  VirtualRegister* value = generateFloatSubtree(argument);
  // The call uses up the register it is given. When the node has further users, a duplicate goes
  // to the call and the original value remains for them.
  if (argument->refCount > 1) {
    VirtualRegister* copy = newVirtualRegister(RC_X87);
    appendDescribedInstruction(OPC_FLD, 0, copy, registerDescriptor(value));
    value = copy;
  }
  dropReference(argument);
  passed.x87[slot] = bindToRegister(value, code);
  if (slot + 1 > passed.x87Count) passed.x87Count = slot + 1;
  // Home space is reserved for x87 arguments too, 8 bytes for a double, except in a jump, which
  // reserves no stack.
  if (!callState.tailCallMode) callState.pendingReservation += int32_t(roundedUp(argument->size, 4));
}

// A constant that already has a register is no longer treated as one, since its value can then be
// pushed from there.
bool isConstant(const WcodeNode* argument) {
  return !resultRegister(argument) && (argument->op == OP_LDC || argument->op == OP_LCA);
}

// Passes one scalar on the stack in units of pos bytes, 4 for flat callees and 2 for 16-bit ones.
// In tail-call mode it stores into the parameter slot instead and leaves ESP alone.
void pushArgument(WcodeNode* argument, uint32_t pos) {
  emitPendingReservation();
  if (callState.tailCallMode) {
    VirtualRegister* value = generateSubtree(argument);
    if (value->registerClass != RC_DWORD)
      value = resizeRegisterCopy(value->registerClass, RC_DWORD, argument->type, value);
    appendDescribedInstruction(OPC_MOV, 1, value, tailCallSlot())->operandSize = 4;
    dropReference(argument);
    return;
  }
  // An operand narrower than the push unit must not be pushed straight from memory, because the
  // push would read the bytes behind it. A constant has no such neighbour and can be pushed at the
  // full width.
  if (uint32_t(argument->size) >= pos || isConstant(argument)) {
    OperandDescriptor d{};
    describeOperand(argument, &d);
    if (d.operandKind == OPK_NONE || d.operandKind == OPK_LABEL) callFailure(msg::KJT4005, LINE_PUSH_KIND, argument);
    push(d, argument->size > 8 ? 10 : uint8_t(argument->size < int32_t(pos) ? pos : argument->size));
    releaseHeldReferences(&d);
    dropReference(argument);
    return;
  }
  // A narrower value is widened in a register first: a 1-byte argument with a unit of 4 becomes a
  // dword. Its type goes along because signed and unsigned values widen differently.
  VirtualRegister* value = generateSubtree(argument);
  uint8_t wide = pos == 2 ? RC_WORD : RC_DWORD;
  if (value->registerClass != wide) value = resizeRegisterCopy(value->registerClass, wide, argument->type, value);
  pushRegister(value, uint8_t(pos));
  dropReference(argument);
}

// The memory of a floating or aggregate value that a LOD or an IND reads.
bool inMemory(WcodeNode* argument) {
  return !resultRegister(argument) && (argument->op == OP_LOD || argument->op == OP_IND);
}
// The argument must be a LOD or an IND; whatever is not a LOD is described as an indirect operand.
// The callers check this beforehand.
OperandDescriptor memoryOf(WcodeNode* argument) {
  if (argument->op == OP_LOD) return variableMemory(argument->symbol, argument->value2);
  OperandDescriptor d{};
  describeIndirectOperand(argument, &d);
  return d;
}

void pushFloatArgument(WcodeNode* argument) {
  int32_t size = argument->size;
  // A float or double still in memory is copied by plain pushes and needs no x87 register. Larger
  // values take the store below.
  if (!callState.tailCallMode && inMemory(argument) && (size == 4 || size == 8)) {
    emitPendingReservation();
    OperandDescriptor d = memoryOf(argument);
    // The stack grows down, so the upper half goes first: a double is pushed from offset 4 and
    // then from 0, and ends up in its normal byte order.
    for (int32_t offset = size - 4; offset >= 0; offset -= 4) push(displaced(d, offset), 4);
    releaseHeldReferences(&d);
    dropReference(argument);
    return;
  }
  VirtualRegister* value = generateFloatSubtree(argument);
  OperandDescriptor slot = tailCallSlot();
  if (!callState.tailCallMode) {
    callState.pendingReservation += int32_t(roundedUp(size, 4));
    // The reservation must be emitted before the store, whose address is ESP itself. The value was
    // generated earlier, so code inside it did not run on top of this slot.
    emitPendingReservation();
    slot = baseAt(stackPointerNode, 0);
  }
  // The x87 has no 80-bit store that keeps the value on its stack, hence FSTP above 8 bytes.
  uint8_t opcode = size > 8 ? OPC_FSTP : OPC_FST;
  appendDescribedInstruction(opcode, 1, value, slot)->operandSize = uint8_t(size > 8 ? 10 : size);
  dropReference(argument);
}

void pushAggregateArgument(WcodeNode* argument, uint32_t pos) {
  if (argument->op != OP_IND && argument->op != OP_LOD) callFailure(msg::KJT4005, LINE_AGGREGATE_SOURCE, argument);
  int32_t size = argument->size;
  int32_t n = int32_t(roundedUp(size, pos));
  OperandDescriptor source = memoryOf(argument);
  if (callState.tailCallMode) {
    copyBlock(tailCallSlot(), source, size);
  } else if (n > 16 || size % 4 != 0) {
    // Taken above 16 bytes or when the size is no multiple of 4. A 6-byte structure with a unit of
    // 4 reserves 8 bytes and copies 6, so nothing beyond its end is read.
    callState.pendingReservation += n;
    emitPendingReservation();
    copyBlock(baseAt(stackPointerNode, 0), source, size);
  } else {
    emitPendingReservation();
    // At most four dwords, the last one first: for 12 bytes the offsets are 8, 4 and 0.
    for (int32_t offset = n - 4; offset >= 0; offset -= 4) push(displaced(source, offset), 4);
  }
  releaseHeldReferences(&source);
  dropReference(argument);
}

// ---- All arguments ------------------------------------------------------------------------

struct CallSite {
  WcodeNode* call;
  // The convention the call is made with. For a built-in called as a routine this is optlink and
  // differs from the symbol's own linkage code.
  uint8_t linkage;
  const LinkageRecord* record;
  ArgumentPlan plan;
  SymbolEntry* resultBuffer = nullptr;  // a 16-bit callee's result buffer
};

bool isOptlink(const CallSite& site) { return site.linkage == LINKAGE_CODE_OPTLINK; }

// The 16-bit register slots of a _Far16 _Fastcall call: EAX, EDX, EBX.
struct SixteenBitSlots {
  // Counts registers and not arguments, as a value of 3 or 4 bytes takes two.
  int used = 0;
};

void passArgument(CallSite& site, int position, PassedArguments& passed, SixteenBitSlots& slots, uint32_t pos) {
  WcodeNode* a = argumentAt(site.call, position);
  // The offset starts just behind the last slot and is lowered before use. With two dwords passed
  // right to left and a linkage area of 8 it starts at 16, the last argument goes to 12 and the
  // first to 8.
  if (callState.tailCallMode) callState.argumentStoreOffset -= int32_t(roundedUp(a->size, 4));
  bool pushed = true;
  if (isGeneralScalarDataType(a->type)) {
    uint8_t planned = isOptlink(site) ? site.plan.generalRegister[size_t(position)] : 0;
    int need = a->size >= 3 ? 2 : 1;
    if (planned) {
      registerArgument(a, site.record->argumentRegisters[planned - 1], planned - 1, passed, false);
      pushed = false;
    } else if (site.linkage == LINKAGE_CODE_FAR16_FASTCALL && a->type != WDT_FAR_POINTER &&
               slots.used + need <= 3) {
      // Registers are taken in passing order. With two in use, a 4-byte value goes on the stack,
      // but a later 2-byte value can still take the third register.
      const uint8_t* codes = site.record->argumentRegisters;
      registerArgument(a, codes[slots.used], slots.used, passed, true, need == 2 ? codes[slots.used + 1] : REG_NONE);
      slots.used += need;
      pushed = false;
    } else {
      pushArgument(a, pos);
    }
  } else if (a->type == WDT_FLOATING) {
    uint8_t planned = isOptlink(site) ? site.plan.x87Register[size_t(position)] : 0;
    if (planned) {
      x87RegisterArgument(a, site.record->x87ArgumentRegisters[planned - 1], planned - 1, passed);
      pushed = false;
    } else {
      pushFloatArgument(a);
    }
  } else if (isStructureArrayOrUnion(a->type)) {
    pushAggregateArgument(a, pos);
  } else {
    callFailure(msg::KJT4008, LINE_ARGUMENT_TYPE, a);
  }
  // Register arguments are counted as well. For flat calls this is their home space; passArguments
  // takes the 16-bit ones off again.
  if (a->size >= 1) passed.bytes += roundedUp(a->size, pos);
  if (pushed) passed.allInRegisters = false;
}

// The thunk's work area below the 16-bit arguments.
int32_t thunkWorkArea(const CallSite& site, uint32_t thunkBytes) {
  int32_t w = 56;
  // The three 16-bit register slots hold at most 6 bytes, so the extra room stops there.
  if (site.linkage == LINKAGE_CODE_FAR16_FASTCALL) w += int32_t(thunkBytes < 6 ? thunkBytes : 6);
  // The added word keeps ESP a multiple of 4. For a _Far16 _Cdecl call with 6 argument bytes, 56 +
  // 2 + 6 makes 64.
  if (thunkBytes % 4) w += 2;
  return w;
}

// A 16-bit callee but _Far16 _Cdecl returns a structure, and a _Far16 _Pascal callee a
// floating value other than a 16-byte one, through a buffer the caller passes.
bool needsResultBuffer(const CallSite& site) {
  const WcodeNode* call = site.call;
  if (site.record->flat || site.linkage == LINKAGE_CODE_FAR16_CDECL) return false;
  return isStructureArrayOrUnion(call->type) ||
         (call->type == WDT_FLOATING && site.linkage == LINKAGE_CODE_FAR16_PASCAL && call->size != 16);
}

// A _Far16 _Pascal callee takes the buffer's 16:16 address above its parameters, where
// its entry thunk reads it; a _Far16 _Fastcall one takes a word below them.
bool resultBufferAboveArguments(const CallSite& site) { return site.linkage == LINKAGE_CODE_FAR16_PASCAL; }
// Gives 0 until passArguments has created the buffer, so the size is meaningful just after that
// point.
uint32_t resultBufferBytes(const CallSite& site) {
  if (!site.resultBuffer) return 0;
  return resultBufferAboveArguments(site) ? 4 : 2;
}

// The buffer's 16:16 address.
void pushResultBuffer(const CallSite& site, PassedArguments& passed) {
  emitPendingReservation();
  VirtualRegister* address = bindToRegister(newVirtualRegister(RC_DWORD), REG_EAX);
  appendDescribedInstruction(OPC_LEA, 0, address, variableMemory(site.resultBuffer, 0));
  VirtualRegister* far = farFromFlatPointer(address);
  uint32_t bytes = resultBufferBytes(site);
  // The low word of a 16:16 address is its offset, and this form of the call takes no more than
  // that.
  if (bytes == 2) far = resizeRegisterCopy(RC_DWORD, RC_WORD, WDT_UNSIGNED, far);
  pushRegister(far, uint8_t(bytes));
  passed.bytes += bytes;
}

// A subtree that already has a register has been generated and can no longer move ESP, so the
// search stops there. An allocation node itself counts in either case.
bool containsStackAllocation(WcodeNode* tree) {
  if (tree->op == OP_SNEW) return true;
  if (resultRegister(tree)) return false;
  for (int i = 0; i < tree->operandCount; ++i)
    if (tree->operand(i) && containsStackAllocation(tree->operand(i))) return true;
  return false;
}

// With stack allocated at run time, no allocation may fall between two pushes: the
// arguments that allocate are evaluated before the first (ESP itself is copied).
void allocateBeforePushes(WcodeNode* call) {
  if (!currentProcedure || !(currentProcedure->registerUseFlags & REGISTER_USE_DYNAMIC_STACK)) return;
  for (int i = firstArgumentOperand(call); i < call->operandCount; ++i) {
    WcodeNode* a = call->operand(i);
    if (!containsStackAllocation(a)) continue;
    VirtualRegister* value = generateSubtree(a);
    if (value != stackPointerNode) continue;
    VirtualRegister* copy = newVirtualRegister(RC_DWORD);
    appendDescribedInstruction(OPC_MOV, 0, copy, registerDescriptor(value));
    // ESP changes with the pushes that follow, so the copy becomes the node's result, and passing
    // the argument later finds the address as it was here.
    a->result = copy;
  }
}

PassedArguments passArguments(CallSite& site) {
  PassedArguments passed;
  WcodeNode* call = site.call;
  bool flat = site.record->flat;
  uint32_t pos = flat ? 4 : 2;
  uint32_t thunkBytes = flat ? 0 : argumentAreaSize(call, 2);
  if (needsResultBuffer(site)) {
    site.resultBuffer = newTemporary(WDT_STRUCTURE, roundedUp(call->size, 2), currentProcedure);
    // The buffer's address is pushed with the arguments, so it has to be included before the work
    // area works out its padding.
    thunkBytes += resultBufferBytes(site);
  }
  if (!flat) {
    int32_t w = thunkWorkArea(site, thunkBytes);
    callState.pendingReservation += w;
    // The work area is counted with the arguments so that the same pop removes it.
    passed.bytes += uint32_t(w);
  }
  // In a jump the offset begins behind the last argument's slot, measured from the caller's frame.
  // The -1 marks arguments that go on the stack, and homeSlotsInFrame tests for it.
  callState.argumentStoreOffset =
      callState.tailCallMode ? linkageAreaSize(currentProcedure) + int32_t(argumentAreaSize(call, 4)) : -1;
  int count = argumentCount(call);
  bool defer = callState.deferPops;
  // While arguments are being pushed, a nested call must remove its own at once. If its pop were
  // put off, the leftover bytes would lie between the outer call's arguments.
  callState.deferPops = false;
  allocateBeforePushes(call);
  if (site.resultBuffer && resultBufferAboveArguments(site)) pushResultBuffer(site, passed);
  SixteenBitSlots slots;
  for (int k = 0; k < count; ++k)
    passArgument(site, site.record->rightToLeft ? count - 1 - k : k, passed, slots, pos);
  callState.deferPops = defer;
  // passArgument counted the 16-bit register arguments too. They take no stack, so 2 bytes are
  // removed for each register used: a 4-byte value added 4 and used two.
  passed.bytes -= uint32_t(2 * slots.used);
  // Keeps homeSlotsInFrame from moving the thunk's work area into the frame.
  if (!flat) passed.allInRegisters = false;
  if (site.resultBuffer && !resultBufferAboveArguments(site)) pushResultBuffer(site, passed);
  return passed;
}

// ---- Results ------------------------------------------------------------------------------

VirtualRegister* bindCallResult(WcodeNode* call, InstructionNode* instruction, const LinkageRecord* record) {
  // Types that are neither floating, scalar nor aggregate leave the result null. An aggregate
  // yields a dword register, since what comes back is an address.
  uint8_t type = call->type;
  VirtualRegister* result = nullptr;
  if (type == WDT_FLOATING || type == WDT_FLOAT_PAIR) {
    result = newVirtualRegister(RC_X87);
    setImplicitOperand(instruction, SLOT_X87_RESULT, result);
    // The second value of a pair is attached to the instruction alone; the returned register is
    // the first.
    if (type == WDT_FLOAT_PAIR) setImplicitOperand(instruction, SLOT_X87_SECOND, newVirtualRegister(RC_X87));
    if (currentProcedure) currentProcedure->procFlags |= PROC_USES_X87;
  } else if (isGeneralScalarDataType(type) || isAggregateDataType(type)) {
    // A 2-byte integer gets a word register, which registerOfClass maps to the matching part of
    // the return register. A size without a class of its own falls back to a dword.
    uint8_t registerClass = type == WDT_SIGNED || type == WDT_UNSIGNED ? registerClassBySize(uint32_t(call->size)) : RC_DWORD;
    if (registerClass == RC_NONE) registerClass = RC_DWORD;
    result = newVirtualRegister(registerClass);
    result = bindToRegister(result, registerOfClass(record->returnRegister, registerClass));
    setImplicitOperand(instruction, SLOT_RESULT, result);
  }
  return result;
}

// Where an aggregate result goes: the destination a store named, or a new temporary.
OperandDescriptor resultMemory(WcodeNode* call) {
  // Both the kind and the store node are needed to write straight into the destination. In the
  // address case the store's address operand is evaluated here, ahead of the store itself.
  int32_t kind = aggregateDestinationKind(call);
  WcodeNode* store = call->copyPartner;
  if (kind == AGGREGATE_INTO_VARIABLE && store) return variableMemory(store->symbol, store->value2);
  if (kind == AGGREGATE_THROUGH_ADDRESS && store) return baseAt(generateSubtree(store->operand(1)), store->value2);
  return variableMemory(newTemporary(call->type, uint32_t(call->size), currentProcedure), 0);
}

// What a 16-bit callee returns: floating values in ST(0) or through a 16:16 pointer in
// DX:AX, structures in EAX (small _Far16 _Cdecl ones) or through a 16:16 pointer, the rest
// in EAX.
VirtualRegister* thunkCallResult(WcodeNode* call, uint8_t linkage, InstructionNode* instruction,
                                 const LinkageRecord* record) {
  bool aggregate = isStructureArrayOrUnion(call->type);
  if (call->type == WDT_FLOATING && (linkage == LINKAGE_CODE_FAR16_FASTCALL ||
                                     (linkage == LINKAGE_CODE_FAR16_CDECL && call->size == 16)))
    return bindCallResult(call, instruction, record);
  if (call->type != WDT_FLOATING && !aggregate) return bindCallResult(call, instruction, record);
  VirtualRegister* returned = bindToRegister(newVirtualRegister(RC_DWORD), REG_EAX);
  setImplicitOperand(instruction, SLOT_RESULT, returned);
  int32_t size = call->size;
  if (call->type == WDT_FLOATING) {
    VirtualRegister* value = newVirtualRegister(RC_X87);
    appendDescribedInstruction(OPC_FLD, 0, value, baseAt(flatFromFarPointer(returned), 0))->operandSize =
        uint8_t(size > 8 ? 10 : size);
    if (currentProcedure) currentProcedure->procFlags |= PROC_USES_X87;
    return value;
  }
  OperandDescriptor destination = resultMemory(call);
  // A 3-byte structure is not among the sizes returned in EAX, so it is copied through the pointer
  // like the larger ones.
  if (linkage == LINKAGE_CODE_FAR16_CDECL && (size == 1 || size == 2 || size == 4)) {
    VirtualRegister* part = returned;
    if (size < 4) part = resizeRegisterCopy(RC_DWORD, registerClassBySize(uint32_t(size)), WDT_UNSIGNED, returned);
    appendDescribedInstruction(OPC_MOV, 1, part, destination)->operandSize = uint8_t(size);
  } else {
    copyBlock(destination, baseAt(flatFromFarPointer(returned), 0), size);
  }
  // The value of an aggregate call is the address of its memory, not its contents.
  return addressOf(destination);
}

void attachArgumentRegisters(InstructionNode* instruction, const PassedArguments& passed) {
  for (int i = 0; i < passed.generalCount && i < 3; ++i)
    if (passed.general[i]) setImplicitOperand(instruction, SLOT_FIRST_ARGUMENT + i, passed.general[i]);
  for (int i = 0; i < passed.x87Count; ++i)
    if (passed.x87[i]) setImplicitOperand(instruction, SLOT_FIRST_X87_ARGUMENT + i, passed.x87[i]);
}

// ---- Removing the arguments ----------------------------------------------------------------

void popArguments(int32_t bytes, const LinkageRecord* record) {
  // Nothing is emitted when the callee removes its own arguments, or when the byte count was set
  // to 0 for a jump or for home slots in the frame.
  if (bytes <= 0 || !record->callerPops) return;
  if (record->popAtOnce || !callState.deferPops || optionValues[OPTION_SEGMENT_MODEL] == SEGMENT_MODEL_ZOL) {
    adjustStack(OPC_ADD, bytes);
    return;
  }
  callState.pendingPop += bytes;
  // Limits how much dead stack can pile up within a block: once the sum exceeds popLimit, one ADD
  // removes the whole of it and the count starts again at zero.
  if (callState.pendingPop > popLimit) {
    adjustStack(OPC_ADD, callState.pendingPop);
    callState.pendingPop = 0;
  }
}

// ---- The tail-call test ----------------------------------------------------------------------

// The statement being generated (until the block's end flushes the stack adjustment).
WcodeNode* currentStatement = nullptr;

// Looks at the statement and its direct operands. A call nested deeper has further work waiting
// for its result and cannot be the last action.
bool holdsCall(WcodeNode* statement, const WcodeNode* call) {
  if (statement == call) return true;
  for (int i = 0; i < statement->operandCount; ++i)
    if (statement->operand(i) == call) return true;
  return false;
}

// The statement that holds the call directly, or null.
WcodeNode* statementOf(const WcodeNode* call) {
  return currentBlock && currentStatement && holdsCall(currentStatement, call) ? currentStatement : nullptr;
}

// Marks a call whose statement a return follows when it can be made as a jump.
void markTailCall(WcodeNode* call) {
  if (call->treeFlags & TREE_TAIL_CALL) return;
  if (!tailCallsEnabled) return;
  WcodeNode* statement = statementOf(call);
  if (!statement || statement->op == OP_POP) return;
  bool sameBlock = false;
  WcodeNode* following = nextRealStatement(statement, &sameBlock);
  if (!returnsNext(following) || !isTailCall(call)) return;
  // After the jump the callee returns directly to this procedure's caller, so the return that
  // follows is dropped. The mark also keeps a second visit from dropping it again.
  call->treeFlags |= TREE_TAIL_CALL;
  dropReturnAfterTailCall(statement, following, sameBlock);
}

bool flatCallee(const SymbolEntry* callee) {
  return callee->linkage != LINKAGE_CODE_FAR16_CDECL && callee->linkage != LINKAGE_CODE_FAR16_PASCAL &&
         callee->linkage != LINKAGE_CODE_FAR16_FASTCALL;
}
// A register-convention callee whose callers rely on the registers it leaves intact.
bool exposedRegisterCallee(const SymbolEntry* callee) {
  return callee->linkage == LINKAGE_CODE_OPTLINK && exposesRegisterUse(callee);
}

// ---- The call itself ------------------------------------------------------------------------

struct OpenCall {
  bool savedTailMode;
  int32_t savedOffset;
};

// A normal call inside the arguments of a tail call has to push its own, so tail mode is switched
// off for it and the offset is set to -1. closeCall restores the outer state, and the two must be
// paired or the offset stack gets out of step.
OpenCall openCall(bool tailCall) {
  OpenCall open{callState.tailCallMode, callState.argumentStoreOffset};
  pushSavedOffset(callState.argumentStoreOffset);
  if (tailCall) {
    callState.tailCallMode = true;
  } else if (callState.tailCallMode) {
    callState.tailCallMode = false;
    callState.argumentStoreOffset = -1;
  }
  return open;
}

void closeCall(const OpenCall& open) {
  callState.argumentStoreOffset = popSavedOffset();
  callState.tailCallMode = false;
  if (open.savedTailMode) {
    callState.tailCallMode = true;
    callState.argumentStoreOffset = open.savedOffset;
  }
}

// The home slots of register arguments stay in the frame when nothing else needs the
// stack around the call.
bool homeSlotsInFrame(const WcodeNode* call, const PassedArguments& passed) {
  const SymbolEntry* callee = call->symbol;
  // deferPops is false inside another call's arguments, where pushed data lies between ESP and the
  // frame's home area. Stack allocated at run time separates them in the same way.
  return passed.allInRegisters && callState.deferPops && currentProcedure &&
         !(currentProcedure->registerUseFlags & REGISTER_USE_DYNAMIC_STACK) &&
         !(callee && (callee->attribute1 & ATTRIBUTE_OWN_HOME_AREA)) && callState.argumentStoreOffset < 0 &&
         !isAggregateDataType(call->type) && !(callee && callee->nestingLevel >= 2);
}

// The hidden first argument: the result memory's address.
void pushResultAddress(WcodeNode* call) {
  OperandDescriptor memory = resultMemory(call);
  if (memory.operandKind == OPK_BASE) {
    pushRegister(memory.baseRegister, 4);
    return;
  }
  // The address of static memory is known to the linker, so it is pushed as a constant and needs
  // no register. A bare base register already holds the address.
  if (memory.operandKind == OPK_STATIC_MEMORY) {
    memory.operandKind = OPK_SYMBOL_ADDRESS;
    push(memory, 4);
    return;
  }
  VirtualRegister* address = newVirtualRegister(RC_DWORD);
  appendDescribedInstruction(OPC_LEA, 0, address, memory);
  pushRegister(address, 4);
}

int32_t descriptorWord(const CallSite& site, uint32_t argumentBytes) {
  if (isOptlink(site)) return site.plan.descriptor;
  // With a linkage area of 8 and 12 argument bytes the word is 8 + 12 - 4 = 16.
  if (site.linkage == LINKAGE_CODE_6 && argumentCount(site.call) > 0 && site.call->symbol)
    return linkageAreaSize(site.call->symbol) + int32_t(argumentBytes) - 4;
  return 0;
}

// The thunk into 16-bit code, a _System routine.
SymbolEntry* thunkRoutine() {
  // The symbol is created on first use and shared by later calls.
  if (!symbolTable.thunkCall)
    symbolTable.thunkCall = newExternalSymbol("__KJT3216", 9, STORAGE_EXTERNAL_REFERENCE, LINKAGE_CODE_SYSTEM);
  return symbolTable.thunkCall;
}

// PUSH thunk argument bytes, PUSH the callee, PUSH the convention; CALL the thunk. A
// named callee is pushed as its 16:16 address, which the thunk calls far.
InstructionNode* callThroughThunk(const CallSite& site, const OperandDescriptor& callee, uint32_t thunkBytes) {
  emitPendingReservation();
  pushImmediate(int32_t(thunkBytes));
  push(callee, 4);
  // The list's tail is the PUSH of the callee just appended, so nothing may be emitted between the
  // two lines. A callee given through a pointer is not marked.
  if (callee.operandKind == OPK_SYMBOL_ADDRESS) instructionListTail->nodeFlags |= NODE_CALL_MARK2;
  pushImmediate(site.linkage == LINKAGE_CODE_FAR16_CDECL ? 1 : site.linkage == LINKAGE_CODE_FAR16_PASCAL ? 0 : 2);
  return appendInstruction(OPC_CALL, 1, KIND1_NONE, FirstOperand(), OPK_SYMBOL_ADDRESS, thunkRoutine(),
                           nullptr, 0);
}

VirtualRegister* finishCall(CallSite& site, PassedArguments& passed, InstructionNode* instruction,
                            VirtualRegister* dwordCount) {
  WcodeNode* call = site.call;
  // flushStackAdjustment later places the delayed pop at this instruction.
  callState.lastCall = instruction;
  instruction->thirdOperand = descriptorWord(site, passed.bytes);
  if (dwordCount) setImplicitOperand(instruction, SLOT_FIRST_ARGUMENT, dwordCount);
  // A 16-bit callee is reached through the thunk, so the thunk's record decides who pops the
  // arguments and where the result arrives.
  const LinkageRecord* record = site.record->flat ? site.record : linkageRecordFor(thunkRoutine());
  attachArgumentRegisters(instruction, passed);
  VirtualRegister* result = site.record->flat ? bindCallResult(call, instruction, record)
                                              : thunkCallResult(call, site.linkage, instruction, record);
  if (site.linkage == LINKAGE_CODE_OPTLINK || site.linkage == LINKAGE_CODE_FAR16_FASTCALL)
    instruction->nodeFlags |= NODE_CALL_MARK1;
  popArguments(int32_t(passed.bytes), record);
  return result;
}

VirtualRegister* loadDwordCount(const WcodeNode* call) {
  VirtualRegister* eax = bindToRegister(newVirtualRegister(RC_DWORD), REG_EAX);
  // AL can hold no more than 255, so the count wraps: three ints give 3, and 1028 bytes are 257
  // dwords and give 1.
  appendRegisterImmediate(OPC_MOV, eax, int32_t((argumentAreaSize(call, 4) / 4) % 256));
  return eax;
}

// The arguments, the call and its result; the callee target is made after the
// arguments (a CFP's address is evaluated then).
template <typename MakeTarget>
VirtualRegister* generateCall(CallSite& site, bool tailCall, MakeTarget makeTarget) {
  WcodeNode* call = site.call;
  OpenCall open = openCall(tailCall);
  if (isOptlink(site)) site.plan = planRegisterArguments(call);
  PassedArguments passed = passArguments(site);
  VirtualRegister* dwordCount = site.record->dwordCountInAL ? loadDwordCount(call) : nullptr;
  bool defer = callState.deferPops;
  // The arguments are on the stack by now, so a call made while computing the target must clean up
  // at once.
  callState.deferPops = false;
  OperandDescriptor target = makeTarget();
  callState.deferPops = defer;
  if (callState.tailCallMode) {
    // The frame is taken down after the arguments and the target are ready, as computing them may
    // still use it. A jump has taken no stack, so there is nothing left to pop.
    emitTailCallEpilogue();
    passed.bytes = 0;
  }
  if (homeSlotsInFrame(call, passed)) {
    // Two ints reserved 8 bytes; these are taken back, and the frame keeps a home area of at least
    // 8. If a nested call already forced 4 of them out, the balance is -4 and the next emission
    // returns that space.
    callState.pendingReservation -= int32_t(passed.bytes);
    if (passed.bytes > maxHomeArea) maxHomeArea = passed.bytes;
    passed.bytes = 0;
  }
  emitPendingReservation();
  if (!callState.tailCallMode && isAggregateDataType(call->type) && site.record->flat) {
    // Pushed last, the address lies lowest and so comes before the declared arguments.
    pushResultAddress(call);
    passed.bytes += 4;
  }
  InstructionNode* instruction;
  if (!site.record->flat) {
    instruction = callThroughThunk(site, target, argumentAreaSize(call, 2) + resultBufferBytes(site));
    // Covers the three dwords callThroughThunk pushes.
    passed.bytes += 12;
  } else {
    uint8_t opcode = callState.tailCallMode ? OPC_JMP : OPC_CALL;
    instruction = appendDescribedInstruction(opcode, 1, nullptr, target);
    keepCallLinkage(instruction, site.linkage, site.call->symbol);
  }
  VirtualRegister* result = finishCall(site, passed, instruction, dwordCount);
  closeCall(open);
  setNodeResult(call, result);
  return result;
}

OperandDescriptor procedureOperand(SymbolEntry* procedure) {
  OperandDescriptor d{};
  d.operandKind = OPK_SYMBOL_ADDRESS;
  d.operandSymbol = procedure;
  return d;
}

bool isParmdwords(const SymbolEntry* callee) {
  // The name can be null, and a string_view must not be built from a null pointer.
  return callee->definedName && std::string_view(callee->definedName) == "__parmdwords";
}

// The built-in table's row whose expansion a call of the callee is; 0 when it is called.
int expandedBuiltinRow(const SymbolEntry* callee) {
  if (callee->linkage != LINKAGE_BUILTIN_CODE) return 0;
  // For a symbol with the built-in linkage, callCount holds its table row. Zero, a row outside the
  // table, a row without a generator or expansion being turned off leads to an ordinary call.
  int row = callee->callCount;
  return expandsBuiltins() && row > 0 && row < builtinCount && builtinTable[row].generator ? row : 0;
}

// The general registers the linkage does not keep, bit r for register r.
uint32_t generalClobbered(const LinkageRecord& record) {
  // Covers registers 0 to 5, the same range the 0x3F mask keeps for an expanded built-in.
  uint32_t mask = 0;
  for (int r = 0; r < 6; ++r)
    if (!record.preserved[r]) mask |= 1u << r;
  return mask;
}
}  // namespace

// Has to judge a call as genCup will generate it. Both therefore ask expandedBuiltinRow and use
// the optlink record for a built-in that is not expanded; a different answer here would leave
// callers relying on registers the call destroys.
CallEffects callEffects(const WcodeNode* call) {
  CallEffects effects;
  const SymbolEntry* callee = call->op == OP_CUP ? call->symbol : nullptr;
  if (!callee) {
    // A call through a pointer keeps no x87 register; its linkage code says what
    // general registers it keeps.
    if (call->op == OP_CFP)
      effects.generalClobbered = generalClobbered(linkageRecords[linkageRecordIndex(call->modifier, call->line)]);
    return effects;
  }
  if (int row = expandedBuiltinRow(callee)) {
    effects.x87Preserved = builtinTable[row].x87Preserved;
    effects.expanded = true;
    effects.writtenArguments = builtinTable[row].writtenArgumentMask;
    effects.generalClobbered = builtinTable[row].clobberMask & 0x3Fu;
  } else {
    const LinkageRecord& record =
        callee->linkage == LINKAGE_BUILTIN_CODE ? linkageRecords[optlinkRecord] : *linkageRecordFor(callee);
    effects.x87Preserved = record.x87Preserved;
    effects.generalClobbered = generalClobbered(record);
  }
  return effects;
}

void* genCup(WcodeNode* node) {
  SymbolEntry* callee = node->symbol;
  if (callee->linkage == LINKAGE_BUILTIN_CODE) {
    if (int row = expandedBuiltinRow(callee)) return expandBuiltin(row, node);
    if (isParmdwords(callee)) return inlineParmdwords(node);
  }
  // A built-in without its expansion yet is called as a register-convention routine.
  bool builtin = callee->linkage == LINKAGE_BUILTIN_CODE;
  CallSite site{node, builtin ? LINKAGE_CODE_OPTLINK : callee->linkage,
                builtin ? &linkageRecords[optlinkRecord] : linkageRecordFor(callee), {}};
  markTailCall(node);
  // A 16-bit callee cannot be jumped to, because it is reached through the thunk and its arguments
  // need a work area.
  bool tailCall = tailCallsEnabled && (node->treeFlags & TREE_TAIL_CALL) && site.record->flat;
  return generateCall(site, tailCall, [&] { return procedureOperand(callee); });
}

// The convention comes from the node's modifier, as there is no callee symbol to ask. isTailCall
// accepts a CUP alone, so this call is made without a jump.
void* genCfp(WcodeNode* node) {
  CallSite site{node, node->modifier, &linkageRecords[linkageRecordIndex(node->modifier, node->line)], {}};
  WcodeNode* address = node->operand(0);
  return generateCall(site, false, [&] {
    OperandDescriptor d{};
    // A flat callee given by a 16:16 pointer is converted first and then called through a
    // register.
    if (address->type == WDT_FAR_POINTER && site.record->flat) {
      VirtualRegister* flat = flatFromFarPointer(generateSubtree(address));
      dropReference(address);
      return registerDescriptor(flat);
    }
    describeOperand(address, &d);
    if (d.operandKind == OPK_IMMEDIATE || d.operandKind == OPK_NONE) callFailure(msg::KJT4005, LINE_PUSH_KIND, node);
    dropReference(address);
    return d;
  });
}

void* genImg(WcodeNode*) { return nullptr; }

void flushStackAdjustment() {
  // The ADD goes in at the last call and not at the end of the list, where later code of the block
  // may already stand.
  if (callState.pendingPop > 0 && callState.lastCall)
    insertInstruction(callState.lastCall, OPC_ADD, 0, KIND1_REGISTER, FirstOperand(stackPointerNode),
                      OPK_IMMEDIATE, nullptr, nullptr, callState.pendingPop);
  callState.pendingPop = 0;
  callState.deferPops = false;
  // The block's statements may go back to the free list now.
  currentStatement = nullptr;
}

// Must run before the statement's calls are generated: markTailCall looks for the call in
// currentStatement, and pops are not delayed until this is set.
void beginStatement(WcodeNode* statement) {
  callState.deferPops = true;
  currentStatement = statement;
}

// Counts register arguments as well as pushed ones and skips a CFP's address. Sizes 1, 8 and 6
// give 20 bytes with a unit of 4 and 16 with a unit of 2; a unit of 0 is taken as 1.
uint32_t argumentAreaSize(const WcodeNode* call, uint32_t unit) {
  uint32_t bytes = 0;
  WcodeNode* c = const_cast<WcodeNode*>(call);
  for (int i = firstArgumentOperand(call); i < call->operandCount; ++i)
    if (const WcodeNode* a = c->operand(i)) bytes += roundedUp(a->size, unit ? unit : 1);
  return bytes;
}

bool isTailCall(WcodeNode* call) {
  const SymbolEntry* caller = currentProcedure;
  const SymbolEntry* callee = call->symbol;
  // A call that already has a result has been generated, so it is too late to turn it into a jump.
  if (!tailCallsEnabled || !caller || !callee || call->op != OP_CUP || call->result) return false;
  if (caller->attribute1 != 0 || caller->linkage == LINKAGE_CODE_FAR16_CDECL ||
      caller->linkage == LINKAGE_CODE_FAR16_PASCAL || (caller->procFlags & PROC_NO_TAIL_CALLS))
    return false;
  if (callee->linkage == LINKAGE_BUILTIN_CODE || !flatCallee(callee) || passesArgumentsInMemory(callee) ||
      exposedRegisterCallee(callee))
    return false;
  // The jump reuses the caller's own parameter slots. Larger argument lists would overwrite stack
  // that belongs to the caller's caller.
  if (argumentAreaSize(call, 4) > caller->parameterAreaSize) return false;
  return canStoreArgumentsOverParameters(call, 1);
}

void initCallGenerator(uint8_t level) {
  tailCallsEnabled = level > 1;
  resetLinkageReports();
}

void registerCallGenerators() {
  for (uint8_t op : {uint8_t(OP_CUP), uint8_t(OP_CFP)}) {
    CodegenHandler handler = op == OP_CUP ? genCup : genCfp;
    registerCodegenHandler(op, handler);
    // A call can return a floating value, so the same generator serves the floating path that
    // generateFloatSubtree takes.
    registerFloatCodegenHandler(op, handler);
  }
  registerCodegenHandler(OP_IMG, genImg);
}

void resetCallState() {
  // currentStatement is cleared too, so a leftover pointer cannot match a call generated later.
  callState = {0, 0, false, nullptr, false, -2};
  savedOffsets.count = 0;
  currentStatement = nullptr;
}
