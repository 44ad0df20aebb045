// The frame routines of procedure entry that the other stages use.
#pragma once

struct SymbolEntry;

// The bytes between the frame register and the procedure's first incoming argument.
int linkageAreaSize(const SymbolEntry* procedure);
