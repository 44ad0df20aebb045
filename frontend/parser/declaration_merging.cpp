/*
 * Turns the specifiers and the declarator of a declaration into the type, storage and external
 * name of its record. declareDeclarator drives the steps in a fixed order: typedef specifiers are
 * unfolded, a rule table is checked, the type is built according to the declarator's shape, then
 * the result, qualifiers and size are checked, and storage is set last. Failure travels as
 * TC_ERROR in the declarator and the record, and later steps stop on it without a further message.
 * Externs and functions declared in a block are tied to a file-scope record by linkBlockExtern.
 */
#include "wcode_format.h"
#include "parser/declaration_merging.h"

#include <cstring>
#include <string>

#include "base/arena.h"
#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "model/declarations.h"
#include "model/function_definitions.h"
#include "model/identifiers.h"
#include "parser/declaration_specifiers.h"
#include "parser/declarator_support.h"
#include "parser/parser_engine.h"
#include "parser/scopes.h"
#include "preprocessor/pragmas.h"
#include "preprocessor/scanner.h"
#include "wcodegen/call_operators.h"
#include "wcodegen/symbols.h"

MergeState declarationMerging;

namespace {

// The largest size allowed, not the first one refused: 65536 passes and 65537 is reported.
constexpr int32_t seg16ObjectLimit = 65536;
// The owner number of static objects; automatic ones carry their function's label.
constexpr int32_t staticOwner = 1;
// Tested on an entry in registerExternalName: with this bit set, different identifiers may share
// the entry without a message.
constexpr uint8_t mapNameEntry = 0x01;
// What a block-scope extern and its file-scope record share of the record flags.
constexpr uint8_t sharedStorageFlags = DF_ALLOCATED | DF_REFERENCED;
constexpr uint8_t sharedExternalNameFlags = DF2_NAME_TRUNCATED;

TypeDesc& typeOf(ParseEntry* entry) { return entry->value.type; }
DeclRecord* recordOf(ParseEntry* entry) { return entry->value.decl; }
SourcePosition positionOf(const ParseEntry* entry) { return sourcePositionOf(entry->position); }
bool isPointerOrArray(const TypeDesc& t) { return t.code == TC_POINTER || t.code == TC_ARRAY; }
bool hasLinkageKeyword(const DeclRecord* r) { return r && (r->attributeFlags & DA_LINKAGE_KEYWORD); }

// Both types are marked because later steps test sometimes the declarator and sometimes the
// record.
void markErroneous(ParseEntry* declarator) {
  typeOf(declarator).code = TC_ERROR;
  if (DeclRecord* r = recordOf(declarator)) r->type.code = TC_ERROR;
}

// Copies one level only; the copy's base is still the original's, so deeper levels must be copied
// too before they are changed.
TypeDesc* copyOf(const TypeDesc& t) {
  TypeDesc* copy = newTypeDesc();
  *copy = t;
  return copy;
}

// Looks through pointers and arrays, so a pointer to a function gives the function level below it.
TypeDesc* firstFunctionLevel(TypeDesc* t) {
  for (; t; t = t->base) {
    if (t->code == TC_FUNCTION) return t;
    if (isChainEnd(t)) return nullptr;
  }
  return nullptr;
}

// The second form is what makeTypedefNode leaves behind for a function typedef, so the test works
// before and after that step.
bool isFunctionDeclarator(const TypeDesc& d) {
  return d.code == TC_FUNCTION || (d.code == TC_TYPEDEF && d.base && d.base->code == TC_FUNCTION);
}

// ---- checkDeclaratorType: the first rule that applies reports.

struct DeclaratorView {
  // The types are references into the two parse entries, so a change made there shows through the
  // view at once.
  ParseEntry* specs;
  ParseEntry* declarator;
  const TypeDesc& s;          // the specifiers' type
  const TypeDesc& d;          // the declarator's own type
  const TypeDesc& innermost;  // its innermost level
  const DeclRecord* r;
};

enum CheckInsert : uint8_t { CI_EMPTY, CI_MEMBER_NAME, CI_PIT, CI_HANDLER };

struct DeclaratorRule {
  bool (*applies)(const DeclaratorView&);
  const msg::MessageId* id;
  CheckInsert insert;
  bool atDeclarator;
  bool specifiersToo;  // the specifiers' type becomes an error as well
};

// For a tag struct s without a body, a plain "struct s x" or an array of it is refused, while a
// pointer, a function returning it, a typedef or an extern passes, because none of them needs the
// size yet.
bool incompleteObject(const DeclaratorView& v) {
  uint8_t sc = v.specs->value.storageClassCode;
  return isIncompleteTag(v.s) && v.innermost.code != TC_POINTER &&
         v.innermost.code != TC_FUNCTION && sc != SC_TYPEDEF && sc != SC_EXTERN;
}
bool bodylessEnum(const DeclaratorView& v) { return v.s.code == TC_ENUM_TAG; }
// Reached through a typedef of a function type: given "typedef int F(void)", the declaration "F
// a[3]" has an array as its innermost level and a function as the specifiers' type.
bool arrayOfFunctions(const DeclaratorView& v) {
  return v.innermost.code == TC_ARRAY && v.s.code == TC_FUNCTION;
}
// Given "typedef int A[4]", the declaration "A f(void)" matches with TC_ARRAY. When specifiers and
// declarator are the same entry there is no separate specifier type to judge, so the rule does not
// apply.
bool returnsThroughTypedef(const DeclaratorView& v, int16_t code) {
  return v.innermost.code == TC_FUNCTION && v.declarator != v.specs && v.s.code == code;
}
bool functionReturningArray(const DeclaratorView& v) { return returnsThroughTypedef(v, TC_ARRAY); }
bool functionReturningFunction(const DeclaratorView& v) {
  return returnsThroughTypedef(v, TC_FUNCTION);
}
bool isBitField(const TypeDesc& d) { return d.sizeKind == SK_BITFIELD; }
// Either sign is accepted, but the base must be an integer of int size.
bool bitFieldNotInt(const DeclaratorView& v) {
  return isBitField(v.d) && !(v.s.code == TC_INTEGER && v.s.sizeKind == SK_INT);
}
// Covers a bare name only. An array of void is caught in declareDerivedDeclarator.
bool voidObject(const DeclaratorView& v) { return v.d.code == TC_NONE && v.s.code == TC_VOID; }
// A record without a type yet that becomes an object.
bool newObject(const DeclaratorView& v) {
  const DeclRecord* t = v.specs->value.typedefDecl;
  bool typedefFunction = t && t->type.base && t->type.base->code == TC_FUNCTION;
  return v.r->type.code < firstRealTypeCode && !isFunctionDeclarator(v.d) && !typedefFunction &&
         v.s.code != TC_FUNCTION;
}
bool objectWithLinkage(const DeclaratorView& v) {
  return newObject(v) && (v.r->type.linkage || v.d.linkage);
}
bool objectWithPit(const DeclaratorView& v) {
  return newObject(v) && (v.r->attributeFlags & DA_PIT_STATE) && v.r->handler;
}
bool objectWithHandler(const DeclaratorView& v) { return newObject(v) && v.r->handler; }
// Compares only when both the typedef and the declaration were written with a linkage keyword; a
// default linkage on either side is no conflict. The record's linkage is preferred, and the
// declarator's is used when the record has none.
bool typedefLinkageDiffers(const DeclaratorView& v) {
  if (isPointerOrArray(v.s) || isPointerOrArray(v.d)) return false;
  if (!hasLinkageKeyword(v.specs->value.typedefDecl) || !hasLinkageKeyword(v.r)) return false;
  uint8_t given = v.r->type.linkage ? v.r->type.linkage : v.d.linkage;
  return v.s.linkage != given;
}

// Order matters, since the first match ends the check. The pit row must stay before the handler
// row: whatever matches the first also matches the second, and the message would name the wrong
// thing.
constexpr DeclaratorRule declaratorRules[] = {
    {incompleteObject, &msg::KJT0044, CI_EMPTY, false, true},
    {bodylessEnum, &msg::KJT0045, CI_EMPTY, false, true},
    {arrayOfFunctions, &msg::KJT0182, CI_EMPTY, false, false},
    {functionReturningArray, &msg::KJT0178, CI_EMPTY, false, false},
    {functionReturningFunction, &msg::KJT0171, CI_EMPTY, false, false},
    {bitFieldNotInt, &msg::KJT0061, CI_MEMBER_NAME, false, false},
    {voidObject, &msg::KJT0288, CI_EMPTY, false, false},
    {objectWithLinkage, &msg::KJT0297, CI_EMPTY, false, false},
    {objectWithPit, &msg::KJT0303, CI_PIT, false, false},
    {objectWithHandler, &msg::KJT0303, CI_HANDLER, false, false},
    {typedefLinkageDiffers, &msg::KJT0339, CI_EMPTY, true, false},
};

// A generated or absent member name becomes an empty insert, so that internal names do not reach a
// message.
const char* checkInsert(CheckInsert kind, const DeclRecord* r) {
  switch (kind) {
    case CI_MEMBER_NAME: return r->name && r->name[0] != '#' ? r->name : "";
    case CI_PIT: return "pit";
    case CI_HANDLER: return "handler";
    default: return "";
  }
}

// ---- declareDeclarator's own steps.

// Plain means no signed or unsigned was written for an arithmetic or absent
// base type; it has to be seen before completion gives char its sign.
void completeSpecifiers(ParseValue& v) {
  // "char" gives true and "unsigned char" false. declareBitField and makeTypedefNode read the mark
  // later, when the completed sign can no longer tell the two apart.
  v.plainMark = v.type.sign == SIGN_NONE &&
                (v.type.code == TC_NONE || hasClass(v.type, TCB_ARITHMETIC));
  completeScalarType(&v.type);
}

// A typedef declarator becomes a typedef node over its own chain.
void makeTypedefNode(ParseEntry* specs, ParseEntry* declarator, DeclRecord* r) {
  // The mark is stored on the typedef's record so that takeTypedefSpecifiers can give it back to
  // declarations that use the typedef.
  if (specs->value.plainMark)
    r->attributeFlags |= DA_PLAIN_TYPEDEF;
  else
    r->attributeFlags &= uint8_t(~DA_PLAIN_TYPEDEF);
  TypeDesc& d = typeOf(declarator);
  if (r->type.code == TC_PRAGMA_PLACEHOLDER && hasLinkageKeyword(r)) d.linkage = r->type.linkage;
  // For "typedef int T" the node stays without a base here; declareDerivedDeclarator attaches the
  // int to it as the innermost level.
  if (d.code < firstRealTypeCode) {
    d.code = TC_TYPEDEF;
    return;
  }
  // For "typedef int *P" the pointer level moves into a copy and the node goes on top, giving
  // typedef, pointer, int once the base is attached. The linkage is put back because the reset of
  // d cleared it.
  TypeDesc* chain = copyOf(d);
  d = TypeDesc{};
  d.code = TC_TYPEDEF;
  d.base = chain;
  d.linkage = chain->linkage;
}

bool isTypedefDeclaration(const ParseEntry* specs, const DeclRecord* r) {
  return specs->value.storageClassCode == SC_TYPEDEF || r->type.code == TC_TYPEDEF;
}

// The record's qualifiers in their place and its object within the size limit;
// false when the record was found in error.
bool qualifiersAllowed(ParseEntry* specs, ParseEntry* declarator) {
  DeclRecord* r = recordOf(declarator);
  TypeDesc& t = r->type;
  if (!qualifiersInPlace(t, *specs, lowQualifierNibble)) {
    markErroneous(declarator);
    return false;
  }
  if (exceedsObjectSizeLimit(&t)) {
    reportAt(msg::KJT0228, *declarator);
    markErroneous(declarator);
    return false;
  }
  // A typedef takes up no storage, so it is not measured here; an object declared with it is.
  bool sixteenBit = (r->attributeFlags & DA_SEG16) || optionRecord.on(OPT_Gt);
  if (sixteenBit && t.code != TC_FUNCTION && !isTypedefDeclaration(specs, r) &&
      typeSize(&t) > seg16ObjectLimit) {
    reportAt(msg::KJT0641, *declarator);
    markErroneous(declarator);
    return false;
  }
  return true;
}

void warnIfHiding(ParseEntry* declarator, DeclRecord* r) {
  // Hiding needs an enclosing scope, so nothing is checked at scope level 0, and members live in a
  // name space of their own.
  if (checkEnabled(OPT_Kb) && scopeTop > 0 && r->nameSpace != NS_MEMBER)
    warnHiddenDeclaration(declarator, r);
}

// ---- declareDerivedDeclarator's steps.

// What the innermost level of the chain points at.
TypeDesc* attachedBaseType(ParseEntry* specs, ParseEntry* declarator, uint8_t qualifierBits) {
  // The tag's own type is shared only when the specifiers have no qualifiers, since a qualifier
  // set on it would apply to every user of the tag. A qualified use gets a copy, which is noted
  // below for later completion.
  TypeDesc& s = typeOf(specs);
  // Completing the tag later must reach this declaration.
  if (isIncompleteTag(s) && s.qualifiers == 0 && s.tag) return &s.tag->type;
  // The changes go to a copy because the specifiers' register flag is still needed:
  // mergeDerivedType reads it from there and puts it on the record's top level.
  TypeDesc* copy = copyOf(s);
  takeAggregateLayout(copy, nullptr);
  copy->flags &= uint8_t(~TF_REGISTER);
  if (qualifierBits) applyTypedefQualifiers(declarator, copy, qualifierBits);
  TypeDesc* base = canonicalType(copy);
  if (isIncompleteTag(*base)) noteIncompleteUse(base);
  return base;
}

// 16:16 pointers.
void markSixteenBitPointers(const TypeDesc& s, TypeDesc& d, const DeclRecord* r,
                            TypeDesc* firstFunction) {
  // A qualifier decides for the declared pointer itself, and the linkage rule below is then not
  // tried.
  if ((r->type.qualifiers | s.qualifiers) & bothNibbles(Q_SEG16)) {
    if (d.code == TC_POINTER)
      d.wcodeType = WDT_FAR_POINTER;
    else if (d.code == TC_TYPEDEF && d.base && d.base->code == TC_POINTER)
      d.base->wcodeType = WDT_FAR_POINTER;
    return;
  }
  // Without the qualifier, a function of 16-bit linkage that returns a pointer gets a far pointer
  // as its result. This reads the function's base, so the specifiers' type must already be
  // attached.
  if (!firstFunction || !firstFunction->base || firstFunction->base->code != TC_POINTER) return;
  if (!((r->type.linkage | firstFunction->linkage | s.linkage) & linkage16BitFlag)) return;
  firstFunction->base->wcodeType = WDT_FAR_POINTER;
  firstFunction->base->qualifiers |= bothNibbles(Q_SEG16);
}

// Reaches the top level and a function directly behind a pointer; functions deeper in the chain
// keep what they have.
void giveDefaultLinkage(TypeDesc& t) {
  if (t.code == TC_FUNCTION && !t.linkage) t.linkage = defaultLinkage;
  if (t.code == TC_POINTER && t.base && t.base->code == TC_FUNCTION && !t.base->linkage)
    t.base->linkage = defaultLinkage;
}

// An array whose symbol is numbered keeps its descriptors, which its sub-symbols refer
// to: the declarator's type is copied into them (or, when the record's is complete, the
// record's into the declarator's). False for any other record.
bool keptArrayDescriptors(DeclRecord* r, TypeDesc& d) {
  if (r->type.code != TC_ARRAY || r->wcodeSymbol == 0) return false;
  // A count of -1 means the size is not known. After "extern int a[]", a later "int a[10]" writes
  // the 10 into the record's descriptors; in the opposite order the declarator receives the 10
  // from the record.
  if (r->type.count == -1)
    copyTypeChainInPlace(&d, &r->type);
  else
    copyTypeChainInPlace(&r->type, &d);
  return true;
}

// The record takes the declarator's type.
void mergeDerivedType(ParseEntry* specs, ParseEntry* declarator) {
  TypeDesc& d = typeOf(declarator);
  DeclRecord* r = recordOf(declarator);
  if (isErrorType(r->type)) return;
  // When this returns true the record keeps its type, except that a function takes the
  // declarator's. Each time a function type is replaced here, numberRedeclaredResult has to
  // follow.
  if (checkRedeclaration(specs, declarator)) {
    if (r->type.code == TC_FUNCTION) {
      r->type = d;
      numberRedeclaredResult(r);
    }
    return;
  }
  if (!keptArrayDescriptors(r, d)) {
    r->type = d;
    giveDefaultLinkage(r->type);
    if (r->type.code == TC_FUNCTION) numberRedeclaredResult(r);
  }
  warnIfHiding(declarator, r);
  // The register flag belongs to the declared object, not to the type it points to, so it comes
  // from the specifiers; attachedBaseType removed it from the base.
  r->type.flags = uint8_t((r->type.flags & ~TF_REGISTER) | (typeOf(specs).flags & TF_REGISTER));
}

// Tells copyTypeChainInPlace whether to go on below a level. An enumeration has its own case so
// that the integral test at the end does not decide for it.
bool continuesChain(const TypeDesc& t) {
  switch (t.code) {
    case TC_VOID:
    case TC_FUNCTION:
    case TC_ARRAY:
    case TC_POINTER:
    case TC_FLOATING: return true;
    case TC_ENUM: return false;
    default: return hasClass(t, TCB_INTEGRAL);
  }
}

// ---- linkBlockExtern's steps.

bool outerAgrees(DeclRecord* outer, DeclRecord* inner) {
  // A typedef of the same name is no declaration that an extern can refer to.
  if (outer->storageKind == STORAGE_TYPEDEF && !isErrorType(outer->type)) return false;
  return compatibleTypes(&outer->type, &inner->type, QM_EXACT, true);
}

void compareBlockParameters(ParseEntry* declarator, TypeDesc& outer, TypeDesc& inner,
                            const char* name) {
  // Both lists are walked in step. The first mismatch is reported and ends the comparison;
  // parameters already in error are passed over without a message.
  DeclRecord* p1 = outer.firstParameter;
  DeclRecord* p2 = inner.firstParameter;
  for (; p1 && p2; p1 = p1->nextParameter, p2 = p2->nextParameter) {
    if (isErrorType(p1->type) || isErrorType(p2->type)) continue;
    if (!compatibleTypes(&p1->type, &p2->type, QM_EXACT, true)) {
      reportAt(msg::KJT0322, *declarator, joinInserts("", name).c_str());
      p2->type.code = TC_ERROR;
      return;
    }
  }
  // Whichever list has entries left is the longer one. With (int, int) at file scope and (int) in
  // the block, p1 still stands at the second parameter and KJT0320 is given.
  if (p2) {
    reportDiagnostic(msg::KJT0336, currentPosition(), name, nullptr);
    p2->type.code = TC_ERROR;
  } else if (p1) {
    reportDiagnostic(msg::KJT0320, currentPosition(), "", nullptr);
  }
  if ((outer.flags & TF_VARIADIC) != (inner.flags & TF_VARIADIC))
    reportAt(msg::KJT0335, *declarator, name);
}

void mergeBlockFunction(ParseEntry* declarator, DeclRecord* outer, DeclRecord* inner) {
  TypeDesc& o = outer->type;
  TypeDesc& d = inner->type;
  // Two prototypes are only compared; nothing is merged between them.
  if ((o.flags & TF_PROTOTYPE) && (d.flags & TF_PROTOTYPE)) {
    compareBlockParameters(declarator, o, d, nameOf(inner));
    return;
  }
  // The outer record takes the inner prototype only if it has neither a prototype nor a parameter
  // list of its own. Inner needs no update here, since takeOuterDeclaration copies the outer type
  // back to it afterwards.
  if ((o.flags & TF_PROTOTYPE) || o.firstParameter || !(d.flags & TF_PROTOTYPE)) return;
  // The composite type is the prototype; an old-style mark would contradict it.
  o.firstParameter = d.firstParameter;
  o.element = d.element;
  o.protoScope = d.protoScope;
  o.flags = uint8_t((o.flags & ~(TF_PROTOTYPE | TF_VARIADIC | TF_OLD_STYLE)) |
                    (d.flags & (TF_PROTOTYPE | TF_VARIADIC)));
}

// Bits inside the mask are cleared as well as set: to 0101, from 0010 and mask 0011 give 0110.
void copyBits(uint8_t& to, uint8_t from, uint8_t mask) {
  to = uint8_t((to & ~mask) | (from & mask));
}

// The block-scope record stands for the file-scope one from now on.
void takeOuterDeclaration(DeclRecord* inner, const DeclRecord* outer) {
  // Everything learned from the inner declaration must have been merged into outer before this
  // call, because the inner type is overwritten.
  inner->type = outer->type;
  inner->storageKind = outer->storageKind;
  inner->labelNumber = outer->labelNumber;
  inner->offset = outer->offset;
  inner->alignment = outer->alignment;
  inner->wcodeSymbol = outer->wcodeSymbol;
  inner->subSymbols = outer->subSymbols;
  inner->externName = outer->externName;
  copyBits(inner->flags, outer->flags, sharedStorageFlags);
  copyBits(inner->flags2, outer->flags2, sharedExternalNameFlags);
  inner->mapName = outer->mapName;
}

DeclRecord* linkToTypedOuter(ParseEntry* declarator, DeclRecord* inner, DeclRecord* outer,
                             bool compare) {
  if (compare && !outerAgrees(outer, inner)) {
    // An outer type already in error was reported earlier, so the block's declaration is only
    // marked.
    if (!isErrorType(outer->type)) {
      reportTypeConflict(msg::KJT0292, positionOf(declarator), nameOf(inner), &outer->type,
                         &inner->type);
    }
    markErroneous(declarator);
    return inner;
  }
  if (outer->type.code == TC_FUNCTION && inner->type.code == TC_FUNCTION)
    mergeBlockFunction(declarator, outer, inner);
  // The size given in the block completes the file-scope array: "extern int a[]" outside and
  // "extern int a[10]" inside leave both records with 10 elements.
  if (outer->type.code == TC_ARRAY && inner->type.code == TC_ARRAY && outer->type.count == -1 &&
      inner->type.count != -1) {
    outer->type.count = inner->type.count;
    outer->type.size = inner->type.size;
  }
  takeOuterDeclaration(inner, outer);
  return inner;
}

// A #pragma named the name before any declaration: its naming holds for both.
void takePlaceholderNaming(ParseEntry* declarator, DeclRecord* inner, const DeclRecord* outer) {
  inner->externName = outer->externName;
  if (outer->mapName) inner->mapName = outer->mapName;
  inner->inlineRequest = outer->inlineRequest;
  copyBits(inner->flags2, outer->flags2, sharedExternalNameFlags);
  // A mapped name replaces the identifier, so a truncation mark that belonged to the identifier no
  // longer applies.
  if (outer->mapName) inner->flags2 &= uint8_t(~DF2_NAME_TRUNCATED);
  if (!hasLinkageKeyword(outer)) return;
  TypeDesc* function = firstFunctionLevel(&inner->type);
  uint8_t innerLinkage = function ? function->linkage : inner->type.linkage;
  if (hasLinkageKeyword(inner) && innerLinkage != outer->type.linkage)
    reportAt(msg::KJT0339, *declarator);
  else if (function)
    function->linkage = outer->type.linkage;
}

DeclRecord* linkToNewOuter(ParseEntry* declarator, DeclRecord* inner, DeclRecord* outer) {
  // Marks an object known so far through block externs alone. setObjectStorage removes the mark
  // when a declaration at file scope follows.
  if (inner->type.code != TC_FUNCTION) outer->flags |= DF_BLOCK_EXTERN_ONLY;
  if (outer->type.code == TC_PRAGMA_PLACEHOLDER) {
    takePlaceholderNaming(declarator, inner, outer);
  } else {
    // The file-scope record owns the name entry and the block's record shares it, so a later
    // registration of either finds externName set and does nothing.
    registerExternalName(outer);
    inner->externName = outer->externName;
    inner->mapName = outer->mapName;
    copyBits(inner->flags2, outer->flags2, DF2_NAME_TRUNCATED);
  }
  // Must come after the placeholder's naming was taken, since this overwrites both the placeholder
  // code and the linkage stored with it.
  outer->type = inner->type;
  outer->storageKind = inner->storageKind;
  outer->wcodeSymbol = inner->wcodeSymbol;
  copyBits(outer->flags, inner->flags, sharedStorageFlags | DF_USED);
  outer->declaringTypedef = inner->declaringTypedef;
  return outer;
}

// ---- registerExternalName's steps.

SourcePosition reducedDeclaratorPosition() {
  return parseTop ? positionOf(parseTop) : currentPosition();
}

// An entry without an owner, or a missing name on either side, counts as different.
bool sameIdentifier(const ExternName* entry, const DeclRecord* r) {
  return entry->owner && entry->owner->name && r->name &&
         std::strcmp(entry->owner->name, r->name) == 0;
}

}  // namespace

