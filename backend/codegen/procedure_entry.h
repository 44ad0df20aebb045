// Procedure entry: the prologue that ENT and SENT emit, and the frame routines that the
// other stages use (the linkage area, enclosing frames, stack probes, the test whether a
// call's arguments may be stored over the parameters).
#pragma once
#include <cstdint>

struct SymbolEntry;
struct WcodeNode;
struct InstructionNode;
struct VirtualRegister;
struct LinkageRecord;

// Level differences the enclosing-frame cache and the display hold.
inline constexpr int enclosingLevelCount = 32;

// What the entry leaves for the rest of the procedure: the 1-byte temporary that holds a
// _System caller's dword count (null when the entry saved none), the bytes of 16-bit
// parameters that a _Pascal procedure called from 16-bit code removes on return, the
// enclosing frames' registers cached for the current block and the display temporaries
// that LEX fills, both by lexical-level difference.
struct ProcedureEntryState {
  SymbolEntry* dwordCountTemporary;
  int32_t thunkParameterBytes;
  int32_t sixteenBitEntryOffset;  // the 16-bit entry's code offset, which ENDP carries
  VirtualRegister* enclosingFrames[enclosingLevelCount];
  SymbolEntry* displayTemporaries[enclosingLevelCount];
};
extern ProcedureEntryState procedureEntryState;

// Enters genEnt for ENT and SENT and fills enclosingFrameRegister.
void registerProcedureEntryGenerators();
void* genEnt(WcodeNode* node);
// The entry code of an ENT or SENT node under the convention record (genEnt passes the
// procedure's own; null: a convention that saves and passes nothing in registers).
void generateProcedureEntry(WcodeNode* node, const LinkageRecord* record);

// A procedure called from 16-bit code whose caller passes a hidden 16:16 result pointer,
// above the parameters from a _Pascal caller, below them from a _Cdecl one: an aggregate
// result (the entry thunk leaves the buffer's flat address in the last word of the linkage
// area) or the floating result of a _Pascal procedure (the pointer itself in the 32-bit
// slot just above the parameters).
bool takesHiddenPointerFrom16Bit(const SymbolEntry* procedure);
// DB 66H: the operand-size prefix of the next instruction, whose 32-bit form is written
// (pushes, pops and the far return of the 16-bit entry and return).
InstructionNode* operandSizeByte();
// The bytes between the frame register and the procedure's first incoming argument.
int linkageAreaSize(const SymbolEntry* procedure);
// The frame register of the procedure that owns symbol (a procedure, or an automatic or
// parameter of one): EBP at the current level, else a procedure-wide register loaded once
// per block from the static link or the display.
VirtualRegister* frameRegisterOf(SymbolEntry* symbol);
// The probe of a frame of size bytes (option 'p', above a page), inserted after the node
// with physical registers; returns the last node inserted (after itself when none).
InstructionNode* insertStackProbe(InstructionNode* after, uint32_t size);
