#include "regalloc/register_pseudo.h"

#include <algorithm>
#include <cstdint>

#include "base/messages.h"
#include "codegen/code_generation.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/linkage.h"
#include "codegen/procedure_frame.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "regalloc/constant_multiply.h"
#include "regalloc/loop_candidates.h"
#include "regalloc/register_state.h"

namespace {
constexpr uint16_t highestCost = 0xFFFF, unusedSavedRegisterCost = 0x7FFF;
// REGRSZ modes: bits 0-1 the class above the size change, and the extension asked.
constexpr int32_t RESIZE_CLASS_BITS = 0x03, RESIZE_ZERO_EXTEND = 0x04, RESIZE_SIGN_EXTEND = 0x08;
// The size a slot reload loads when it extends a value of a class.
constexpr uint8_t reloadSizeByClass[] = {4, 2, 1};

uint16_t sourceLineOf(const InstructionNode* node) {
  if (!node || !lineTable.sourceLineTable ||
      node->lineIndex >= uint32_t(lineTable.sourceLineCapacity))
    return 0;
  return uint16_t(lineTable.sourceLineTable[node->lineIndex].line);
}

// A demand no register can meet: internal error 6, never two values in one register.
[[noreturn]] void impossibleDemand(int line) {
  reportMessage(MOD_QWREGS1, msg::KJT4005, uint16_t(line), sourceLineOf(currentInstruction));
  backEndExit(16);
}

uint8_t freeClassFor(const VirtualRegister* value) { return isByteValue(value) ? RC_BYTE : RC_DWORD; }
void countDown(VirtualRegister* value, int32_t references) {
  value->savedUseCount = std::max(0, value->savedUseCount - references);
}


// A procedure-wide value holds its register in state 2.
void settleState(const VirtualRegister* value) {
  uint8_t reg = generalRegisterOf(value);
  if (reg && holderOf(reg) == value)
    registerState[reg].state = hasFlag(value, VR_PROCEDURE_WIDE) ? RS_PROCEDURE_VALUE : RS_BLOCK_VALUE;
}

// The current pseudo-instruction goes; the walk goes on above it.
void dropPseudoInstruction() { currentInstruction = unlinkInstruction(currentInstruction); }

// The registers of the values a pseudo-instruction lists (flag 0x40) are blocked while a
// victim is chosen, so that no listed value is spilled to make room for another.
struct ListedRegistersBlocked {
  uint8_t saved[lastGeneral + 1] = {};
  bool blocked[lastGeneral + 1] = {};
  explicit ListedRegistersBlocked(uint8_t alsoBlock = REG_NONE) {
    for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg) {
      VirtualRegister* holder = holderOf(reg);
      if (reg != alsoBlock && !(holder && hasFlag(holder, VA_ARGUMENT))) continue;
      saved[reg] = registerState[reg].state;
      registerState[reg].state = RS_BLOCKED;
      blocked[reg] = true;
    }
  }
  ~ListedRegistersBlocked() {
    for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg)
      if (blocked[reg]) registerState[reg].state = saved[reg];
  }
};

// A register for the value chosen with the listed values' registers kept out of reach.
uint8_t pickUnlisted(VirtualRegister* value, int limit, uint8_t alsoBlock = REG_NONE) {
  ListedRegistersBlocked blocked(alsoBlock);
  return pickFreeRegister(value, limit);
}

// Makes a register of the holder's range free, spilling the best unlisted victim (never
// the register keep) when none is; false when nothing can be freed.
bool freeOneFor(VirtualRegister* holder, uint8_t keep) {
  if (findFreeRegister(freeClassFor(holder))) return true;
  uint8_t victim = pickUnlisted(holder, registerLimitFor(holder), keep);
  if (!victim) return false;
  spillRegister(victim);
  return true;
}

// ---- REGASGP ----

struct Demand {
  VirtualRegister* values[implicitSlotCount + 1];
  int32_t references[implicitSlotCount + 1];
  int count;
  VirtualRegister* asker[lastGeneral + 1];  // the value that must be in each register
};

