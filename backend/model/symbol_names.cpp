// The names of the symbols that the storage records give a linkage: decoration by
// calling convention and the recognition of built-in functions.
#include <cctype>
#include <cstring>
#include <string_view>

#include "base/messages.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/symbol_table.h"

namespace {

constexpr std::string_view reservedPrefix = "__";

bool isNamed(const SymbolEntry* symbol, const char* name) { return std::strcmp(symbol->name, name) == 0; }

// The name under a 16-bit convention: 7 prefixes '_', 8 is upper case, 9 prefixes '@'.
const char* decoratedName(const char* name, uint8_t linkage) {
  switch (linkage) {
    case LINKAGE_CODE_FAR16_CDECL: return joinPoolName({"_", name});
    case LINKAGE_CODE_FAR16_FASTCALL: return joinPoolName({"@", name});
    case LINKAGE_CODE_FAR16_PASCAL: {
      const char* upper = joinPoolName({name});
      for (char* c = const_cast<char*>(upper); *c; ++c) *c = char(std::toupper(uint8_t(*c)));
      return upper;
    }
    default: return name;
  }
}

int builtinRow(const char* name) {
  return symbolTableHooks.findBuiltin ? symbolTableHooks.findBuiltin(name) : 0;
}

void makeBuiltin(SymbolEntry* symbol, int row) {
  symbol->storageClass = STORAGE_BUILTIN;
  symbol->linkage = LINKAGE_BUILTIN_CODE;
  symbol->callCount = row;
}

void makeProcedure(SymbolEntry* symbol, uint8_t linkage) {
  symbol->linkage = linkage;
  symbol->codeIndex = -1;
  if (!symbol->alignment) symbol->alignment = uint8_t(defaultAlignment());
  noteSymbolAlignment(symbol->alignment);
}

// A procedure that the front end marks as a candidate for a built-in function. Below
// level 1, and always in qwplain, which has no table of built-ins, only "__alloca" and
// "__parmdwords" are built-ins; the others are called without their leading "__" at
// level 0 and in qwplain.
void recogniseBuiltin(SymbolEntry* symbol) {
  if (isNamed(symbol, "__alloca")) return makeBuiltin(symbol, 0);
  if (isNamed(symbol, "__parmdwords")) return makeBuiltin(symbol, builtinRow(symbol->name));
  if (optLevel >= 1)
    if (int row = builtinRow(symbol->name)) return makeBuiltin(symbol, row);
  makeProcedure(symbol, LINKAGE_CODE_OPTLINK);
  symbol->symbolFlags &= ~SYM_BUILTIN;
  if (dropsReservedPrefix() && std::string_view(symbol->name).starts_with(reservedPrefix))
    symbol->name += reservedPrefix.size();
  if (isNamed(symbol, "setjmp")) symbol->procFlags |= PROC_SETJMP;
}

}  // namespace

void defineSymbolStorage(SymbolEntry* symbol, int32_t typeNumber, int32_t storageValue,
                         uint8_t linkage, uint8_t nestingLevel, uint16_t value16) {
  if (typeNumber < 0) reportMessage(MOD_QWSYM, msg::KJT4005, __LINE__, 0);
  if (typeNumber > 0 && !typeByNumber(typeNumber))
    defineTypeEntry(typeNumber, nullptr, 0, 0, 0, 0, 0, 0);
  symbol->typeEntry = typeByNumber(typeNumber);
  symbol->storageValue = storageValue;
  symbol->nestingLevel = nestingLevel;
  symbol->storageValue2 = value16;
  if (!linkage) return;
  if (symbol->symbolFlags & SYM_BUILTIN) return recogniseBuiltin(symbol);
  makeProcedure(symbol, linkage);
  symbol->name = decoratedName(symbol->name, linkage);
}

void mapExternalName(SymbolEntry* symbol, const char* text, size_t length) {
  symbol->name = poolName(text, length);
}
