#include "reader/statement_trees.h"

// Stand-ins until records become statement trees: no block exists to be asked.
SymbolEntry* enteredProcedure(const BasicBlock*) { return nullptr; }
int32_t firstStatementLine(const BasicBlock*) { return 0; }
BasicBlock* nextBlock(const BasicBlock*) { return nullptr; }
void generateBlockCode(BasicBlock*) {}
void releaseBlockStatements(BasicBlock*) {}
