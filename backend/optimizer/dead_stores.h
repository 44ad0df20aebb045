// The stores that the optimizing walk holds back until they are read, overwritten or
// found dead at the procedure's end; the post-increments that it moves down their block;
// the order of runs of register stores; and the statement deletion that keeps all this
// and the label reference table in step with the trees.
#pragma once
#include <cstdint>

struct BasicBlock;
struct SymbolEntry;
struct WcodeNode;

// A store whose value no read has needed yet.
struct PendingStore {
  PendingStore* next;
  PendingStore* previous;
  BasicBlock* block;
  WcodeNode* store;     // an STR
  int32_t reads;        // loads since the store that may read its bytes
  bool crossedJump;     // a jump to a statement, loop-head or loop-exit label followed it
};

// The walk's handlers, when it optimizes: a load (LDA, LOD) may read pending stores; a
// load through an address (IND) may read every store of an escaping or non-local
// variable; a store ends or starts pending stores; a call may read what escapes or is
// not local; a jump hands the pending stores on by its target's kind; END deletes the
// stores that nothing read.
void noteLoad(WcodeNode* load);
void noteIndirectLoad(WcodeNode* load);
void noteStore(WcodeNode* store);
void noteCall(WcodeNode* call);
void noteJump(WcodeNode* jump);
void noteEnd();
// At the end of each block: its deferred increments placed after its last statement,
// its pending stores carried into the next blocks.
void endBlockStores(BasicBlock* block);
// Every pending store and deferred increment let go (at the walk's end).
void releasePendingStores();
// Moves the deferred increments that the node must see (all of them with all) before
// the current statement, or after it with after.
void placeDeferredIncrements(WcodeNode* node, bool all, bool after);
// The pending stores of the current block (or of the earlier blocks), newest first.
PendingStore* pendingStores(bool carried);

// Whether the variable is an automatic or a parameter of the procedure being walked.
bool isOwnLocal(const SymbolEntry* symbol);

// Deletes the tree (a statement of its block when isStatement) and returns what
// releasing it gives; unless keepCounts, label counts and read counts follow. END stays
// and is returned unchanged.
WcodeNode* removeStatementTree(WcodeNode* node, bool isStatement, bool keepCounts);
// Deletes the statement and every later one of its block, the last first; END stays.
void deleteStatementsFrom(WcodeNode* statement, bool keepCounts);
// Takes the statement out of its chain, its trees untouched; the block, when known,
// spares the search for the chain's first statement.
void unlinkStatement(BasicBlock* block, WcodeNode* statement);

// In the runs of SGR statements from first on, taller trees move above lower ones where
// neither reads the other's variable.
void orderRegisterStores(WcodeNode* first, BasicBlock* block);
// Whether the block of the label begins, before any other use of the store's variable,
// with a store that writes every byte the given store writes.
bool storedFirstAtLabel(SymbolEntry* label, const WcodeNode* store);
// The first node of the tree, operands before their operator, that names the symbol.
WcodeNode* findSymbolNode(WcodeNode* tree, const SymbolEntry* symbol);
// Whether a node of the tree names the symbol (its alias symbol, or its symbol without one).
bool referencesSymbol(const SymbolEntry* symbol, WcodeNode* tree);
