// Virtual registers: the values instruction selection computes, the register codes with
// their names and classes, and the fixed register nodes that instructions name directly.
#pragma once
#include <cstdint>
#include <string>

#include "model/register_codes.h"

struct SymbolEntry;
struct InstructionNode;
struct PoolClass;

// The class of a register code (RC_NONE for codes out of range).
uint8_t classOfRegister(uint8_t code);
// The class of a value by its size in bytes: 1 byte, 2 word, 4 dword; RC_NONE otherwise.
uint8_t registerClassBySize(uint32_t size);
// The operand size of a class 0..3 (10 for an x87 value); 0 for others.
uint8_t operandSizeByClass(uint8_t registerClass);

// registerFlags.
inline constexpr uint16_t VR_MEMORY_VALUE = 0x0001;      // holds memory at memorySymbol + memoryOffset
inline constexpr uint16_t VR_BYTE_ADDRESSABLE = 0x0008;  // needs a byte-addressable register
inline constexpr uint16_t VR_PROCEDURE_WIDE = 0x0010;
inline constexpr uint16_t VR_FIXED = 0x0020;             // a fixed register node
inline constexpr uint16_t VR_MEMORY_ADDRESS = 0x0800;    // holds the address of memorySymbol + memoryOffset
inline constexpr uint16_t VR_ENCLOSING_FRAME = 0x1000;   // an enclosing procedure's frame pointer

struct VirtualRegister {
  VirtualRegister* next;  // the block-local or procedure-wide list; the pool's free list
  SymbolEntry* memorySymbol;
  int32_t memoryOffset;
  InstructionNode* definingInstruction;  // first write while it held a memory copy
  void* spillSlot;
  void* liveEntry;
  int32_t useCount;       // operand and implicit slots that name the register
  int32_t savedUseCount;
  int16_t number;         // block-local from 11 upward, procedure-wide from -1 downward
  uint16_t registerFlags;
  uint8_t requiredRegister;  // register code the value must be in; 0 any
  uint8_t boundRegister;     // the code bindToRegister gave
  uint8_t assignmentByte;    // register assignment's own
  uint8_t secondPreferredRegister;
  uint8_t currentRegister;   // register code or x87 slot given by register assignment
  uint8_t registerClass;
  uint8_t savedClass;
  uint8_t assignmentTail[2];    // register assignment's and the x87 model's own
  uint8_t namedInBlock;         // a procedure-wide register the current block named
  uint32_t assignmentWords[2];  // register assignment's and the x87 model's own
};

// A list of registers: new ones go to the front; the tail lets a whole list be spliced.
struct VirtualRegisterList {
  VirtualRegister* head;
  VirtualRegister* tail;
};
extern VirtualRegisterList blockRegisters;
extern VirtualRegisterList procedureRegisters;
extern PoolClass* virtualRegisterPool;

// The ten fixed nodes (EBP ESP AH BH CH DH CS SS DS ES), numbers 1..10.
inline constexpr int fixedRegisterNodeCount = 10;
extern VirtualRegister fixedRegisterNodes[fixedRegisterNodeCount];
extern VirtualRegister* const frameRegisterNode;
extern VirtualRegister* const stackPointerNode;
bool isFixedRegisterNode(const VirtualRegister* reg);

// The register-use counters of register assignment, one per register code; code 0
// counts procedure-wide registers that lost their register at a block's end.
extern uint32_t registerUseCounters[registerCodeCount];

// Start-up switches of register assignment and of the x87 stack pass.
struct RegisterPassSwitches {
  bool x87Stack[3];       // true from level 1
  uint8_t chainPreScan;   // the level-3 pre-scan of loop and global-assignment chains
  uint8_t assignment;
  uint8_t cleared[2];
};
extern RegisterPassSwitches registerPassSwitches;

// Per-procedure record lists of register assignment and of the x87 model, linked through
// their first word; they go back to assignmentRecordPool at the procedure's end.
extern void* assignmentRecordLists[2];
extern PoolClass* assignmentRecordPool;

// Declared with the driver's entry points: initVirtualRegisters, releaseProcedureRegisters.
VirtualRegister* newVirtualRegister(uint8_t registerClass);
VirtualRegister* newGlobalVirtualRegister(uint8_t registerClass);
VirtualRegister* makeVirtualRegisterGlobal(VirtualRegister* reg);
// The register that holds the value in register code from now on: reg itself, or a copy
// (a MOV is appended) when reg is already bound to another register.
VirtualRegister* bindToRegister(VirtualRegister* reg, uint8_t code);
// A procedure-wide register that the current block names or gives a register: the
// block's end resets it, and the saved counts and classes are taken of it. Those the
// block does not name rest (no uses, no register, saved count 0), so that the block's
// steps cost what its own registers do, however many the procedure holds.
void noteRegisterNamed(VirtualRegister* reg);
void releaseBlockRegisters();
void saveUseCounts();
void saveRegisterClasses();

// The register as the instruction dump prints it: a fixed node by its register name,
// others as "v<number>.<class>" followed by "=<register>" when a register is required.
std::string formatVirtualRegister(const VirtualRegister* reg);

// Back to the state at program start, for the tests (numbering restarts).
void resetVirtualRegisters();
