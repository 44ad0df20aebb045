#include "wcodegen/intrinsics.h"

#include <algorithm>
#include <cstring>

#include "model/declarations.h"
#include "model/identifiers.h"
#include "wcodegen/call_operators.h"
#include "wcodegen/constant_pool.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/operator_support.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_records.h"
#include "wcode_format.h"

uint16_t findIntrinsic(const char* name) {
  int low = 1, high = intrinsicCount - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    int order = std::strcmp(name, intrinsicNames[middle]);
    if (order == 0) return uint16_t(middle);
    if (order < 0) high = middle - 1;
    else low = middle + 1;
  }
  return 0;
}

// ---- Expansion of calls ------------------------------------------------------------------

namespace {

using Expansion = bool (*)(ExprNode* call, uint8_t context);

// An intrinsic's declaration is numbered as an ordinary function, keeping its linkage.
void prepareIntrinsicSymbol(DeclRecord* d) {
  if (d->wcodeSymbol) return;
  d->type.linkage = LINKAGE_NONE;
  assignSymbolNumber(d);
  d->type.linkage = LINKAGE_BUILTIN;
}

// The argument of the ordinal (1 the first), seen through the conversions that its
// parameter gave it.
ExprNode* argumentAt(ExprNode* call, int32_t ordinal) {
  for (ExprNode* link = call->right; link; link = link->left) {
    if (link->value.value.integer != ordinal) continue;
    ExprNode* argument = link->right;
    while (argument && argument->op == EOP_CONVERSION) argument = argument->left;
    return argument;
  }
  return nullptr;
}
ExprNode* linkAt(ExprNode* call, int32_t ordinal) {
  for (ExprNode* link = call->right; link; link = link->left)
    if (link->value.value.integer == ordinal) return link;
  return nullptr;
}

bool isStringLiteral(const ExprNode* n) { return n && n->op == EOP_STRING; }
const uint8_t* literalBytes(const ExprNode* n) { return reinterpret_cast<const uint8_t*>(literalText(n)); }
// The literal's bytes with its terminating null.
int32_t literalSize(const ExprNode* n) { return n->value.type.size; }
int32_t literalLength(const ExprNode* n) {
  int32_t size = literalSize(n), length = 0;
  while (length < size && literalBytes(n)[length]) ++length;
  return length;
}

int compareBytes(const uint8_t* a, const uint8_t* b, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

void finishValue(ExprNode* call, uint8_t context) {
  if (context == CtxDiscard) appendCode(call, makePopRecord());
}

// The call becomes the int constant: no code for its callee or arguments.
bool foldTo(ExprNode* call, uint8_t context, int32_t value) {
  call->left = call->right = nullptr;
  appendCode(call, makeIntConstRef(OP_LDC, SK_INT, value));
  finishValue(call, context);
  return true;
}

bool expandMemcmp(ExprNode* call, uint8_t context) {
  ExprNode *s1 = argumentAt(call, 1), *s2 = argumentAt(call, 2), *n = argumentAt(call, 3);
  if (!isStringLiteral(s1) || !isStringLiteral(s2) || !isConstantNode(n) || !isIntegralType(n->value.type))
    return false;
  int64_t count = n->value.value.integer;
  if (isUnsignedType(n->value.type)) count = uint32_t(count);
  count = std::min<int64_t>({count < 0 ? 0 : count, literalSize(s1), literalSize(s2)});
  return foldTo(call, context, compareBytes(literalBytes(s1), literalBytes(s2), int32_t(count)));
}

bool expandStrlen(ExprNode* call, uint8_t context) {
  ExprNode* s = argumentAt(call, 1);
  return isStringLiteral(s) && foldTo(call, context, literalLength(s));
}

bool expandStrcmp(ExprNode* call, uint8_t context) {
  ExprNode *s1 = argumentAt(call, 1), *s2 = argumentAt(call, 2);
  if (!isStringLiteral(s1) || !isStringLiteral(s2)) return false;
  // Both texts end in a null byte: the comparison stops at the first difference.
  int32_t count = std::min(literalLength(s2), literalLength(s1)) + 1;
  return foldTo(call, context, compareBytes(literalBytes(s1), literalBytes(s2), count));
}

// The visible function declaration of an intrinsic that a rewrite calls, referenced
// and numbered; none when the name has no such declaration.
DeclRecord* visibleFunction(const char* name) {
  NameCell* cell = nullptr;
  const char* pooled = nullptr;
  if (!internIdentifier(name, std::strlen(name), cell, pooled) || !cell) return nullptr;
  for (DeclRecord* d = cell->first; d; d = d->next) {
    if (d->nameSpace != NS_ORDINARY) continue;
    return d->type.code == TC_FUNCTION ? d : nullptr;
  }
  return nullptr;
}

DeclRecord* preparedFunction(const char* name) {
  DeclRecord* d = visibleFunction(name);
  if (!d) return nullptr;
  d->flags |= DF_REFERENCED;
  if (d->type.linkage == LINKAGE_BUILTIN) prepareIntrinsicSymbol(d);
  else if (!d->wcodeSymbol) assignSymbolNumber(d);
  return d;
}

WcodeListNode* callOf(const DeclRecord* d, uint16_t count) { return makeCallRecord(OP_CUP, d->wcodeSymbol, count); }

// strcpy(d, s) of a literal s: memcpy(d, s, length(s) + 1), whose value is d.
bool expandStrcpy(ExprNode* call, uint8_t context) {
  ExprNode* s = argumentAt(call, 2);
  if (!isStringLiteral(s)) return false;
  DeclRecord* memcpy = preparedFunction("__memcpy");
  if (!memcpy) return false;
  walkCallArguments(call);
  appendCode(call, makeIntConstRef(OP_LDC, SK_INT, literalLength(s) + 1));
  appendCode(call, callOf(memcpy, 3));
  finishValue(call, context);
  return true;
}

// strcat(d, s) of a literal s: memcpy(d + strlen(d), s, length(s) + 1), its value
// discarded; d stays on the stack when a value is wanted.
bool expandStrcat(ExprNode* call, uint8_t context) {
  ExprNode* s = argumentAt(call, 2);
  if (!isStringLiteral(s)) return false;
  DeclRecord* memcpy = visibleFunction("__memcpy");
  DeclRecord* strlen = visibleFunction("__strlen");
  if (!memcpy || !strlen) return false;
  preparedFunction("__memcpy");
  preparedFunction("__strlen");
  walkCallArguments(call);
  ExprNode* first = linkAt(call, 1);
  ExprNode* second = linkAt(call, 2);
  if (context != CtxDiscard) appendCode(first, makeBareRecord(OP_DUP));
  appendCode(first, makeBareRecord(OP_DUP));
  appendCode(first, callOf(strlen, 1));
  appendCode(first, makeBareRecord(OP_ADDA));
  appendCode(second, makeIntConstRef(OP_LDC, SK_INT, literalLength(s) + 1));
  appendCode(second, callOf(memcpy, 3));
  appendCode(second, makePopRecord());
  return true;
}

struct IntrinsicExpansion {
  uint16_t row;
  int32_t arguments;
  Expansion expand;
};
const IntrinsicExpansion expansions[] = {
    {8, 3, expandMemcmp}, {15, 2, expandStrcat}, {17, 2, expandStrcmp},
    {18, 2, expandStrcpy}, {19, 1, expandStrlen},
};

// Every other call of an intrinsic is a CUP of it, which the back end expands.
void expandIntrinsicCall(ExprNode* call, uint8_t context, int32_t count) {
  DeclRecord* d = call->left->value.decl;
  prepareIntrinsicSymbol(d);
  appendCode(call, makeCallRecord(OP_CUP, d->wcodeSymbol, uint16_t(count)));
  walkCallArguments(call);
  finishValue(call, context);
}

}  // namespace

void expandIntrinsic(ExprNode* call, uint8_t context, int32_t count) {
  uint16_t row = call->left->value.decl ? call->left->value.decl->builtinIndex : 0;
  for (const IntrinsicExpansion& e : expansions)
    if (e.row == row && e.arguments == count && e.expand(call, context)) return;
  expandIntrinsicCall(call, context, count);
}
