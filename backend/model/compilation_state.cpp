/*
 * Defines the state the back end shares and the function that puts it back to its starting values.
 */
#include "model/compilation_state.h"

CommandLineState commandLineState;
uint8_t optLevel = defaultOptLevel;
uint32_t passStamp = 0;
SymbolEntry* currentProcedure = nullptr;
BasicBlock* currentBlock = nullptr;

void resetCompilationState() {
  commandLineState = CommandLineState{};
  optLevel = defaultOptLevel;
  passStamp = 0;
  currentProcedure = nullptr;
  currentBlock = nullptr;
}
