// Small pieces that the operator handlers share: type tests, the reports that show an
// operand's type, rewriting a node into a constant or into one of its operands, and
// the records that end an operator's code.
#pragma once
#include <cstdint>

#include "base/diagnostics.h"
#include "wcodegen/expression_tree.h"

struct WcodeListNode;

inline bool hasValueType(const TypeDesc& t) { return t.code >= firstRealTypeCode; }
inline bool isIntegralType(const TypeDesc& t) { return hasClass(t, TCB_INTEGRAL); }
inline bool isArithmeticType(const TypeDesc& t) { return hasClass(t, TCB_ARITHMETIC); }
inline bool isFloatingType(const TypeDesc& t) { return t.code == TC_FLOATING; }
inline bool isUnsignedType(const TypeDesc& t) { return t.sign == SIGN_UNSIGNED; }
// A pointer, an array or a function: what stands for an address.
inline bool isPointerLike(const TypeDesc& t) { return isDerivedLevel(t); }
inline bool isSeg16Type(const TypeDesc& t) { return (t.qualifiers & Q_SEG16) != 0; }
// The null pointer constant node, or an integer constant 0.
inline bool isNullPointerConstant(const ExprNode* n) {
  return n->op == EOP_NULL_POINTER ||
         (isConstantNode(n) && isIntegralType(n->value.type) && n->value.value.integer == 0);
}
inline bool hasSideEffect(const ExprNode* n) { return n && (n->value.flags & EF_SIDE_EFFECT); }
inline uint8_t sideEffectOf(const ExprNode* a, const ExprNode* b) {
  return uint8_t((hasSideEffect(a) || hasSideEffect(b)) ? EF_SIDE_EFFECT : 0);
}
inline void clearLvalue(ExprNode* n) { n->value.type.flags &= uint8_t(~TF_LVALUE); }
// The object a node designates, and the declaration it names, have their address taken.
void markAddressTaken(const ExprNode* n);
// What a pointer points to, an array's element, or a function itself.
inline TypeDesc* pointeeOrFunction(TypeDesc& t) { return t.code == TC_FUNCTION ? &t : t.base; }

// The enumeration that an operand of an enumeration type, or an enumerator, belongs
// to, known by its first enumerator; null for any other operand.
const DeclRecord* enumerationOf(const ExprNode* n);

// The member of a structure or union with the spelling; null when it has none.
DeclRecord* findMember(const TypeDesc& aggregate, const char* spelling);

// A floating constant's value read in its own precision, and a value stored rounded
// once to a precision, the bytes that the precision leaves unused zero.
inline long double floatingValue(const TokenValue& v, uint8_t sizeKind) {
  if (sizeKind == SK_FLOAT) return v.floatValue;
  if (sizeKind == SK_DOUBLE) return v.doubleValue;
  return v.longDoubleValue;
}
inline void storeFloatingValue(TokenValue& v, uint8_t sizeKind, long double x) {
  v = TokenValue{};
  if (sizeKind == SK_FLOAT) v.floatValue = float(x);
  else if (sizeKind == SK_DOUBLE) v.doubleValue = double(x);
  else v.longDoubleValue = x;
}

// A string literal's bytes follow the quote that begins its pooled text.
inline const char* literalText(const ExprNode* n) { return n->value.value.text + 1; }

// The operand's type shown after a message: the informational message (by default
// "00 KJT0140") at the operand, unless the operand has no type or the error type.
void showOperandType(const ExprNode* operand, const msg::MessageId& id = msg::KJT0140);
// A message at a node's place.
inline void reportAtNode(const msg::MessageId& id, const ExprNode* at, const char* insert = "") {
  reportDiagnostic(id, positionOf(at), insert, nullptr);
}
// A message at a place with an empty insert, followed by the operand's type.
void reportWithType(const msg::MessageId& id, const ExprNode* at, const ExprNode* operand);

// The node becomes a constant without operands holding the 32-bit pattern, of the
// signed or unsigned int type (W-code data type 5 or 6).
void becomeIntConstant(ExprNode* node, uint32_t value, bool isUnsigned);
// The node becomes a constant without operands with the value it holds and the data
// type given.
void becomeConstant(ExprNode* node, uint8_t dataType);
// The node takes its operand's place: the operand's whole node is copied over it, the
// node keeping its parent.
void replaceByOperand(ExprNode* node, ExprNode* operand);

// The check of an identifier operand (the leaf handler), also for a callee.
int checkIdentifierOperand(ExprNode* leaf);
// Under /Ke a value given to an object or parameter of an enumeration type that is
// neither of that enumeration nor one of its enumerators is reported.
void checkEnumerationValue(const ExprNode* target, const ExprNode* source);
// a op= b as a = a op b with the address of a computed once (simple assignment's
// file); the finish of prefix ++ and --.
int rewriteCompoundAssignment(ExprNode* node, ExprNode* target, ExprNode* source);

// A flat pointer (4 bytes, data type 4) to a canonical copy of the pointee, not an
// lvalue itself.
TypeDesc pointerTypeTo(const TypeDesc* pointee);

// The LDA of a member of a named object (FmtSymMember): the object's symbol, the
// member's place among the object's sub-symbol records, its offset (unary_operators.cpp).
WcodeListNode* memberAddressRecord(const ExprNode* node);

// The int a bit-field's value is used as: signed int, unless the field is unsigned and
// 32 bits wide, or unsigned under /Sr, which give unsigned int.
TypeDesc bitFieldPromotion(const TypeDesc& field);
// A loaded bit-field becomes that int: a CONV to it, and the node takes its type.
void convertBitField(ExprNode* node);
// The type of an operand's value: an array or a function decayed to a pointer with its
// W-code data type, any other type as it is. The operand keeps its own type, which
// tells its walk to take its address.
TypeDesc decayedValueType(const TypeDesc& type);

// POP of the one value an expression statement leaves.
WcodeListNode* makePopRecord();