// ---- The public steps.

void declareDeclarator(ParseEntry* specs, ParseEntry* declarator, int context, bool definition) {
  DeclRecord* r = recordOf(declarator);
  // No message here: the specifiers were already found in error, or there is no record to declare.
  if (!r || isErrorType(typeOf(specs))) {
    markErroneous(declarator);
    return;
  }
  completeSpecifiers(specs->value);
  // Nonzero only for a typedef of an array or function type, whose qualifiers cannot go on the top
  // level and are applied once the declarator's type is built.
  uint8_t qualifierBits = takeTypedefSpecifiers(specs, r);
  if (isErrorType(typeOf(specs))) {
    markErroneous(declarator);
    return;
  }
  // Comes before the rules and the choice below: the node gives even "typedef int T" a level of
  // its own, so typedefs are built by declareDerivedDeclarator.
  if (specs->value.storageClassCode == SC_TYPEDEF) makeTypedefNode(specs, declarator, r);
  checkDeclaratorType(specs, declarator);
  if (isErrorType(typeOf(declarator))) return;

  TypeDesc& d = typeOf(declarator);
  // The bit-field test goes first, as a bit-field is known by its size kind and not by its type
  // code.
  if (isBitField(d))
    declareBitField(specs, declarator);
  else if (d.code == TC_NONE)
    declareSimpleDeclarator(specs, declarator, qualifierBits);
  else
    declareDerivedDeclarator(specs, declarator, qualifierBits);
  checkFunctionResult(declarator);
  if (isErrorType(r->type) || !qualifiersAllowed(specs, declarator)) return;
  // A member has neither storage nor an external name of its own.
  if (context == DC_MEMBER) return;

  // A function typedef has TC_TYPEDEF on top and therefore takes the object branch, where the
  // typedef storage class is handled.
  if (d.code == TC_FUNCTION)
    setFunctionStorage(specs, declarator, context, definition);
  else
    setObjectStorage(specs, declarator, context);
  if (isErrorType(r->type)) return;

  // Block externs are left out because linkBlockExtern has dealt with their names. Statics and
  // typedefs are not visible outside the unit.
  if (context == DC_FILE && r->storageKind != STORAGE_TYPEDEF && r->storageKind != STORAGE_STATIC &&
      r->type.linkage != LINKAGE_BUILTIN)
    registerExternalName(r);
  bool placedData = r->storageKind == STORAGE_STATIC || r->storageKind == STORAGE_EXTERNAL_DEFINITION;
  if (placedData && r->type.code != TC_FUNCTION && !(r->attributeFlags & DA_SEG16))
    r->segmentNumber = currentDataSegment;
}

