// What procedure entry, exit and calls leave for the frame finisher: the prologue and
// epilogue tables of the procedure, and the home area that register-argument calls
// left allocated.
#pragma once
#include <cstdint>

struct InstructionNode;
struct VirtualRegister;
struct SymbolEntry;

struct PrologueEntry {
  InstructionNode* pushFrame;      // PUSH EBP
  InstructionNode* allocateFrame;  // SUB ESP, frame size
  InstructionNode* firstSave;      // the first saved-register PUSH, null when none
};

struct EpilogueEntry {
  InstructionNode* firstTeardown;  // MOV ESP, EBP or LEAVE, or the handler's teardown
  InstructionNode* firstRestore;   // the first saved-register POP, null when none
};

struct ProcedureFrameTables {
  PrologueEntry* prologues;
  int prologueCount;
  int prologueCapacity;
  int savedRegisterCount;  // the same for every prologue
  int frameSetupCount;     // PUSH EBP through MOV EBP, ESP: 2, or 5 with a handler
  EpilogueEntry* epilogues;
  int epilogueCount;
  int epilogueCapacity;
  int teardownCount;       // 2 (MOV ESP, EBP; POP EBP), 1 (LEAVE) or 5 with a handler
};
extern ProcedureFrameTables procedureFrame;

// A new entry at the end of its table, which grows when it is full (message 5 when
// memory runs out).
PrologueEntry* newPrologueEntry();
EpilogueEntry* newEpilogueEntry();
// Empties both tables (their storage stays).
void clearProcedureFrameTables();

// The largest home area of register arguments that a call left in the frame; reset by
// the prologue, added to the frame by the frame finisher.
extern uint32_t maxHomeArea;

// Procedure exit's tail-call epilogue, emitted by a call made as a jump.
void emitTailCallEpilogue();

