#include "wcode_format.h"
#include "parser/parameter_declarators.h"

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "model/types.h"
#include "parser/declaration_merging.h"
#include "parser/declaration_specifiers.h"
#include "parser/declarator_support.h"
#include "parser/parser_engine.h"
#include "parser/scopes.h"
#include "preprocessor/scanner.h"

ParameterDeclaratorState parameterDeclarators;

namespace {

constexpr int32_t pointerBytes = 4;

bool carries(const TypeDesc& t, uint8_t qualifier) { return (t.qualifiers & bothNibbles(qualifier)) != 0; }

// An unnamed parameter's record, or the stand-in for one that failed: at the depth
// of the prototype scope, so that closing the scope hands it back.
DeclRecord* newParameterRecord() { return newGeneratedRecord(scopeTop); }

DeclRecord* newErroneousParameter() {
  DeclRecord* record = newParameterRecord();
  record->type.code = TC_ERROR;
  record->storageKind = STORAGE_PARAMETER;
  return record;
}

// A failing declarator makes its record erroneous. A record that already has a type
// belongs to an earlier parameter of the same name: it keeps that type, and the
// declarator takes a fresh record, so that the list never holds one record twice.
void failDeclarator(ParseEntry* declarator) {
  declarator->value.type.code = TC_ERROR;
  DeclRecord*& record = declarator->value.decl;
  if (record->type.code == TC_NONE) record->type.code = TC_ERROR;
  else if (!isErrorType(record->type)) record = newErroneousParameter();
}

// The same name twice in one list: the second declaration gets a fresh erroneous
// record. True when the record was taken.
bool rejectRedeclaredParameter(ParseEntry* declarator, const TypeDesc* newType) {
  DeclRecord* earlier = declarator->value.decl;
  if (earlier->type.code == TC_NONE) return false;
  if (!isErrorType(earlier->type)) {
    reportTypeConflict(msg::KJT0281, sourcePositionOf(declarator->position), earlier->name,
                       &earlier->type, newType);
  }
  declarator->value.type.code = TC_ERROR;
  declarator->value.decl = newErroneousParameter();
  return true;
}

void noteIncompleteParameterUse(TypeDesc* type) {
  if (!isIncompleteTag(*type)) return;
  lastIncompleteParameterUse = noteIncompleteUse(type);
}

// The typedef name of the specifiers, when their type is one.
DeclRecord* typedefOfSpecifiers(const ParseValue& specs) {
  if (specs.typedefDecl) return specs.typedefDecl;
  if (specs.decl && specs.decl->type.code == TC_TYPEDEF) return specs.decl;
  return nullptr;
}

// A function's result pointer, reached under a 16-bit linkage, is a 16:16 pointer.
// The node is copied first: it may be shared with a typedef.
void makeResultPointerSeg16(TypeDesc* function) {
  if (!function->base || function->base->code != TC_POINTER) return;
  TypeDesc* result = newTypeDesc();
  *result = *function->base;
  result->wcodeType = WDT_FAR_POINTER;
  result->qualifiers |= bothNibbles(Q_SEG16);
  function->base = result;
}

bool anySixteenBit(uint8_t a, uint8_t b, uint8_t c) {
  return ((a | b | c) & linkage16BitFlag) != 0;
}

// The first function node of a chain, through pointers and arrays.
TypeDesc* firstFunctionNode(TypeDesc* t) {
  for (; t && !isChainEnd(t); t = t->base) {
    if (t->code == TC_FUNCTION) return t;
    if (t->code != TC_POINTER && t->code != TC_ARRAY) return nullptr;
  }
  return nullptr;
}

// The base type attached to the innermost node of a derived declarator. A private
// node is made when the innermost node hands it its linkage code, since canonical
// scalars and the tag's own descriptor are shared.
TypeDesc* attachedBaseType(ParseEntry* specs, ParseEntry* declarator, uint8_t qualifierBits,
                           bool privateNode) {
  const TypeDesc& s = specs->value.type;
  if (isIncompleteTag(s) && s.qualifiers == 0 && s.tag && !privateNode) return &s.tag->type;
  TypeDesc copy = s;
  copy.flags &= uint8_t(~TF_REGISTER);
  if (isStructOrUnion(copy, TagsWithoutBody::excluded)) {
    // Only the size rule: a parameter's alignment is not that of a pointee.
    DeclRecord scratch{};
    takeAggregateLayout(&copy, &scratch);
  }
  if (qualifierBits) applyTypedefQualifiers(declarator, &copy, qualifierBits);
  TypeDesc* base = nullptr;
  if (privateNode) {
    base = newTypeDesc();
    *base = copy;
  } else {
    base = canonicalType(&copy);
  }
  noteIncompleteParameterUse(base);
  return base;
}

// _Seg16 on the record or the specifiers makes a pointer declarator a 16:16 pointer;
// otherwise a 16-bit linkage does so for the result pointer of the first function.
void applySeg16Rules(ParseEntry* specs, ParseEntry* declarator, DeclRecord* record,
                     TypeDesc* firstFunction) {
  TypeDesc& d = declarator->value.type;
  if (carries(record->type, Q_SEG16) || carries(specs->value.type, Q_SEG16)) {
    if (d.code == TC_POINTER) d.wcodeType = WDT_FAR_POINTER;
    return;
  }
  if (firstFunction &&
      anySixteenBit(record->type.linkage, firstFunction->linkage, specs->value.type.linkage))
    makeResultPointerSeg16(firstFunction);
}

// _Packed only on a structure or union, _Seg16 only on a pointer.
void checkRecordQualifiers(ParseEntry* specs, DeclRecord* record) {
  TypeDesc& t = record->type;
  if (!qualifiersInPlace(t, *specs, 0xFF)) t.code = TC_ERROR;
}

TypeDesc pointerLevel(TypeDesc* base, uint8_t flags) {
  TypeDesc pointer{};
  pointer.code = TC_POINTER;
  pointer.sizeKind = SK_POINTER;
  pointer.wcodeType = WDT_POINTER;
  pointer.size = pointerBytes;
  pointer.base = base;
  pointer.flags = flags & TF_REGISTER;
  return pointer;
}

// An array parameter is a pointer to its element.
void adjustArrayParameter(TypeDesc& t) {
  t.code = TC_POINTER;
  t.sizeKind = SK_POINTER;
  t.wcodeType = WDT_POINTER;
  t.count = 0;
  t.element = 0;
  t.size = pointerBytes;
}

// A function parameter is a pointer to the function.
void adjustFunctionParameter(ParseEntry* specs, ParseEntry* declarator, DeclRecord* record) {
  TypeDesc& t = record->type;
  TypeDesc* function = newTypeDesc();
  *function = t;
  function->flags &= uint8_t(~TF_REGISTER);
  if (anySixteenBit(t.linkage, declarator->value.type.linkage, specs->value.type.linkage))
    makeResultPointerSeg16(function);
  t = pointerLevel(function, t.flags);
}

// A pointer to a function (or deeper) under a 16-bit linkage: the function's result
// pointer is a 16:16 pointer.
void adjustInnerFunction(ParseEntry* specs, DeclRecord* record) {
  if (carries(record->type, Q_SEG16) || carries(specs->value.type, Q_SEG16)) return;
  TypeDesc* function = firstFunctionNode(&record->type);
  if (!function) return;
  if (anySixteenBit(record->type.linkage, function->linkage, specs->value.type.linkage))
    makeResultPointerSeg16(function);
}

void adjustParameterType(ParseEntry* specs, ParseEntry* declarator, DeclRecord* record) {
  switch (record->type.code) {
    case TC_ARRAY: adjustArrayParameter(record->type); break;
    case TC_FUNCTION: adjustFunctionParameter(specs, declarator, record); break;
    default: adjustInnerFunction(specs, record); break;
  }
}

// No storage class, or register: a parameter. Any other is refused.
void setParameterStorage(ParseEntry* specs, ParseEntry* declarator, DeclRecord* record) {
  uint8_t storageClass = specs->value.storageClassCode;
  bool isRegister = storageClass == SC_AUTO && (record->type.flags & TF_REGISTER);
  if (storageClass == SC_NONE || isRegister || isErrorType(record->type)) {
    record->storageKind = STORAGE_PARAMETER;
    return;
  }
  reportAt(msg::KJT0326, *specs);
  declarator->value.type.code = TC_ERROR;
  record->type.code = TC_ERROR;
}

// The specifiers' scalar type completed, or the type their typedef name stands for;
// the specifiers keep the typedef as their reference. Returns the qualifier bits
// still to be applied below an array or function.
uint8_t takeSpecifierType(ParseEntry* specs, DeclRecord* record) {
  completeScalarType(&specs->value.type);
  DeclRecord* typedefName = typedefOfSpecifiers(specs->value);
  uint8_t qualifierBits = takeTypedefSpecifiers(specs, record);
  specs->value.typedefDecl = typedefName;
  return qualifierBits;
}

// Checks and adjustments once the record has its type.
DeclRecord* finishParameter(ParseEntry* specs, ParseEntry* declarator) {
  DeclRecord* record = declarator->value.decl;
  checkFunctionResult(declarator);
  if (!isErrorType(declarator->value.type) && !isErrorType(record->type)) checkRecordQualifiers(specs, record);
  adjustParameterType(specs, declarator, record);
  setParameterStorage(specs, declarator, record);
  return record;
}

// Specifiers alone (P_PARAMETER_SPECIFIERS_ONLY): the unnamed parameter takes a copy of their
// type. Their entry's record is the typedef's or the tag's, never the parameter's,
// so the parameter always gets a record of its own, which becomes the entry's.
DeclRecord* declareSpecifiersOnly(ParseEntry* specs) {
  DeclRecord* record = newParameterRecord();
  if (isErrorType(specs->value.type)) {
    record->type.code = TC_ERROR;
    specs->value.decl = record;
    return record;
  }
  uint8_t qualifierBits = takeSpecifierType(specs, record);
  specs->value.decl = record;
  if (specs->value.type.code == TC_ENUM_TAG) {
    reportAt(msg::KJT0045, *specs);
    record->type.code = TC_ERROR;
    record->storageKind = STORAGE_PARAMETER;
    return record;
  }
  record->type = specs->value.type;
  noteIncompleteParameterUse(&record->type);
  if (qualifierBits) applyTypedefQualifiers(specs, &record->type, qualifierBits);
  return finishParameter(specs, specs);
}

}  // namespace

