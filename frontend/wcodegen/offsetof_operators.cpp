// __offsetof: the type operand, the member and index designators, and the root that
// folds into an int constant. Each designator keeps the offset so far in its value
// word; the walk only ever sees the constant.
#include "base/diagnostics.h"
#include "model/declarations.h"
#include "wcodegen/conversions.h"
#include "wcodegen/expression_tables.h"
#include "wcodegen/operator_support.h"
#include "wcodegen/symbols.h"

namespace {

bool isDesignator(const ExprNode* n) {
  return n->op == EOP_OFFSETOF_MEMBER || n->op == EOP_OFFSETOF_SUBSCRIPT;
}

// The offset a designator has reached; the type operand starts at 0.
int32_t offsetSoFar(const ExprNode* n) { return isDesignator(n) ? n->value.value.integer : 0; }

int refuseDesignator(ExprNode* node) {
  node->value.type.code = TC_ERROR;
  return 1;
}

// An offset that an int cannot hold lies beyond what the target addresses: the message
// stands at the member or index that takes it there.
bool offsetInRange(const ExprNode* at, int64_t offset) {
  if (offset >= INT32_MIN && offset <= INT32_MAX) return true;
  reportAtNode(msg::KJT0228, at);
  return false;
}

// _Packed in front of or behind the aggregate: the type is taken in its packed layout.
int checkPackedTypeOperand(ExprNode* node, ExprNode* leaf, ExprNode*) {
  TypeDesc type = leaf->value.type;
  if (type.code == TC_TYPEDEF && type.base) type = *type.base;
  if (type.qualifiers & bothNibbles(Q_PACKED)) {
    reportAtNode(msg::KJT0278, leaf, "'_Packed'");
    return refuseDesignator(node);
  }
  type.qualifiers |= Q_PACKED;
  node->value = leaf->value;
  node->value.type = type;
  node->value.value.integer = 0;
  return 0;
}

void reportMemberBase(ExprNode* aggregate) {
  const TypeDesc& t = aggregate->value.type;
  if (!hasValueType(t)) markOperandError(aggregate);
  else if (t.code == TC_STRUCT_TAG || t.code == TC_UNION_TAG) reportAtNode(msg::KJT0129, aggregate);
  else if (!isErrorType(t)) reportAtNode(msg::KJT0370, aggregate);
}

int checkMemberDesignator(ExprNode* node, ExprNode* aggregate, ExprNode* name) {
  const TypeDesc& t = aggregate->value.type;
  if (!hasClass(t, TCB_STRUCT_OR_UNION)) {
    reportMemberBase(aggregate);
    return refuseDesignator(node);
  }
  const char* spelling = name->value.spelling ? name->value.spelling : "";
  DeclRecord* member = findMember(t, spelling);
  if (!member) {
    reportAtNode(msg::KJT0111, name, spelling);
    return refuseDesignator(node);
  }
  name->value.decl = member;
  name->value.type = member->type;
  int64_t offset = int64_t(memberOffset(member, layoutOf(t))) + offsetSoFar(aggregate);
  if (!offsetInRange(name, offset)) return refuseDesignator(node);
  node->value = name->value;
  node->value.nameCell = aggregate->value.nameCell;
  node->value.value.integer = int32_t(offset);
  return 0;
}

bool isIntegralConstant(const ExprNode* n) { return isConstantNode(n) && isIntegralType(n->value.type); }

int checkIndexDesignator(ExprNode* node, ExprNode* array, ExprNode* index) {
  const TypeDesc& t = array->value.type;
  if (isErrorType(t)) return refuseDesignator(node);
  if (t.code != TC_ARRAY || !t.base) {
    const char* name = array->value.decl && array->value.decl->name ? array->value.decl->name : "";
    reportAtNode(msg::KJT0220, array, name);
    return refuseDesignator(node);
  }
  if (!isIntegralConstant(index)) {
    reportAtNode(msg::KJT0096, index);
    return refuseDesignator(node);
  }
  const int32_t value = index->value.value.integer;
  int64_t count = index->value.type.sign == SIGN_UNSIGNED ? int64_t(uint32_t(value)) : int64_t(value);
  int64_t offset = count * t.element + offsetSoFar(array);
  if (!offsetInRange(index, offset)) return refuseDesignator(node);
  node->value = array->value;
  node->value.type = *t.base;
  node->value.value.integer = int32_t(offset);
  return 0;
}

int checkOffsetof(ExprNode* node, ExprNode* designator, ExprNode*) {
  if (isErrorType(designator->value.type)) return 1;
  becomeIntConstant(node, uint32_t(offsetSoFar(designator)), false);
  return 0;
}

constexpr OperatorHandlers entries[] = {
    {EOP_OFFSETOF, checkOffsetof, nullptr},
    {EOP_OFFSETOF_MEMBER, checkMemberDesignator, nullptr},
    {EOP_OFFSETOF_TYPE, checkPackedTypeOperand, nullptr},
    {EOP_OFFSETOF_SUBSCRIPT, checkIndexDesignator, nullptr},
};

}  // namespace

const OperatorHandlerList offsetofHandlers{entries, int(sizeof entries / sizeof entries[0])};
