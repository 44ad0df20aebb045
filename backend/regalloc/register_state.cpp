#include "regalloc/register_state.h"

#include "base/arena.h"
#include "base/messages.h"
#include "codegen/code_generation.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/linkage.h"
#include "codegen/operand_descriptors.h"
#include "codegen/procedure_frame.h"
#include "model/compilation_state.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"

InstructionNode* currentInstruction = nullptr;
RegisterStateEntry registerState[registerCodeCount];
uint8_t excludedRegister = REG_NONE;

namespace {
constexpr int lookAhead = 25;
constexpr int restoreSearchLimit = 1000;
constexpr uint16_t highestCost = 0xFFFF;
constexpr uint8_t spillTemporaryType = 6;  // unsigned integer
constexpr uint32_t spillTemporarySize = 4;

SpillSlotFreeList<RegisterSpillSlot> registerSpillSlots{0, spillTemporaryType, spillTemporarySize};

// A demand no register can meet: internal error 6, never two values in one register.
[[noreturn]] void impossibleDemand(int line) {
  reportMessage(MOD_QWREGS1, msg::KJT4005, line, uint16_t(messageContext.currentLine));
  backEndExit(16);
}



// Inserts after the current instruction: opcode with a register first operand and a
// register (kind 5) or memory second operand.
InstructionNode* insertRepair(uint8_t opcode, uint8_t direction, uint8_t register1, uint8_t kind2,
                              SymbolEntry* symbol, uint8_t physicalBase, int32_t displacement) {
  return insertRawInstruction(currentInstruction, opcode, direction, KIND1_REGISTER, register1,
                              kind2, symbol, physicalBase, displacement);
}
// MOV to, from between dword registers.
void insertMove(uint8_t to, uint8_t from) {
  insertRepair(OPC_MOV, 0, to, KIND2_REGISTER, nullptr, from, 0);
}

// Where a value's memory is: kind 7 on a physical base, or a static kind 2 or 3.
struct MemoryOperand {
  uint8_t kind;
  uint8_t physicalBase;
  SymbolEntry* symbol;
  int32_t displacement;
};

// The memory home of a value that equals it, when it can be addressed from here.
bool homeOperand(const VirtualRegister* value, MemoryOperand* home) {
  SymbolEntry* symbol = value->memorySymbol;
  if (!(value->registerFlags & VR_MEMORY_VALUE) || !symbol) return false;
  int32_t offset = value->memoryOffset;
  symbol = containingVariable(symbol);
  uint8_t storage = symbol->storageClass;
  if (storage == STORAGE_AUTOMATIC || storage == STORAGE_PARAMETER) {
    OperandDescriptor d = variableMemory(symbol, offset);
    // An enclosing procedure's frame has no physical register here: such a value goes to
    // a slot of its own.
    if (d.baseRegister != frameRegisterNode) return false;
    *home = {OPK_BASE_DISP, REG_EBP, symbol, d.operandOffset};
    return true;
  }
  if (storage == STORAGE_PUBLIC || storage == STORAGE_SECOND_DATA || storage == STORAGE_STATIC) {
    uint8_t kind = (value->registerFlags & VR_MEMORY_ADDRESS) ? OPK_SYMBOL_ADDRESS : OPK_STATIC_MEMORY;
    *home = {kind, REG_NONE, symbol, offset};
    return true;
  }
  return false;
}

MemoryOperand slotOperand(const RegisterSpillSlot* slot) {
  OperandDescriptor d = variableMemory(slot->temporary);
  return {OPK_BASE_DISP, REG_EBP, slot->temporary, d.operandOffset};
}

InstructionNode* insertLoad(uint8_t reg, const MemoryOperand& memory) {
  return insertRepair(OPC_MOV, 0, reg, memory.kind, memory.symbol, memory.physicalBase,
                      memory.displacement);
}

// The holder goes back to its memory home: its reload after the current instruction.
void reloadFromHome(uint8_t reg, VirtualRegister* holder, const MemoryOperand& home) {
  insertLoad(physicalRegisterCode(reg, holder->registerClass), home);
  holder->registerFlags |= VA_RELOADED | VA_HOME_RELOAD;
}

uint8_t findFree(uint8_t registerClass, uint8_t skip) {
  int limit = registerClass == RC_BYTE ? lastByteRegister : lastGeneral;
  uint8_t best = REG_NONE;
  for (uint8_t reg = firstGeneral; reg <= limit; ++reg) {
    if (reg == skip || registerState[reg].state != RS_FREE) continue;
    if (!best || registerState[reg].preferenceCost <= registerState[best].preferenceCost) best = reg;
  }
  return best;
}

// The holder of reg moves to the free register other (MOV reg,other after the current
// instruction), or is spilled when there is none; reg is empty afterwards.
void moveHolderTo(uint8_t reg, uint8_t other) {
  if (!other) {
    spillRegister(reg);
    return;
  }
  VirtualRegister* holder = holderOf(reg);
  insertMove(reg, other);
  emptyRegister(reg);
  takeRegister(other, holder, RS_BLOCK_VALUE);
}
void moveHolderAway(uint8_t reg) {
  const VirtualRegister* holder = holderOf(reg);
  moveHolderTo(reg, findFreeRegisterExcept(isByteValue(holder) ? RC_BYTE : holder->registerClass));
}

// The holder of a locked register moves to a register of its own, locked as well.
void moveLockedHolder(uint8_t reg) {
  VirtualRegister* holder = holderOf(reg);
  uint8_t other = pickFreeRegister(holder, registerLimitFor(holder));
  if (!other) impossibleDemand(__LINE__);
  if (holderOf(other)) spillRegister(other);
  insertMove(reg, other);
  emptyRegister(reg);
  takeRegister(other, holder, RS_LOCKED);
}

// The victim category of a register in state 1 (lower is better), with what decides a
// tie: the cost (categories 2, 3) or the distance of the reference (4, 5).
int victimCategory(const VirtualRegister* holder, int* distance) {
  bool home = holder->registerFlags & VR_MEMORY_VALUE;
  if (referencedNearby(holder, distance)) return home ? 2 : 3;
  return home ? 4 : 5;
}

// Saves and sets register states for the span of one step.
struct BlockedRegisters {
  uint8_t codes[3] = {};
  uint8_t saved[3] = {};
  int count = 0;
  void block(uint8_t reg) {
    codes[count] = reg;
    saved[count++] = registerState[reg].state;
    registerState[reg].state = RS_BLOCKED;
  }
  // A blocked register that became empty stays free.
  ~BlockedRegisters() {
    for (int i = count - 1; i >= 0; --i)
      if (registerState[codes[i]].state == RS_BLOCKED)
        registerState[codes[i]].state = holderOf(codes[i]) ? saved[i] : RS_FREE;
  }
};

void placeString(uint8_t reg, VirtualRegister* value, uint8_t blockFirst, uint8_t blockSecond) {
  if (holderOf(reg) == value) return;
  BlockedRegisters blocked;
  blocked.block(blockFirst);
  if (blockSecond) blocked.block(blockSecond);
  vacateRegister(reg, value);
}
}  // namespace