// The general register a listed value must take (0: any).
uint8_t demandedRegister(const VirtualRegister* value) {
  if (!value->requiredRegister) return REG_NONE;
  uint8_t reg = generalRegisterOfCode(value->requiredRegister);
  if (!reg) impossibleDemand(__LINE__);
  return reg;
}

void addDemand(Demand& demand, VirtualRegister* value) {
  if (!value || hasFlag(value, VR_FIXED) || value->registerClass == RC_X87) return;
  for (int i = 0; i < demand.count; ++i)
    if (demand.values[i] == value) {
      ++demand.references[i];
      return;
    }
  demand.values[demand.count] = value;
  demand.references[demand.count++] = 1;
  value->registerFlags |= VA_ARGUMENT;
  uint8_t reg = demandedRegister(value);
  if (!reg) return;
  // Two values demanded in one register at one point.
  if (demand.asker[reg]) impossibleDemand(__LINE__);
  demand.asker[reg] = value;
}

// The listed values: a register first operand, then every filled implicit slot.
void collectDemand(const InstructionNode* node, Demand& demand) {
  demand = {};
  if (node->kind1 == KIND1_REGISTER) addDemand(demand, node->operand1.reg);
  if (const ImplicitOperands* implicit = node->implicitOperands)
    for (VirtualRegister* value : implicit->slots) addDemand(demand, value);
}

// Before value takes reg: a listed holder that vacateRegister would not exchange moves to a
// free register (one is made for it) instead of being spilled.
void moveListedHolderAside(uint8_t reg, const VirtualRegister* value) {
  VirtualRegister* holder = holderOf(reg);
  if (!holder || holder == value) return;
  bool exchanged = exchangesInto(holder, generalRegisterOf(value)) && !hasFlag(value, VA_RELOADED | VA_SPILLED);
  if (exchanged) return;
  if (!hasFlag(holder, VA_ARGUMENT)) {
    // An unlisted holder: vacateRegister moves it to a free register or spills it; a
    // better victim is spilled first when none is free (a spilled value exchanges).
    if (!hasFlag(value, VA_SPILLED)) freeOneFor(holder, REG_NONE);
    return;
  }
  if (!freeOneFor(holder, reg)) impossibleDemand(__LINE__);
  evictRegister(reg, freeClassFor(holder));
  settleState(holder);
}

// The value takes reg; when that frees its old register and another listed value must be
// there, that one follows, and so on along the chain.
void placeAlongChain(Demand& demand, uint8_t reg, VirtualRegister* value) {
  while (value && generalRegisterOf(value) != reg) {
    uint8_t old = generalRegisterOf(value);
    moveListedHolderAside(reg, value);
    vacateRegister(reg, value);
    settleState(value);
    if (!old || holderOf(old)) return;
    reg = old;
    value = demand.asker[old];
  }
}

void placeWithoutPreference(Demand& demand) {
  for (int i = 0; i < demand.count; ++i) {
    VirtualRegister* value = demand.values[i];
    if (demandedRegister(value) || generalRegisterOf(value)) continue;
    for (uint8_t reg = firstGeneral; reg <= registerLimitFor(value); ++reg) {
      if (registerState[reg].state != RS_FREE || demand.asker[reg]) continue;
      vacateRegister(reg, value);
      settleState(value);
      break;
    }
  }
}

void placeDemand(Demand& demand) {
  placeWithoutPreference(demand);
  // First the values whose register is empty or that only change registers, then those
  // that must make room.
  for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg) {
    VirtualRegister* value = demand.asker[reg];
    if (value && (!holderOf(reg) || generalRegisterOf(value))) placeAlongChain(demand, reg, value);
  }
  for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg)
    if (VirtualRegister* value = demand.asker[reg]) placeAlongChain(demand, reg, value);
  for (int i = 0; i < demand.count; ++i) {
    VirtualRegister* value = demand.values[i];
    if (generalRegisterOf(value)) continue;
    uint8_t reg = pickUnlisted(value, registerLimitFor(value));
    if (!reg) impossibleDemand(__LINE__);
    vacateRegister(reg, value);
    settleState(value);
  }
  for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg)
    if (demand.asker[reg] && demand.asker[reg]->currentRegister != reg) impossibleDemand(__LINE__);
}

