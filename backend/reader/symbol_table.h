// The back end's symbol table: the symbols, types and labels that the streams define.
#pragma once
#include <cstdint>

struct SymbolEntry;

void initSymbolTables();
// Forgets the per-procedure slots of every symbol at the end of a procedure.
void clearSymbolSlots();
const char* symbolName(const SymbolEntry* symbol);
// Whether the procedure's callers may rely on the registers that it leaves intact.
bool exposesRegisterUse(const SymbolEntry* procedure);
// The register-use record of a procedure: flags (0x01 valid) and free x87 registers.
void storeRegisterUse(SymbolEntry* procedure, uint8_t registerUseFlags,
                      uint8_t freeFloatRegisterCount);
