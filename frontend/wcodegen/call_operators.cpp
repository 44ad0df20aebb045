// Function calls: the callee (a named function, declared implicitly when it has no
// declaration, or a pointer to a function), the arguments checked against a
// prototype or given the default promotions, the result type, and the code: the
// argument values followed by CUP of a named procedure or CFP through a pointer.
#include "wcodegen/call_operators.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <iterator>

#include "base/diagnostics.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/function_definitions.h"
#include "model/identifiers.h"
#include "wcodegen/conversions.h"
#include "wcodegen/expression_tables.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/intrinsics.h"
#include "wcodegen/line_records.h"
#include "wcodegen/operator_support.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_records.h"
#include "wcode_format.h"

CallState callState;

namespace {

const char* nameOf(const ExprNode* callee) {
  if (callee->value.spelling) return callee->value.spelling;
  return callee->value.decl && callee->value.decl->name ? callee->value.decl->name : "";
}

int refuseCallee(ExprNode* callee, const char* insert) {
  reportDiagnostic(msg::KJT0112, positionOf(callee), insert, nullptr);
  callee->value.type.code = TC_ERROR;
  return 1;
}

// An identifier without a type yet is a function declared by its call: an external
// function returning int with the compilation's default linkage.
void declareImplicitly(DeclRecord* d) {
  TypeDesc& t = d->type;
  t = TypeDesc{};
  t.code = TC_FUNCTION;
  t.base = canonicalType(&sharedTypes.signedInt);
  t.linkage = driverImport.defaultLinkage;
  t.wcodeType = WDT_FUNCTION;
  t.flags = TF_OLD_STYLE;
  d->storageKind = STORAGE_EXTERN;
  d->nameSpace = NS_ORDINARY;
  if (implicitExternalNameHook) implicitExternalNameHook(d);
}

int checkCalledIdentifier(ExprNode* callee) {
  DeclRecord* d = callee->value.decl;
  if (d && d->type.code == TC_ERROR) return 1;
  if (d && d->type.code < firstRealTypeCode && d->depth == 0) declareImplicitly(d);
  bool firstUse = d && !(d->flags & DF_REFERENCED);
  int errors = checkIdentifierOperand(callee);
  if (errors) return errors;
  const TypeDesc& t = callee->value.type;
  if (t.code == TC_POINTER && !isFunctionPointer(t)) return refuseCallee(callee, nameOf(callee));
  if (t.code == TC_POINTER && firstUse && checkEnabled(OPT_Kb) && !isPrototype(t.base))
    reportDiagnostic(msg::KJT0185, positionOf(callee), nameOf(callee), nullptr);
  if (t.code != TC_FUNCTION && t.code != TC_POINTER) return refuseCallee(callee, nameOf(callee));
  DeclRecord* called = callee->value.decl;
  if (t.code == TC_FUNCTION && called->name && std::string_view(called->name) == "main")
    called->type.linkage = LINKAGE_OPTLINK;
  return 0;
}

// The linkage of the called function: the calling conventions that stand, the two
// that become _Optlink, the 16-bit ones that the unit records.
int settleLinkage(TypeDesc& function, const ExprNode* callee) {
  switch (function.linkage) {
    case 1: case 2: case 3: case 6: case 7: case 8: case 9: case 10: case 12:
      return 0;
    case 4: case 5:
      function.linkage = LINKAGE_OPTLINK;
      return 0;
    case LINKAGE_FAR16_CDECL: case LINKAGE_FAR16_PASCAL: case LINKAGE_FAR16_FASTCALL:
      far16CallsUsed = true;
      return 0;
    default:
      reportDiagnostic(msg::KJT0001, positionOf(callee), "OPEN_FUNC", nullptr);
      return 1;
  }
}

// The callee: checked, and a pointer to a function replaced by the function type
// that it points to (the call goes through the pointer: CFP).
int openCall(ExprNode* call, ExprNode* callee) {
  int errors = 0;
  if (callee->op == EOP_IDENTIFIER) {
    errors = checkCalledIdentifier(callee);
  } else {
    errors = checkExprTree(callee, CtxDiscard);
    const TypeDesc& t = callee->value.type;
    if (!errors && t.code != TC_FUNCTION && !isFunctionPointer(t)) errors = refuseCallee(callee, "");
  }
  callee->visited = 1;
  if (errors) return errors;
  // Only a named function is called by name; any other callee has code of its own
  // and its value, the function's address, is called through.
  bool named = callee->op == EOP_IDENTIFIER && callee->value.decl;
  call->wcodeOp = named ? OP_CUP : OP_CFP;
  if (callee->value.type.code == TC_POINTER) {
    uint8_t qualifiers = callee->value.type.qualifiers;
    callee->value.type = *callee->value.type.base;
    callee->value.type.qualifiers = qualifiers;
    callee->value.type.wcodeType = WDT_FUNCTION_POINTER;
    call->wcodeOp = OP_CFP;
  }
  if (currentFunctionDecl) currentFunctionDecl->declaratorFlags |= DCL_MAKES_CALLS;
  return settleLinkage(callee->value.type, callee);
}

// ---- Arguments -----------------------------------------------------------------------

// What an argument's pointer, array or function type leads to.

bool pointerArgumentCompatible(ExprNode* argument, TypeDesc& parameter, int modeA, int modeB) {
  if (isNullPointerConstant(argument)) return true;
  TypeDesc& from = argument->value.type;
  if (!isPointerLike(from)) return false;
  TypeDesc* to = pointeeOrFunction(parameter);
  TypeDesc* pointee = pointeeOrFunction(from);
  if (!to || !pointee) return true;
  if (to->code == TC_VOID) return pointee->code != TC_FUNCTION;
  if (pointee->code == TC_VOID) return to->code != TC_FUNCTION;
  return compatibleTypes(to, pointee, modeA, modeB != 0);
}

bool argumentTypeCompatible(ExprNode* argument, TypeDesc& parameter, int modeA, int modeB) {
  TypeDesc& from = argument->value.type;
  switch (parameter.code) {
    case TC_VOID:
      return from.code == TC_VOID;
    case TC_POINTER:
    case TC_FUNCTION:
      return pointerArgumentCompatible(argument, parameter, modeA, modeB);
    case TC_ARRAY:
      return (from.code == TC_POINTER || from.code == TC_ARRAY) && from.base && parameter.base &&
             compatibleTypes(parameter.base, from.base, modeA, modeB != 0);
    case TC_STRUCT:
    case TC_UNION:
      return from.code == parameter.code && from.tag == parameter.tag;
    case TC_FLOATING:
    case TC_INTEGER:
    case TC_ENUM:
      return isArithmeticType(from);
    default:
      return true;
  }
}

// Under language level MIG pointers pass for one another and for ints.
bool migrationAccepts(const TypeDesc& parameter, const TypeDesc& argument) {
  if (optionRecord.byte(OB_LANGUAGE_LEVEL) != 2) return false;
  bool p = parameter.code == TC_POINTER, a = argument.code == TC_POINTER;
  if (p && a) return !isFunctionPointer(parameter) && !isFunctionPointer(argument);
  return (p && isIntegralType(argument)) || (a && isIntegralType(parameter));
}

// The argument converted to its parameter's type as an assignment converts its
// source; the link keeps its own description.
int convertArgument(ExprNode* link, ExprNode* target, ExprNode* argument) {
  const TypeDesc& to = target->value.type;
  const TypeDesc& from = argument->value.type;
  if (isArithmeticType(to) && isArithmeticType(from) && to.code == from.code &&
      to.sizeKind == from.sizeKind && to.sign == from.sign)
    return 0;
  ValueDescription own = link->value;
  LvalueDesignation designation = link->designation;
  int errors = assignConversion(link, target, argument, assignMatrix, 8);
  link->value = own;
  link->designation = designation;
  if (link->right) link->right->parent = link;
  return errors;
}

void showTypeAt(const ExprNode* at, const TypeDesc& t, const msg::MessageId& id) {
  if (t.code != TC_NONE && t.code != TC_ERROR) reportDiagnostic(id, positionOf(at), "", &t);
}

// The argument refused: the parameter's type and the argument's follow the message.
int refuseArgument(ExprNode* link, ExprNode* argument, const TypeDesc& parameter, const TypeDesc& given,
                   const char* function) {
  if (argument->value.type.code != TC_ERROR) {
    reportDiagnostic(msg::KJT0322, positionOf(argument), joinInserts("", function).c_str(), nullptr);
    showTypeAt(argument, parameter, msg::KJT0141);
    showTypeAt(argument, given, msg::KJT0147);
  }
  argument->value.type.code = TC_ERROR;
  link->value.type.code = TC_ERROR;
  return 1;
}

bool isLinkage16Bit(uint8_t linkage) { return (linkage & linkage16BitFlag) != 0; }

// A function passed for a pointer to a prototyped function agrees with it parameter
// by parameter; the first pair that does not (or a list longer than the other)
// refuses the argument.
int compareFunctionParameters(ExprNode* link, ExprNode* argument, TypeDesc& parameterType,
                              const char* function) {
  if (!isPointerLike(parameterType) || !isPointerLike(argument->value.type)) return 0;
  TypeDesc* to = pointeeOrFunction(parameterType);
  TypeDesc* from = pointeeOrFunction(argument->value.type);
  if (!isPrototype(to) || !isPrototype(from)) return 0;
  DeclRecord* p = to->firstParameter;
  DeclRecord* q = from->firstParameter;
  for (; p && q; p = p->nextParameter, q = q->nextParameter)
    if (!compatibleTypes(&p->type, &q->type, QM_EXACT, true))
      return refuseArgument(link, argument, p->type, q->type, function);
  if (p || q || to->element != from->element || ((to->flags ^ from->flags) & TF_VARIADIC))
    return refuseArgument(link, argument, parameterType, argument->value.type, function);
  return 0;
}

int checkPrototypedArgument(ExprNode* link, ExprNode* argument, DeclRecord* parameter,
                            const char* function) {
  ExprNode target{};
  target.value.type = parameter->type;
  target.value.type.flags &= uint8_t(~TF_LVALUE);
  target.position = argument->position;
  if (isLinkage16Bit(link->value.type.linkage) && target.value.type.code == TC_POINTER)
    target.value.type.qualifiers |= bothNibbles(Q_SEG16);
  checkEnumerationValue(&target, argument);
  if (!argumentTypeCompatible(argument, target.value.type, QM_ASSIGN, 0) &&
      !migrationAccepts(target.value.type, argument->value.type))
    return refuseArgument(link, argument, target.value.type, argument->value.type, function);
  if (int errors = compareFunctionParameters(link, argument, target.value.type, function)) return errors;
  return convertArgument(link, &target, argument);
}

// An argument without a parameter: the default promotions; a pointer passed to a
// 16-bit function becomes a 16:16 pointer.
void promoteArgument(ExprNode* link, ExprNode* argument) {
  const TypeDesc& t = argument->value.type;
  if (t.code != TC_POINTER) {
    link->right = promoteOperand(argument);
  } else if (isLinkage16Bit(link->value.type.linkage) && !isSeg16Type(t)) {
    TypeDesc seg16 = t;
    seg16.wcodeType = WDT_FAR_POINTER;
    seg16.qualifiers |= bothNibbles(Q_SEG16);
    link->right = newConversionNode(argument, seg16);
  }
  link->right->parent = link;
}

void markArgumentUses(ExprNode* argument) {
  const TypeDesc& t = argument->value.type;
  if (t.code == TC_ARRAY || t.code == TC_FUNCTION)
    for (DeclRecord* d : {argument->value.decl, argument->designation.baseDecl})
      if (d) d->flags2 |= DF2_ADDRESS_TAKEN;
  if (argument->op == EOP_ADDRESS && argument->left && argument->left->op == EOP_IDENTIFIER &&
      argument->left->value.decl && !optionRecord.on(OPT_Ki))
    argument->left->value.decl->flags |= DF_ASSIGNED;
  const TypeDesc* leaf = &t;
  while (leaf && (leaf->code == TC_POINTER || leaf->code == TC_ARRAY)) leaf = leaf->base;
  if (leaf && isFloatingType(*leaf)) floatingPointUsed = true;
}

int checkArgumentValue(ExprNode* argument) {
  int errors = checkExprTree(argument, CtxDiscard);
  argument->visited = 1;
  if (errors) return errors;
  const TypeDesc& t = argument->value.type;
  if (t.code < firstRealTypeCode) {
    markOperandError(argument);
    return 1;
  }
  if (t.code == TC_VOID || isIncompleteTag(t)) {
    reportDiagnostic(t.code == TC_VOID ? msg::KJT0184 : msg::KJT0183, positionOf(argument), "", nullptr);
    argument->value.type.code = TC_ERROR;
    return 1;
  }
  markArgumentUses(argument);
  return 0;
}

struct ArgumentWalk {
  const TypeDesc* function;
  const char* name;
  DeclRecord* parameter;  // the parameter of the last link checked
};

// The links from the first argument (the innermost link) outward.
int checkArgument(ExprNode* link, ArgumentWalk& walk) {
  if (!link) return 0;
  int errors = checkArgument(link->left, walk);
  int32_t previous = link->left ? link->left->value.value.integer : 0;
  link->value.type = *walk.function;
  link->value.value.integer = previous + 1;
  link->visited = 1;
  ExprNode* argument = link->right;
  errors += checkArgumentValue(argument);
  const TypeDesc& f = *walk.function;
  bool prototyped = isPrototype(&f) && f.element >= previous + 1;
  if (prototyped) {
    walk.parameter = previous == 0 ? f.firstParameter : walk.parameter ? walk.parameter->nextParameter : nullptr;
    link->value.decl = walk.parameter;
  }
  if (errors) return errors;
  if (prototyped && walk.parameter) {
    errors = checkPrototypedArgument(link, argument, walk.parameter, walk.name);
    if (!errors && isStructOrUnion(argument->value.type, TagsWithoutBody::excluded) &&
        layoutOf(argument->value.type) != layoutOf(walk.parameter->type))
      link->right->value.flags |= EF_PACKING_DIFFERS;
    return errors;
  }
  promoteArgument(link, argument);
  return 0;
}

ExprNode* nthArgument(ExprNode* lastLink, int32_t ordinal) {
  for (ExprNode* link = lastLink; link; link = link->left)
    if (link->value.value.integer == ordinal) return link->right;
  return nullptr;
}

void markCallErroneous(ExprNode* call) {
  call->value.type.code = TC_ERROR;
  if (call->left) call->left->value.type.code = TC_ERROR;
}

int checkArgumentCount(ExprNode* call, const TypeDesc& f, int32_t count) {
  if (!isPrototype(&f)) return 0;
  int32_t parameters = f.element;
  if (count > parameters && !(f.flags & TF_VARIADIC)) {
    ExprNode* extra = nthArgument(call->right, parameters + 1);
    reportDiagnostic(msg::KJT0328, positionOf(extra ? extra : call), "", nullptr);
  } else if (count < parameters) {
    reportDiagnostic(msg::KJT0332, positionOf(call), "", nullptr);
  } else {
    return 0;
  }
  markCallErroneous(call);
  return 1;
}

// The result: the function's return type; a structure or union is received by a
// temporary that the call then designates.
int checkCallArguments(ExprNode* call, ExprNode* callee) {
  const TypeDesc& f = callee->value.type;
  int32_t count = call->right ? call->right->value.value.integer : 0;
  if (checkArgumentCount(call, f, count)) return 1;
  TypeDesc result = f.base ? *f.base : sharedTypes.signedInt;
  if (isIncompleteTag(result)) {
    reportDiagnostic(msg::KJT0130, positionOf(call), "", nullptr);
    markCallErroneous(call);
    return 1;
  }
  call->designation = LvalueDesignation{};
  call->designation.baseType = f.base;
  if (isStructOrUnion(result, TagsWithoutBody::excluded)) {
    DeclRecord* temporary = newTempDecl(result);
    call->designation = LvalueDesignation{temporary, temporary->subSymbols, &temporary->type, 0,
                                          designationValid};
    call->memberSymbol = temporary->wcodeSymbol;
  }
  result.flags &= uint8_t(~TF_LVALUE);
  call->value.type = result;
  call->value.decl = callee->value.decl;
  call->value.flags |= EF_SIDE_EFFECT;
  return 0;
}

// ---- Code ----------------------------------------------------------------------------

DeclRecord* pointerCallProcedure(const TypeDesc& function) {
  char name[32];
  std::snprintf(name, sizeof name, "<(*fp%d)()>", int(callState.fpCallCounter++));
  NameCell* cell = nullptr;
  const char* pooled = nullptr;
  internIdentifier(name, std::strlen(name), cell, pooled);
  DeclRecord* d = newAnonymousDecl();
  d->name = pooled;
  d->storageKind = STORAGE_POINTER_CALL;
  d->nameSpace = NS_ORDINARY;
  d->flags |= DF_REFERENCED;
  d->type = function;
  d->type.code = TC_FUNCTION;
  d->type.wcodeType = WDT_FUNCTION_POINTER;
  if (d->type.base) d->type.base = canonicalType(d->type.base);
  assignSymbolNumber(d);
  return d;
}

// The pointer's value is kept in a temporary across the arguments' code.
// The callee has the function type since its check; its value is the pointer.
int32_t walkPointerCallee(ExprNode* call, ExprNode* callee) {
  TypeDesc function = callee->value.type;
  TypeDesc pointer = pointerTypeTo(&function);
  callee->value.type = pointer;
  walkOperand(callee, CtxValue);
  callee->value.type = function;
  WcodeListNode* code = collectTreeCode(callee);
  callee->left = callee->right = nullptr;
  callee->code = code;
  DeclRecord* temporary = newTempDecl(pointer);
  appendCode(callee, makeDeclRefRecord(OP_STR, temporary));
  appendCode(call, makeDeclRefRecord(OP_LOD, temporary));
  appendCode(call, makeDeclRefRecord(OP_KILL, temporary));
  return pointerCallProcedure(function)->wcodeSymbol;
}

int32_t argumentCount(const ExprNode* call) { return call->right ? call->right->value.value.integer : 0; }

bool wantsAddress(uint8_t context) {
  return context == CtxAddress || context == CtxOperand || context == CtxMemberBase;
}

void finishCall(ExprNode* call, uint8_t context) {
  bool aggregate = isStructOrUnion(call->value.type, TagsWithoutBody::excluded);
  const DeclRecord* temporary = call->designation.baseDecl;
  if (context == CtxDiscard && call->value.type.code != TC_VOID) appendCode(call, makePopRecord());
  else if ((context == CtxValue || context == CtxCondition) && aggregate)
    appendCode(call, makeSymRefRecord(OP_IND, call->memberSymbol));
  else if ((context == CtxDesignated || wantsAddress(context)) && aggregate && temporary) {
    // The consumer reads the result through the temporary that the call designates (a
    // member of f()), or takes its address (an arm of ?: reached by address): the
    // temporary receives it.
    appendCode(call, makeSymRefRecord(OP_IND, call->memberSymbol));
    appendCode(call, makeDeclRefRecord(OP_STR, temporary));
    if (context != CtxDesignated) appendCode(call, makeDeclRefRecord(OP_LDA, temporary));
  }
}

void walkCall(ExprNode* call, uint8_t context) {
  ExprNode* callee = call->left;
  if (callee->value.type.linkage == LINKAGE_BUILTIN && call->wcodeOp == OP_CUP) {
    expandIntrinsic(call, context, argumentCount(call));
    return;
  }
  int32_t symbol = 0;
  if (call->wcodeOp == OP_CFP) {
    symbol = walkPointerCallee(call, callee);
  } else {
    walkOperand(callee, CtxDesignated);
    symbol = callee->value.decl->wcodeSymbol;
    call->left = nullptr;
  }
  appendCode(call, callLineRecord(call->position, false));
  appendCode(call, makeCallRecord(call->wcodeOp, symbol, uint16_t(argumentCount(call))));
  appendCode(call, callLineRecord(call->position, true));
  walkOperand(call->right, CtxValue);
  finishCall(call, context);
}

// A structure passed to a parameter of the other layout is copied member by member
// into a temporary of the parameter's type, which is passed.
ExprNode* packingCopy(ExprNode* link, ExprNode* argument) {
  DeclRecord* temporary = newTempDecl(link->value.decl->type);
  ExprNode* target = newNodeAt(EOP_IDENTIFIER, argument);
  target->value.decl = temporary;
  target->value.type = temporary->type;
  target->value.storageKind = temporary->storageKind;
  target->designation = LvalueDesignation{temporary, temporary->subSymbols, &temporary->type, 0, designationValid};
  target->memberSymbol = temporary->wcodeSymbol;
  ExprNode* copy = newNodeAt(EOP_ASSIGN, argument);
  takeValueOf(copy, target);
  copy->left = target;
  copy->right = argument;
  target->parent = argument->parent = copy;
  link->right = copy;
  return copy;
}

void walkArgument(ExprNode* link, uint8_t) {
  walkOperand(link->left, CtxValue);
  ExprNode* argument = link->right;
  if ((argument->value.flags & EF_PACKING_DIFFERS) && link->value.decl) argument = packingCopy(link, argument);
  walkOperand(argument, CtxValue);
}

const OperatorHandlers handlers[] = {
    // checkExprTree checks a call through checkCallTree, never through the table.
    {EOP_CALL, semanticNothing, walkCall},
    {EOP_ARGUMENT, semanticNothing, walkArgument},
};

}  // namespace

const OperatorHandlerList callHandlers{handlers, int(std::size(handlers))};

int checkCallTree(ExprNode* call) {
  ExprNode* callee = call->left;
  if (!callee) return 1;
  int errors = openCall(call, callee);
  ArgumentWalk walk{&callee->value.type, nameOf(callee), nullptr};
  errors += checkArgument(call->right, walk);
  if (!errors) errors = checkCallArguments(call, callee);
  if (errors) markCallErroneous(call);
  return errors;
}

void walkCallArguments(ExprNode* call) {
  walkOperand(call->left, CtxDesignated);
  call->left = nullptr;
  walkOperand(call->right, CtxValue);
}
