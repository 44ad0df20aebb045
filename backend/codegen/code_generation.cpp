#include "codegen/code_generation.h"

// Stand-ins until instruction selection exists: nothing to set up, emit or release.
void initCodeEmission(const char*, const char*) {}
void initVirtualRegisters(uint8_t) {}
void initCallGenerator(uint8_t) {}
void genEnd(int) {}
void finishInstructionPiece() {}
void clearFrameRegisterCache() {}
void releaseProcedureRegisters() {}
void resetInstructionArena() {}
const LinkageRecord* linkageRecordFor(const SymbolEntry*) { return nullptr; }
bool linkagePreservesRegister(const LinkageRecord*, int) { return false; }
uint32_t registerUseCount(int) { return 0; }
