// The detours of the front end's logical values, taken out during the optimizing walk:
// a jump to a block that only sets a killed flag temporary to 0 or 1 and tests it goes
// straight to where the test would go (branch threading), the stores of the flag on each
// path jump on the same way, and an if-else that stores one of two neighbouring
// constants into one variable becomes one store of the condition. The label reference
// table stays in step throughout.
#pragma once

struct BasicBlock;
struct SymbolEntry;
struct WcodeNode;

// The blocks that start with a label, for the walk that begins (and forgets them when
// blocks is null).
void startFlagThreading(BasicBlock* blocks);

// A conditional jump in the current block to a block that sets the flag and tests it
// goes where the test sends that value; the jumps right behind it to the same label go
// along, and the earlier jumps to it follow.
void threadFlagBranch(WcodeNode* jump, BasicBlock* block);
// The store of 0 or 1 to a killed flag, followed by the UJP to the block that tests it:
// the UJP goes where the test would go. Returns the store, or null when it was deleted.
WcodeNode* threadFlagStoreJump(WcodeNode* store, SymbolEntry* flag, int value, WcodeNode* jump, BasicBlock* block);
// The same for a store that ends its block, falling into the block that tests the flag:
// a new UJP behind it takes the path that the test would take.
WcodeNode* threadFlagStoreFallThrough(WcodeNode* store, SymbolEntry* flag, int value, BasicBlock* block);
// Whether a node that two holders share occurs both in a statement of the block before
// the given one and in the given one or a later one (the block cannot be split there).
bool sharesValuesAcross(WcodeNode* statement, BasicBlock* block);
// if (c) x = a; else x = b; with a and b equal or one apart becomes one store of x,
// exactly 0 or 1 from the condition plus the smaller constant. Returns the statement
// that the jump became (the jump itself when nothing changed).
WcodeNode* mergeConditionalStore(WcodeNode* jump);

// The new label that heads a block split from the given one right after the statement,
// the statements after it moving into the new block (which binds the registers as the
// given one does and starts without a cell list).
SymbolEntry* splitBlockAfter(BasicBlock* block, WcodeNode* statement);
