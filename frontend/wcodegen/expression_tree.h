// Expression trees: the node record, its pool, the operator codes and the walk
// contexts, and the two handler tables that the semantic pass and the code pass index
// by operator code.
#pragma once
#include <cstdint>

#include "model/parse_entry.h"
#include "model/tokens.h"
#include "model/types.h"

struct DeclRecord;
struct MemberSlot;
struct NameCell;
struct WcodeListNode;

// Operator codes of ExprNode::op.
enum ExprOperator : uint8_t {
  EOP_EMPTY = 0,             // placeholder of an omitted for part
  EOP_IDENTIFIER = 1,
  EOP_CONSTANT = 2,
  EOP_STRING = 3,
  EOP_WIDE_STRING = 4,
  EOP_MEMBER_NAME = 5,
  EOP_TYPE_NAME = 6,
  EOP_INITIALIZER_LIST = 7,
  EOP_ADD = 8,
  EOP_SUBTRACT = 9,
  EOP_MULTIPLY = 10,
  EOP_DIVIDE = 11,
  EOP_REMAINDER = 12,
  EOP_ASSIGN = 13,
  EOP_ADD_ASSIGN = 14,
  EOP_SUBTRACT_ASSIGN = 15,
  EOP_MULTIPLY_ASSIGN = 16,
  EOP_DIVIDE_ASSIGN = 17,
  EOP_REMAINDER_ASSIGN = 18,
  EOP_SHIFT_LEFT_ASSIGN = 19,
  EOP_SHIFT_RIGHT_ASSIGN = 20,
  EOP_AND_ASSIGN = 21,
  EOP_XOR_ASSIGN = 22,
  EOP_OR_ASSIGN = 23,
  EOP_RETURN_STORE = 24,
  EOP_SHIFT_LEFT = 25,
  EOP_SHIFT_RIGHT = 26,      // unsigned left operand
  EOP_SHIFT_27 = 27,         // never made
  EOP_SHIFT_RIGHT_SIGNED = 28,
  EOP_AND = 29,
  EOP_OR = 30,
  EOP_XOR = 31,
  EOP_LOGICAL_AND = 32,
  EOP_LOGICAL_OR = 33,
  EOP_CONDITIONAL = 34,
  EOP_ARMS = 35,
  EOP_GREATER = 36,
  EOP_LESS = 37,
  EOP_GREATER_EQUAL = 38,
  EOP_LESS_EQUAL = 39,
  EOP_EQUAL = 40,
  EOP_NOT_EQUAL = 41,
  EOP_SUBSCRIPT = 42,
  EOP_CALL = 43,
  EOP_ARGUMENT = 45,
  EOP_MEMBER = 46,
  EOP_POINTER_MEMBER = 47,
  EOP_POST_INCREMENT = 48,
  EOP_POST_DECREMENT = 49,
  EOP_UNARY_PLUS = 50,
  EOP_NEGATE = 51,
  EOP_LOGICAL_NOT = 52,
  EOP_COMPLEMENT = 53,
  EOP_ADDRESS = 54,
  EOP_INDIRECTION = 55,
  EOP_PRE_INCREMENT = 56,
  EOP_PRE_DECREMENT = 57,
  EOP_SIZEOF = 58,
  EOP_CAST = 59,
  EOP_COMMA = 60,
  EOP_CONVERSION = 61,
  EOP_OFFSETOF = 62,
  EOP_OFFSETOF_MEMBER = 63,
  EOP_OFFSETOF_TYPE = 64,
  EOP_OFFSETOF_SUBSCRIPT = 65,
  EOP_POINTER_ADD = 66,
  EOP_POINTER_SUBTRACT = 67,
  EOP_DUPLICATE = 68,
  EOP_DECLARATION_OFFSET = 72,  // walk only
  EOP_NULL_POINTER = 73,
  EOP_POINTER_CONSTANT = 74,
  EOP_COLLAPSED = 75,
  EOP_PARENTHESES = 76,
};
inline constexpr int exprOperatorCount = 77;

// What the consumer of an expression wants of its code.
enum WalkContext : uint8_t {
  CtxDiscard = 0,
  CtxValue = 1,
  CtxConstant = 2,
  CtxStaticInit = 3,
  CtxAddress = 4,
  CtxOperand = 5,
  CtxDesignated = 6,
  CtxCondition = 7,
  CtxMemberBase = 8,
  CtxByType = 9,
};

// Bits of ExprNode::flags.
enum ExprFlagBit : uint8_t {
  EF_TRUTH_VALUE = 0x01,  // a comparison, !, or a test against zero
  EF_SIDE_EFFECT = 0x02,
  EF_PACKING_DIFFERS = 0x04,  // a structure argument whose packing differs from its parameter's
  EF_WIDE_STRING = 0x08,
};

// The part of a node that an operator takes over from the operand whose type its
// result has, as one block.
struct ValueDescription {
  DeclRecord* decl = nullptr;     // the declaration named or carried over
  NameCell* nameCell = nullptr;   // identifier leaves
  const char* spelling = nullptr; // identifier leaves: the name (message insert)
  TokenValue value{};             // a constant's value; designators: the byte offset
  TypeDesc type;                  // the result type; code 9 marks an erroneous operand
  uint8_t storageKind = 0;        // of the declaration that the value designates
  uint8_t flags = 0;              // ExprFlagBit
};

