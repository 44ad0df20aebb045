/*
 * Builds expression trees bottom-up as the parser reduces. An action reads its operands from
 * rightSide(n), counted from zero, joins their trees under a new node and leaves that node in the
 * entry of the production's left side, which is also rightSide(0), so the next reduction finds it
 * there. The entry handed over with an operator gives the node its position. Operand types are not
 * checked here; only the index of an offsetof subscript goes through the expression check at once.
 */
#include "parser/expressions.h"

#include "grammar_productions.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "parser/parser_engine.h"
#include "parser/scopes.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/wcode_lists.h"

namespace {

// A token alone does not settle the operator: TK_STAR is EOP_MULTIPLY among the binary operators
// and EOP_INDIRECTION among the prefix ones. Hence two tables, with the production choosing
// between them.
struct TokenOperator {
  int32_t token;
  uint8_t op;
};

// The operator a binary production builds, by its operator token.
constexpr TokenOperator binaryOperators[] = {
    {TK_PLUS, EOP_ADD},
    {TK_MINUS, EOP_SUBTRACT},
    {TK_STAR, EOP_MULTIPLY},
    {TK_SLASH, EOP_DIVIDE},
    {TK_PERCENT, EOP_REMAINDER},
    {TK_ASSIGN, EOP_ASSIGN},
    {TK_PLUS_ASSIGN, EOP_ADD_ASSIGN},
    {TK_MINUS_ASSIGN, EOP_SUBTRACT_ASSIGN},
    {TK_STAR_ASSIGN, EOP_MULTIPLY_ASSIGN},
    {TK_SLASH_ASSIGN, EOP_DIVIDE_ASSIGN},
    {TK_PERCENT_ASSIGN, EOP_REMAINDER_ASSIGN},
    {TK_SHIFT_RIGHT_ASSIGN, EOP_SHIFT_RIGHT_ASSIGN},
    {TK_SHIFT_LEFT_ASSIGN, EOP_SHIFT_LEFT_ASSIGN},
    {TK_AND_ASSIGN, EOP_AND_ASSIGN},
    {TK_XOR_ASSIGN, EOP_XOR_ASSIGN},
    {TK_OR_ASSIGN, EOP_OR_ASSIGN},
    {TK_SHIFT_RIGHT, EOP_SHIFT_RIGHT},
    {TK_SHIFT_LEFT, EOP_SHIFT_LEFT},
    {TK_AMPERSAND, EOP_AND},
    {TK_BAR, EOP_OR},
    {TK_CARET, EOP_XOR},
    {TK_LOGICAL_AND, EOP_LOGICAL_AND},
    {TK_LOGICAL_OR, EOP_LOGICAL_OR},
    {TK_GREATER, EOP_GREATER},
    {TK_LESS, EOP_LESS},
    {TK_GREATER_EQUAL, EOP_GREATER_EQUAL},
    {TK_LESS_EQUAL, EOP_LESS_EQUAL},
    {TK_EQUAL, EOP_EQUAL},
    {TK_NOT_EQUAL, EOP_NOT_EQUAL},
    {TK_COMMA, EOP_COMMA},
};

// The operator a prefix production builds, by its first token.
constexpr TokenOperator prefixOperators[] = {
    {TK_INCREMENT, EOP_PRE_INCREMENT}, {TK_DECREMENT, EOP_PRE_DECREMENT},
    {TK_STAR, EOP_INDIRECTION},        {TK_AMPERSAND, EOP_ADDRESS},
    {TK_MINUS, EOP_NEGATE},            {TK_PLUS, EOP_UNARY_PLUS},
    {TK_NOT, EOP_LOGICAL_NOT},         {TK_TILDE, EOP_COMPLEMENT},
};

// Linear search, so the order of a table is free as long as no token stands in it twice.
template <size_t N>
uint8_t operatorOf(const TokenOperator (&table)[N], int32_t token) {
  for (const TokenOperator& entry : table)
    if (entry.token == token) return entry.op;
  // A token missing from the table raises no message; the node is then built with EOP_EMPTY. A new
  // operator in the grammar therefore needs its table row too.
  return EOP_EMPTY;
}

ExprNode* node(uint8_t op, ExprNode* left, ExprNode* right, const ParseEntry& at) {
  return newOperatorNode(op, left, right, &at);
}

// A type-name leaf carrying the type of the entry.
ExprNode* typeNameLeaf(const ParseEntry& at, const TypeDesc& type) {
  ExprNode* leaf = newLeafNode(EOP_TYPE_NAME, &at);
  // Set separately because the wanted type need not be the entry's own: sizeofType passes the left
  // side's entry together with the type from rightSide(2).
  leaf->value.type = type;
  return leaf;
}

// The member-name leaf of a member entry: the one its action made, else a new one.
ExprNode* memberLeaf(const ParseEntry& member) {
  return member.expr ? member.expr : newLeafNode(EOP_MEMBER_NAME, &member);
}

// The type operand of __offsetof: the aggregate's type, as a type-name leaf.
ExprNode* offsetofTypeLeaf(ParseEntry& aggregate) {
  aggregate.value.constValue.integer = 0;
  TypeDesc& type = aggregate.value.type;
  // Steps over one typedef level only, and changes the entry itself as well as the leaf. A typedef
  // type without a base stays as it is.
  if (type.code == TC_TYPEDEF && type.base) type = *type.base;
  // Reading a type specifier switches this flag off; from here on typedef names must be recognised
  // again.
  typedefNamesRecognised = true;
  return typeNameLeaf(aggregate, type);
}

}  // namespace