void checkDeclaratorType(ParseEntry* specs, ParseEntry* declarator) {
  DeclRecord* r = recordOf(declarator);
  if (!r) return;
  TypeDesc& d = typeOf(declarator);
  // The innermost level is taken before the specifiers' type is attached, so it is the last level
  // written in the declarator itself.
  const DeclaratorView view{specs, declarator, typeOf(specs), d, *innermostLevel(&d), r};
  for (const DeclaratorRule& rule : declaratorRules) {
    if (!rule.applies(view)) continue;
    reportAt(*rule.id, *(rule.atDeclarator ? declarator : specs), checkInsert(rule.insert, r));
    if (rule.specifiersToo) typeOf(specs).code = TC_ERROR;
    markErroneous(declarator);
    return;
  }
}

void declareBitField(ParseEntry* specs, ParseEntry* declarator) {
  const TypeDesc& s = typeOf(specs);
  TypeDesc& d = typeOf(declarator);
  DeclRecord* r = recordOf(declarator);
  // The declarator already carries the field's layout, so just the qualifiers and an explicit sign
  // are taken from the specifiers. "signed int" sets the sign; plain "int", also by way of a
  // typedef, leaves it as it was.
  d.qualifiers = s.qualifiers;
  if (s.sign == SIGN_SIGNED && !specs->value.plainMark) {
    d.sign = SIGN_SIGNED;
    d.wcodeType = WDT_SIGNED;
  }
  r->declaringTypedef = specs->value.typedefDecl;
  r->type = d;
}