void takeRegister(uint8_t reg, VirtualRegister* value, uint8_t state) {
  registerState[reg].holder = value;
  registerState[reg].state = state;
  value->currentRegister = reg;
  noteRegisterNamed(value);
  ++registerUseCounters[reg];
}
void emptyRegister(uint8_t reg) {
  if (VirtualRegister* holder = registerState[reg].holder) holder->currentRegister = REG_NONE;
  registerState[reg].holder = nullptr;
  registerState[reg].state = RS_FREE;
}
void giveUpRegister(uint8_t reg) {
  emptyRegister(reg);
  ++registerUseCounters[REG_NONE];
}

uint8_t physicalRegisterCode(uint8_t reg, uint8_t registerClass) {
  if (reg >= REG_AH || registerClass > RC_BYTE) return reg;
  if (registerClass == RC_BYTE && reg > lastByteRegister) return reg;
  return uint8_t(reg + 8 * registerClass);
}

uint8_t generalRegisterOfCode(uint8_t code) {
  if (isGeneral(code)) return code;
  if (code >= REG_AX && code < REG_AX + lastGeneral) return uint8_t(code - 8);
  if (code >= REG_AL && code <= REG_DL) return uint8_t(code - 16);
  return REG_NONE;
}

RegisterSpillSlot* newRegisterSpillSlot() { return registerSpillSlots.take(); }
void releaseRegisterSpillSlot(RegisterSpillSlot* slot) { registerSpillSlots.give(slot); }

