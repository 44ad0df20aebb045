// The folders of the integer operators (the optimizer column of operatorTable): constant
// expressions, trivial identities and operand order settled on the statement trees
// before code generation. Each takes a node and returns the node that replaces it.
#pragma once
#include <cstdint>

struct WcodeNode;

WcodeNode* simplifyBinary(WcodeNode* node);
WcodeNode* foldUnary(WcodeNode* node);
WcodeNode* foldIncDec(WcodeNode* node);
WcodeNode* foldIndirect(WcodeNode* node);
WcodeNode* foldIndex(WcodeNode* node);
WcodeNode* foldStoreThroughAddress(WcodeNode* node);

// -x of a tree: a NEG removed, a constant negated, a NEG added above anything else.
WcodeNode* negateTree(WcodeNode* node);
// The exponent of a positive power of two, else 0.
int log2OfPowerOfTwo(int32_t value);

// left op right for two integer constants in 32-bit two's complement (false when the
// operator does not combine constants, or divides by 0); compareSigned orders compares.
bool foldIntegerConstants(uint8_t op, int32_t left, int32_t right, bool isSigned, bool compareSigned,
                          int32_t* result);
// A division or remainder by a constant zero: its message, once for the node and only
// when it has a source line.
void reportZeroDivisor(WcodeNode* node);

// Set whenever a folder introduces or moves a NEG; the tree walk reads and clears it.
extern bool negationIntroduced;

// What the tree walk tells the folders of the node being folded: its parent's
// operator (the walker's parent stack), and whether the parent lets the node be
// computed in a narrower size. Not set, every node counts as the top of its operand
// chain and no arithmetic is narrowed.
struct WalkerServices {
  uint8_t (*parentOperator)() = nullptr;
  uint8_t (*narrowingAllowed)(WcodeNode* operand) = nullptr;
};
extern WalkerServices walkerServices;

// Enters the folders in operatorTable's optimizer column.
void registerIntegerFolders();
