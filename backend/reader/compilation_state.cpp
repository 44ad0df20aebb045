/*
 * Defines the compilation-wide state and the reset that returns each variable to its initial
 * value.
 */
#include "reader/compilation_state.h"

CommandLineState commandLineState;
uint8_t optLevel = 0;
SymbolEntry* currentProcedure = nullptr;
BasicBlock* currentBlock = nullptr;

void resetCompilationState() {
  commandLineState = CommandLineState{};
  optLevel = 0;
  currentProcedure = nullptr;
  currentBlock = nullptr;
}