DeclRecord* declareMemberDeclarator(ParseEntry* specs, ParseEntry* declarator) {
  if (specs == declarator) return declareSpecifiersOnly(specs);
  if (!declarator->value.decl) declarator->value.decl = newParameterRecord();
  if (isErrorType(specs->value.type)) {
    failDeclarator(declarator);
    return declarator->value.decl;
  }
  uint8_t qualifierBits = takeSpecifierType(specs, declarator->value.decl);
  checkParameterDeclarator(specs, declarator);
  if (isErrorType(declarator->value.type)) return declarator->value.decl;
  if (declarator->value.type.code == TC_NONE) declareSimpleParameter(specs, declarator, qualifierBits);
  else declareDerivedParameter(specs, declarator, qualifierBits);
  return finishParameter(specs, declarator);
}

void checkParameterDeclarator(ParseEntry* specs, ParseEntry* declarator) {
  TypeDesc& s = specs->value.type;
  const TypeDesc* innermost = innermostLevel(&declarator->value.type);
  DeclRecord* record = declarator->value.decl;
  const msg::MessageId* failure = nullptr;
  const ParseEntry* at = specs;
  if (s.code == TC_ENUM_TAG) {
    failure = &msg::KJT0045;
    s.code = TC_ERROR;
  } else if (innermost->code == TC_FUNCTION && s.code == TC_ARRAY) {
    failure = &msg::KJT0178;
    at = declarator;
  } else if (innermost->code == TC_FUNCTION && s.code == TC_FUNCTION) {
    failure = &msg::KJT0171;
    at = declarator;
  } else if (declarator->value.type.code == TC_NONE && s.code == TC_VOID) {
    failure = &msg::KJT0288;
  }
  if (failure) {
    reportAt(*failure, *at);
    failDeclarator(declarator);
    return;
  }
  // A linkage fixed by the typedef must be the one fixed for the parameter.
  const DeclRecord* typedefName = specs->value.typedefDecl;
  uint8_t recordLinkage = record->type.linkage ? record->type.linkage : declarator->value.type.linkage;
  if (typedefName && (typedefName->attributeFlags & DA_LINKAGE_KEYWORD) &&
      (record->attributeFlags & DA_LINKAGE_KEYWORD) && s.linkage != recordLinkage)
    reportAt(msg::KJT0339, *declarator);
}

