// The x87 register-stack allocation of one piece: the values that the x87 instructions
// name as virtual registers get stack slots, with FXCH, FLD ST(i), FSTP ST(i), spills
// and reloads inserted, and each x87 instruction rewritten into its stack form.
//
// The model borrows registerState entries 29-36: the value pushed first stands in slot
// 29, the top in the slot whose code is the depth (28: empty). A value in slot s is
// ST(depth - s). A rewritten instruction names ST(i) by register code 29 + i: operand 1
// in register1 (kind 5) or implicitly ST(0) (kind 0), operand 2 in physicalBase (kind 5)
// or memory; direction 1 makes operand 2 the destination. In a register operation the
// destination D and the source S give D := D op S, and the reversed forms D := S op D.
#pragma once
#include <cstdint>

struct SymbolEntry;
struct VirtualRegister;

// The depth: the slot code of the top value, x87EmptyDepth when the stack is empty.
inline constexpr uint8_t x87EmptyDepth = 28;
extern uint8_t x87StackDepth;

// Slot states beside RS_FREE: an operand of the instruction being processed, which no
// spill may move away.
inline constexpr uint8_t XS_OPERAND = 5;

// registerFlags of x87 values (besides VR_MEMORY_VALUE, an unchanged copy of the home,
// and VR_PROCEDURE_WIDE): not on the stack, reloaded from the home or from a spill slot;
// a copy of the home that was dropped.
inline constexpr uint16_t XF_RELOAD_HOME = 0x0002, XF_RELOAD_SPILL = 0x0004, XF_DROPPED = 0x0080;

// An 80-bit frame temporary that holds a spilled x87 value.
struct X87SpillSlot {
  X87SpillSlot* link;
  SymbolEntry* temporary;
  uint32_t word;
};
// The slots free for reuse in the procedure: a LIFO list whose head is the x87 model's
// record list of virtual_registers (assignmentRecordLists[1]), handed back to the pool at
// the procedure's end.
X87SpillSlot* newX87SpillSlot();
void releaseX87SpillSlot(X87SpillSlot* slot);

// The pass over the current piece.
void allocateX87Stack();

// Model primitives, on the current instruction of the pass (currentInstruction).
void pushX87Value(VirtualRegister* value);
void popX87Value();
// FXCH before the current instruction brings the value to the top.
void exchangeToTop(VirtualRegister* value);
bool x87StackMatches(VirtualRegister* const* list, int count);
// Instructions from the current one to the next that uses the value (a call's argument
// slot, with countArgumentPosition its position added, or an x87 register operand); 1 +
// the instructions that follow when none does.
int nextX87UseDistance(const VirtualRegister* value, bool countArgumentPosition);
// Whether the next x87 instruction that names an x87 value names this one (a call first:
// false).
bool usedByNextX87Instruction(const VirtualRegister* value);
// Loads the value from its home or spill slot before the current instruction and pushes
// it; keep leaves its reload flag, so that it is reloaded again after a popping store.
void reloadX87Value(VirtualRegister* value, bool keep);
// Makes room on a full stack: drops a far-used copy of memory, else spills a victim.
void freeX87Slot();
// Reorder the run of loads or stores that the current instruction begins; each returns
// the length of the run it handled.
int groupX87Loads();
int groupX87Stores();
// Brings the stack into the layout that the current REGASFP or call demands.
void arrangeX87Stack();
// The current floating store of a value that lives only in its home becomes dword moves.
void copyFloatThroughRegisters();
