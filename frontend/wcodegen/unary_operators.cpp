// The operators that designate or modify one object: subscript, address, indirection,
// the member operators . and ->, the increment and decrement operators and the
// collapsed node of *& and &*. Their
// checks give a node its type and what it designates; their walks turn that into
// address arithmetic (IXA), loads through an address (IND) and stores.
#include <cstring>

#include "base/options.h"
#include "model/declarations.h"
#include "wcode_format.h"
#include "wcodegen/constant_pool.h"
#include "wcodegen/cross_reference_hooks.h"
#include "wcodegen/conversions.h"
#include "wcodegen/expression_tables.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/operator_support.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_records.h"

namespace {

// ---- Shared pieces -------------------------------------------------------------------

bool isPointerOrArray(const TypeDesc& t) { return t.code == TC_POINTER || t.code == TC_ARRAY; }
bool isAddressedNode(const ExprNode* n) { return n->designation.lvalueFlags & designationAddressed; }
bool isLvalueNode(const ExprNode* n) { return n->value.type.flags & TF_LVALUE; }
void setLvalueUnlessArray(ExprNode* n) {
  if (n->value.type.code == TC_ARRAY) clearLvalue(n);
  else n->value.type.flags |= TF_LVALUE;
}

// An operand without a value type is reported by its name; the error type was
// reported where it arose.
int refuseUntyped(ExprNode* operand) {
  if (!hasValueType(operand->value.type)) markOperandError(operand);
  return 1;
}

// The first ancestor that is not a pair of parentheses.
ExprNode* parentBeyondParentheses(const ExprNode* node) {
  ExprNode* p = node->parent;
  while (p && p->op == EOP_PARENTHESES) p = p->parent;
  return p;
}

// A named array: its designation names a declaration, not storage behind an address.
bool isNamedArray(const ExprNode* n) {
  return n->value.type.code == TC_ARRAY && n->designation.baseDecl && !isAddressedNode(n) &&
         n->designation.baseIlds;
}

// The object behind an address: for a structure or union pointee the tag's pointer
// sub-symbols (of the pointee's layout), the whole structure being the list's first
// node, a member its own node; otherwise the pointer-access class.
void designateThroughAddress(ExprNode* node, TypeDesc* pointee, DeclRecord* member = nullptr,
                             int32_t memberOffset = 0) {
  DeclRecord* tag = isStructOrUnion(*pointee, TagsWithoutBody::excluded) ? pointee->tag : nullptr;
  IldNode* list = nullptr;
  if (tag) {
    int layout = layoutOf(*pointee);
    if (!tag->pointerSubSymbols[layout]) ref_ildb(pointee);
    list = tag->pointerSubSymbols[layout];
  }
  TypeDesc* designated = member ? &member->type : tag && list ? &tag->type : pointee;
  node->designation = LvalueDesignation{tag, list, designated, memberOffset,
                                        uint8_t(designationValid | designationAddressed)};
  node->memberSymbol = indirectAccessSymbol(node);
}

// The first or an indexed element of a named array: reached through the array's
// address, loaded and stored as the element's own sub-symbol.
void designateNamedElement(ExprNode* node, const ExprNode* array, TypeDesc* element) {
  const LvalueDesignation& a = array->designation;
  uint8_t flags = uint8_t(designationValid | designationAddressed);
  node->designation = LvalueDesignation{a.baseDecl, a.baseIlds, element, a.baseOffset, flags};
  node->memberSymbol = symbolNumberInList(a.baseIlds, element, a.baseOffset)->symbol;
}

// A node's place is taken by another: the parent's link to the node is moved.
void relinkParent(ExprNode* parent, ExprNode* from, ExprNode* to) {
  if (parent->left == from) parent->left = to;
  if (parent->right == from) parent->right = to;
  to->parent = parent;
}

// The unary operator above (beyond parentheses) becomes a collapsed node over the
// operand: *&e and &*p are e and p.
bool collapseInto(ExprNode* node, ExprNode* operand, uint8_t parentOp) {
  ExprNode* parent = parentBeyondParentheses(node);
  if (!parent || parent->op != parentOp) return false;
  parent->op = EOP_COLLAPSED;
  parent->left = operand;
  operand->parent = parent;
  return true;
}

// (&s)->m is s.m and (*p).m is p->m: the member operator over the parentheses around
// the node changes its kind and takes the operand in their place.
bool rewriteMemberAbove(ExprNode* node, ExprNode* operand, uint8_t from, uint8_t to) {
  ExprNode* paren = node->parent;
  if (!paren || paren->op != EOP_PARENTHESES) return false;
  ExprNode* member = paren->parent;
  if (!member || member->op != from || member->left != paren) return false;
  member->op = to;
  relinkParent(member, paren, operand);
  return true;
}

// A 16:16 pointer operand is converted to a flat one before it is used as an address.
ExprNode* flatAddress(ExprNode* node, ExprNode* operand) {
  return operand->value.type.code == TC_POINTER ? flatPointer(node, operand) : operand;
}

// ---- Subscript -------------------------------------------------------------------------

int refuseElement(ExprNode* node, ExprNode* base) {
  const TypeDesc* element = base->value.type.base;
  if (!element) return 0;
  if (element->code == TC_VOID) {
    reportDiagnostic(msg::KJT0132, positionOf(node), "", nullptr);
    return 1;
  }
  if (element->code == TC_FUNCTION) {
    reportWithType(msg::KJT0168, node, base);
    return 1;
  }
  if (isIncompleteTag(*element)) {
    reportWithType(msg::KJT0099, node, base);
    return 1;
  }
  return 0;
}

int checkSubscriptOperands(ExprNode* node, ExprNode* base, ExprNode* index) {
  for (ExprNode* operand : {base, index})
    if (!hasValueType(operand->value.type) || isErrorType(operand->value.type)) return refuseUntyped(operand);
  if (!isPointerOrArray(base->value.type)) {
    reportWithType(msg::KJT0220, node, base);
    return 1;
  }
  if (int errors = refuseElement(node, base)) return errors;
  if (!isIntegralType(index->value.type)) {
    reportWithType(msg::KJT0109, node, index);
    return 1;
  }
  return 0;
}

// a[0].m is a->m for an array of structures: the member operator takes the base and
// the subscript leaves the tree.
bool becomesPointerMember(ExprNode* node, ExprNode* base, ExprNode* index) {
  ExprNode* parent = node->parent;
  if (!isConstantNode(index) || index->value.value.integer != 0) return false;
  if (!parent || parent->op != EOP_MEMBER || parent->left != node) return false;
  if (!isStructOrUnion(*base->value.type.base, TagsWithoutBody::included)) return false;
  parent->op = EOP_POINTER_MEMBER;
  relinkParent(parent, node, base);
  return true;
}

int checkSubscript(ExprNode* node, ExprNode* base, ExprNode* index) {
  if (!isPointerOrArray(base->value.type) && isPointerOrArray(index->value.type)) {
    std::swap(base, index);  // i[a] is a[i]
    node->left = base;
    node->right = index;
  }
  if (int errors = checkSubscriptOperands(node, base, index)) return errors;
  if (becomesPointerMember(node, base, index)) return 0;
  ExprNode* promoted = promoteOperand(index);
  node->right = promoted;
  promoted->parent = node;
  TypeDesc* element = base->value.type.base;
  base = flatAddress(node, base);
  uint8_t effects = sideEffectOf(base, promoted);
  node->value = base->value;
  node->value.type = *element;
  node->value.flags = effects;
  node->position = base->position;
  if (isNamedArray(base) && base->value.type.base) designateNamedElement(node, base, element);
  else designateThroughAddress(node, element);
  setLvalueUnlessArray(node);
  return 0;
}

void appendIndirectLoad(ExprNode* node) { appendCode(node, makeSymRefRecord(OP_IND, node->memberSymbol)); }

void walkSubscript(ExprNode* node, uint8_t context) {
  const TypeDesc& element = node->value.type;
  if (context == CtxDiscard) {
    walkOperand(node->left, CtxDiscard);
    if (hasSideEffect(node->right)) walkOperand(node->right, CtxDiscard);
    return;
  }
  walkOperand(node->left, context == CtxMemberBase ? CtxMemberBase : CtxOperand);
  walkOperand(node->right, CtxValue);
  appendCode(node, makeIntRecord(OP_IXA, element.size));
  bool loads = false;
  if (context == CtxValue || context == CtxCondition) loads = element.code != TC_ARRAY;
  else if (context == CtxOperand || context == CtxMemberBase) loads = element.code == TC_POINTER;
  if (loads) appendIndirectLoad(node);
}

// ---- Address ---------------------------------------------------------------------------

int refuseAddressOf(ExprNode* operand) {
  const TypeDesc& t = operand->value.type;
  bool addressable = isLvalueNode(operand) || t.code == TC_ARRAY || t.code == TC_FUNCTION;
  if ((t.flags & TF_REGISTER) || isBitFieldType(t) || !addressable) {
    reportDiagnostic(msg::KJT0105, positionOf(operand), "", nullptr);
    return 1;
  }
  if (t.code == TC_ARRAY && t.count < 0) {
    reportDiagnostic(msg::KJT0144, positionOf(operand), "", nullptr);
    return 1;
  }
  return 0;
}

int checkAddress(ExprNode* node, ExprNode* operand, ExprNode*) {
  const TypeDesc& t = operand->value.type;
  if (!hasValueType(t) || isErrorType(t)) return refuseUntyped(operand);
  if (int errors = refuseAddressOf(operand)) return errors;
  if (collapseInto(node, operand, EOP_INDIRECTION)) return 0;
  if (isStructOrUnion(t, TagsWithoutBody::included) &&
      rewriteMemberAbove(node, operand, EOP_POINTER_MEMBER, EOP_MEMBER))
    return 0;
  TypeDesc pointer = pointerTypeTo(&t);
  pointer.wcodeType = WDT_SYMBOL_ADDRESS;
  node->value = operand->value;
  node->value.type = pointer;
  node->value.flags &= EF_SIDE_EFFECT;
  node->designation = operand->designation;
  node->designation.lvalueFlags |= designationValid;
  node->memberSymbol = operand->memberSymbol;
  markAddressTaken(operand);
  return 0;
}

// A discarded address is computed and dropped: the object it designates is not read.
void walkAddress(ExprNode* node, uint8_t context) {
  if (context == CtxDiscard) {
    walkOperand(node->left, CtxAddress);
    appendCode(node, makePopRecord());
  } else if (context == CtxValue || context == CtxAddress || context == CtxOperand || context == CtxCondition ||
           context == CtxMemberBase)
    walkOperand(node->left, CtxAddress);
}

// ---- Indirection -------------------------------------------------------------------------

int refuseIndirection(ExprNode* node, ExprNode* operand) {
  const TypeDesc& t = operand->value.type;
  if (!isPointerLike(t)) {
    reportWithType(msg::KJT0107, node, operand);
    return 1;
  }
  if (t.code == TC_FUNCTION || !t.base) return 0;
  if (t.base->code == TC_VOID) {
    reportDiagnostic(msg::KJT0138, positionOf(node), "", nullptr);
    return 1;
  }
  if (isIncompleteTag(*t.base)) {
    reportWithType(msg::KJT0137, node, operand);
    return 1;
  }
  return 0;
}

bool designatesFunction(const TypeDesc& t) {
  return t.code == TC_FUNCTION || (t.code == TC_POINTER && t.base && t.base->code == TC_FUNCTION);
}

int checkIndirection(ExprNode* node, ExprNode* operand, ExprNode*) {
  const TypeDesc& t = operand->value.type;
  if (!hasValueType(t) || isErrorType(t)) return refuseUntyped(operand);
  if (int errors = refuseIndirection(node, operand)) return errors;
  if (rewriteMemberAbove(node, operand, EOP_MEMBER, EOP_POINTER_MEMBER) ||
      collapseInto(node, operand, EOP_ADDRESS))
    return 0;
  if (designatesFunction(t)) {
    bool pointer = t.code == TC_POINTER;
    replaceByOperand(node, operand);
    if (pointer) {
      clearLvalue(node);
      node->designation.lvalueFlags |= designationValid;
    }
    return 0;
  }
  TypeDesc* pointee = t.base;
  bool namedArray = isNamedArray(operand);
  operand = flatAddress(node, operand);
  node->value = operand->value;
  node->value.type = *pointee;
  if (namedArray) designateNamedElement(node, operand, pointee);
  else designateThroughAddress(node, pointee);
  setLvalueUnlessArray(node);
  return 0;
}

void walkIndirection(ExprNode* node, uint8_t context) {
  bool array = node->value.type.code == TC_ARRAY;
  switch (context) {
    case CtxDiscard:
      walkOperand(node->left, CtxDiscard);
      break;
    case CtxValue:
    case CtxOperand:
    case CtxCondition:
      walkOperand(node->left, CtxValue);
      if (!array) appendIndirectLoad(node);
      break;
    case CtxAddress:
    case CtxDesignated:
      walkOperand(node->left, CtxOperand);
      break;
    case CtxMemberBase:
      walkOperand(node->left, CtxOperand);
      if (node->value.type.code == TC_POINTER) appendIndirectLoad(node);
      break;
    default:
      break;
  }
}

// The collapsed node gives its place to its operand.
int checkCollapsed(ExprNode* node, ExprNode* operand, ExprNode*) {
  replaceByOperand(node, operand);
  return isErrorType(node->value.type) ? 1 : 0;
}

// ---- Members -----------------------------------------------------------------------------

int refuseUnknownMember(ExprNode* name) {
  const char* spelling = name->value.spelling ? name->value.spelling : "";
  reportDiagnostic(msg::KJT0111, positionOf(name), spelling, nullptr);
  return 1;
}

// An array member of a structure that a call produced cannot be used.
int refuseArrayOfCallResult(ExprNode* node, const DeclRecord* member) {
  if (member->type.code != TC_ARRAY || !node->parent) return 0;
  const ExprNode* n = node->left;
  while (n && n->op == EOP_MEMBER) n = n->left;
  if (!n || n->op != EOP_CALL) return 0;
  bool subscripted = node->parent->op == EOP_SUBSCRIPT;
  reportDiagnostic(subscripted ? msg::KJT0166 : msg::KJT0167, positionOf(node), "", nullptr);
  return 1;
}

constexpr uint8_t carriedQualifiers = Q_CONST | Q_VOLATILE | Q_SEG16;

// The qualifiers of the structure itself (its low nibble), in both nibbles; the high
// nibble of a structure also marks a const member, which makes no other member const.
uint8_t ownStructureQualifiers(const TypeDesc& structure) {
  return bothNibbles(uint8_t(structure.qualifiers & carriedQualifiers));
}

// The node takes the member's value description with the structure's qualifiers; the
// member's offset within its structure stays in the value word for the walk.
void takeMember(ExprNode* node, ExprNode* name, DeclRecord* member, const TypeDesc& structure,
                uint8_t effects) {
  name->value.decl = member;
  name->value.type = member->type;
  node->value = ValueDescription{};
  node->value.decl = member;
  node->value.type = member->type;
  node->value.type.qualifiers |= ownStructureQualifiers(structure);
  node->value.flags = effects;
  node->value.value.integer = memberOffset(member, layoutOf(structure));
}

int checkMember(ExprNode* node, ExprNode* structure, ExprNode* name) {
  const TypeDesc& t = structure->value.type;
  if (!hasValueType(t) || isErrorType(t)) return refuseUntyped(structure);
  if (isIncompleteTag(t)) {
    reportWithType(msg::KJT0371, node, structure);
    return 1;
  }
  if (!isStructOrUnion(t, TagsWithoutBody::excluded)) {
    reportWithType(msg::KJT0110, structure->op == EOP_IDENTIFIER ? structure : name, structure);
    return 1;
  }
  DeclRecord* member = findMember(t, name->value.spelling);
  if (!member) return refuseUnknownMember(name);
  if (int errors = refuseArrayOfCallResult(node, member)) return errors;
  bool lvalue = isLvalueNode(structure);
  takeMember(node, name, member, t, uint8_t(structure->value.flags & EF_SIDE_EFFECT));
  node->position = structure->position;
  node->value.storageKind = structure->value.storageKind;
  LvalueDesignation d = structure->designation;
  d.baseType = &member->type;
  d.baseOffset += node->value.value.integer;
  node->designation = d;
  node->memberSymbol = d.baseIlds ? symbolNumberInList(d.baseIlds, d.baseType, d.baseOffset)->symbol : 0;
  if (lvalue) setLvalueUnlessArray(node);
  else clearLvalue(node);
  if (crossReferenceHooks.memberUse) crossReferenceHooks.memberUse(node);
  return 0;
}

int refusePointerMemberBase(ExprNode* node, ExprNode* pointer) {
  const TypeDesc& t = pointer->value.type;
  const ExprNode* at = pointer->right ? pointer->right : pointer;
  if (!isPointerOrArray(t) || !t.base) {
    reportDiagnostic(msg::KJT0108, positionOf(at), "", nullptr);
    return 1;
  }
  if (isIncompleteTag(*t.base)) {
    reportDiagnostic(msg::KJT0372, positionOf(node), "", nullptr);
    return 1;
  }
  if (!isStructOrUnion(*t.base, TagsWithoutBody::excluded)) {
    reportDiagnostic(msg::KJT0108, positionOf(at), "", nullptr);
    return 1;
  }
  return 0;
}

bool continuesNamedArray(const ExprNode* pointer) {
  const DeclRecord* base = pointer->designation.baseDecl;
  return isNamedArray(pointer) && base->nameSpace != NS_TAG;
}

int checkPointerMember(ExprNode* node, ExprNode* pointer, ExprNode* name) {
  const TypeDesc& t = pointer->value.type;
  if (!hasValueType(t) || isErrorType(t)) return refuseUntyped(pointer);
  if (int errors = refusePointerMemberBase(node, pointer)) return errors;
  TypeDesc* pointee = t.base;
  DeclRecord* member = findMember(*pointee, name->value.spelling);
  if (!member) return refuseUnknownMember(name);
  bool namedArray = continuesNamedArray(pointer);
  pointer = flatAddress(node, pointer);
  takeMember(node, name, member, *pointee, uint8_t(pointer->value.flags & EF_SIDE_EFFECT));
  node->position = pointer->position;
  int32_t offset = node->value.value.integer;
  if (namedArray) {
    const LvalueDesignation& a = pointer->designation;
    node->designation = LvalueDesignation{a.baseDecl, a.baseIlds, &member->type, a.baseOffset + offset,
                                          uint8_t(designationValid | designationAddressed)};
    node->memberSymbol = symbolNumberInList(a.baseIlds, &member->type, a.baseOffset + offset)->symbol;
  } else {
    designateThroughAddress(node, pointee, member, offset);
  }
  setLvalueUnlessArray(node);
  if (crossReferenceHooks.memberUse) crossReferenceHooks.memberUse(node);
  return 0;
}

bool isAggregateMember(const TypeDesc& t) {
  return t.code == TC_ARRAY || isStructOrUnion(t, TagsWithoutBody::included);
}

// The address of the member: the structure's address and the member's offset in it.
void walkMemberAddress(ExprNode* node) {
  walkOperand(node->left, node->op == EOP_MEMBER ? CtxMemberBase : CtxValue);
  int32_t offset = node->value.value.integer;
  if (offset) appendCode(node, makeIntRecord(OP_INC, offset));
}

// What the member's value needs after its address, by context.
bool loadsThroughAddress(const TypeDesc& member, uint8_t context) {
  switch (context) {
    case CtxValue:
    case CtxCondition:
      return member.code != TC_ARRAY;
    case CtxOperand:
      return !isAggregateMember(member);
    case CtxMemberBase:
      return member.code == TC_POINTER;
    default:
      return false;
  }
}

void walkAddressedMember(ExprNode* node, uint8_t context) {
  walkMemberAddress(node);
  if (loadsThroughAddress(node->value.type, context)) appendIndirectLoad(node);
}

void walkNamedMember(ExprNode* node, uint8_t context) {
  const TypeDesc& t = node->value.type;
  walkOperand(node->left, context == CtxDiscard ? CtxDiscard : CtxDesignated);
  bool address = false;
  switch (context) {
    case CtxValue:
    case CtxCondition:
      address = t.code == TC_ARRAY;
      break;
    case CtxAddress:
      address = true;
      break;
    case CtxOperand:
      address = isAggregateMember(t);
      break;
    case CtxMemberBase:
      address = t.code != TC_POINTER;
      break;
    default:
      return;
  }
  appendCode(node, address ? memberAddressRecord(node) : makeSymRefRecord(OP_LOD, node->memberSymbol));
}

void walkMember(ExprNode* node, uint8_t context) {
  if (context == CtxDiscard) {
    walkOperand(node->left, CtxDiscard);
    return;
  }
  if (node->op == EOP_MEMBER && !isAddressedNode(node)) walkNamedMember(node, context);
  else walkAddressedMember(node, context);
  if ((context == CtxValue || context == CtxCondition) && isBitFieldType(node->value.type))
    convertBitField(node);
}

// ---- Increment and decrement ----------------------------------------------------------------

bool isConstQualified(const TypeDesc& t) { return t.qualifiers & (Q_CONST << 4); }

int refuseStepOperand(ExprNode* node, ExprNode* operand) {
  const TypeDesc& t = operand->value.type;
  if (!hasValueType(t) || isErrorType(t)) return refuseUntyped(operand);
  bool pointer = isPointerOrArray(t);
  if (!pointer && !isArithmeticType(t)) {
    reportWithType(msg::KJT0121, node, operand);
    return 1;
  }
  if (isConstQualified(t)) {
    reportDiagnostic(msg::KJT0301, positionOf(operand), "", nullptr);
    return 1;
  }
  if (!isLvalueNode(operand)) {
    reportDiagnostic(msg::KJT0114, positionOf(operand), "", nullptr);
    return 1;
  }
  if (!pointer || !t.base) return 0;
  if (isIncompleteTag(*t.base)) {
    reportDiagnostic(msg::KJT0130, positionOf(operand), "", nullptr);
    return 1;
  }
  if (t.base->code == TC_VOID) {
    reportWithType(msg::KJT0143, node, operand);
    return 1;
  }
  if (t.base->code == TC_FUNCTION) {
    reportWithType(msg::KJT0168, node, operand);
    return 1;
  }
  return 0;
}

int checkPostfixStep(ExprNode* node, ExprNode* operand, ExprNode*) {
  node->designation = operand->designation;
  node->memberSymbol = operand->memberSymbol;
  if (int errors = refuseStepOperand(node, operand)) return errors;
  node->value = operand->value;
  node->value.flags |= EF_SIDE_EFFECT;
  clearLvalue(node);
  return 0;
}

ExprNode* signedOne(const ExprNode* place) {
  ExprNode* one = newNodeAt(EOP_CONSTANT, place);
  one->value.type = sharedTypes.signedInt;
  one->value.value.integer = 1;
  one->visited = 1;
  return one;
}

// ++e and --e are e += 1 and e -= 1.
int checkPrefixStep(ExprNode* node, ExprNode* operand, ExprNode*) {
  if (int errors = refuseStepOperand(node, operand)) return errors;
  ExprNode* one = signedOne(node);
  one->parent = node;
  node->right = one;
  node->op = node->op == EOP_PRE_INCREMENT ? EOP_ADD_ASSIGN : EOP_SUBTRACT_ASSIGN;
  return rewriteCompoundAssignment(node, operand, one);
}

// The conversions around the step of a postfix operator: to the type the step is
// made in, and back to the operand's own type.
struct StepConversions {
  WcodeListNode* before = nullptr;
  WcodeListNode* after = nullptr;
};

StepConversions stepConversions(const TypeDesc& t) {
  StepConversions c;
  if (t.code == TC_POINTER && isSeg16Type(t)) {
    c.before = makeTypedValueRecord(OP_CONV, WDT_POINTER, 4);
    c.after = makeTypedValueRecord(OP_CONV, WDT_FAR_POINTER, 4);
  } else if (isBitFieldType(t)) {
    c.before = makeTypedValueRecord(OP_CONV, bitFieldPromotion(t).wcodeType, 4);
  } else if (isIntegralType(t) && t.size < 4) {
    c.before = makeTypedValueRecord(OP_CONV, WDT_SIGNED, 4);
    c.after = makeTypedValueRecord(OP_CONV, t.wcodeType, t.size);
  }
  return c;
}

WcodeListNode* stepConstant(const TypeDesc& t) {
  if (isPointerOrArray(t)) return makeIntConstRef(OP_LDC, SK_INT, t.base ? t.base->size : 1);
  if (!isFloatingType(t)) return makeIntConstRef(OP_LDC, SK_INT, 1);
  TokenValue one{};
  if (t.sizeKind == SK_FLOAT) one.floatValue = 1.0f;
  else if (t.sizeKind == SK_DOUBLE) one.doubleValue = 1.0;
  else one.longDoubleValue = 1.0L;
  if (t.sizeKind == SK_LONG_DOUBLE) std::memset(one.bytes + 10, 0, 6);
  return makeFloatConstRef(OP_LDC, t.sizeKind, one.bytes);
}

uint8_t stepOperator(const ExprNode* node) {
  bool increment = node->op == EOP_POST_INCREMENT;
  if (isPointerOrArray(node->value.type)) return increment ? OP_ADDA : OP_SUBA;
  return increment ? OP_ADD : OP_SUB;
}

// The step itself: the conversion before, the step constant, the operator and the
// conversion after.
void appendStep(ExprNode* node, const StepConversions& c, bool duplicateOld) {
  appendCode(node, c.before);
  if (duplicateOld) appendCode(node, makeBareRecord(OP_DUP));
  appendCode(node, stepConstant(node->value.type));
  appendCode(node, makeBareRecord(stepOperator(node)));
  appendCode(node, c.after);
}

void walkPostfixStep(ExprNode* node, uint8_t context) {
  ExprNode* operand = node->left;
  bool used = context != CtxDiscard;
  StepConversions conversions = stepConversions(node->value.type);
  walkOperand(operand, CtxDesignated);
  if (isAddressedNode(node)) {
    appendCode(node, makeBareRecord(OP_DUP));
    appendIndirectLoad(node);
    // A loaded bit-field is read out of memory by its conversion, so the old value is
    // copied once converted; a copy of the bare load would be a temporary of the field's type.
    if (isBitFieldType(node->value.type)) {
      appendCode(node, conversions.before);
      conversions.before = nullptr;
    }
    if (used) {
      appendCode(node, makeBareRecord(OP_SWP));
      appendCode(node, makeInt2Record(OP_OVER, 1, 1));
    }
    appendStep(node, conversions, false);
    appendCode(node, makeSymRefRecord(OP_STO, node->memberSymbol));
    return;
  }
  for (DeclRecord* d : {operand->value.decl, node->designation.baseDecl}) {
    if (!d) continue;
    d->flags |= DF_ASSIGNED;
    if (checkEnabled(OPT_Kb) || checkEnabled(OPT_Kx)) d->flags2 |= DF2_SET;
  }
  appendCode(node, makeSymRefRecord(OP_LOD, node->memberSymbol));
  appendStep(node, conversions, used);
  appendCode(node, makeSymRefRecord(OP_STR, node->memberSymbol));
}

constexpr OperatorHandlers entries[] = {
    {EOP_SUBSCRIPT, checkSubscript, walkSubscript},
    {EOP_MEMBER, checkMember, walkMember},
    {EOP_POINTER_MEMBER, checkPointerMember, walkMember},
    {EOP_POST_INCREMENT, checkPostfixStep, walkPostfixStep},
    {EOP_POST_DECREMENT, checkPostfixStep, walkPostfixStep},
    {EOP_ADDRESS, checkAddress, walkAddress},
    {EOP_INDIRECTION, checkIndirection, walkIndirection},
    {EOP_PRE_INCREMENT, checkPrefixStep, nullptr},
    {EOP_PRE_DECREMENT, checkPrefixStep, nullptr},
    {EOP_COLLAPSED, checkCollapsed, nullptr},
};

}  // namespace

// The LDA of a member of a named object: the object's symbol, the member's place among
// the object's sub-symbol records and its offset. The sub-symbols before it are
// numbered now, so that its place does not change when later accesses number more.
WcodeListNode* memberAddressRecord(const ExprNode* node) {
  const LvalueDesignation& d = node->designation;
  if (!d.baseIlds || !d.baseDecl) return makeSymRefRecord(OP_LDA, node->memberSymbol);
  IldNode* member = symbolNumberInList(d.baseIlds, d.baseType, d.baseOffset);
  int32_t place = 1;
  for (IldNode* n = d.baseIlds; n && n != member; n = n->next) {
    if (n->parent != member->parent) continue;
    if (!n->symbol) n->symbol = nextSymbolNumber();
    ++place;
  }
  return makeSymMemberRecord(OP_LDA, member->parent, place, d.baseOffset);
}

const OperatorHandlerList unaryHandlers{entries, int(sizeof entries / sizeof entries[0])};