void binaryExpression(int) {
  ParseEntry& op = rightSide(1);
  // Positioned at the operator, not at the left operand. Assignments and the comma take this path
  // too.
  parseValue->expr = node(operatorOf(binaryOperators, op.firstToken), rightSide(0).expr, rightSide(2).expr, op);
}

void castExpression(int) {
  ParseEntry& typeName = rightSide(1);
  // The type becomes the left operand and the value the right one: (int)a is a cast over a
  // type-name leaf and an identifier leaf.
  typeName.expr = typeNameLeaf(typeName, typeName.value.type);
  parseValue->expr = node(EOP_CAST, typeName.expr, rightSide(3).expr, rightSide(0));
}

void conditionalExpression(int) {
  ParseEntry& colon = rightSide(3);
  // A node has two operands, so the two results are paired under EOP_ARMS at the colon first, and
  // that pair becomes the right operand of the conditional.
  colon.expr = node(EOP_ARMS, rightSide(2).expr, rightSide(4).expr, colon);
  parseValue->expr = node(EOP_CONDITIONAL, rightSide(0).expr, colon.expr, rightSide(1));
}

void subscriptExpression(int) {
  parseValue->expr = node(EOP_SUBSCRIPT, rightSide(0).expr, rightSide(2).expr, rightSide(1));
}

// The right operand stays null for a call without arguments; callWithArguments fills it in later.
void callOpen(int) { parseValue->expr = node(EOP_CALL, rightSide(0).expr, nullptr, rightSide(0)); }

// No new node: the call made by callOpen is already in rightSide(0) and only gains its argument
// list.
void callWithArguments(int) { setRightOperand(rightSide(0).expr, rightSide(1).expr); }

// The null left operand marks the end of the argument chain.
void firstArgument(int) { parseValue->expr = node(EOP_ARGUMENT, nullptr, rightSide(0).expr, rightSide(0)); }

void nextArgument(int) {
  // The list so far goes to the left, so the last argument is outermost: f(a, b) holds b at the
  // top node and a one level down. A walk in source order must go down the left side first.
  parseValue->expr = node(EOP_ARGUMENT, rightSide(0).expr, rightSide(2).expr, rightSide(2));
}

void memberAccess(int) {
  ParseEntry& op = rightSide(1);
  uint8_t code = op.firstToken == TK_DOT ? EOP_MEMBER : EOP_POINTER_MEMBER;
  parseValue->expr = node(code, rightSide(0).expr, memberLeaf(rightSide(2)), op);
}

void postfixExpression(int) {
  ParseEntry& op = rightSide(1);
  uint8_t code = op.firstToken == TK_INCREMENT ? EOP_POST_INCREMENT : EOP_POST_DECREMENT;
  parseValue->expr = node(code, rightSide(0).expr, nullptr, op);
}

void prefixExpression(int) {
  ParseEntry& op = rightSide(0);
  // Operators with one operand keep it on the left and leave the right null, as the postfix ones
  // do.
  parseValue->expr = node(operatorOf(prefixOperators, op.firstToken), rightSide(1).expr, nullptr, op);
}

