/*
 * Supplies the steps that operator checks share: looking up members and enumerations, showing
 * operand types, and deriving decayed, pointer and promoted bit-field types. The rewriting
 * functions change the node in place, so pointers to it stay valid. becomeIntConstant sets type
 * and value first and leaves the rest to becomeConstant, which writes the data type into the type
 * already in the node.
 */
#include "wcodegen/operator_support.h"

#include <cstring>

#include "base/options.h"
#include "model/declarations.h"
#include "wcode_format.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_records.h"

const DeclRecord* enumerationOf(const ExprNode* n) {
  const TypeDesc& t = n->value.type;
  if (t.code == TC_ENUM) return t.firstMember;
  const DeclRecord* d = n->value.decl;
  // An enumerator leads through its declaration to the same first enumerator that an operand of
  // the enumeration type gives, so callers can compare the two pointers.
  if (isConstantNode(n) && d && d->type.code == TC_ENUM_CONSTANT && d->type.firstMember)
    return d->type.firstMember->type.firstMember;
  return nullptr;
}

void markAddressTaken(const ExprNode* n) {
  for (DeclRecord* d : {n->value.decl, n->designation.baseDecl})
    if (d) d->flags2 |= DF2_ADDRESS_TAKEN;
}

void showOperandType(const ExprNode* operand, const msg::MessageId& id) {
  const TypeDesc& t = operand->value.type;
  if (t.code == TC_NONE || t.code == TC_ERROR) return;
  reportDiagnostic(id, positionOf(operand), "", &t);
}

void reportWithType(const msg::MessageId& id, const ExprNode* at, const ExprNode* operand) {
  reportDiagnostic(id, positionOf(at), "", nullptr);
  showOperandType(operand);
}

void becomeConstant(ExprNode* node, uint8_t dataType) {
  node->op = EOP_CONSTANT;
  node->left = node->right = nullptr;
  node->value.type.wcodeType = dataType;
  node->value.flags = 0;
  node->value.storageKind = 0;
  clearLvalue(node);
}

void becomeIntConstant(ExprNode* node, uint32_t value, bool isUnsigned) {
  node->value.type = isUnsigned ? sharedTypes.unsignedInt : sharedTypes.signedInt;
  // The whole value is cleared first, so no bytes of a wider earlier value remain beside the
  // 32-bit one.
  std::memset(&node->value.value, 0, sizeof node->value.value);
  node->value.value.integer = int32_t(value);
  becomeConstant(node, isUnsigned ? WDT_UNSIGNED : WDT_SIGNED);
}

void replaceByOperand(ExprNode* node, ExprNode* operand) {
  // The copy overwrites the parent link, so it is saved first. The children still name the operand
  // as their parent and are redirected afterwards.
  ExprNode* parent = node->parent;
  *node = *operand;
  node->parent = parent;
  if (node->left) node->left->parent = node;
  if (node->right) node->right->parent = node;
}

TypeDesc decayedValueType(const TypeDesc& type) {
  TypeDesc t = type;
  if (t.code != TC_ARRAY && t.code != TC_FUNCTION) return t;
  decayType(t);
  t.wcodeType = wcodeDataType(t);
  return t;
}

WcodeListNode* makePopRecord() { return makeBareRecord(OP_POP); }

TypeDesc bitFieldPromotion(const TypeDesc& field) {
  // An unsigned field 32 bits wide has values that int cannot hold.
  bool staysUnsigned = isUnsignedType(field) && (field.size >= 32 || optionRecord.on(OPT_Sr));
  return staysUnsigned ? sharedTypes.unsignedInt : sharedTypes.signedInt;
}

void convertBitField(ExprNode* node) {
  TypeDesc& t = node->value.type;
  // t is a reference into the node, so the CONV below already reads the promoted type's data type.
  t = bitFieldPromotion(t);
  appendCode(node, makeTypedValueRecord(OP_CONV, t.wcodeType, 4));
}

TypeDesc pointerTypeTo(const TypeDesc* pointee) {
  // The lvalue flag is cleared in a copy; the caller's type keeps its own.
  TypeDesc copy = *pointee;
  copy.flags &= uint8_t(~TF_LVALUE);
  TypeDesc pointer{};
  pointer.code = TC_POINTER;
  pointer.sizeKind = SK_POINTER;
  pointer.size = 4;
  pointer.wcodeType = WDT_POINTER;
  pointer.base = canonicalType(&copy);
  return pointer;
}

DeclRecord* findMember(const TypeDesc& aggregate, const char* spelling) {
  if (!spelling) return nullptr;
  for (DeclRecord* m = aggregate.firstMember; m; m = m->scopeLink)
    if (m->name && std::strcmp(m->name, spelling) == 0) return m;
  return nullptr;
}
