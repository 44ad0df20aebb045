// What the command line asked for and where the compilation stands: filled by the
// driver, read across the back end (the symbol table forms names from the stem, the
// writers look at the object and listing requests, every stage at the level).
#pragma once
#include <cstddef>
#include <cstdint>

#include "backend_command_line.h"
#include "base/back_end_seam.h"

struct SymbolEntry;
struct BasicBlock;

// The command-line options by number, the order of optionLetterTable.
enum CommandLineOption : int {
  CL_A, CL_O, CL_I, CL_QUERY, CL_D, CL_P, CL_M, CL_F, CL_R, CL_S, CL_T, commandLineOptionCount
};

inline constexpr size_t sourceNameStemSize = backEndSourceStemLimit;

struct CommandLineState {
  // For each option the index in argv of the argument that named it; 0: not given.
  int32_t optionArgumentIndex[commandLineOptionCount];
  // The S argument up to its last '.', without a terminator.
  char sourceNameStem[sourceNameStemSize];
  uint16_t sourceNameStemLength;
};
extern CommandLineState commandLineState;

inline bool objectFileRequested() { return commandLineState.optionArgumentIndex[CL_O] != 0; }
inline bool asmListingRequested() { return commandLineState.optionArgumentIndex[CL_A] != 0; }

// The optimization level in force, 0 to 3; 3 until the command line's level is stored
// (qwplain never stores it).
inline constexpr uint8_t defaultOptLevel = 3;
extern uint8_t optLevel;
// The optimizer's pass counter: 0 at the start of each procedure's passes, one more
// before each pass that must tell the nodes it made or visited from older ones; every
// node takes its value into its stamp when it is made.
extern uint32_t passStamp;

// The procedure being compiled (null before the first one) and the block whose code is
// being generated (null between procedures).
extern SymbolEntry* currentProcedure;
extern BasicBlock* currentBlock;

// Back to the state at program start, for the tests.
void resetCompilationState();