void sizeofExpression(int) { parseValue->expr = node(EOP_SIZEOF, rightSide(1).expr, nullptr, rightSide(0)); }

void sizeofType(int) {
  ExprNode* leaf = typeNameLeaf(*parseValue, rightSide(2).value.type);
  parseValue->expr = node(EOP_SIZEOF, leaf, nullptr, rightSide(0));
}

void constantLeaf(int) { parseValue->expr = newLeafNode(EOP_CONSTANT, parseValue); }

void stringLeaf(int) {
  bool wide = parseValue->firstToken == TK_WIDE_STRING;
  parseValue->expr = newLeafNode(wide ? EOP_WIDE_STRING : EOP_STRING, parseValue);
}

// An identifier operand names the ordinary declaration its chain holds; a name without
// one is entered as undeclared, so that the check reports it once.
void identifierLeaf(int) {
  ParseEntry& e = *parseValue;
  // With a name cell the chain decides, whatever declaration the entry carries; the entry's own
  // declaration counts only when there is no cell.
  DeclRecord* decl = ordinaryDeclaration(e.value.nameCell ? e.value.nameCell->first : e.value.decl);
  if (!decl && e.value.nameCell) {
    SourcePosition at = sourcePositionOf(e.position);
    decl = declareName(e.value.nameCell, e.value.spelling, NS_ORDINARY, DK_FILE, nullptr, &at);
  }
  // Must come before the leaf is made, since the leaf is built from this entry. It can still be
  // null when the entry has neither a cell nor an ordinary declaration.
  e.value.decl = decl;
  e.expr = newLeafNode(EOP_IDENTIFIER, &e);
}

void parenthesizedExpression(int) {
  ParseEntry& open = rightSide(0);
  ExprNode* inner = rightSide(1).expr;
  // Nested parentheses collapse into the inner node, which moves to the outer opening one: ((a))
  // gives a single EOP_PARENTHESES at the first parenthesis.
  if (inner && inner->op == EOP_PARENTHESES) {
    inner->position = open.position;
    open.expr = inner;
    return;
  }
  open.expr = node(EOP_PARENTHESES, inner, nullptr, open);
}

void offsetofExpression(int) {
  parseValue->expr = node(EOP_OFFSETOF, rightSide(2).expr, nullptr, rightSide(0));
}

void offsetofMember(int) {
  ParseEntry& op = rightSide(1);
  parseValue->expr = node(EOP_OFFSETOF_MEMBER, rightSide(0).expr, memberLeaf(rightSide(2)), op);
}

void offsetofSubscript(int) {
  ParseEntry& index = rightSide(2);
  // Has to run before the tree is linked below: index.expr is read again afterwards, and may then
  // be null.
  checkAndGenerateExpr(&index, CtxValue);
  // Only the index's value counts: its code is never written, even when the
  // designator is refused.
  if (index.expr) freeWcodeList(collectTreeCode(index.expr));
  parseValue->expr = node(EOP_OFFSETOF_SUBSCRIPT, rightSide(0).expr, index.expr, rightSide(0));
}

void offsetofTypeOperand(int production) {
  // Both places of the packing keyword give the same tree, an EOP_OFFSETOF_TYPE node over the type
  // leaf; only the entries swap places. Without the keyword the bare leaf is the result, so the
  // extra node is what tells a packed operand apart.
  if (production == P_PACKED_BEFORE_AGGREGATE) {
    ExprNode* leaf = offsetofTypeLeaf(rightSide(1));
    parseValue->expr = node(EOP_OFFSETOF_TYPE, leaf, nullptr, rightSide(0));
  } else if (production == P_PACKED_AFTER_AGGREGATE) {
    ExprNode* leaf = offsetofTypeLeaf(rightSide(0));
    ParseEntry& packed = rightSide(1);
    packed.expr = node(EOP_OFFSETOF_TYPE, leaf, nullptr, packed);
    parseValue->expr = packed.expr;
  } else {
    parseValue->expr = offsetofTypeLeaf(*parseValue);
  }
}

void offsetofTypedef(int) {
  ParseEntry& e = *parseValue;
  DeclRecord* typedefDecl = e.value.decl;
  // Without a declaration the entry keeps its type, but typedefDecl is still overwritten with
  // null.
  if (typedefDecl) e.value.type = typedefDecl->type;
  e.value.typedefDecl = typedefDecl;
}
