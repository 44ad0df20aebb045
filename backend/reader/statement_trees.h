// A procedure's statement trees, grouped in basic blocks.
#pragma once
#include <cstdint>

struct BasicBlock;
struct SymbolEntry;

// The symbol of the ENT that opens the block's first statement, or null.
SymbolEntry* enteredProcedure(const BasicBlock* block);
// The source line of the block's first statement.
int32_t firstStatementLine(const BasicBlock* block);
BasicBlock* nextBlock(const BasicBlock* block);
// Generates the code of the block's statements, from its first one.
void generateBlockCode(BasicBlock* block);
// Gives the block's statement trees back once its code is written.
void releaseBlockStatements(BasicBlock* block);
