// Statement trees rebuilt from the postfix records with an operand stack, grouped into
// basic blocks at the boundaries the operator table marks, and blocks grouped into
// procedures; the per-block code-generation loop and the code generator of POP.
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

// Code generation of a block's statements from its first one; true when the last
// statement was EOF.
bool generateBlockCode(WcodeNode* first);
// The code generator of POP, where tail calls are recognised.
void* genPop(WcodeNode* node);
// The statement after this one, LAB, LOC and KGR skipped, on into the following blocks
// (sameBlock: it is in the current block); running off the last block is message 6.
WcodeNode* nextRealStatement(WcodeNode* statement, bool* sameBlock);
// A RET, or a jump to the procedure's exit.
bool returnsNext(const WcodeNode* statement);
// After a tail call made in this statement, the return that follows it in its block and
// the KGR statements behind it are not generated.
void dropReturnAfterTailCall(WcodeNode* statement, WcodeNode* following, bool sameBlock);

// The bytes that a call's arguments take on the stack (each rounded up to 4).
uint32_t argumentBytes(const WcodeNode* call);
// Order numbers that code generation gives statements; 0 again for every procedure.
extern int16_t statementSequence;

// Back to the state at program start, for the tests.
void resetStatementTrees();

