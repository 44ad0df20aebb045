#include "model/compilation_state.h"

CommandLineState commandLineState;
uint8_t optLevel = defaultOptLevel;
SymbolEntry* currentProcedure = nullptr;
BasicBlock* currentBlock = nullptr;

void resetCompilationState() {
  commandLineState = CommandLineState{};
  optLevel = defaultOptLevel;
  currentProcedure = nullptr;
  currentBlock = nullptr;
}
