// The register state of the backward assignment walk over one piece: which value each
// general register holds, the choice of a register for a value, the moves, exchanges,
// spills and reloads that free one, and the assignment of an instruction's explicit
// operands. Every repair is inserted right after the walk's current instruction, in
// physical registers, so it runs before the code the walk has already processed.
#pragma once
#include <cstdint>

#include "base/arena.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/symbol_table.h"

struct InstructionNode;
struct SymbolEntry;

// The walk's current instruction. Functions that unlink it leave it at its successor, so
// that the walk's step to the previous instruction goes on above the unlinked one.
extern InstructionNode* currentInstruction;

// Register states.
inline constexpr uint8_t RS_FREE = 0, RS_BLOCK_VALUE = 1, RS_PROCEDURE_VALUE = 2, RS_BLOCKED = 4,
                         RS_LOCKED = 5, RS_RESERVED = 6;

struct RegisterStateEntry {
  VirtualRegister* holder;
  uint8_t state;
  uint16_t preferenceCost;  // lower is preferred
};
extern RegisterStateEntry registerState[registerCodeCount];

// registerFlags as assignment reads and sets them, beside those of virtual_registers.h
// (VR_MEMORY_VALUE: the value equals its memory home here; VR_BYTE_ADDRESSABLE;
// VR_FIXED: keeps its register; VR_MEMORY_ADDRESS).
inline constexpr uint16_t VA_RELOADED = 0x0002;         // reloaded from its home below
inline constexpr uint16_t VA_SPILLED = 0x0004;          // lives in a spill slot below
inline constexpr uint16_t VA_ARGUMENT = 0x0040;         // of the current call or pseudo-instruction
inline constexpr uint16_t VA_HOME_RELOAD = 0x0080;      // has been reloaded from its home
inline constexpr uint16_t VA_BYTE_IN_WIDE = 0x0400;     // a byte value in a non-byte register

// A 4-byte frame temporary that holds a spilled value, with its reload.
struct RegisterSpillSlot {
  RegisterSpillSlot* link;
  SymbolEntry* temporary;
  InstructionNode* reload;
};
// The spill slots free for reuse in the procedure, a LIFO list of records {link,
// temporary, a word cleared on every hand-out}. Its head is one of register assignment's
// record lists of virtual_registers, which releaseProcedureRegisters hands back to the
// pool at the procedure's end; all spill records come from one pool class. A slot made
// afresh gets a frame temporary of the list's type and size.
template <typename Slot>
struct SpillSlotFreeList {
  int recordList;
  uint8_t dataType;
  uint32_t size;
  Slot* tail = nullptr;

  Slot*& head() { return reinterpret_cast<Slot*&>(assignmentRecordLists[recordList]); }
  Slot* take() {
    if (Slot* slot = head()) {
      head() = slot->link;
      if (!head()) tail = nullptr;
      *slot = Slot{nullptr, slot->temporary, {}};
      return slot;
    }
    static_assert(sizeof(Slot) == sizeof(RegisterSpillSlot), "the spill records share one pool class");
    if (!assignmentRecordPool) assignmentRecordPool = poolForSize(sizeof(RegisterSpillSlot));
    auto* slot = static_cast<Slot*>(poolAlloc(assignmentRecordPool));
    *slot = Slot{nullptr, newTemporary(dataType, size, currentProcedure), {}};
    return slot;
  }
  void give(Slot* slot) {
    if (!head()) tail = slot;
    slot->link = head();
    head() = slot;
  }
};
RegisterSpillSlot* newRegisterSpillSlot();
void releaseRegisterSpillSlot(RegisterSpillSlot* slot);

// The general registers 1-6 (EAX .. ESI), of which 1-4 have byte forms.
inline constexpr int firstGeneral = REG_EAX, lastGeneral = REG_ESI, lastByteRegister = REG_EDX;
inline bool isGeneral(uint8_t reg) { return reg >= firstGeneral && reg <= lastGeneral; }
inline bool isByteValue(const VirtualRegister* value) {
  return (value->registerFlags & VR_BYTE_ADDRESSABLE) || value->registerClass == RC_BYTE;
}
// The highest register code a value may take.
inline int registerLimitFor(const VirtualRegister* value) { return isByteValue(value) ? lastByteRegister : lastGeneral; }
inline bool hasFlag(const VirtualRegister* value, uint16_t flag) { return value->registerFlags & flag; }
inline bool isFixed(const VirtualRegister* value) { return value->registerFlags & VR_FIXED; }
inline VirtualRegister* holderOf(uint8_t reg) { return registerState[reg].holder; }
// The general register a value holds now (none for a null value or one without).
inline uint8_t generalRegisterOf(const VirtualRegister* value) {
  return value && isGeneral(value->currentRegister) ? value->currentRegister : REG_NONE;
}

// The register the current instruction's source has just given up; findFreeRegisterExcept
// skips it (0 none).
extern uint8_t excludedRegister;

// Empties registers 1-6 and sets their preference costs for the current procedure.
void resetRegisterState();
// The free register of 1-4 (class RC_BYTE) or 1-6 with the lowest cost, the
// higher-numbered on a tie; 0 when none is free.
uint8_t findFreeRegister(uint8_t registerClass);
uint8_t findFreeRegisterExcept(uint8_t registerClass);
// 0 when one of the 25 instructions above the current one references the value (distance:
// how many up), 1 otherwise.
int referencedNearby(const VirtualRegister* value, int* distance);
// A register of 1..limit for the value: free, or a victim to spill; 0 when none.
uint8_t pickFreeRegister(VirtualRegister* value, int limit);
void spillRegister(uint8_t reg);
void storeSpilledValue(uint8_t reg, VirtualRegister* value);
void evictRegister(uint8_t reg, uint8_t registerClass);
// Whether vacateRegister trades the holder of a register with a value that sits in old:
// one XCHG instead of two moves.
bool exchangesInto(const VirtualRegister* holder, uint8_t old);
// The value lives in the register from the current instruction upwards.
void vacateRegister(uint8_t reg, VirtualRegister* value);
// a in registerA, b in registerB and, when c is given, c in ECX.
void bindStringRegisters(uint8_t registerA, uint8_t registerB, VirtualRegister* a,
                         VirtualRegister* b, VirtualRegister* c);
void releaseUse(VirtualRegister* value, uint8_t reg, uint8_t savedState);
// 1 when no instruction after this one reads a flag before one writes it.
int flagsDeadAfter(const InstructionNode* instruction);
void assignOperandRegisters();

// The value takes the register (its counter raised).
void takeRegister(uint8_t reg, VirtualRegister* value, uint8_t state);
// The register becomes empty; its holder, if any, loses it.
void emptyRegister(uint8_t reg);
// emptyRegister, with counter 0 raised.
void giveUpRegister(uint8_t reg);

// The physical code of a general register for a value of the class (AH..DH as they are).
uint8_t physicalRegisterCode(uint8_t reg, uint8_t registerClass);
// The general register 1-6 behind a register code of any class (AX and AL are EAX), 0 for
// none: a value's preferred register may be given in its class.
uint8_t generalRegisterOfCode(uint8_t code);