void declareSimpleDeclarator(ParseEntry* specs, ParseEntry* declarator, uint8_t qualifierBits) {
  TypeDesc& s = typeOf(specs);
  TypeDesc& d = typeOf(declarator);
  DeclRecord* r = recordOf(declarator);
  mirrorQualifiers(s);
  // The linkage has to be saved into s first, because the next assignment replaces the whole
  // declarator type.
  if (hasLinkageKeyword(r)) s.linkage = d.linkage;
  d = s;
  r->declaringTypedef = specs->value.typedefDecl;
  if (qualifierBits) applyTypedefQualifiers(declarator, &d, qualifierBits);
  takeAggregateLayout(&d, r);
  if (!isErrorType(r->type) && !checkRedeclaration(specs, declarator)) {
    // A keyword's linkage reaches the record only here, when it has none of its own yet.
    uint8_t own = r->type.linkage;
    // Replacing the type would lose the linkage the record had, which is why it was read into own
    // beforehand. A keyword's linkage is put back; a type without any gets the default.
    if (!keptArrayDescriptors(r, d)) r->type = d;
    if (hasLinkageKeyword(r) && own)
      r->type.linkage = own;
    else if (!d.linkage)
      r->type.linkage = defaultLinkage;
    warnIfHiding(declarator, r);
  }
  // The address noted is the record's own type, so completing the tag can reach this declaration.
  if (isIncompleteTag(r->type)) noteIncompleteUse(&r->type);
}

