#include "wcodegen/expression_tree.h"

#include <algorithm>
#include <cstdio>

#include "base/arena.h"
#include "base/diagnostics.h"
#include "base/front_end_state.h"

ExpressionState expressionState;
SemanticHandler semanticTable[exprOperatorCount];
WalkHandler walkTable[exprOperatorCount];

namespace {

ExprPool& pool = expressionState.pool;

// The nodes are given their value-initialised form as they are handed out.
ExprBlock* newExprBlock() {
  auto* block = permanentArray<ExprBlock>(1);
  block->first = permanentArray<ExprNode>(exprNodesPerBlock);
  block->last = block->first + exprNodesPerBlock - 1;
  block->next = nullptr;
  return block;
}

// A node may hold what a tree before the last rewind left in it, and a node's TypeDesc
// has its own initialisers: each node is cleared once, as it is handed out.
ExprNode* cleared(ExprNode* node) {
  *node = ExprNode{};
  return node;
}

ExprNode* takeNode() {
  if (!pool.currentNode || pool.currentNode == pool.currentBlock->last) return newExprNode();
  return cleared(++pool.currentNode);
}

// The levels an operator adds: those of the W-code it becomes.
uint16_t levelsOfOperator(uint8_t op) {
  switch (op) {
    case EOP_PARENTHESES: return 0;
    case EOP_LOGICAL_NOT: case EOP_SUBSCRIPT: return 2;
    case EOP_GREATER: case EOP_LESS: case EOP_GREATER_EQUAL: case EOP_LESS_EQUAL:
    case EOP_EQUAL: case EOP_NOT_EQUAL: return 2;
    default: return 1;
  }
}

// A leaf is a level of its own, as a load is for the code generator.
uint16_t levelsOf(const ExprNode* node) { return node ? std::max<uint16_t>(node->levels, 1) : 0; }

// An argument's value is pushed apart from the call: only the chain of arguments adds
// a level (a nested call takes one, a long argument list one per argument).
void countLevels(ExprNode* node) {
  uint32_t own = levelsOfOperator(node->op);
  uint32_t right = node->op == EOP_ARGUMENT ? levelsOf(node->right) : own + levelsOf(node->right);
  uint32_t levels = std::max(own + levelsOf(node->left), right);
  if (levels > expressionLevelLimit) {
    char limit[8];
    std::snprintf(limit, sizeof limit, "%u", unsigned(expressionLevelLimit));
    reportDiagnostic(msg::KJT0243, positionOf(node), limit, nullptr);
  }
  node->levels = uint16_t(levels);
}

}  // namespace

ExprNode* newExprNode() {
  if (!pool.firstBlock) {
    pool.firstBlock = pool.currentBlock = newExprBlock();
  } else if (!pool.currentNode) {
    pool.currentBlock = pool.firstBlock;
  } else {
    if (!pool.currentBlock->next) pool.currentBlock->next = newExprBlock();
    pool.currentBlock = pool.currentBlock->next;
  }
  pool.currentNode = pool.currentBlock->first;
  return cleared(pool.currentNode);
}

ExprNode* newLeafNode(uint8_t kind, const ParseEntry* entry) {
  ExprNode* node = takeNode();
  node->op = kind;
  const ParseValue& v = entry->value;
  switch (kind) {
    case EOP_EMPTY:
    case EOP_IDENTIFIER:
    case EOP_MEMBER_NAME:
    case EOP_TYPE_NAME:
      node->value.decl = v.decl;
      node->value.nameCell = v.nameCell;
      node->value.spelling = v.spelling;
      break;
    case EOP_CONSTANT:
    case EOP_STRING:
    case EOP_WIDE_STRING:
      node->value.value = v.constValue;
      node->value.type = v.type;
      if (kind == EOP_CONSTANT) break;
      // Until the literal has its array type, its size in bytes stands in the type.
      node->value.type.size = v.literalLength;
      if (kind == EOP_WIDE_STRING) node->value.flags |= EF_WIDE_STRING;
      break;
    default:
      break;
  }
  node->position = entry->position;
  return node;
}

ExprNode* newOperatorNode(uint8_t op, ExprNode* left, ExprNode* right, const ParseEntry* entry) {
  ExprNode* node = takeNode();
  node->op = op;
  node->left = left;
  node->right = right;
  if (left) left->parent = node;
  if (right) right->parent = node;
  if (entry) node->position = entry->position;
  countLevels(node);
  return node;
}

void setRightOperand(ExprNode* node, ExprNode* right) {
  node->right = right;
  if (right) right->parent = node;
  countLevels(node);
}

ExprNode* newNodeAt(uint8_t op, const ExprNode* place) {
  ExprNode* node = takeNode();
  node->op = op;
  node->position = place->position;
  node->parent = place->parent;
  return node;
}

// The nodes are cleared as they are handed out again, not here.
void rewindExprPool() {
  pool.currentBlock = pool.firstBlock;
  pool.currentNode = nullptr;
}

int semanticNothing(ExprNode*, ExprNode*, ExprNode*) { return 0; }
void walkNothing(ExprNode*, uint8_t) {}

SourcePosition positionOf(const ExprNode* node) { return sourcePositionOf(node->position); }

namespace {

void releaseExpressionState() {
  expressionState = ExpressionState{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseExpressionState);

}  // namespace
