// The backward walk of register assignment over one piece: the dispatch of each
// instruction, and the placing of the implicit operands of calls, divisions, shifts,
// string instructions and the other instructions that name fixed registers.
#include "regalloc/register_assignment.h"

#include "base/messages.h"
#include "codegen/code_generation.h"
#include "codegen/frame_finish.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/linkage.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/symbol_entry.h"
#include "regalloc/live_values.h"
#include "regalloc/loop_candidates.h"
#include "regalloc/register_cleanup.h"
#include "regalloc/register_pseudo.h"
#include "regalloc/register_snapshots.h"
#include "regalloc/register_state.h"
#include "regalloc/x87_stack.h"

void (*const* activePseudoHandlers)() = pseudoInstructionHandlers;

namespace {
constexpr uint8_t firstPseudo = OPC_REGASGP, lastPseudo = OPC_REGRSZ;
constexpr uint16_t NODE_REGISTER_ROUTINE = NODE_CALL_MARK1;  // run-time routine, arguments in registers
constexpr uint8_t routineArgumentLinkage = LINKAGE_CODE_FAR16_FASTCALL;
constexpr int argumentSlots = 5;
constexpr int lastImplicitSlot = 5;

// The last instruction the walk processed, kept for the level-3 post-pass.
InstructionNode* lastProcessed = nullptr;


// The value stands in the register from the current instruction upwards.
void putIn(uint8_t reg, VirtualRegister* value) {
  if (holderOf(reg) != value) vacateRegister(reg, value);
}

// Registers set to a state for the span of one step, their states restored afterwards (a
// register that became empty stays free).
struct HeldStates {
  uint8_t codes[registerCodeCount] = {};
  uint8_t saved[registerCodeCount] = {};
  int count = 0;
  void set(uint8_t reg, uint8_t state) {
    codes[count] = reg;
    saved[count++] = registerState[reg].state;
    registerState[reg].state = state;
  }
  void block(uint8_t reg) { set(reg, RS_BLOCKED); }
  void restore() {
    for (int i = count - 1; i >= 0; --i) {
      uint8_t reg = codes[i];
      registerState[reg].state = holderOf(reg) ? saved[i] : RS_FREE;
    }
    count = 0;
  }
  ~HeldStates() { restore(); }
};

void putBlocking(uint8_t reg, VirtualRegister* value, uint8_t blocked) {
  if (!value || holderOf(reg) == value) return;
  HeldStates held;
  held.block(blocked);
  vacateRegister(reg, value);
}

// The instruction's own operand registers that already have a register, locked while
// its implicit operands are placed.
struct OwnOperandLocks {
  struct Lock {
    const VirtualRegister* value;
    uint8_t reg, saved;
  };
  Lock locks[3] = {};
  int count = 0;
  void lockAll(const InstructionNode* node) {
    uint32_t flags = kindFlagsOf(node->kind2);
    if (node->kind1 == KIND1_REGISTER) lock(node->operand1.reg);
    if (flags & OKF_BASE) lock(node->base);
    if (flags & OKF_INDEX) lock(node->index);
  }
  void lock(const VirtualRegister* value) {
    uint8_t reg = generalRegisterOf(value);
    if (!reg || registerState[reg].state == RS_LOCKED) return;
    locks[count++] = {value, reg, registerState[reg].state};
    registerState[reg].state = RS_LOCKED;
  }
  // Every operand register still locked gets its state back; a value that was moved while
  // locked is an ordinary value where it went.
  void release() {
    for (int i = count - 1; i >= 0; --i) {
      const Lock& l = locks[i];
      uint8_t now = generalRegisterOf(l.value);
      if (now && holderOf(now) == l.value && registerState[now].state == RS_LOCKED)
        registerState[now].state = now == l.reg ? l.saved : RS_BLOCK_VALUE;
    }
    count = 0;
  }
};

void lowerRemaining(VirtualRegister* value) {
  if (value->savedUseCount > 0) --value->savedUseCount;
}

[[noreturn]] void unhandledImplicitOperands(const InstructionNode* node) {
  reportMessage(MOD_QWREGS1, msg::KJT4010, 1540, sourceLineOf(node));
  backEndExit(16);
}

// CDQ; XOR a,d; SUB a,d with a and d outside EAX and EDX: MOV d,a; SAR d,31 in place of
// the CDQ, with no move into EAX or EDX. Returns whether it was rewritten.
bool rewriteAbsoluteValue(VirtualRegister* a, VirtualRegister* d) {
  InstructionNode* node = currentInstruction;
  uint8_t ra = generalRegisterOf(a), rd = generalRegisterOf(d);
  if (!a || !d || !ra || !rd || ra == REG_EAX || rd == REG_EDX) return false;
  auto matches = [&](const InstructionNode* n, uint8_t opcode) {
    return n && n->opcode == opcode && n->kind1 == KIND1_REGISTER && n->operand1.reg == a &&
           n->kind2 == KIND2_REGISTER && n->base == d;
  };
  if (!matches(node->next, OPC_XOR) || !matches(node->next ? node->next->next : nullptr, OPC_SUB))
    return false;
  // In the values' own width: a word's sign is its bit 15.
  uint8_t codeD = physicalRegisterCode(rd, d->registerClass), codeA = physicalRegisterCode(ra, d->registerClass);
  InstructionNode* move = insertRawInstruction(node, OPC_MOV, 0, KIND1_REGISTER, codeD, KIND2_REGISTER,
                                               nullptr, codeA, 0);
  insertRawInstruction(move, OPC_SAR, 0, KIND1_REGISTER, codeD, OPK_IMMEDIATE, nullptr, REG_NONE, 31);
  lowerRemaining(a);
  lowerRemaining(d);
  // d is written here: from here upwards it is free.
  if (d->savedUseCount == 0 && !isFixed(d)) giveUpRegister(rd);
  if (a->savedUseCount == 0 && !isFixed(a)) giveUpRegister(ra);
  unlinkInstruction(node);
  currentInstruction = move;
  return true;
}

void handleSignExtension(ImplicitOperands* implicit) {
  VirtualRegister* a = implicit->slots[0];
  VirtualRegister* d = implicit->slots[1];
  putBlocking(REG_EAX, a, REG_EDX);
  putBlocking(REG_EDX, d, REG_EAX);
}

// The extension of the dividend into EDX (DX) that the division needs, between the
// previous instruction and the division. A byte division divides AX, and its dividend
// comes widened to a word by MOVSX or MOVZX: AH is already its extension.
InstructionNode* insertDividendExtension(InstructionNode* division, VirtualRegister* high) {
  InstructionNode* above = division->prev;
  if (division->operandSize == 1) return nullptr;
  if (division->opcode == OPC_DIV) {
    InstructionNode* clear = insertRawInstruction(above, OPC_XOR, 0, KIND1_REGISTER, REG_EDX,
                                                  KIND2_REGISTER, nullptr, REG_EDX, 0);
    clear->operand1.reg = high;
    clear->base = high;
    return clear;
  }
  uint8_t opcode = high && high->registerClass == RC_WORD ? OPC_CWD : OPC_CDQ;
  return insertRawInstruction(above, opcode, 0, KIND1_NONE, REG_NONE, OPK_NONE, nullptr, REG_NONE, 0);
}

InstructionNode* handleDivision(ImplicitOperands* implicit, OwnOperandLocks& locks) {
  VirtualRegister* low = implicit->slots[0];
  VirtualRegister* high = implicit->slots[1];
  putBlocking(REG_EAX, low, REG_EDX);
  if (high && holderOf(REG_EDX) != high) {
    HeldStates held;
    held.block(REG_EAX);
    vacateRegister(REG_EDX, high);
  }
  if (holderOf(REG_EAX)) registerState[REG_EAX].state = RS_BLOCK_VALUE;
  HeldStates held;
  held.block(REG_EAX);
  held.block(REG_EDX);
  locks.release();
  assignOperandRegisters();
  held.restore();
  return insertDividendExtension(currentInstruction, high);
}

void handleOneOperandMultiply(ImplicitOperands* implicit, OwnOperandLocks& locks) {
  if (implicit->slots[0]) putIn(REG_EAX, implicit->slots[0]);
  HeldStates held;
  held.block(REG_EAX);
  locks.release();
  assignOperandRegisters();
}

void handleShift(ImplicitOperands* implicit, OwnOperandLocks& locks) {
  if (implicit->slots[0]) putIn(REG_ECX, implicit->slots[0]);
  locks.release();
  InstructionNode* node = currentInstruction;
  assignOperandRegisters();
  if (node->direction == 0) node->physicalBase = REG_CL;
  else node->register1 = REG_CL;
}

// Calls and jumps with linkage.
struct CallWork {
  InstructionNode* node;
  ImplicitOperands* implicit;
  SymbolEntry* callee;
  LinkageRecord record;  // a copy: the cleared preserved flags are this call's own
  uint16_t argumentMask = 0;
  int budget = 3;
  VirtualRegister* address[2] = {};  // index, base
  uint8_t* physical[2] = {};