void declareDerivedDeclarator(ParseEntry* specs, ParseEntry* declarator, uint8_t qualifierBits) {
  TypeDesc& s = typeOf(specs);
  TypeDesc& d = typeOf(declarator);
  DeclRecord* r = recordOf(declarator);
  mirrorQualifiers(s);
  r->declaringTypedef = specs->value.typedefDecl;
  // Both levels are looked up before the base is attached; afterwards the search would run on into
  // the specifiers' type.
  TypeDesc* innermost = innermostLevel(&d);
  TypeDesc* firstFunction = firstFunctionLevel(&d);
  int16_t level = innermost->code;
  // void may be a function's result, a pointer's target or the type a typedef names, but not an
  // array's element.
  if (s.code == TC_VOID && level != TC_FUNCTION && level != TC_POINTER && level != TC_TYPEDEF) {
    reportAt(msg::KJT0288, *specs);
    markErroneous(declarator);
    return;
  }
  innermost->base = attachedBaseType(specs, declarator, qualifierBits);
  bool takesRecordLinkage = r->type.code == TC_FUNCTION || r->type.code == TC_PRAGMA_PLACEHOLDER;
  if (takesRecordLinkage && r->type.linkage) d.linkage = r->type.linkage;
  markSixteenBitPointers(s, d, r, firstFunction);
  mergeDerivedType(specs, declarator);
  if (!hasClass(r->type, TCB_ARITHMETIC)) {
    // Sizes depend on the element type and so wait until the base is attached. Both chains are
    // completed because a numbered array keeps descriptors separate from the declarator's.
    completeArraySizes(&d);
    completeArraySizes(&r->type);
  }
}