// ---- REGRSZ ----

uint8_t extensionOpcode(int32_t mode) {
  if (mode & RESIZE_SIGN_EXTEND) return OPC_MOVSX;
  if (mode & RESIZE_ZERO_EXTEND) return OPC_MOVZX;
  return OPC_BADOP;  // none
}

// REGRSZ d, s of two values becomes the copy the mode asks for. Only a copy into a wider
// value extends; any other is a MOV of the source's width, d taking the source's class
// (its uses below keep the registers they were given). A word or dword source that is
// also used as a byte is copied whole: d takes the byte register demand beside its class.
void becomeCopy(InstructionNode* node) {
  VirtualRegister* destination = node->operand1.reg;
  VirtualRegister* source = node->base;
  bool widens = destination->registerClass < source->registerClass;
  uint8_t opcode = widens ? extensionOpcode(node->displacement) : uint8_t(OPC_BADOP);
  if (!opcode) {
    opcode = OPC_MOV;
    if (isByteValue(source)) destination->registerFlags |= VR_BYTE_ADDRESSABLE;
    destination->registerClass = source->registerClass;
  }
  node->opcode = opcode;
  node->direction = 0;
  node->displacement = 0;
}

// A value that becomes a byte above and sits in EDI or ESI below moves to a byte register;
// the copy back into its register below is the extension the mode asks for.
void moveToByteRegister(VirtualRegister* value, uint8_t reg, uint8_t extension) {
  uint8_t target = findFreeRegister(RC_BYTE);
  if (!target) {
    target = pickFreeRegister(value, lastByteRegister);
    if (!target) impossibleDemand(__LINE__);
    evictRegister(target, freeClassFor(holderOf(target)));
  }
  vacateRegister(target, value);
  InstructionNode* copy = currentInstruction->next;
  if (!extension || !copy || copy->opcode != OPC_MOV || copy->register1 != reg) return;
  copy->opcode = extension;
  copy->physicalBase = physicalRegisterCode(target, RC_BYTE);
}

void resizeInPlace(InstructionNode* node, VirtualRegister* value) {
  int32_t mode = node->displacement;
  uint8_t newClass = uint8_t(mode & RESIZE_CLASS_BITS);
  if (newClass > RC_BYTE) impossibleDemand(__LINE__);
  // Only a value narrower above the size change than below it is extended; a narrowing
  // (or a resize to its own class) leaves the low bytes where they are.
  uint8_t extension = newClass > value->registerClass ? extensionOpcode(mode) : uint8_t(OPC_BADOP);
  uint8_t reg = generalRegisterOf(value);
  auto* slot = static_cast<RegisterSpillSlot*>(value->spillSlot);
  if (hasFlag(value, VR_FIXED)) {
    // A fixed register node keeps its register and class.
  } else if (newClass == RC_BYTE && reg > lastByteRegister) {
    moveToByteRegister(value, reg, extension);
  } else if (!reg && hasFlag(value, VA_SPILLED) && slot && slot->reload && slot->reload->opcode == OPC_MOV) {
    // The reload below loads the slot with the extension.
    if (extension) {
      slot->reload->opcode = extension;
      slot->reload->operandSize = reloadSizeByClass[newClass];
    }
  } else {
    if (!reg) {
      reg = pickFreeRegister(value, newClass == RC_BYTE ? lastByteRegister : registerLimitFor(value));
      if (!reg) impossibleDemand(__LINE__);
      vacateRegister(reg, value);
      settleState(value);
    }
    if (extension)
      insertRawInstruction(currentInstruction, extension, 0, KIND1_REGISTER,
                           physicalRegisterCode(reg, value->registerClass), KIND2_REGISTER, nullptr,
                           physicalRegisterCode(reg, newClass), 0);
  }
  countDown(value, 2);
  if (newClass == RC_BYTE) value->registerFlags |= VR_BYTE_ADDRESSABLE;
  if (!hasFlag(value, VR_FIXED)) value->registerClass = newClass;
}

