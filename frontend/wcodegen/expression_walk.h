// The two passes over an expression tree: the semantic pass through semanticTable and
// the code pass through walkTable, and the hand-over of the result to the grammar's
// entry.
#pragma once
#include <cstdint>

#include "wcodegen/expression_tree.h"

// Both passes for the expression whose root is the entry's tree; returns the errors.
int checkAndGenerateExpr(ParseEntry* entry, uint8_t context);
// The semantic pass alone, bottom up.
int checkExprTree(ExprNode* node, uint8_t context);
void exprResultToEntry(ExprNode* node, ParseEntry* entry);
// The usual decay of a value: a function to a pointer to it, an array to a pointer to
// its element; neither is an lvalue then.
void decayType(TypeDesc& t);
// The code pass for the entry's tree.
int WcodeWalk(ParseEntry* entry, uint8_t context);
// Walks one operand: its walk handler leaves its records in its own lists.
void walkOperand(ExprNode* node, uint8_t context);
// Every record of a tree: the side code of every node in post-order, then the code.
WcodeListNode* collectTreeCode(ExprNode* node);
// Appends a list to a node's own code (or side code).
void appendCode(ExprNode* node, WcodeListNode* list);
void appendSideCode(ExprNode* node, WcodeListNode* list);

// Fill the tables from the handler lists; once, before the first expression.
void initSemanticTable();
void initWalkTable();