void resetRegisterState() {
  const LinkageRecord* linkage = currentProcedure ? linkageRecordFor(currentProcedure) : nullptr;
  // Entry and exit generation count their entries and exits from -1; a preserved register
  // used no more often than (entries - 1) + (exits - 1) + 2 times would cost a save and
  // a restore.
  int64_t bound = int64_t(procedureFrame.prologueCount - 1) + (procedureFrame.epilogueCount - 1) + 2;
  for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg) {
    if (holderOf(reg)) giveUpRegister(reg);
    emptyRegister(reg);
    bool saved = linkage && linkagePreservesRegister(linkage, reg) &&
                 int64_t(registerUseCounters[reg]) <= bound;
    registerState[reg].preferenceCost = saved ? 1 : 0;
  }
  // The frame register reserved as a rewritten operand's base ends with the piece.
  registerState[REG_EBP].state = RS_FREE;
  excludedRegister = REG_NONE;
}

uint8_t findFreeRegister(uint8_t registerClass) { return findFree(registerClass, REG_NONE); }
uint8_t findFreeRegisterExcept(uint8_t registerClass) { return findFree(registerClass, excludedRegister); }

int referencedNearby(const VirtualRegister* value, int* distance) {
  int up = 0;
  for (const InstructionNode* node = currentInstruction ? currentInstruction->prev : nullptr;
       node && up < lookAhead; node = node->prev) {
    ++up;
    bool referenced = (node->kind1 == KIND1_REGISTER && node->operand1.reg == value) ||
                      ((kindFlagsOf(node->kind2) & OKF_BASE) && node->base == value) ||
                      ((kindFlagsOf(node->kind2) & OKF_INDEX) && node->index == value);
    if (const ImplicitOperands* implicit = node->implicitOperands)
      for (const VirtualRegister* slot : implicit->slots) referenced |= slot == value;
    if (referenced) {
      *distance = up;
      return 0;
    }
  }
  return 1;
}

namespace {
bool namesValue(const InstructionNode* node, const VirtualRegister* value) {
  if (node->kind1 == KIND1_REGISTER && node->operand1.reg == value) return true;
  if (const ImplicitOperands* implicit = node->implicitOperands)
    for (const VirtualRegister* slot : implicit->slots)
      if (slot == value) return true;
  return false;
}

// An instruction that sets its register first operand without reading it.
bool onlyDefines(const InstructionNode* node, const VirtualRegister* value) {
  bool defining = node->opcode == OPC_MOV || node->opcode == OPC_LEA || node->opcode == OPC_MOVZX ||
                  node->opcode == OPC_MOVSX;
  return defining && node->direction == 0 && node->kind1 == KIND1_REGISTER && node->operand1.reg == value &&
         !((kindFlagsOf(node->kind2) & OKF_BASE) && node->base == value) &&
         !((kindFlagsOf(node->kind2) & OKF_INDEX) && node->index == value);
}

// Whether a procedure-wide value may leave its register at the current instruction: above
// it, before any label, jump or the piece's start, a REGASGP that lists it puts it back, or
// an instruction defines it afresh (above that it does not live). The search looks at most
// restoreSearchLimit instructions up, so that the walk stays linear.
bool returnsToItsRegister(const VirtualRegister* value) {
  int up = 0;
  for (const InstructionNode* node = currentInstruction ? currentInstruction->prev : nullptr;
       node && up < restoreSearchLimit; node = node->prev, ++up) {
    if (node->opcode == OPC_REGASGP) {
      if (namesValue(node, value)) return true;
      continue;
    }
    if (node->opcode == OPC_LAB || (instructionTable[node->opcode].kindFlags & KIND_JUMP)) return false;
    if (onlyDefines(node, value)) return true;
  }
  return false;
}
}  // namespace

