// The compilation: every component started in its order, then each procedure of the
// code stream taken through optimization, code generation, register assignment and
// the writers.
#pragma once
#include <cstdint>

void startCompilation(const char* symbolStream, const char* dataStream, const char* codeStream,
                      const char* objectFilePath, const char* asmListingPath, uint8_t level,
                      bool useSharedMemory);
void compileProcedures();
