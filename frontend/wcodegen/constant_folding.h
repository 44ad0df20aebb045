// Constant folding: the folds of the binary and unary operators, the overflow checks
// of integral constant expressions, the test of a condition against zero and the
// test for constant initializers.
#pragma once
#include <cstdint>

#include "base/diagnostics.h"
#include "model/constant_overflow.h"  // checkConstOverflow, checkConstMultiplyOverflow
#include "wcodegen/expression_tree.h"

// Binary folds: both operands are constant nodes; the node becomes a constant.
int foldAdd(ExprNode* node, ExprNode* left, ExprNode* right);
int foldSubtract(ExprNode* node, ExprNode* left, ExprNode* right);
int foldMultiply(ExprNode* node, ExprNode* left, ExprNode* right);
int foldDivide(ExprNode* node, ExprNode* left, ExprNode* right);
int foldRemainder(ExprNode* node, ExprNode* left, ExprNode* right);
int foldShiftLeft(ExprNode* node, ExprNode* left, ExprNode* right);
int foldShiftRight(ExprNode* node, ExprNode* left, ExprNode* right);
int foldBitwise(ExprNode* node, ExprNode* left, ExprNode* right);
int foldCompare(ExprNode* node, ExprNode* left, ExprNode* right, const uint8_t* matrix);

// Unary folds of a constant operand.
int foldComplement(ExprNode* node, ExprNode* operand);
int foldLogicalNot(ExprNode* node, ExprNode* operand);
int foldNegate(ExprNode* node, ExprNode* operand);
int foldPlus(ExprNode* node, ExprNode* operand);
// The operand's value description in the node, integrally promoted.
void promoteConstant(ExprNode* node, const ExprNode* operand);

// Whether a constant node's value is not zero (0.0 for floating values).
bool constantIsTrue(const ExprNode* constant);
// Replaces the root by its test against zero; returns the errors.
int makeConditionTest(ExprNode** root);
// The node compared with zero (op 41), or null on error.
ExprNode* makeNotZeroTest(ExprNode* node);
// Warnings for comparisons with constants.
void checkConstantComparison(ExprNode* node, ExprNode* left, ExprNode* right);
// A constant or an address constant (the byte offset in each node's value).
bool isConstantExpr(ExprNode* node);