uint8_t pickFreeRegister(VirtualRegister* value, int limit) {
  uint8_t preferred = generalRegisterOfCode(value->requiredRegister);
  uint8_t second = generalRegisterOfCode(value->secondPreferredRegister);
  uint8_t best = REG_NONE;
  int bestCategory = 6, bestDistance = 0;
  for (uint8_t reg = firstGeneral; reg <= limit && reg <= lastGeneral; ++reg) {
    const RegisterStateEntry& entry = registerState[reg];
    if (entry.state == RS_FREE) {
      if (reg == preferred) return reg;
      if (reg == second && (!isGeneral(preferred) || holderOf(preferred))) return reg;
      if (bestCategory != 1 || entry.preferenceCost < registerState[best].preferenceCost) best = reg;
      bestCategory = 1;
      continue;
    }
    if (entry.state != RS_BLOCK_VALUE || bestCategory == 1 || !entry.holder) continue;
    int distance = 0;
    int category = victimCategory(entry.holder, &distance);
    bool better = category < bestCategory ||
                  (category == bestCategory &&
                   (category <= 3 ? entry.preferenceCost < registerState[best].preferenceCost
                                  : distance > bestDistance));
    if (better) best = reg, bestCategory = category, bestDistance = distance;
  }
  if (best) return best;
  // The last resort: a procedure-wide value leaves its register for this stretch.
  for (uint8_t reg = firstGeneral; reg <= limit && reg <= lastGeneral; ++reg)
    if (registerState[reg].state == RS_PROCEDURE_VALUE && holderOf(reg) && returnsToItsRegister(holderOf(reg)))
      return reg;
  return REG_NONE;
}

void spillRegister(uint8_t reg) {
  VirtualRegister* holder = holderOf(reg);
  if (!holder) return;
  MemoryOperand home{};
  if (homeOperand(holder, &home)) {
    reloadFromHome(reg, holder, home);
  } else {
    RegisterSpillSlot* slot = newRegisterSpillSlot();
    holder->registerFlags |= VA_SPILLED;
    holder->spillSlot = slot;
    slot->reload = insertLoad(reg, slotOperand(slot));
  }
  giveUpRegister(reg);
}

void storeSpilledValue(uint8_t reg, VirtualRegister* value) {
  auto* slot = static_cast<RegisterSpillSlot*>(value->spillSlot);
  uint8_t opcode = OPC_MOV;
  VirtualRegister* holder = holderOf(reg);
  MemoryOperand home{};
  if (holder && homeOperand(holder, &home)) {
    reloadFromHome(reg, holder, home);
    giveUpRegister(reg);
  } else if (holder) {
    opcode = OPC_XCHG;  // the holder takes the value's place in the slot
    giveUpRegister(reg);
  }
  MemoryOperand memory = slotOperand(slot);
  insertRepair(opcode, 1, reg, memory.kind, memory.symbol, memory.physicalBase, memory.displacement);
  if (opcode == OPC_MOV) {
    releaseRegisterSpillSlot(slot);
  } else {
    holder->registerFlags |= VA_SPILLED;
    holder->spillSlot = slot;
    slot->reload = nullptr;
  }
  value->registerFlags &= uint16_t(~VA_SPILLED);
  value->spillSlot = nullptr;
  takeRegister(reg, value, RS_BLOCK_VALUE);
}

void evictRegister(uint8_t reg, uint8_t registerClass) {
  VirtualRegister* holder = holderOf(reg);
  if (!holder) return;
  if (registerState[reg].state == RS_LOCKED) moveLockedHolder(reg);
  else moveHolderTo(reg, findFreeRegister(registerClass));
}

bool exchangesInto(const VirtualRegister* holder, uint8_t old) {
  if (!old) return false;
  // A byte value goes to old only when no other byte register is free for it.
  return !isByteValue(holder) || (old <= lastByteRegister && !findFreeRegister(RC_BYTE));
}