  bool preserves(uint8_t reg) const { return isGeneral(reg) && record.preserved[reg - 1]; }
  uint8_t returnRegister() const { return record.returnRegister; }
  // Every register the callee does not preserve, but keep, is blocked.
  void blockClobbered(HeldStates& held, uint8_t keep) const {
    for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg)
      if (reg != keep && !preserves(reg) && registerState[reg].state != RS_LOCKED) held.block(reg);
  }
};

void chooseLinkage(CallWork& call) {
  CallLinkage linkage = callLinkageInUse(call.node);
  call.record = linkage.record;
  call.argumentMask = linkage.argumentMask;
  call.budget -= linkage.argumentCount;
}

void placeResult(CallWork& call) {
  VirtualRegister* result = call.implicit->slots[0];
  uint8_t ret = call.returnRegister();
  if (!isGeneral(ret)) return;
  VirtualRegister* holder = holderOf(ret);
  if (result && holder == result) return;
  HeldStates held;
  if (result) {
    uint8_t at = generalRegisterOf(result);
    if (holder && (!at || !call.preserves(at))) {
      call.blockClobbered(held, ret);
      if (at || result->savedUseCount == 1) evictRegister(ret, isByteValue(holder) ? RC_BYTE : RC_DWORD);
    }
    vacateRegister(ret, result);
  } else if (holder) {
    call.blockClobbered(held, ret);
    evictRegister(ret, isByteValue(holder) ? RC_BYTE : RC_DWORD);
  }
}

