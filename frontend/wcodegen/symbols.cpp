#include "wcodegen/symbols.h"

SymbolNumbering symbolNumbering;

void initSymbolNumbering() { symbolNumbering.symbolCounter = firstSymbolNumber - 1; }

void resetStaticDataLayout() {
  symbolNumbering.staticDataLabel = 1;
  symbolNumbering.readOnlyStringLabel = 2;
  symbolNumbering.staticDataEnd = 0;
  symbolNumbering.readOnlyStringEnd = 0;
}