void vacateRegister(uint8_t reg, VirtualRegister* value) {
  if (!isGeneral(reg) || registerState[reg].state == RS_RESERVED) impossibleDemand(__LINE__);
  if (holderOf(reg) == value) return;
  uint8_t old = isGeneral(value->currentRegister) ? value->currentRegister : REG_NONE;
  if (registerState[reg].state == RS_LOCKED && !old && holderOf(reg)) moveLockedHolder(reg);
  if (value->registerFlags & VA_RELOADED) {
    if (holderOf(reg)) moveHolderAway(reg);
    value->registerFlags &= uint16_t(~VA_RELOADED);
  } else if (value->registerFlags & VA_SPILLED) {
    storeSpilledValue(reg, value);
    return;
  } else if (VirtualRegister* holder = holderOf(reg); holder && exchangesInto(holder, old)) {
    // The two values trade places: one XCHG instead of two moves.
    insertRepair(OPC_XCHG, 0, reg, KIND2_REGISTER, nullptr, old, 0);
    uint8_t state = registerState[reg].state;
    emptyRegister(old);
    takeRegister(old, holder, state);
    registerState[reg].holder = nullptr;
  } else {
    if (holder) moveHolderAway(reg);
    if (old) {
      insertMove(old, reg);
      emptyRegister(old);
    }
  }
  takeRegister(reg, value, RS_BLOCK_VALUE);
}

void bindStringRegisters(uint8_t registerA, uint8_t registerB, VirtualRegister* a,
                         VirtualRegister* b, VirtualRegister* c) {
  uint8_t count = c ? REG_ECX : REG_NONE;
  placeString(registerA, a, registerB, count);
  placeString(registerB, b, registerA, count);
  if (c) placeString(REG_ECX, c, registerA, registerB);
}

void releaseUse(VirtualRegister* value, uint8_t reg, uint8_t savedState) {
  if (value->savedUseCount > 0) --value->savedUseCount;
  if (value->savedUseCount == 0 && !(value->registerFlags & VR_FIXED)) {
    if (holderOf(reg) == value) giveUpRegister(reg);
    return;
  }
  if (savedState != RS_LOCKED) registerState[reg].state = savedState;
  if (value->definingInstruction == currentInstruction) value->registerFlags |= VR_MEMORY_VALUE;
}

int flagsDeadAfter(const InstructionNode* instruction) {
  for (const InstructionNode* node = instruction->next; node; node = node->next) {
    uint8_t tested = 0, written = 0;
    for (uint8_t effect : instructionTable[node->opcode].flagEffects)
      tested |= effect & 0x01, written |= effect & FLAG_WRITTEN_BITS;
    if (tested) return 0;
    if (written) return 1;
  }
  return 1;
}

