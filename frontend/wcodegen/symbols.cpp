#include "wcodegen/symbols.h"

#include "base/front_end_state.h"
#include "model/declarations.h"
#include "model/types.h"
#include "wcode_format.h"
#include "wcodegen/wcode_records.h"

SymbolNumbering symbolNumbering;

void initSymbolNumbering() { symbolNumbering.symbolCounter = firstSymbolNumber - 1; }

void resetStaticDataLayout() {
  symbolNumbering.staticDataLabel = 1;
  symbolNumbering.readOnlyStringLabel = 2;
  symbolNumbering.staticDataEnd = 0;
  symbolNumbering.readOnlyStringEnd = 0;
}

void assignSymbolNumber(DeclRecord* decl) {
  if (decl->type.linkage == LINKAGE_BUILTIN || decl->type.code == TC_TYPEDEF) return;
  decl->wcodeSymbol = int32_t(++symbolNumbering.symbolCounter);
}

void allocateStorage(DeclRecord* decl) {
  decl->type.size = typeSize(&decl->type);
  if (decl->type.size == 0) return;
  decl->flags |= DF_ALLOCATED;
}

namespace {

void releaseSymbolNumbering() {
  symbolNumbering = SymbolNumbering{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseSymbolNumbering);

}  // namespace

WcodeListNode* makeDeclRefRecord(uint8_t opcode, const DeclRecord* decl) {
  if (opcode == OP_LDA && decl->storageKind == STORAGE_STRING_LITERAL) opcode = OP_LCA;
  return makeSymRefRecord(opcode, decl->wcodeSymbol);
}
