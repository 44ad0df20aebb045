// Casts, the constants that casts fold into (the null pointer constant and integer
// constants of pointer type) and the conversion nodes of the semantic pass.
#include "base/diagnostics.h"
#include "base/options.h"
#include "model/declarations.h"
#include "wcode_format.h"
#include "wcodegen/constant_pool.h"
#include "wcodegen/conversions.h"
#include "wcodegen/expression_tables.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/operator_support.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_records.h"

namespace {

// A nested cast leaves one of these three node kinds behind, so the outer cast in (void *)(char
// *)4 finds a constant again and folds too.
bool isCastConstant(const ExprNode* n) {
  return n->op == EOP_CONSTANT || n->op == EOP_NULL_POINTER || n->op == EOP_POINTER_CONSTANT;
}
bool pointeeIs(const TypeDesc& t, int16_t code) { return t.base && t.base->code == code; }
bool pointeeIsVoidOrChar(const TypeDesc& t) {
  return t.base && (t.base->code == TC_VOID || (t.base->code == TC_INTEGER && t.base->sizeKind == SK_CHAR));
}

void reportWithType(const msg::MessageId& id, const ExprNode* at, const TypeDesc& type) {
  reportDiagnostic(id, positionOf(at), "", &type);
}

// Function, structure, union, array and incomplete enumeration targets.
int checkCastTarget(const TypeDesc& to, const ExprNode* operand) {
  // A structure or union is refused even while its tag has no body, so the later steps do not meet
  // an aggregate target.
  if (to.code == TC_FUNCTION || to.code == TC_ARRAY || isStructOrUnion(to, TagsWithoutBody::included)) {
    reportWithType(msg::KJT0080, operand, to);
    return 1;
  }
  if (to.code == TC_ENUM && to.size == 0) {
    reportDiagnostic(msg::KJT0149, positionOf(operand), "", nullptr);
    return 1;
  }
  return 0;
}

// The order of the tests matters. An operand without a real type is marked first and gets no cast
// message of its own; then a void target accepts whatever is left, structures and void included,
// before those two are refused for the other targets.
int checkCastOperand(ExprNode* node, const TypeDesc& to, ExprNode* operand) {
  const TypeDesc& from = operand->value.type;
  if (from.code < firstRealTypeCode) {
    markOperandError(operand);
    return 1;
  }
  if (to.code == TC_VOID) return 0;
  if (from.code == TC_VOID) {
    reportWithType(msg::KJT0082, node, from);
    return 1;
  }
  if (isStructOrUnion(from, TagsWithoutBody::included)) {
    reportWithType(msg::KJT0081, node, from);
    return 1;
  }
  return 0;
}

bool inIntegralConstantExpression() {
  return expressionState.currentContext == CtxConstant && expressionState.sizeofDepth == 0 &&
         optionRecord.byte(OB_LANGUAGE_LEVEL) != LANG_EXTENDED;
}

void warnPointeeMismatch(const ExprNode* node, const TypeDesc& to, const ExprNode* operand) {
  reportDiagnostic(msg::KJT0818, positionOf(node), "", nullptr);
  reportWithType(msg::KJT0140, node, to);
  reportWithType(msg::KJT0140, operand, operand->value.type);
}

// The W-code data type of a pointer cast, by what it converts: a pointer keeps the data
// type of its (converted) value.
void settlePointerTarget(ExprNode* node, TypeDesc& to, int16_t fromCode, ExprNode* operand) {
  const TypeDesc& from = operand->value.type;
  if (fromCode == TC_POINTER || fromCode == TC_ARRAY) {
    // An array operand stays undecayed in the tree, so its data type comes from a decayed copy.
    // For a pointer, node->right is read instead of the operand, because assignConversion may have
    // put a conversion node there, as it does from a near to a 16:16 pointer.
    to.wcodeType = fromCode == TC_ARRAY ? decayedValueType(from).wcodeType : node->right->value.type.wcodeType;
    if (checkEnabled(OPT_Ka) && !pointeeIsVoidOrChar(to) && !pointeeIsVoidOrChar(from) &&
        !compatibleTypes(to.base, from.base, 2, false))
      warnPointeeMismatch(node, to, operand);
  } else if (fromCode == TC_FUNCTION) {
    to.wcodeType = WDT_SYMBOL_ADDRESS;
    if (checkEnabled(OPT_Ka) && pointeeIs(to, TC_VOID)) warnPointeeMismatch(node, to, operand);
  } else {
    to.wcodeType = isSeg16Type(to) ? WDT_FAR_POINTER : WDT_POINTER;
  }
  // The records of a pointer to a structure refer to sub-symbols kept with the tag, so they are
  // built as soon as a cast yields such a pointer.
  if (to.base && isStructOrUnion(*to.base, TagsWithoutBody::excluded)) ref_ildb(&to);
}

// The constant operand becomes the cast's own value.
void foldCastConstant(ExprNode* node, const ExprNode* constant) {
  const TypeDesc& to = node->value.type;
  bool toPointer = to.code == TC_POINTER;
  // Only a plain integral 0 cast to void * becomes the null pointer constant. (char *)0 becomes a
  // pointer constant, and so does (void *)(char *)0, whose operand is no longer an EOP_CONSTANT.
  bool nullPointer = toPointer && pointeeIs(to, TC_VOID) && constant->op == EOP_CONSTANT &&
                     hasClass(constant->value.type, TCB_INTEGRAL) && constant->value.value.integer == 0;
  node->value.value = convertedConstant(constant, to);
  node->op = nullPointer ? EOP_NULL_POINTER : toPointer ? EOP_POINTER_CONSTANT : EOP_CONSTANT;
  node->left = node->right = nullptr;
}

int castSemantic(ExprNode* node, ExprNode* typeName, ExprNode* operand) {
  TypeDesc& to = typeName->value.type;
  if (isErrorType(to)) return 1;  // the type name has had its message
  int errors = checkCastTarget(to, operand);
  if (!errors) errors = checkCastOperand(node, to, operand);
  if (errors) return errors;
  // Copied before assignConversion runs, so that the later steps go by the type the operand had
  // when the cast was written.
  int16_t fromCode = operand->value.type.code;
  bool designator = fromCode == TC_ARRAY || fromCode == TC_FUNCTION;
  // Anything but an arithmetic target is refused in such an expression, so (int *)0 stops with a
  // message even though its operand is a constant.
  if (inIntegralConstantExpression() && !hasClass(to, TCB_ARITHMETIC)) {
    reportDiagnostic(msg::KJT0083, positionOf(node), "", nullptr);
    return 1;
  }
  // Two pointers that are both near or both 16:16 need no conversion node, whatever they point to;
  // int * to int * _Seg16 does need one.
  bool samePointerKind = to.code == TC_POINTER && isPointerLike(operand->value.type) &&
                         isSeg16Type(to) == isSeg16Type(operand->value.type);
  if (to.code != TC_VOID && !samePointerKind) errors = assignConversion(node, typeName, operand, castMatrix, 8);
  if (errors) return errors;
  if (designator) markAddressTaken(operand);
  // The type name supplies the whole value, so the declaration and the side effect flag have to be
  // taken from the operand afterwards. The lvalue flag is cleared because the result of a cast
  // cannot be assigned to.
  node->value = typeName->value;
  node->value.decl = operand->value.decl;
  node->value.flags = operand->value.flags & EF_SIDE_EFFECT;
  node->value.type.flags &= uint8_t(~TF_LVALUE);
  node->designation = operand->designation;
  if (to.code == TC_POINTER) settlePointerTarget(node, node->value.type, fromCode, operand);
  // Folding comes last because it converts to the settled type in node->value and then drops both
  // children, including a conversion node just inserted. (void)4 stays a cast.
  if (isCastConstant(operand) && to.code != TC_VOID) foldCastConstant(node, operand);
  return 0;
}

// In a member base the cast's value is the operand's value.
void castWalk(ExprNode* node, uint8_t context) {
  // The cast appends no record of its own: a change of representation is the work of the
  // conversion node that may stand in node->right.
  walkOperand(node->right, context == CtxMemberBase ? uint8_t(CtxValue) : context);
}

void nullPointerWalk(ExprNode* node, uint8_t context) {
  if (context != CtxDiscard) appendCode(node, makeConstRef(OP_LDC, WDT_NULL_POINTER, 0));
}

void pointerConstantWalk(ExprNode* node, uint8_t context) {
  const TypeDesc& t = node->value.type;
  // The value is loaded as an int and then converted to the pointer's data type and size. When the
  // result is discarded, a POP takes it off again so that the stack stays balanced.
  appendCode(node, makeIntConstRef(OP_LDC, SK_INT, node->value.value.integer));
  appendCode(node, makeTypedValueRecord(OP_CONV, t.wcodeType, t.size));
  if (context == CtxDiscard) appendCode(node, makeBareRecord(OP_POP));
}

void conversionWalk(ExprNode* node, uint8_t context) {
  const TypeDesc& t = node->value.type;
  uint8_t dataType = t.wcodeType == WDT_SYMBOL_ADDRESS ? uint8_t(WDT_POINTER) : t.wcodeType;
  // The record is attached before the operand is walked but still comes out after the operand's
  // records, since a child's code is collected ahead of its parent's. A discarded conversion
  // appends nothing and leaves the clearing up to the operand.
  if (context != CtxDiscard) appendCode(node, makeTypedValueRecord(OP_CONV, dataType, t.size));
  walkOperand(node->left, context);
}

// The two constant kinds have no semantic handler: foldCastConstant makes them out of a cast node
// that is already being checked.
constexpr OperatorHandlers castEntries[] = {
    {EOP_CAST, castSemantic, castWalk},
    {EOP_CONVERSION, semanticNothing, conversionWalk},
    {EOP_NULL_POINTER, nullptr, nullPointerWalk},
    {EOP_POINTER_CONSTANT, nullptr, pointerConstantWalk},
};

}  // namespace

const OperatorHandlerList castHandlers{castEntries, int(sizeof castEntries / sizeof castEntries[0])};
