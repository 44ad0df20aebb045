// Statement trees rebuilt from the postfix records with an operand stack, grouped into
// basic blocks at the boundaries the operator table marks, and blocks grouped into
// procedures.
#pragma once
#include <cstdint>

struct BasicBlock;
struct SymbolEntry;
struct WcodeNode;

// The next statement (or a short chain of them: the stores of DUP/OVER copies), its
// last statement stored in *last; null at the end of the input.
WcodeNode* buildTree(WcodeNode** last);
// The next basic block, or null at the end of the input.
BasicBlock* readBasicBlock();
// The block list of the next procedure, or null at the end of the input. The first list
// holds the statements of the symbol and data streams; a procedure's entry LOC and the
// OPTN records before its ENT open its own first block.
BasicBlock* readProcedure();

// The ENT of a procedure's block list, after the OPTN and LOC statements that lead to
// it; null when the list has none.
WcodeNode* procedureEntry(const BasicBlock* blocks);

WcodeNode* copyTree(WcodeNode* node);
// Drops one hold on the node (and, with recursive, on its operands when it was their
// last holder); frees it when no holder is left.
void releaseTree(WcodeNode* node, bool recursive);
// Takes a statement out of its block: unlinked when it has statements on both sides,
// otherwise its operands go and it becomes NOP.
void deleteStatement(BasicBlock* block, WcodeNode* statement);
void releaseBlockStatements(BasicBlock* block);
// A block's statement list (the first statement's previous link is the last): the chain
// first..last goes at its end; one statement goes at its end, before or after another.
void appendStatements(BasicBlock* block, WcodeNode* first, WcodeNode* last);
void appendStatement(BasicBlock* block, WcodeNode* statement);
void insertStatementBefore(BasicBlock* block, WcodeNode* statement, WcodeNode* before);
void insertStatementAfter(BasicBlock* block, WcodeNode* statement, WcodeNode* after);

// Message 6 for trees that cannot be built, with the line of the record being read.
void invalidTrees(int internalLine);

// The bytes that a call's arguments take on the stack (each rounded up to 4).
uint32_t argumentBytes(const WcodeNode* call);
// Order numbers that code generation gives statements; 0 again for every procedure.
extern int16_t statementSequence;

// Back to the state at program start, for the tests.
void resetStatementTrees();

