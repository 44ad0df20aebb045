#include "wcodegen/symbols.h"

SymbolNumbering symbolNumbering;

void initSymbolNumbering() { symbolNumbering.symbolCounter = firstSymbolNumber - 1; }