// Goes down through pointers, arrays and functions and tests the result of each function level.
// "int *const f(void)" is reported because the pointer returned is const; "const int *f(void)"
// passes, since the const lies one level below the result.
void checkFunctionResult(ParseEntry* declarator) {
  DeclRecord* r = recordOf(declarator);
  if (!r) return;
  bool reported = false;
  for (const TypeDesc* t = &r->type; t; t = t->base) {
    if (isPointerOrArray(*t)) continue;
    if (t->code != TC_FUNCTION) break;
    const TypeDesc* result = t->base;
    if (!result) break;
    if (result->qualifiers & Q_CONST) {
      reportAt(msg::KJT0174, *declarator);
      reported = true;
    }
    if (result->qualifiers & Q_VOLATILE) {
      reportAt(msg::KJT0175, *declarator);
      reported = true;
    }
  }
  if (reported) markErroneous(declarator);
}

void setFunctionStorage(ParseEntry* specs, ParseEntry* declarator, int context, bool definition) {
  DeclRecord* r = recordOf(declarator);
  switch (specs->value.storageClassCode) {
    case SC_NONE:
    case SC_EXTERN:
      // A declaration keeps a definition's kind; a definition makes it external.
      if (r->storageKind == STORAGE_STATIC) break;
      if (definition || r->storageKind == STORAGE_EXTERNAL_DEFINITION)
        r->storageKind = STORAGE_EXTERNAL_DEFINITION;
      else
        r->storageKind = STORAGE_EXTERN;
      break;
    case SC_STATIC:
      // An earlier extern declaration does not conflict here; only an external definition does.
      if (r->storageKind == STORAGE_EXTERNAL_DEFINITION) {
        reportAt(msg::KJT0286, *specs);
        markErroneous(declarator);
        return;
      }
      // In a block the keyword is reported and the storage kind stays as it was, but the link to
      // file scope is still made below.
      if (context == DC_BLOCK)
        reportAt(msg::KJT0293, *declarator);
      else
        r->storageKind = STORAGE_STATIC;
      break;
    case SC_AUTO: reportAt(msg::KJT0172, *declarator, nameOf(r)); break;
    default: break;  // typedef
  }
  // Cleared first so that a record found for an earlier declaration is not taken for this one's;
  // linkBlockExtern sets it again. In a block this happens with or without extern.
  outerDeclaration = nullptr;
  if (context == DC_BLOCK) linkBlockExtern(declarator, true);
}