void collectAddressRegisters(CallWork& call) {
  InstructionNode* node = call.node;
  uint32_t flags = kindFlagsOf(node->kind2);
  if ((flags & OKF_INDEX) && node->index) call.address[0] = node->index, call.physical[0] = &node->physicalIndex;
  if (!(flags & OKF_BASE) || !node->base) return;
  // A fixed register node (the frame register of a pointer in the frame) is its own
  // physical register.
  if (isFixed(node->base)) node->physicalBase = node->base->currentRegister;
  else call.address[1] = node->base, call.physical[1] = &node->physicalBase;
}

[[noreturn]] void impossibleDemand(const InstructionNode* node, int line) {
  reportMessage(MOD_QWREGS1, msg::KJT4005, line, sourceLineOf(node));
  backEndExit(16);
}

// A register of 1..4 (a byte value) or 1..6 for the value, a foreign holder spilled; a byte
// value that finds none takes any of the six.
uint8_t claimRegister(VirtualRegister* value, const InstructionNode* node) {
  uint8_t reg = pickFreeRegister(value, isByteValue(value) ? lastByteRegister : lastGeneral);
  if (!reg && isByteValue(value)) {
    value->registerFlags |= VA_BYTE_IN_WIDE;
    reg = pickFreeRegister(value, lastGeneral);
  }
  if (!reg) impossibleDemand(node, __LINE__);
  if (holderOf(reg) && holderOf(reg) != value) spillRegister(reg);
  vacateRegister(reg, value);
  return reg;
}

// An address value that lives on below the call in a clobbered register, or whose reload
// or store is pending, goes to a preserved register (the repair after the call then finds
// it there); address values in registers are locked through the call. The others are
// placed once the values that live across the call have left the clobbered registers.
void lockAddressRegisters(CallWork& call, HeldStates& locks) {
  for (VirtualRegister* value : call.address) {
    if (!value) continue;
    uint8_t reg = generalRegisterOf(value);
    bool pending = value->registerFlags & (VA_RELOADED | VA_SPILLED);
    if ((reg && !call.preserves(reg)) || (!reg && pending)) {
      HeldStates clobbered;
      call.blockClobbered(clobbered, REG_NONE);
      reg = claimRegister(value, call.node);
    }
    if (reg) locks.set(reg, RS_LOCKED);
  }
}

