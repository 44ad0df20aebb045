#include "wcodegen/operator_support.h"

#include <cstring>

#include "model/declarations.h"
#include "wcode_format.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_records.h"

// An enumeration type is known by its first enumerator, an enumerator by the tag of
// its enumeration.
bool belongsToEnumeration(const ExprNode* operand, const TypeDesc& enumeration) {
  const DeclRecord* first = enumeration.firstMember;
  const TypeDesc& t = operand->value.type;
  if (t.code == TC_ENUM) return t.firstMember == first;
  const DeclRecord* d = operand->value.decl;
  if (!isConstantNode(operand) || !d || d->type.code != TC_ENUM_CONSTANT) return false;
  const DeclRecord* tag = d->type.firstMember;
  return tag && tag->type.firstMember == first;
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
  std::memset(&node->value.value, 0, sizeof node->value.value);
  node->value.value.integer = int32_t(value);
  becomeConstant(node, isUnsigned ? WDT_UNSIGNED : WDT_SIGNED);
}

void replaceByOperand(ExprNode* node, ExprNode* operand) {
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

TypeDesc pointerTypeTo(TypeDesc* pointee) {
  TypeDesc p{};
  p.code = TC_POINTER;
  p.sizeKind = SK_POINTER;
  p.size = 4;
  p.wcodeType = WDT_POINTER;
  p.base = pointee;
  return p;
}

WcodeListNode* makePopRecord() { return makeBareRecord(OP_POP); }
