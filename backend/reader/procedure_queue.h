// The procedures of the code stream, handed out one at a time as lists of blocks: in
// source order, or at level 3 with the callers of procedures not compiled yet held back
// until their callees are done.
#pragma once
#include <cstdint>

struct BasicBlock;
struct SymbolEntry;

struct ProcedureQueueEntry {
  ProcedureQueueEntry* next;
  ProcedureQueueEntry* prev;
  BasicBlock* blocks;
  SymbolEntry* procedure;
  SymbolEntry* labels;   // its labels while it waits (takeProcedureLabels)
  int32_t pendingCalls;  // calls of this module's procedures whose register use is unknown
  int32_t nodeCount;
  uint8_t flags;
};
// The procedure being read: the tree builder counts its nodes and pending calls here.
extern ProcedureQueueEntry entryBeingRead;
// Deferred procedures together may hold this many nodes.
inline constexpr int32_t queuedNodeLimit = 4096;

// The block list of the next procedure, or null when the code stream has no more.
BasicBlock* nextProcedure();
// Gives the procedure's blocks back at its end.
void releaseProcedure(BasicBlock* blocks);
// Chains the symbols of the first block's PSTR statements through nextParameter,
// starting at the procedure's own.
void linkParameterSymbols(BasicBlock* blocks);
// Turns the procedure's self-calls before a return into stores and a jump to a loop
// head.
void eliminateTailRecursion(BasicBlock* blocks);

// Back to the state at program start, for the tests.
void resetProcedureQueue();