// A clobbered register's value moves to the next free preserved register (MOV clobbered,
// preserved after the call) or is spilled, its reload after the call.
void saveLiveAcrossCall(CallWork& call) {
  bool hasResult = call.implicit->slots[0] != nullptr;
  uint8_t cursor = firstGeneral;
  for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg) {
    if (call.preserves(reg) || (hasResult && reg == call.returnRegister())) continue;
    VirtualRegister* holder = holderOf(reg);
    uint8_t state = registerState[reg].state;
    if (!holder || (state != RS_BLOCK_VALUE && state != RS_PROCEDURE_VALUE)) continue;
    if (holder->registerFlags & VA_ARGUMENT) continue;
    uint8_t target = REG_NONE;
    for (; cursor <= lastGeneral && !target; ++cursor) {
      bool fits = !isByteValue(holder) || cursor <= lastByteRegister;
      if (call.preserves(cursor) && !holderOf(cursor) && registerState[cursor].state == RS_FREE && fits)
        target = cursor;
    }
    if (!target) {
      spillRegister(reg);
      continue;
    }
    insertRawInstruction(call.node, OPC_MOV, 0, KIND1_REGISTER, reg, KIND2_REGISTER, nullptr, target, 0);
    emptyRegister(reg);
    takeRegister(target, holder, state);
  }
}

void markArguments(CallWork& call, bool on) {
  if (!(call.node->nodeFlags & NODE_REGISTER_ROUTINE)) return;
  for (int slot = 1; slot <= argumentSlots && call.implicit->slots[slot]; ++slot) {
    uint16_t& flags = call.implicit->slots[slot]->registerFlags;
    flags = on ? uint16_t(flags | VA_ARGUMENT) : uint16_t(flags & ~VA_ARGUMENT);
  }
}

void placeAddressRegisters(CallWork& call, HeldStates& locks) {
  for (int i = 0; i < 2; ++i) {
    VirtualRegister* value = call.address[i];
    if (!value) continue;
    if (!generalRegisterOf(value)) {
      uint8_t reg;
      {
        HeldStates masked;
        for (uint8_t r = firstGeneral; r <= lastGeneral; ++r)
          if (((call.argumentMask & (1u << r)) || r == call.returnRegister()) &&
              registerState[r].state != RS_LOCKED && registerState[r].state != RS_BLOCKED)
            masked.block(r);
        reg = findFreeRegister(isByteValue(value) ? RC_BYTE : value->registerClass);
        if (reg) vacateRegister(reg, value);
        else reg = claimRegister(value, call.node);
      }
      --call.budget;
      locks.set(reg, RS_LOCKED);
    }
    *call.physical[i] = physicalRegisterCode(value->currentRegister, value->registerClass);
    lowerRemaining(value);
  }
}

void insertVariadicTest(CallWork& call) {
  int32_t marker = call.node->thirdOperand;
  call.node->thirdOperand = 0;
  if (marker == 0 || marker == -1) return;
  uint8_t reg = REG_NONE;
  if (calleePassesArgumentsInMemory(call.node)) reg = REG_EAX;
  else if (calledLinkageCode(call.node) == LINKAGE_CODE_6) reg = REG_ECX;
  if (reg) insertRawInstruction(call.node, OPC_TEST, 0, KIND1_REGISTER, reg, OPK_IMMEDIATE, nullptr, REG_NONE, marker);
}

void releaseResult(CallWork& call) {
  VirtualRegister* result = call.implicit->slots[0];
  if (!result || holderOf(call.returnRegister()) != result) return;
  lowerRemaining(result);
  giveUpRegister(call.returnRegister());
}

// What puts the arguments in their registers runs before the call, which reads them
// there: an argument that lives on below the call in a register the callee preserves is
// copied into its argument register, a spilled one stored, ahead of the call. The repairs
// go in above the call; returns the first of them (null: none), which the walk steps over.
InstructionNode* placeArguments(CallWork& call) {
  InstructionNode* above = call.node->prev;
  currentInstruction = above;
  {
    HeldStates held;
    for (int n = 0; n < 6 && call.record.argumentRegisters[n]; ++n) {
      uint8_t reg = call.record.argumentRegisters[n];
      VirtualRegister* value = n + 1 <= argumentSlots ? call.implicit->slots[n + 1] : nullptr;
      if (!value || !isGeneral(reg)) continue;
      putIn(reg, value);
      held.block(reg);
    }
  }
  currentInstruction = call.node;
  InstructionNode* first = above ? above->next : instructionPieceHead;
  return first == call.node ? nullptr : first;
}

void releaseAddressRegisters(CallWork& call, HeldStates& locks) {
  locks.restore();
  for (VirtualRegister* value : call.address)
    if (uint8_t reg = generalRegisterOf(value); reg && value->savedUseCount == 0 && !isFixed(value))
      giveUpRegister(reg);
}

