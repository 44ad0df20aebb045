#include "codegen/procedure_entry.h"

#include "model/symbol_entry.h"

namespace {

// Results of these data types come back through a buffer that the caller passes.
bool returnsThroughBuffer(const SymbolEntry* procedure) {
  if (!procedure->typeEntry) return false;
  switch (procedure->typeEntry->dataType) {
    case 9: case 10: case 16: case 17: case 18: return true;
    default: return false;
  }
}

}  // namespace

int linkageAreaSize(const SymbolEntry* procedure) {
  int size = returnsThroughBuffer(procedure) ? 12 : 8;  // the frame register, the return address
  if (procedure->nestingLevel >= 2) size += 4;         // the static link
  if (procedure->argumentArea16) size += 4;            // it calls 16-bit procedures
  if (procedure->attribute1) size += 8;                // the exception registration record
  return size;
}