// ---- REGDEP ----

// Whether using the register would cost the procedure a save and a restore: its linkage
// preserves it and it has been used no more than its entries and exits save it.
bool unusedSavedRegister(uint8_t reg) {
  if (!currentProcedure) return false;
  const LinkageRecord* linkage = linkageRecordFor(currentProcedure);
  int64_t bound = int64_t(procedureFrame.prologueCount - 1) + (procedureFrame.epilogueCount - 1) + 2;
  return linkage && linkagePreservesRegister(linkage, reg) && int64_t(registerUseCounters[reg]) <= bound;
}

// The loop registers' demand on each register: the records of the loops whose back edge
// the walk has passed and whose entry it has not, each asking for its back edge's register
// while the loop has not used it.
void addLoopDemands(uint16_t (&demand)[lastGeneral + 1]) {
  for (const LoopRegisterRecord* record = loopRegisterRecords(); record; record = record->next) {
    if (record->flags & LR_ENTRY_SEEN) continue;
    const InstructionNode* backEdge = record->backEdge;
    uint8_t reg = backEdge && backEdge->kind1 == KIND1_REGISTER ? generalRegisterOfCode(backEdge->register1) : REG_NONE;
    if (reg && record->counts[reg] == 0 && demand[reg] < highestCost) ++demand[reg];
  }
}

uint16_t withLoopDemand(uint16_t cost, uint16_t demand) {
  if (cost > highestCost - demand) return highestCost;
  if (cost < unusedSavedRegisterCost) return uint16_t(cost + demand + unusedSavedRegisterCost);
  return uint16_t(demand + unusedSavedRegisterCost);
}

// The value recorded for reg takes it as its preferred register; when it sits elsewhere
// and reg's holder prefers yet another register, that one becomes its second preference.
void preferRecordedRegister(VirtualRegister* value, uint8_t reg) {
  if (!value || hasFlag(value, VR_PROCEDURE_WIDE | VR_FIXED)) return;
  value->requiredRegister = reg;
  uint8_t at = generalRegisterOf(value);
  const VirtualRegister* holder = holderOf(reg);
  if (!at || at == reg || !holder) return;
  uint8_t other = generalRegisterOfCode(holder->requiredRegister);
  if (other && other != reg) value->secondPreferredRegister = other;
}

// ---- REGSPIL ----

// The register a listed value holds that may go to the value placed (range 1..limit).
uint8_t victimRegister(const VirtualRegister* listed, const VirtualRegister* value, int limit) {
  uint8_t reg = generalRegisterOf(listed);
  bool held = reg && reg <= limit && holderOf(reg) == listed && registerState[reg].state == RS_BLOCK_VALUE;
  return held && listed != value ? reg : REG_NONE;
}

// The first listed value in a register, unless one of the first preferredCount ones equals
// its memory home: the first of those.
uint8_t rankedVictim(const ImplicitOperands* implicit, const VirtualRegister* value, int32_t preferredCount) {
  if (!implicit) return REG_NONE;
  uint8_t first = REG_NONE;
  for (int i = 0; i < implicitSlotCount && implicit->slots[i]; ++i) {
    const VirtualRegister* listed = implicit->slots[i];
    uint8_t reg = victimRegister(listed, value, registerLimitFor(value));
    if (!reg) continue;
    if (i < preferredCount && hasFlag(listed, VR_MEMORY_VALUE)) return reg;
    if (!first) first = reg;
  }
  return first;
}
}  // namespace

