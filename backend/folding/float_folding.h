// Floating constant folding: operations on floating literals are computed in 80-bit
// precision with the exceptions masked, and a fold that raises invalid operation, zero
// divide, overflow or underflow is given up, leaving the operation to run time. Results
// become literals of a pool shared by value ("@CONS" symbols).
#pragma once
#include <cstddef>
#include <cstdint>

struct SymbolEntry;
struct WcodeNode;

// The literal symbol of a floating value of size 4, 8 or 16 (the first 10 bytes of a
// long double count); a new literal is defined when absent and create is set, else null.
SymbolEntry* internFloatLiteral(const uint8_t* value, uint32_t size, bool create);

// Called with each operand of a folded node, and flag 1, before the operand is released.
using FloatFoldCallback = void (*)(WcodeNode* operand, int flag);

// Folds a floating binary node whose operands are both loads of floating literals.
WcodeNode* foldFloatBinary(WcodeNode* node);
WcodeNode* foldFloatWithCallback(WcodeNode* node, FloatFoldCallback callback);
// NEG, ABS and CONV of floating literals and CONV of integer constants to floating.
WcodeNode* foldFloatUnary(WcodeNode* node);
// The floating counterpart of simplifyBinary, for floating nodes and comparisons of
// floating operands.
WcodeNode* simplifyFloatTree(WcodeNode* node);

// Back to the state at program start, for the tests.
void resetFloatFolding();