namespace {
// One explicit operand register of the instruction being assigned.
struct OperandRegister {
  VirtualRegister* value = nullptr;
  uint8_t* physical = nullptr;  // the instruction's field for its physical code
  uint8_t reg = REG_NONE;       // the general register it holds here
  uint8_t savedState = RS_FREE;
  bool locked = false;
  bool givenUp = false;
};

bool hasRegister(const VirtualRegister* value) { return isFixed(value) || isGeneral(value->currentRegister); }
bool isPendingValue(const VirtualRegister* value) {
  return value && !isFixed(value) && (value->registerFlags & (VA_RELOADED | VA_SPILLED));
}

void setPhysical(OperandRegister& operand) {
  uint8_t reg = operand.value->currentRegister;
  *operand.physical = physicalRegisterCode(reg, operand.value->registerClass);
  operand.reg = isGeneral(reg) ? reg : REG_NONE;
}
void lock(OperandRegister& operand) {
  setPhysical(operand);
  if (!operand.reg) return;
  operand.savedState = registerState[operand.reg].state;
  registerState[operand.reg].state = RS_LOCKED;
  operand.locked = true;
}
// A value without a register takes one: the pick, made room for, locked.
void placeAndLock(OperandRegister& operand) {
  uint8_t reg = pickFreeRegister(operand.value, registerLimitFor(operand.value));
  if (!reg) impossibleDemand(__LINE__);
  vacateRegister(reg, operand.value);
  lock(operand);
}
// A base or first operand that already has its register: a byte value is moved off
// EDI..ESP first; then the register is given up at the value's last reference (when no
// reload or store is pending) or locked. Returns whether it was given up.
bool takeAssigned(OperandRegister& operand, bool pending) {
  VirtualRegister* value = operand.value;
  if (isByteValue(value) && !isFixed(value) && value->currentRegister > lastByteRegister) {
    uint8_t reg = pickFreeRegister(value, lastByteRegister);
    if (!reg) impossibleDemand(__LINE__);
    vacateRegister(reg, value);
  }
  setPhysical(operand);
  if (value->savedUseCount == 1 && !isFixed(value) && !pending && operand.reg) {
    value->savedUseCount = 0;
    giveUpRegister(operand.reg);
    excludedRegister = operand.reg;
    operand.givenUp = true;
    return true;
  }
  lock(operand);
  return false;
}
void release(OperandRegister& operand) {
  if (!operand.value || operand.givenUp) return;
  if (operand.reg) releaseUse(operand.value, operand.reg, operand.savedState);
  else if (operand.value->savedUseCount > 0) --operand.value->savedUseCount;
}

// Whether a value that dies at the instruction may move into the register r.
bool diesInto(const VirtualRegister* value, uint8_t reg) {
  if (!value || hasRegister(value) || value->savedUseCount != value->useCount) return false;
  uint8_t preferred = generalRegisterOfCode(value->requiredRegister);
  return !isGeneral(preferred) || holderOf(preferred) || preferred == reg;
}

// LEA r,[b+x] / LEA r,[b+disp] whose destination register r was just given up becomes
// an ADD (INC, DEC) into r of the operand that dies there.
void leaToAdd(InstructionNode* node, OperandRegister& first, OperandRegister& base,
              OperandRegister& index) {
  uint8_t reg = first.reg;
  uint32_t flags = kindFlagsOf(node->kind2);
  bool baseIndex = node->kind2 == OPK_BASE_INDEX || (node->kind2 == OPK_BASE_SCALED && node->scale == 1);
  OperandRegister* into = nullptr;
  if (baseIndex) {
    if (diesInto(base.value, reg)) into = &base;
    else if (diesInto(index.value, reg)) into = &index;
    if (!into) return;
    OperandRegister moved = into == &base ? index : base;
    first.value = into->value;
    node->kind2 = KIND2_REGISTER;
    node->base = moved.value;
    node->physicalBase = *moved.physical;
    node->index = nullptr;
    node->physicalIndex = REG_NONE;
    node->opcode = OPC_ADD;
    moved.physical = &node->physicalBase;
    base = moved;
    index = {};
  } else if ((flags & OKF_OFFSET32) && !(flags & OKF_INDEX) && diesInto(base.value, reg)) {
    first.value = base.value;
    if (node->symbol) node->kind2 = OPK_SYMBOL_ADDRESS, node->opcode = OPC_ADD;
    else if (node->displacement == 1 || node->displacement == -1)
      node->opcode = node->displacement == 1 ? OPC_INC : OPC_DEC, node->kind2 = OPK_NONE;
    else node->kind2 = OPK_IMMEDIATE, node->opcode = OPC_ADD;
    node->base = nullptr;
    node->physicalBase = REG_NONE;
    base = {};
  } else {
    return;
  }
  node->operand1.reg = first.value;
  vacateRegister(reg, first.value);
  first.givenUp = false;
  lock(first);
}

// The value's home as the instruction's second operand, in place of its register.
bool homeInPlaceOf(InstructionNode* node, VirtualRegister* value) {
  MemoryOperand home{};
  if (!homeOperand(value, &home)) return false;
  node->kind2 = home.kind;
  node->symbol = home.symbol;
  node->displacement = home.displacement;
  node->base = home.physicalBase ? frameRegisterNode : nullptr;
  node->physicalBase = home.physicalBase;
  if (home.physicalBase) registerState[REG_EBP].state = RS_RESERVED;
  if (value->savedUseCount > 0) --value->savedUseCount;
  return true;
}

// A value reloaded from its home below takes a free register directly: nothing to repair.
bool takeFreeDirectly(OperandRegister& operand) {
  uint8_t reg = findFreeRegister(isByteValue(operand.value) ? RC_BYTE : operand.value->registerClass);
  if (!reg) return false;
  operand.value->registerFlags &= uint16_t(~VA_RELOADED);
  takeRegister(reg, operand.value, RS_BLOCK_VALUE);
  lock(operand);
  return true;
}

// Whether the operand still needs a register placed. One that got its register as
// another operand of the instruction (ADD v,v) is locked a second time, so that its
// release only counts the reference.
bool needsPlacing(OperandRegister& operand) {
  if (!operand.value || operand.locked || operand.givenUp) return false;
  if (!hasRegister(operand.value)) return true;
  lock(operand);
  return false;
}

void assignAddress(OperandRegister& operand) {
  if (needsPlacing(operand)) placeAndLock(operand);
}

// Raised costs of the byte registers while several unassigned operands are placed.
struct ByteRegisterCosts {
  bool raised[lastByteRegister + 1] = {};
  void raise() {
    for (int reg = firstGeneral; reg <= lastByteRegister; ++reg)
      if (registerState[reg].preferenceCost != highestCost)
        ++registerState[reg].preferenceCost, raised[reg] = true;
  }
  ~ByteRegisterCosts() {
    for (int reg = firstGeneral; reg <= lastByteRegister; ++reg)
      if (raised[reg]) --registerState[reg].preferenceCost;
    excludedRegister = REG_NONE;
  }
};

// MOV v,[home] below which v was already reloaded from the same home: the remaining
// counts drop and the instruction goes.
void dropRedundantReload(InstructionNode* node, OperandRegister& first, OperandRegister& base,
                         OperandRegister& index) {
  if (first.value->savedUseCount > 0) --first.value->savedUseCount;
  first.value->registerFlags &= uint16_t(~VA_RELOADED);
  release(base);
  release(index);
  base = index = first = {};
  currentInstruction = node->next;
  unlinkInstruction(node);
}

// The instruction's register operands: the first operand (not an x87 value, whose stack
// register the x87 pass gives), the base and the index.
struct InstructionOperands {
  OperandRegister first, base, index;
  bool pending = false;  // one of them has a reload or store pending
};

InstructionOperands operandsOf(InstructionNode* node) {
  InstructionOperands o;
  if (node->kind1 == KIND1_REGISTER && node->operand1.reg && node->operand1.reg->registerClass != RC_X87)
    o.first = {node->operand1.reg, &node->register1};
  if ((kindFlagsOf(node->kind2) & OKF_BASE) && node->base) o.base = {node->base, &node->physicalBase};
  if (node->kind2 > OPK_BASE_SYMBOL_DISP && (kindFlagsOf(node->kind2) & OKF_INDEX) && node->index)
    o.index = {node->index, &node->physicalIndex};
  o.pending = isPendingValue(o.first.value) || isPendingValue(o.base.value) || isPendingValue(o.index.value);
  return o;
}

// The operands that have their registers already are taken and locked; the LEA whose
// result is its base's last value may become an ADD. With two or more operands to place,
// one of them a byte value, the byte registers cost more for the others.
void takeAssignedOperands(InstructionNode* node, InstructionOperands& o, ByteRegisterCosts& costs) {
  int unassigned = 0;
  bool byteUnassigned = false;
  auto count = [&](const OperandRegister& operand) {
    ++unassigned;
    byteUnassigned |= isByteValue(operand.value);
  };
  if (o.base.value) hasRegister(o.base.value) ? void(takeAssigned(o.base, o.pending)) : count(o.base);
  if (o.index.value) hasRegister(o.index.value) ? lock(o.index) : count(o.index);
  if (o.first.value) {
    if (!hasRegister(o.first.value)) count(o.first);
    else if (takeAssigned(o.first, o.pending) && node->opcode == OPC_LEA && o.base.value &&
             !isFixed(o.base.value) && flagsDeadAfter(node))
      leaToAdd(node, o.first, o.base, o.index);
  }
  if (unassigned >= 2 && byteUnassigned) costs.raise();
}

// MOV v,b defining a value that lives in a spill slot below, at its last use: the
// definition stores b straight into the slot, MOV [slot],b.
void storeDefinitionIntoSlot(InstructionNode* node, InstructionOperands& o) {
  VirtualRegister* value = o.first.value;
  auto* slot = static_cast<RegisterSpillSlot*>(value->spillSlot);
  MemoryOperand memory = slotOperand(slot);
  node->operand1.reg = o.base.value;
  node->direction = 1;
  node->kind2 = memory.kind;
  node->symbol = memory.symbol;
  node->displacement = memory.displacement;
  node->base = frameRegisterNode;
  ++frameRegisterNode->useCount;
  ++frameRegisterNode->savedUseCount;
  value->savedUseCount = 0;
  value->registerFlags &= uint16_t(~VA_SPILLED);
  value->spillSlot = nullptr;
  releaseRegisterSpillSlot(slot);
  o.first = o.base;
  o.first.physical = &node->register1;
  *o.first.physical = node->physicalBase;
  node->physicalBase = memory.physicalBase;
  o.base = {};
  if (!o.first.locked && !o.first.givenUp) placeAndLock(o.first);
}

// The first operand is the destination (direction 0). Returns false when the instruction
// went away (a reload that repeats its home's load).
bool placeIntoFirst(InstructionNode* node, InstructionOperands& o) {
  if (needsPlacing(o.first)) {
    VirtualRegister* value = o.first.value;
    bool last = value->savedUseCount <= 1;
    if (node->opcode == OPC_MOV && node->kind2 == KIND2_REGISTER && o.base.value &&
        (value->registerFlags & VA_SPILLED) && last) {
      storeDefinitionIntoSlot(node, o);
    } else if (node->opcode == OPC_MOV && (value->registerFlags & VA_RELOADED) && last &&
               value->memorySymbol && node->symbol == value->memorySymbol &&
               (kindFlagsOf(node->kind2) & OKF_MEMORY)) {
      dropRedundantReload(node, o.first, o.base, o.index);
      return false;
    } else {
      placeAndLock(o.first);
    }
  }
  if (needsPlacing(o.base)) {
    bool registerToRegister = node->kind1 == KIND1_REGISTER && node->kind2 == KIND2_REGISTER;
    if (registerToRegister && (o.base.value->registerFlags & VA_RELOADED)) {
      if (!takeFreeDirectly(o.base)) {
        if (o.base.value->savedUseCount <= 1 && homeInPlaceOf(node, o.base.value)) o.base = {};
        else placeAndLock(o.base);
      }
    } else {
      placeAndLock(o.base);
    }
  }
  assignAddress(o.index);
  return true;
}

// The second operand is the destination (direction 1).
void placeIntoSecond(InstructionNode* node, InstructionOperands& o) {
  assignAddress(o.base);
  assignAddress(o.index);
  if (!needsPlacing(o.first)) return;
  if (!(node->kind2 == KIND2_REGISTER && o.base.value && (o.first.value->registerFlags & VA_RELOADED))) {
    placeAndLock(o.first);
    return;
  }
  if (takeFreeDirectly(o.first)) return;
  VirtualRegister* value = o.first.value;
  uint8_t destination = node->physicalBase;
  if (value->savedUseCount <= 1 && homeInPlaceOf(node, value)) {
    // Reversed: the former destination register loads the home.
    node->direction = 0;
    node->operand1.reg = o.base.value;
    node->register1 = destination;
    o.first = o.base;
    o.first.physical = &node->register1;
    o.base = {};
  } else {
    placeAndLock(o.first);
  }
}
}  // namespace

void assignOperandRegisters() {
  excludedRegister = REG_NONE;
  InstructionNode* node = currentInstruction;
  InstructionOperands o = operandsOf(node);
  ByteRegisterCosts costs;
  takeAssignedOperands(node, o, costs);
  if (node->direction == 0) {
    if (!placeIntoFirst(node, o)) return;
  } else {
    placeIntoSecond(node, o);
  }
  release(o.base);
  release(o.index);
  release(o.first);
}