void setObjectStorage(ParseEntry* specs, ParseEntry* declarator, int context) {
  DeclRecord* r = recordOf(declarator);
  // Zero stands for no function, as at file scope.
  int32_t functionOwner = currentFunctionDecl ? currentFunctionDecl->labelNumber : 0;
  bool fileScope = context == DC_FILE;
  switch (specs->value.storageClassCode) {
    case SC_NONE:
      // Members have returned before this point, so any context other than file scope makes an
      // automatic object here.
      if (!fileScope) {
        r->storageKind = STORAGE_AUTOMATIC;
        r->labelNumber = functionOwner;
      } else if (r->storageKind == STORAGE_STATIC) {
        reportAt(msg::KJT0286, *specs);
        markErroneous(declarator);
      } else {
        r->storageKind = STORAGE_EXTERNAL_DEFINITION;
        r->flags &= uint8_t(~DF_BLOCK_EXTERN_ONLY);
      }
      break;
    case SC_STATIC:
      // Static is accepted on a record without storage or one already static; after an extern or
      // external definition it is reported.
      if (r->storageKind == STORAGE_NONE || r->storageKind == STORAGE_STATIC) {
        r->storageKind = STORAGE_STATIC;
        r->labelNumber = staticOwner;
      } else {
        reportAt(msg::KJT0286, *specs);
        markErroneous(declarator);
      }
      break;
    case SC_EXTERN:
      // An extern after "int x" or "static int x" refers to that object and leaves its kind alone.
      if (r->storageKind != STORAGE_EXTERNAL_DEFINITION && r->storageKind != STORAGE_STATIC)
        r->storageKind = STORAGE_EXTERN;
      outerDeclaration = nullptr;
      if (context == DC_BLOCK)
        linkBlockExtern(declarator, true);
      else if (fileScope)
        r->flags &= uint8_t(~DF_BLOCK_EXTERN_ONLY);
      break;
    case SC_AUTO:
      r->labelNumber = functionOwner;
      // Neither auto nor register is allowed at file scope; the register flag chooses which of the
      // two messages is given.
      if (!fileScope)
        r->storageKind = STORAGE_AUTOMATIC;
      else
        reportAt((typeOf(specs).flags & TF_REGISTER) ? msg::KJT0291 : msg::KJT0290, *declarator,
               nameOf(r));
      break;
    case SC_TYPEDEF: r->storageKind = STORAGE_TYPEDEF; break;
    default: break;
  }
}

// Replaces a typedef name in the specifiers by the type it defines. Qualifiers that could be
// merged into that type yield 0. For "const A a" with "typedef int A[3]" the const is returned
// instead, to be put on the element by applyTypedefQualifiers.
uint8_t takeTypedefSpecifiers(ParseEntry* specs, DeclRecord* record) {
  ParseValue& v = specs->value;
  if (v.type.code != TC_TYPEDEF) return 0;
  const TypeDesc* defined = v.type.base;
  if (!defined) {
    v.type.code = TC_ERROR;
    return 0;
  }
  const DeclRecord* typedefDecl = v.typedefDecl;
  if (typedefDecl) v.plainMark = (typedefDecl->attributeFlags & DA_PLAIN_TYPEDEF) != 0;
  uint8_t qualifierBits = v.type.qualifiers;
  // Saved because the assignment below overwrites all the flags with those of the typedef's type.
  uint8_t registerFlag = v.type.flags & TF_REGISTER;
  v.type = *defined;
  if (record && typedefDecl && (typedefDecl->attributeFlags & DA_SEG16)) record->attributeFlags |= DA_SEG16;
  v.type.flags |= registerFlag;
  v.typeFromTypedef = true;
  // An array's or a function's qualifiers belong to its element or result.
  if (v.type.code == TC_ARRAY || v.type.code == TC_FUNCTION) return qualifierBits;
  v.type.qualifiers |= qualifierBits;
  return 0;
}

void applyTypedefQualifiers(ParseEntry* declarator, TypeDesc* type, uint8_t qualifierBits) {
  if (!type || !qualifierBits) return;
  // The levels below the top are the typedef's own (or shared) descriptors.
  TypeDesc* level = type;
  // For a typedef of int[2][3] the top array is already the declaration's own; the inner array and
  // the int are copied, and the qualifier goes on the int. Without the copies, every user of the
  // typedef would become qualified.
  while ((level->code == TC_ARRAY || level->code == TC_FUNCTION) && level->base) {
    level->base = copyOf(*level->base);
    level = level->base;
  }
  level->qualifiers |= qualifierBits;
  if (!qualifiersInPlace(*level, *declarator, 0xFF)) markErroneous(declarator);
}