// Returns the first repair inserted above the call (null: none).
InstructionNode* handleCall(ImplicitOperands* implicit, OwnOperandLocks& locks) {
  locks.release();
  CallWork call{currentInstruction, implicit, calledProcedure(currentInstruction), {}};
  chooseLinkage(call);
  placeResult(call);
  collectAddressRegisters(call);
  HeldStates addressLocks;
  lockAddressRegisters(call, addressLocks);
  markArguments(call, true);
  saveLiveAcrossCall(call);
  markArguments(call, false);
  placeAddressRegisters(call, addressLocks);
  insertVariadicTest(call);
  releaseResult(call);
  InstructionNode* firstRepair = placeArguments(call);
  releaseAddressRegisters(call, addressLocks);
  return firstRepair;
}

// After an instruction with implicit operands: each slot value's remaining count drops;
// at 0 its register is free above; otherwise a value defined here equals its home above.
void releaseImplicitSlots(ImplicitOperands* implicit) {
  for (int slot = 0; slot <= lastImplicitSlot; ++slot) {
    VirtualRegister* value = implicit->slots[slot];
    uint8_t reg = generalRegisterOf(value);
    if (!reg || holderOf(reg) != value) continue;
    lowerRemaining(value);
    if (value->savedUseCount == 0 && !isFixed(value)) giveUpRegister(reg);
    else if (value->definingInstruction == currentInstruction) value->registerFlags |= VR_MEMORY_VALUE;
  }
}

void handleImplicitOperands() {
  InstructionNode* node = currentInstruction;
  // A call without result or register arguments has no record, but its linkage applies.
  ImplicitOperands none{};
  ImplicitOperands* implicit = node->implicitOperands ? node->implicitOperands : &none;
  VirtualRegister** slots = implicit->slots;
  OwnOperandLocks locks;
  locks.lockAll(node);
  InstructionNode* stepOver = nullptr;
  switch (node->opcode) {
    case OPC_CALL: case OPC_JMP:
      stepOver = handleCall(implicit, locks);
      break;
    case OPC_CDQ: case OPC_CWD:
      if (rewriteAbsoluteValue(slots[0], slots[1])) return;
      handleSignExtension(implicit);
      break;
    case OPC_DIV: case OPC_IDIV:
      stepOver = handleDivision(implicit, locks);
      break;
    case OPC_IMUL:
      handleOneOperandMultiply(implicit, locks);
      break;
    case OPC_RCL: case OPC_RCR: case OPC_ROL: case OPC_ROR: case OPC_SAL: case OPC_SAR: case OPC_SHR:
      handleShift(implicit, locks);
      break;
    case OPC_CMPSB: case OPC_CMPSW: case OPC_CMPSD: case OPC_MOVSB: case OPC_MOVSW: case OPC_MOVSD:
      bindStringRegisters(REG_ESI, REG_EDI, slots[2], slots[1], slots[0]);
      break;
    case OPC_SCASB: case OPC_SCASW: case OPC_SCASD: case OPC_STOSB: case OPC_STOSW: case OPC_STOSD:
      bindStringRegisters(REG_EAX, REG_EDI, slots[0], slots[2], slots[1]);
      break;
    case OPC_FSTSW_AX:
      if (slots[0]) {
        putIn(REG_EAX, slots[0]);
        node->register1 = REG_AX;
        lowerRemaining(slots[0]);
      }
      break;
    case OPC_SAHF: case OPC_RET: case OPC_RETF:
      if (slots[0]) putIn(REG_EAX, slots[0]);
      break;
    default:
      unhandledImplicitOperands(node);
  }
  locks.release();
  releaseImplicitSlots(implicit);
  if (stepOver) currentInstruction = stepOver;
}

bool takesRegisters(const InstructionNode* node) {
  return (instructionTable[node->opcode].classFlags & CLASS_INTEGER_UNIT) ||
         (kindFlagsOf(node->kind2) & OKF_MEMORY);
}

// AH..DH for a register 1-4 of an operation on bits 8 to 15.
void rewriteHighByte(InstructionNode* node) {
  if (!(node->nodeFlags & NODE_HIGH_BYTE) || (instructionTable[node->opcode].kindFlags & KIND_JUMP)) return;
  auto isLowFour = [](uint8_t code) { return code >= REG_EAX && code <= REG_EDX; };
  if (node->kind1 == KIND1_REGISTER && isLowFour(node->register1)) {
    node->register1 = uint8_t(node->register1 + REG_AH - REG_EAX);
    node->displacement >>= 8;
    node->operandSize = 1;
  } else if (node->kind2 == KIND2_REGISTER && isLowFour(node->physicalBase)) {
    node->physicalBase = uint8_t(node->physicalBase + REG_AH - REG_EAX);
    node->operand1.immediate >>= 8;
  }
}