struct ExprNode {
  ExprNode* left;
  ExprNode* right;
  ExprNode* parent;
  uint8_t op;
  uint8_t visited;      // 1 once checkExprTree has checked this subtree
  int16_t errorCount;   // errors found in this subtree
  uint16_t levels;      // the subtree's levels of operations as the grammar built it
  ValueDescription value;
  TokenPosition position;
  LvalueDesignation designation;
  int32_t trueLabel;    // condition context: jumped to when true (0: falls through)
  int32_t falseLabel;   // jumped to when false (0: none)
  uint8_t trueKind;
  uint8_t falseKind;
  int32_t tempSymbol;   // a temporary of the assignment walk
  int32_t memberSymbol; // the object or sub-symbol that IND, STO, STR and LOD name
  uint8_t wcodeOp;      // the W-code operator the walk emits for this node
  WcodeListNode* code;     // the records of this node's own operator
  WcodeListNode* sideCode; // records to run before the whole expression
  MemberSlot* memberSlot;  // the cross reference's member path this node reaches
};

// The value description and the designation of an operand, copied into a node.
inline void takeValueOf(ExprNode* node, const ExprNode* operand) {
  node->value = operand->value;
  node->designation = operand->designation;
}
inline bool isConstantNode(const ExprNode* n) { return n && n->op == EOP_CONSTANT; }
inline TypeDesc& typeOf(ExprNode* n) { return n->value.type; }

// ---- Node pool -------------------------------------------------------------------
inline constexpr int exprNodesPerBlock = 40;

struct ExprBlock {
  ExprNode* first;
  ExprNode* last;  // the 40th node
  ExprBlock* next;
};

struct ExprPool {
  ExprBlock* firstBlock = nullptr;
  ExprBlock* currentBlock = nullptr;
  ExprNode* currentNode = nullptr;
};

// The globals of the expression being checked and generated.
struct ExpressionState {
  ExprPool pool;
  uint8_t currentContext = CtxValue;
  int32_t errorCount = 0;
  int32_t sizeofDepth = 0;
  ExprNode* currentRoot = nullptr;
};
extern ExpressionState expressionState;

// When set, sees every tree as the grammar built it, before it is checked in its
// context, and tells whether the tree is to be checked and generated (tests; a reset
// keeps it).
inline bool (*expressionTreeObserver)(const ExprNode* root, uint8_t context) = nullptr;
// Whether the tree is to be checked in the context: always, unless the observer says no.
inline bool treeIsChecked(const ExprNode* root, uint8_t context) {
  return !expressionTreeObserver || expressionTreeObserver(root, context);
}

// The first node of the next pool block (allocating the block when there is none),
// cleared.
ExprNode* newExprNode();
// A leaf of the kind from a grammar entry: kinds 0, 1, 5 and 6 take its declaration,
// name cell and spelling; 2 its constant and type; 3 and 4 the string's text, with
// its size in bytes in type.size until the literal gets its array type; 7 nothing. Every leaf takes the entry's position.
ExprNode* newLeafNode(uint8_t kind, const ParseEntry* entry);
// An operator node over the two operands (either may be null), positioned at the
// entry when one is given.
ExprNode* newOperatorNode(uint8_t op, ExprNode* left, ExprNode* right, const ParseEntry* entry);
// Links the right operand of a node made without it.
void setRightOperand(ExprNode* node, ExprNode* right);

// Every walk over an expression tree (the checks, the folds, the code walk) recurses
// once per level or two, so a tree the grammar builds may have at most this many levels
// of operations: a taller one ends the run with KJT0243 as the node that passes the
// limit is made, before any walk. The levels are counted as the code generator counts
// its own (a comparison, '!' and a subscript take two, parentheses none), so that what
// is accepted here fits its limit too where the operators map one to one.
inline constexpr uint16_t expressionLevelLimit = 2000;
// A node standing where another was, with its position and parent, for rewrites.
ExprNode* newNodeAt(uint8_t op, const ExprNode* place);
// Starts again at the first node; the nodes of the trees before are given out again.
void rewindExprPool();

// ---- Handler tables ----------------------------------------------------------------
using SemanticHandler = int (*)(ExprNode* node, ExprNode* left, ExprNode* right);
using WalkHandler = void (*)(ExprNode* node, uint8_t context);

// A handler that does nothing: checkExprTree skips a slot that holds it.
int semanticNothing(ExprNode*, ExprNode*, ExprNode*);
void walkNothing(ExprNode*, uint8_t);

struct OperatorHandlers {
  uint8_t op;
  SemanticHandler semantic;  // null: the slot keeps what another list gave it
  WalkHandler walk;
};
// One list of operators and their handlers per file that handles them; the tables
// are filled from these lists at start-up.
struct OperatorHandlerList {
  const OperatorHandlers* entries;
  int count;
};

extern SemanticHandler semanticTable[exprOperatorCount];
extern WalkHandler walkTable[exprOperatorCount];

// The message position of a node.
SourcePosition positionOf(const ExprNode* node);