void placeRequiredRegisters() {
  bool snapshots = marksLoops() && optLevel >= 3;
  do {
    InstructionNode* node = currentInstruction;
    if (snapshots) noteRequiredRegisters(node);
    Demand demand;
    collectDemand(node, demand);
    placeDemand(demand);
    for (int i = 0; i < demand.count; ++i) {
      countDown(demand.values[i], demand.references[i]);
      demand.values[i]->registerFlags &= uint16_t(~VA_ARGUMENT);
    }
    dropPseudoInstruction();
  } while (currentInstruction && currentInstruction->opcode == OPC_REGASGP);
  if (snapshots) snapshotRequiredRegisters();
  for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg) {
    const VirtualRegister* holder = holderOf(reg);
    if (holder && holder->savedUseCount <= 0 && !hasFlag(holder, VR_FIXED)) giveUpRegister(reg);
  }
}

void passFloatRegisters() {
  // The x87 pass has taken what these carry; they stay for it, and the walk goes on above.
  currentInstruction = currentInstruction->prev;
}

void applyRegisterDependencies() {
  uint16_t demand[lastGeneral + 1] = {};
  addLoopDemands(demand);
  const ImplicitOperands* implicit = currentInstruction->implicitOperands;
  for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg) {
    preferRecordedRegister(implicit ? implicit->slots[reg] : nullptr, reg);
    uintptr_t given = implicit ? reinterpret_cast<uintptr_t>(implicit->slots[lastGeneral + reg]) : 0;
    uint16_t cost = given ? uint16_t(std::min<uintptr_t>(given, highestCost))
                          : (unusedSavedRegister(reg) ? unusedSavedRegisterCost : 0);
    if (demand[reg]) cost = withLoopDemand(cost, demand[reg]);
    registerState[reg].preferenceCost = cost;
  }
  dropPseudoInstruction();
}

void noteLoopCandidate() {
  recordLoopCandidate(currentInstruction);
  dropPseudoInstruction();
}

void spillForPlacement() {
  InstructionNode* node = currentInstruction;
  VirtualRegister* value = node->kind2 == KIND2_REGISTER ? node->base : nullptr;
  if (value && !hasFlag(value, VR_FIXED)) {
    if (node->kind1 == KIND1_REGISTER) {
      uint8_t reg = generalRegisterOfCode(node->register1);
      if (reg && registerState[reg].state == RS_FREE) {
        vacateRegister(reg, value);
        settleState(value);
      }
    } else if (!generalRegisterOf(value) && !findFreeRegister(freeClassFor(value))) {
      if (uint8_t reg = rankedVictim(node->implicitOperands, value, node->displacement)) {
        vacateRegister(reg, value);
        settleState(value);
      }
    }
  }
  dropPseudoInstruction();
}

void resizeRegisterValues() {
  for (;;) {
    InstructionNode* node = currentInstruction;
    VirtualRegister* value = node->operand1.reg;
    if (node->kind1 != KIND1_REGISTER || node->kind2 != KIND2_REGISTER || !value || !node->base)
      impossibleDemand(__LINE__);
    if (node->base != value) {
      becomeCopy(node);
      return;
    }
    resizeInPlace(node, value);
    dropPseudoInstruction();
    if (!currentInstruction || currentInstruction->opcode != OPC_REGRSZ) return;
  }
}

namespace {
// The plain back end drops both: it has no loop candidates and no live-value annotation.
void loopCandidateOrDrop() { marksLoops() ? noteLoopCandidate() : dropPseudoInstruction(); }
void spillOrDrop() { annotatesLiveValues() ? spillForPlacement() : dropPseudoInstruction(); }
}  // namespace

const PseudoInstructionHandler pseudoInstructionHandlers[pseudoHandlerCount] = {
    nullptr,
    placeRequiredRegisters,
    passFloatRegisters,
    applyRegisterDependencies,
    expandConstantMultiply,
    loopCandidateOrDrop,
    spillOrDrop,
    resizeRegisterValues,
};