void takeAggregateLayout(TypeDesc* type, DeclRecord* record) {
  if (!type || !isStructOrUnion(*type, TagsWithoutBody::included)) return;
  bool packed = (type->qualifiers & bothNibbles(Q_PACKED)) != 0;
  // Without _Packed the size is the natural one already: qualifiers only accumulate.
  if (packed && isStructOrUnion(*type, TagsWithoutBody::excluded)) type->size = type->packedSize;
  if (record && type->tag)
    record->alignment = packed ? type->tag->packedAlignment : type->tag->alignment;
}

IncompleteUse* noteIncompleteUse(TypeDesc* use) {
  if (!use || !use->tag) return nullptr;
  TypeDesc& tagType = use->tag->type;
  // The entry is put at the front of the tag type's list and keeps the address of the use, not a
  // copy, so the descriptor must stay where it is.
  IncompleteUse* entry = permanentArray<IncompleteUse>(1);
  entry->type = use;
  entry->next = static_cast<IncompleteUse*>(tagType.forwardReferences);
  tagType.forwardReferences = entry;
  return entry;
}

DeclRecord* linkBlockExtern(ParseEntry* declarator, bool compare) {
  DeclRecord* inner = recordOf(declarator);
  if (!inner) return nullptr;
  const SourcePosition at = positionOf(declarator);
  // Asks for the name at file scope. Getting the same record back means that the declaration is
  // itself the file-scope one and there is nothing to link.
  DeclRecord* outer = declareName(inner->nameCell, inner->name, NS_ORDINARY, DK_FILE, nullptr, &at);
  outerDeclaration = outer;
  if (outer == inner) return inner;
  inner->flags2 |= DF2_BLOCK_LINKAGE;
  // With a typed outer record the block's declaration takes over its data and inner is returned;
  // otherwise the outer record is filled from the block's and outer is returned.
  if (outer->type.code >= firstRealTypeCode) return linkToTypedOuter(declarator, inner, outer, compare);
  return linkToNewOuter(declarator, inner, outer);
}

namespace {
// Installed during static initialisation; the comma expression gives the constant its value after
// the hook is set.
const bool implicitNameHookSet = (implicitExternalNameHook = registerExternalName, true);
}  // namespace

void registerExternalName(DeclRecord* decl) {
  // A record is registered once; repeated declarations of it leave here.
  if (!decl || decl->externName) return;
  bool fromMap = decl->mapName != nullptr;
  const char* full = fromMap ? decl->mapName : decl->name;
  if (!full) return;
  size_t length = std::strlen(full);
  // No length given (0) cuts nothing.
  size_t limit = optionRecord.u16(OB_EXTERN_LENGTH);
  // With a limit of 8, "longidentifier" is entered as "longiden" and the record is marked as
  // truncated.
  if (limit && length > limit) {
    length = limit;
    decl->flags2 |= DF2_NAME_TRUNCATED;
  }
  if (fromMap && (decl->flags2 & DF2_NAME_TRUNCATED) && checkEnabled(OPT_Kr)) {
    std::string inserts = joinInserts(full, std::string(full, length).c_str());
    reportDiagnostic(msg::KJT0244, currentPosition(), inserts.c_str(), nullptr);
    decl->flags2 &= uint8_t(~DF2_NAME_TRUNCATED);
  }
  ExternCell* cell = nullptr;
  const char* pooled = nullptr;
  // A name not interned before gets an entry owned by this record. For a known name the existing
  // entry is shared and keeps its first owner.
  if (!internExternalName(full, length, cell, pooled)) {
    ExternName* entry = newExternNameEntry(cell, pooled, fromMap);
    entry->owner = decl;
    decl->externName = entry;
    return;
  }
  ExternName* entry = cell->first;
  decl->externName = entry;
  // Two identifiers can meet in one entry once they are cut: with a limit of 8, "longident1" and
  // "longident2" both become "longiden". Nothing is reported when a mapped name is involved, since
  // sharing may then be intended by the mapping.
  if (!fromMap && !(entry->flags & mapNameEntry) && !sameIdentifier(entry, decl))
    reportDiagnostic(msg::KJT0248, reducedDeclaratorPosition(), entry->name, nullptr);
}

void copyTypeChainInPlace(TypeDesc* source, TypeDesc* target) {
  // Contents are copied level by level while the target keeps its own base links, so pointers held
  // to its descriptors stay good. The walk stops when either chain ends or both reach the same
  // descriptor, which would otherwise be copied onto itself.
  while (source && target && source != target) {
    TypeDesc* sourceNext = source->base;
    TypeDesc* targetNext = target->base;
    *target = *source;
    target->base = targetNext;
    // Tested after the copy, so the level that ends the chain has been copied as well.
    if (!continuesChain(*target)) return;
    source = sourceNext;
    target = targetNext;
  }
}

void warnHiddenDeclaration(ParseEntry* declarator, DeclRecord* decl) {
  for (DeclRecord* older = decl ? decl->next : nullptr; older; older = older->next) {
    // Tags and other names outside the ordinary name space are not hidden by this declaration.
    // Only the nearest older one is reported.
    if (older->nameSpace != NS_ORDINARY) continue;
    reportAt(msg::KJT0809, *declarator, nameOf(older));
    return;
  }
}

namespace {

void releaseMergeState() {
  declarationMerging = MergeState{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseMergeState);

}  // namespace
