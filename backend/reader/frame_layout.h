// The stack frame of a procedure: offsets of its parameters, automatics and temporaries.
#pragma once

struct SymbolEntry;

void layoutFrame(SymbolEntry* procedure);