void declareSimpleParameter(ParseEntry* specs, ParseEntry* declarator, uint8_t qualifierBits) {
  TypeDesc& s = specs->value.type;
  if (rejectRedeclaredParameter(declarator, &s)) return;
  DeclRecord* record = declarator->value.decl;
  mirrorQualifiers(s);
  record->declaringTypedef = specs->value.typedefDecl;
  if (record->attributeFlags & DA_LINKAGE_KEYWORD) s.linkage = declarator->value.type.linkage;
  declarator->value.type = s;
  if (qualifierBits) applyTypedefQualifiers(declarator, &declarator->value.type, qualifierBits);
  if (isStructOrUnion(declarator->value.type, TagsWithoutBody::excluded)) takeAggregateLayout(&declarator->value.type, record);
  record->type = declarator->value.type;
  noteIncompleteParameterUse(&record->type);
}

void declareDerivedParameter(ParseEntry* specs, ParseEntry* declarator, uint8_t qualifierBits) {
  TypeDesc& s = specs->value.type;
  mirrorQualifiers(s);
  TypeDesc* top = &declarator->value.type;
  TypeDesc* firstFunction = firstFunctionNode(top);
  TypeDesc* innermost = innermostLevel(top);
  if (s.code == TC_VOID && innermost->code != TC_FUNCTION && innermost->code != TC_POINTER) {
    reportAt(msg::KJT0288, *specs);
    failDeclarator(declarator);
    return;
  }
  // A linkage code on a pointer or array level moves to the type it reaches.
  bool movesLinkage = innermost->code != TC_FUNCTION && innermost->linkage != 0;
  innermost->base = attachedBaseType(specs, declarator, qualifierBits, movesLinkage);
  if (movesLinkage) {
    innermost->base->linkage = innermost->linkage;
    innermost->linkage = 0;
  }
  applySeg16Rules(specs, declarator, declarator->value.decl, firstFunction);
  completeArraySizes(top);
  // The whole new type is known only now, for the messages of a repeated name.
  if (rejectRedeclaredParameter(declarator, top)) return;
  DeclRecord* record = declarator->value.decl;
  record->declaringTypedef = specs->value.typedefDecl;
  record->type = *top;
  record->type.flags = uint8_t((record->type.flags & ~TF_REGISTER) | (s.flags & TF_REGISTER));
}

namespace {

void releaseParameterDeclaratorState() {
  parameterDeclarators = ParameterDeclaratorState{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseParameterDeclaratorState);

}  // namespace
