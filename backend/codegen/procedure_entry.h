// The frame routines of procedure entry that the other stages use.
#pragma once
#include <cstdint>

struct SymbolEntry;

// The bytes between the frame register and the procedure's first incoming argument.
int linkageAreaSize(const SymbolEntry* procedure);

struct InstructionNode;
// Probes the stack pages of a frame of size bytes with instructions after the given one.
void insertStackProbe(InstructionNode* after, uint32_t size);