void assignInstruction(InstructionNode* node) {
  if (!takesRegisters(node)) return;  // an x87 instruction without a memory operand
  if (node->implicitOperands || node->opcode == OPC_CALL) handleImplicitOperands();
  else assignOperandRegisters();
}

InstructionNode* lastInstructionOfPiece() { return instructionPieceHead ? instructionListTail : nullptr; }
}  // namespace

bool isPseudoInstruction(const InstructionNode* node) {
  return node->opcode >= firstPseudo && node->opcode <= lastPseudo;
}

CallLinkage callLinkageInUse(const InstructionNode* call) {
  CallLinkage linkage{*calledLinkage(call), 0, 0};
  LinkageRecord& record = linkage.record;
  const SymbolEntry* callee = calledProcedure(call);
  bool routine = call->nodeFlags & NODE_REGISTER_ROUTINE;
  // A call through a pointer has no callee symbol: the linkage code it keeps tells.
  uint8_t calleeLinkage = callee ? callee->linkage : calledLinkageCode(call);
  if (routine && calleeLinkage != LINKAGE_CODE_OPTLINK) {
    const LinkageRecord& registers = linkageRecords[linkageRecordIndex(routineArgumentLinkage, 0)];
    for (int i = 0; i < 6; ++i) record.argumentRegisters[i] = registers.argumentRegisters[i];
  } else if (record.dwordCountInAL) {
    for (uint8_t& reg : record.argumentRegisters) reg = REG_NONE;
    record.argumentRegisters[0] = REG_EAX;
  }
  const ImplicitOperands* implicit = call->implicitOperands;
  if (!routine || !implicit) return linkage;
  for (int slot = 1; slot <= argumentSlots && implicit->slots[slot]; ++slot) {
    uint8_t reg = generalRegisterOfCode(implicit->slots[slot]->requiredRegister);
    if (!reg) continue;
    record.preserved[reg - 1] = 0;
    linkage.argumentMask |= uint16_t(1u << reg);
    ++linkage.argumentCount;
  }
  if (const VirtualRegister* result = implicit->slots[0])
    if (uint8_t reg = generalRegisterOfCode(result->requiredRegister)) record.preserved[reg - 1] = 0;
  return linkage;
}

void walkPieceRegisters() {
  lastProcessed = nullptr;
  InstructionNode* last = lastInstructionOfPiece();
  if (last) {
    if (annotatesLiveValues() && optLevel >= 1) annotateLiveValues();
    saveUseCounts();
    resetRegisterState();
    if (x87InstructionCount != 0) allocateX87Stack();
  }
  currentInstruction = last;
  notePieceStartCounters();
  // The snapshots are the piece's own (the post-pass of the piece before has read them).
  clearRegisterSnapshots();
  bool snapshots = marksLoops() && optLevel >= 3;
  if (snapshots) snapshotPieceTail();
  while (currentInstruction) {
    while (currentInstruction && isPseudoInstruction(currentInstruction)) {
      InstructionNode* pseudo = currentInstruction;
      activePseudoHandlers[pseudo->opcode - (firstPseudo - 1)]();
      // A handler with nothing to do leaves the walk where it was: it goes on above. One
      // that turned the pseudo-instruction into a real one leaves it to be assigned.
      if (currentInstruction == pseudo && isPseudoInstruction(pseudo)) currentInstruction = pseudo->prev;
    }
    if (!currentInstruction) break;
    InstructionNode* node = currentInstruction;
    assignInstruction(node);
    if (snapshots) snapshotJump(node);
    // Unless the instruction was replaced (the walk then stands on what replaced it), the
    // walk stands on it or on the extension inserted above it.
    if (currentInstruction == node || currentInstruction->next == node) rewriteHighByte(node);
    lastProcessed = currentInstruction;
    currentInstruction = currentInstruction->prev;
  }
}

void assignRegisters() {
  walkPieceRegisters();
  releaseBlockRegisters();
  if (marksLoops()) allocateLoopCandidates();
  // The loop candidates may have put another instruction at the piece's head.
  if (lastProcessed) lastProcessed = instructionPieceHead;
  // At level 3 the post-pass runs from the last instruction processed.
  if (optLevel >= 3 && cleansAssignedCode() && lastProcessed) {
    currentInstruction = lastProcessed;
    cleanupAssignedPiece();
  }
}
