// Services that the constant folders share: constant values by size, the side-effect
// test of a tree, operand removal, and the holds of the nodes they rewrite.
// The folders' rules: a folder rewrites its node in place and returns the replacement; a
// node held elsewhere keeps its other holders (its operand gains a hold rather than the
// node being freed), a shared constant is copied before it changes, and a rewrite that
// would move part of a node's value above it leaves a node of several holders alone. An
// operand that must be evaluated is never dropped by an identity (f() * 0 stays), and a
// checked IXA keeps its index as it is, so that its check sees the index.
#pragma once
#include <cstdint>

struct SymbolEntry;
struct WcodeNode;

// The LDC's first constant word by the node's size: 1 and 2 bytes sign-extended for
// type 5 and zero-extended otherwise, 4 bytes the word, any other size 0.
int32_t constantValue(const WcodeNode* node);
// Whether evaluating the tree does more than produce its value: a call, a volatile
// load or store, an anchored store, anywhere in the tree.
bool hasSideEffects(const WcodeNode* node);
// Whether an identity may not drop the tree: it calls, loads through a pointer, stores,
// or touches a volatile object.
bool mustBeEvaluated(const WcodeNode* node);
// Removes the first (right) operand, the second moving up; the removed one is released.
void dropFirstOperand(WcodeNode* node);
// Removes and releases the second (left) operand.
void dropSecondOperand(WcodeNode* node);

// One more holder of the node.
void addHold(WcodeNode* node);
// A copy of the tree, held once.
WcodeNode* heldCopy(WcodeNode* node);
// The node takes another operator: a DIV or MOD leaves its partner.
void changeOperator(WcodeNode* node, uint8_t op);
// The value of size bytes extended to 32 bits: sign-extended when isSigned.
int32_t extendFromSize(int32_t value, int32_t size, bool isSigned);
// The comparison that holds with its operands exchanged (GEQ and LEQ, GRT and LES).
uint8_t mirroredComparison(uint8_t op);

// Releases the node's operands; it becomes a leaf.
void releaseOperands(WcodeNode* node);
// The node becomes an LDC of the value (a data pointer of value 0 takes type 5).
WcodeNode* becomeConstant(WcodeNode* node, int32_t value);
// The operand in slot index is replaced by its own operand in slot innerIndex.
WcodeNode* replaceOperandByItsOperand(WcodeNode* node, int index, int innerIndex = 0);
// 1 + the largest operand height, 1 for a leaf.
void recomputeHeight(WcodeNode* node);
// Puts the operand into slot index (held once by the node), keeping the count.
void setOperandSlot(WcodeNode* node, int index, WcodeNode* operand);
// A new node of op, type and size with the given operands (right first), each taking
// the hold the caller had on it.
WcodeNode* newFoldNode(uint8_t op, uint8_t type, int32_t size, WcodeNode* right, WcodeNode* left);
