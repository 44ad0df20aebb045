// Loop register candidates of the level-3 assignment walk. Around an inner loop the
// optimizer gives a loop register up: a REGLOOP stands above the write-back store at the
// end of the inner loop's preheader and above the reload after the loop. The walk records
// each such pair in a LoopRegisterRecord with how often each general register is used
// between the two; at the end of every piece a completed pair whose loop leaves some
// register untouched keeps the variable in that register instead of its memory home:
// the store becomes MOV r,reg and the reload MOV reg,r.
//
// The pieces of a procedure are assigned in program order and each backwards, so the
// store (the record's back-edge instruction, whose direction is not 0) is met first and
// the reload (its entry instruction, direction 0) later, mostly in a later piece.
#pragma once
#include <cstdint>

#include "codegen/instruction_list.h"
#include "regalloc/register_state.h"

struct InstructionNode;
struct SymbolEntry;

// nodeFlags of the walk's register snapshots: a REGASGP or jump whose snapshot is taken
// (the jump's own is then not taken), and a jump of a switch's dispatch, which repeats
// the last snapshot.
inline constexpr uint16_t NODE_SNAPSHOT_TAKEN = 0x0008, NODE_REPEATS_SNAPSHOT = NODE_SWITCH_CODE;

// Record flags.
inline constexpr uint8_t LR_NEW_IN_PIECE = 0x01, LR_ENTRY_SEEN = 0x02, LR_CHANGED = 0x04,
                         LR_UNCHANGED = 0x08, LR_ALLOCATED = 0x20;

struct LoopRegisterRecord {
  LoopRegisterRecord* next;
  LoopRegisterRecord* prev;
  uint32_t counts[lastGeneral + 1];           // counts[r] for register r (1-6)
  uint32_t counterSnapshot[lastGeneral + 1];  // counters 0-6 at the entry instruction
  SymbolEntry* symbol;
  InstructionNode* backEdge;
  InstructionNode* entry;
  uint8_t flags;
  uint16_t level;  // the inner loop's depth that the REGLOOP carries
  uint8_t chosen;  // the register the allocation gave the loop (0 none)
};

// The procedure's records, newest first.
LoopRegisterRecord* loopRegisterRecords();

// Counters 0-6 as the walk of a piece begins.
void notePieceStartCounters();
// The REGLOOP handler's work: the marker is the current instruction, the instruction
// below it the marked store or reload, already given its registers.
void recordLoopCandidate(const InstructionNode* marker);
// End of every piece: counts brought up to date, the completed records allocated level by
// level, and released.
void allocateLoopCandidates();

// The level-3 snapshots of the walk: the REGASGP run at the piece's tail before the walk
// begins, a REGASGP run below a jump as it is handled, and a jump once it is assigned.
void snapshotPieceTail();
// A REGASGP of the run the handler places (one the tail's snapshot took is passed over),
// then the run's snapshot, taken when the first real instruction above it is a jump.
void noteRequiredRegisters(const InstructionNode* regasgp);
void snapshotRequiredRegisters();
void snapshotJump(InstructionNode* jump);

// The registers (bit r for register r) in which the loops completed in the current piece
// kept their variables from an earlier piece: the piece's reloads read them.
uint16_t loopRegistersCarriedIn();

// Forgets every record without releasing it (the tests' arenas go between tests).
void resetLoopCandidates();
