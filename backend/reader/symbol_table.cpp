#include "reader/symbol_table.h"

// Stand-ins until the symbol records are read: there is no symbol to answer for.
void initSymbolTables() {}
void clearSymbolSlots() {}
const char* symbolName(const SymbolEntry*) { return nullptr; }
bool exposesRegisterUse(const SymbolEntry*) { return false; }
void storeRegisterUse(SymbolEntry*, uint8_t, uint8_t) {}
