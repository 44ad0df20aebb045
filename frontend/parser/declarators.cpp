/*
 * Parser actions that turn declarators into declaration records and types. The actions for names,
 * pointers, arrays and linkage keywords come first and build a chain of levels in the entry's
 * value, the level nearest the name first. The list actions then join it with the specifiers,
 * merge it with any earlier declaration and give the record its storage, symbol and label numbers.
 * The result goes back to parseValue, where the actions for "=" and for the end of a declarator
 * pick up the record. Between these calls, declarators holds the specifiers for the rest of a list
 * and the redeclared-static mark.
 */
#include "parser/declarators.h"

#include <string>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/listing_position.h"
#include "base/options.h"
#include "grammar_productions.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "model/types.h"
#include "parser/declaration_merging.h"
#include "parser/declaration_specifiers.h"
#include "parser/declarator_support.h"
#include "parser/initializers.h"
#include "parser/scopes.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/intrinsics.h"
#include "wcodegen/line_records.h"
#include "wcodegen/symbols.h"

DeclaratorState declarators;

namespace {

void allowListingFlush() {
  if (optionRecord.on(OPT_Ls)) listingFlushAllowed = true;
}

void saveSpecifiers(SavedSpecifiers& save, const ParseValue& s) {
  save = SavedSpecifiers{s.type, s.decl, s.typedefDecl, s.plainMark, s.typeFromTypedef};
}

void restoreSpecifiers(const SavedSpecifiers& save, ParseValue& s) {
  s.type = save.type;
  s.decl = save.decl;
  s.typedefDecl = save.typedefDecl;
  s.plainMark = save.plainMark;
  s.typeFromTypedef = save.typeFromTypedef;
}

// An old-style identifier list outside a definition: its prototype scope is still
// open, whatever became of the declaration.
void closeIdentifierListScope(ParseEntry& declarator) {
  if (!(declarator.value.statementFlags & identifierListFlag)) return;
  // The flag is cleared before the pop, so a second call for the same declarator does nothing;
  // completeMergedRecord and declareListedDeclarator both call this.
  declarator.value.statementFlags &= uint8_t(~identifierListFlag);
  popScope(SCOPE_PROTOTYPE);
}

// The function type that a record declares: its own, or a typedef's not yet defined.
const TypeDesc* declaredFunctionType(const DeclRecord& r) {
  const TypeDesc* t = &r.type;
  if (t->code == TC_TYPEDEF && !(r.flags & DF_DEFINED)) t = t->base;
  return t && t->code == TC_FUNCTION ? t : nullptr;
}

// No prototype mark but a parameter chain means a list of bare names: "int f(a, b);" counts, while
// "int f();" has no first parameter and does not.
bool isIdentifierListFunction(const DeclRecord& r) {
  const TypeDesc* t = declaredFunctionType(r);
  return t && !(t->flags & TF_PROTOTYPE) && t->firstParameter;
}

bool isPrototypedFunction(const DeclRecord& r) { return isPrototype(declaredFunctionType(r)); }

bool isFunction(const DeclRecord& r) { return r.type.code == TC_FUNCTION; }

// A merged declarator's record gets its symbol number, storage and label number.
void completeMergedRecord(ParseEntry& declarator, DeclRecord& r, int context) {
  // Without these debug options no number is given here; blockDeclaratorAssign still gives one to
  // a variable with an initializer.
  if (context == DC_BLOCK && debugOptionsOn({OB_DEBUG_INFO, OB_DEBUG_SYMBOLS, OB_DEBUG_BLOCK_LINES}) &&
      !r.wcodeSymbol && r.storageKind != STORAGE_EXTERN && !isFunction(r))
    assignSymbolNumber(&r);
  if (!(r.flags & DF_ALLOCATED)) allocateStorage(&r);
  bool staticFunction = r.storageKind == STORAGE_STATIC && isFunction(r);
  bool external = r.storageKind == STORAGE_EXTERNAL_DEFINITION || r.storageKind == STORAGE_EXTERN;
  if ((staticFunction || external) && !r.labelNumber) assignLabelNumber(&r);
  // With an earlier prototype the list's function carries the prototype mark: the
  // declarator still ended in an identifier list.
  bool listEnded = (declarator.value.statementFlags & identifierListFlag) && isFunction(r);
  if (listEnded || isIdentifierListFunction(r)) {
    // Only a definition may have an identifier list. The record becomes an error type and both
    // parameter links are dropped before the prototype scope closes.
    r.type.code = TC_ERROR;
    r.type.firstParameter = nullptr;
    declarator.value.firstParameter = nullptr;
    closeIdentifierListScope(declarator);
    reportAt(msg::KJT0325, declarator);
  } else if (isPrototypedFunction(r)) {
    r.type.flags |= TF_PROTOTYPE_BELOW;
    declarator.value.type.flags |= TF_PROTOTYPE_BELOW;
  }
}

void numberFileScopeRecord(DeclRecord& r) {
  if (r.wcodeSymbol || isFunction(r) || r.storageKind == STORAGE_EXTERN) return;
  // A static without the debug options stays unnumbered here; fileDeclaratorAssign numbers it if
  // an initializer follows.
  if (r.storageKind == STORAGE_STATIC && !debugOptionsOn({OB_DEBUG_INFO, OB_DEBUG_SYMBOLS}))
    return;
  assignSymbolNumber(&r);
}

// A declarator of a list, first or next, at file or block scope: the specifiers at
// parseValue, the declarator at parseTop.
void declareListedDeclarator(int production, int context) {
  ParseEntry& s = *parseValue;
  ParseEntry& d = *parseTop;
  bool first = production == P_FILE_FIRST_DECLARATOR || production == P_LOCAL_FIRST_DECLARATOR;
  SavedSpecifiers& save =
      context == DC_FILE ? declarators.fileScopeSpecifiers : declarators.blockScopeSpecifiers;
  // Declaring a declarator changes the specifiers' entry, for instance its decl below, so in "int
  // *a, b" the b must start from the copy saved before a.
  if (first) saveSpecifiers(save, s.value);
  else restoreSpecifiers(save, s.value);
  DeclRecord* r = d.value.decl;
  if (!r) return;
  // Read before the merge below can give the record a type: a block static that already had one is
  // a redeclaration, which blockDeclaratorAssign refuses to initialize.
  bool hadType = r->type.code >= firstRealTypeCode;
  if (isErrorType(s.value.type) || isErrorType(d.value.type)) {
    r->type.code = TC_ERROR;
  } else {
    declareDeclarator(&s, &d, context);
    if (!isErrorType(r->type)) completeMergedRecord(d, *r, context);
  }
  closeIdentifierListScope(d);
  declarators.redeclaredStatic = context == DC_BLOCK && hadType && r->storageKind == STORAGE_STATIC;
  declarations.mergeTarget = nullptr;
  // The later actions for this declarator look for the record and its position in the specifiers'
  // entry.
  s.value.decl = r;
  if (context == DC_FILE) numberFileScopeRecord(*r);
  r->debugKind = context == DC_FILE ? DBK_FILE : DBK_BLOCK_VARIABLE;
  r->debugBlock = context == DC_FILE ? 0 : int16_t(debugBlockCounter);
  s.position = d.position;
}

bool isUnknownSizeArray(const DeclRecord& r) { return r.type.code == TC_ARRAY && r.type.count == -1; }

// A type name's specifiers: the object itself is qualified, a typedef stands for the
// type it names, and a _Packed struct or union has its packed size.
void completeTypeNameSpecifiers(TypeDesc& t) {
  completeScalarType(&t);
  mirrorQualifiers(t);
  if (t.code == TC_TYPEDEF && t.base) {
    // The copy replaces the whole node, so the qualifiers and register flag written beside the
    // typedef name are added back: "const T", with T a volatile int, ends up both const and
    // volatile.
    uint8_t qualifiers = t.qualifiers;
    uint8_t registerFlag = t.flags & TF_REGISTER;
    t = *t.base;
    t.qualifiers |= qualifiers;
    t.flags |= registerFlag;
  }
  // Tested after the typedef is replaced, so that _Packed on a typedef name of a struct also
  // selects the packed size.
  if ((t.qualifiers & Q_PACKED) && hasClass(t, TCB_STRUCT_OR_UNION)) t.size = t.packedSize;
}

void reportRedeclaredLevel(ParseEntry& d, DeclRecord& r) {
  reportTypeConflict(msg::KJT0281, sourcePositionOf(d.position), r.name, &r.type, &d.value.type);
  r.type.code = TC_ERROR;
  d.value.type.code = TC_ERROR;
}

// The first derived level of a declarator is an array: its dimension agrees with
// an earlier declaration's.
void startArrayDeclarator(ParseEntry& d, const ParseEntry& suffix, int32_t dimension) {
  const DeclRecord* earlier = d.value.decl;
  bool earlierArray = earlier && earlier->type.code == TC_ARRAY;
  // Counts are kept as one less than the dimension: "[10]" gives 9 and "[]", dimension 0, gives -1
  // for unknown.
  int32_t count = dimension - 1;
  // After "int a[10];" the declaration "int a[];" keeps 9. An earlier -1 accepts any dimension,
  // but 9 against 4 from "a[5]" is a conflict.
  if (earlierArray && dimension == 0) {
    count = earlier->type.count;
  } else if (earlierArray && earlier->type.count != -1 && earlier->type.count != count) {
    reportAt(msg::KJT0222, suffix);
    d.value.type.code = TC_ERROR;
    return;
  }
  makeArrayLevel(d.value.type, count);
  d.value.type.element = earlier ? earlier->type.element : 0;
  d.value.type.size = arrayBytes(count, d.value.type.element);
}

// A further array level below the declarator's innermost level.
void appendArrayLevel(ParseEntry& d, const ParseEntry& suffix, int32_t dimension) {
  // levels counts the links from the first level to the one being added: for the second dimension
  // of "a[2][3]" it is 1, so the earlier type is followed down one base.
  int levels = 1;
  TypeDesc* end = &d.value.type;
  while (end->base) end = end->base, ++levels;
  if (end->code == TC_FUNCTION) {
    reportAt(msg::KJT0178, suffix);
    end->code = TC_ERROR;
    return;
  }
  // Only the first dimension of adjoining arrays may be empty: "a[][3]" passes, "a[3][]" does not,
  // and "(*p)[]" passes this test since a pointer precedes it.
  if (end->code == TC_ARRAY && dimension == 0) {
    reportAt(msg::KJT0223, suffix);
    d.value.type.code = TC_ERROR;
    return;
  }
  TypeDesc& level = makeArrayLevel(*newTypeDesc(), dimension - 1);
  end->base = &level;
  DeclRecord* earlier = d.value.decl;
  if (!earlier || earlier->type.code < firstRealTypeCode) return;
  const TypeDesc* same = &earlier->type;
  for (int i = 0; i < levels && same; ++i) same = same->base;
  if (!same || same->code != TC_ARRAY) return reportRedeclaredLevel(d, *earlier);
  // An empty dimension takes the earlier count; a given one is compared only if the earlier count
  // is known.
  if (dimension == 0) level.count = same->count;
  else if (same->count != -1 && same->count != level.count) {
    reportAt(msg::KJT0222, suffix);
    d.value.type.code = TC_ERROR;
  }
}

}  // namespace

// ---- Declarations ---------------------------------------------------------------------

void endFileScopeDeclaration(int) {
  typedefNamesRecognised = true;
  allowListingFlush();
  rewindExprPool();
  parseValue->recoveryBarrier = 0;
}

void fileScopeSpecifiersOnly(int) {
  typedefNamesRecognised = true;
  allowListingFlush();
  const ParseEntry& specifiers = *parseValue;
  int16_t code = specifiers.value.type.code;
  // "struct S;" and "enum { A };" declare something by themselves, while "enum E;" gets KJT0045
  // and "int;" gets KJT0042. An error type gets no further message.
  if (isStructOrUnion(specifiers.value.type, TagsWithoutBody::included) || code == TC_ENUM ||
      code == TC_ERROR)
    return;
  reportAt(code == TC_ENUM_TAG ? msg::KJT0045 : msg::KJT0042, specifiers);
}

void firstFileDeclaratorDone(int) {
  DeclRecord* r = parseValue->value.decl;
  // Only a static array is refused: one with external linkage may get its size from a later
  // declaration, which startArrayDeclarator accepts over -1.
  if (r && r->storageKind == STORAGE_STATIC && isUnknownSizeArray(*r)) {
    reportAt(msg::KJT0224, *parseValue);
    r->type.code = TC_ERROR;
  }
}

void initializedDeclaratorDone(int production) {
  resetInitializerPools();
  DeclRecord* r = parseValue->value.decl;
  bool fileScope = production == P_FILE_FIRST_INITIALIZED || production == P_FILE_NEXT_INITIALIZED;
  if (!fileScope) typedefNamesRecognised = false;
  else if (r && r->storageKind == STORAGE_EXTERN) r->storageKind = STORAGE_EXTERNAL_DEFINITION;
}

void fileDeclaratorAssign(int) {
  ParseEntry& d = *parseValue;
  const ParseEntry& assign = *parseTop;
  DeclRecord* r = d.value.decl;
  if (!r || isErrorType(r->type) || isErrorType(d.value.type) || r->type.code < firstRealTypeCode) {
    d.value.type.code = TC_ERROR;
  } else if (r->flags & DF_INITIALIZED) {
    reportAt(msg::KJT0334, d, r->name);
    d.value.type.code = TC_ERROR;
  } else if (r->storageKind == STORAGE_TYPEDEF) {
    reportAt(msg::KJT0350, assign);
    d.value.type.code = TC_ERROR;
  }
  if (r && !isErrorType(d.value.type) && !r->wcodeSymbol) assignSymbolNumber(r);
  beginInitializer(&d, '=');
}

void declaratorWithoutSpecifiers(int) {
  ParseEntry& d = *parseValue;
  d.recoveryBarrier = 1;
  DeclRecord* r = d.value.decl;
  TypeDesc* innermost = findChainEnd(&d.value.type);
  bool bareName = d.value.type.code < firstRealTypeCode;
  if (bareName || isDerivedLevel(*innermost)) {
    TypeDesc* level = bareName ? &d.value.type : innermost;
    makeImplicitInt(*level);
    if (bareName && r) makeImplicitInt(r->type);
    reportAt(msg::KJT0043, d, r ? r->name : "");
  }
  if (r) {
    r->debugKind = DBK_FILE;
    r->debugBlock = 0;
  }
}

void declareFileDeclarator(int production) { declareListedDeclarator(production, DC_FILE); }

void blockDeclaratorDone(int) {
  typedefNamesRecognised = false;
  DeclRecord* r = parseValue->value.decl;
  if (!r) return;
  bool local = r->storageKind == STORAGE_AUTOMATIC || r->storageKind == STORAGE_STATIC;
  if (local && isUnknownSizeArray(*r)) {
    reportAt(msg::KJT0224, *parseValue);
    r->type.code = TC_ERROR;
  } else if (local && checkEnabled(OPT_Ki)) {
    reportAt(msg::KJT0808, *parseValue, r->name);
  }
}

void blockDeclaratorAssign(int) {
  ParseEntry& d = *parseValue;
  const ParseEntry& assign = *parseTop;
  DeclRecord* r = d.value.decl;
  bool failed = !r || isErrorType(r->type);
  if (!failed && (r->storageKind == STORAGE_EXTERNAL_DEFINITION || r->storageKind == STORAGE_EXTERN)) {
    reportAt(msg::KJT0047, assign);
    failed = true;
  } else if (!failed && r->storageKind == STORAGE_TYPEDEF) {
    reportAt(msg::KJT0350, assign);
    failed = true;
  } else if (!failed && r->storageKind == STORAGE_STATIC && declarators.redeclaredStatic) {
    // "static int x; static int x = 1;" in one block ends here: redeclaredStatic was set when the
    // second declarator was declared.
    reportAt(msg::KJT0281, d, r->name);
    r->type.code = TC_ERROR;
    failed = true;
  }
  if (failed) d.value.type.code = TC_ERROR;
  if (r && !failed && !r->wcodeSymbol) assignSymbolNumber(r);
  beginInitializer(&d, '=');
  // Only an automatic variable's initializer runs as code in the block, so only it gets a line
  // record.
  if (r && !isErrorType(d.value.type) && r->storageKind == STORAGE_AUTOMATIC)
    emitLineRecord(LINE_LOCAL_INITIALIZER, 0, 0, d);
}

void declareBlockDeclarator(int production) { declareListedDeclarator(production, DC_BLOCK); }

void blockSpecifiersOnly(int) {
  ParseEntry& s = *parseValue;
  int16_t code = s.value.type.code;
  DeclRecord* tag = s.value.type.tag;
  if (isStructOrUnion(s.value.type, TagsWithoutBody::included)) {
    bool bodyless = hasClass(s.value.type, TCB_NO_BODY);
    // "struct S;" in a block declares a new S that hides an outer one. Nothing is left to do for
    // an unnamed struct or one whose body was given at this depth.
    if (!tag || !tag->nameCell || (!bodyless && tag->depth == blockDepth)) return;
    DeclRecord* local = declareName(tag->nameCell, tag->name, NS_TAG, DK_BLOCK, nullptr, nullptr);
    // An S already known in this block without a body keeps its type. A body from an outer scope
    // does not count, and the local tag starts without one.
    if (!bodyless || local->type.code < firstRealTypeCode) {
      local->type.code = int16_t(code == TC_STRUCT || code == TC_STRUCT_TAG ? TC_STRUCT_TAG
                                                                          : TC_UNION_TAG);
      local->type.tag = local;
    }
    return;
  }
  if (code == TC_ENUM_TAG) reportAt(msg::KJT0045, s);
  else if (code != TC_ERROR && code != TC_ENUM) reportAt(msg::KJT0042, s);
}

void typeNameDone(int production) {
  typedefNamesRecognised = true;
  ParseEntry& s = *parseValue;
  ParseEntry* d = production == P_TYPE_NAME_WITH_DECLARATOR ? parseTop : nullptr;
  // A type name may not declare a real name; one that begins with "#" is let through as generated.
  if (d && d->value.decl && d->value.decl->name && d->value.decl->name[0] != '#') {
    reportAt(msg::KJT0133, *d);
    s.value.type.code = TC_ERROR;
    return;
  }
  if (s.value.storageClassCode != SC_NONE) {
    reportAt(msg::KJT0350, s);
    s.value.type.code = TC_ERROR;
    return;
  }
  if (isErrorType(s.value.type)) return;
  completeTypeNameSpecifiers(s.value.type);
  if (!d) return;
  // Without a derived level the specifiers are the whole type; otherwise they go below the last
  // level, so "int *[3]" ends as array, pointer, int.
  if (d->value.type.code < firstRealTypeCode) d->value.type = s.value.type;
  else findChainEnd(&d->value.type)->base = canonicalType(&s.value.type);
  s.value = d->value;
}

// ---- Names, linkage keywords, parentheses ---------------------------------------------

void declareDeclaratorName(int) {
  typedefNamesRecognised = true;
  ParseEntry& name = *parseValue;
  name.value.decl = declareDeclaredName(name, name);
}

void declareLinkedName(int) {
  ParseEntry& d = *parseValue;
  const ParseEntry& identifier = parseValue[1];
  typedefNamesRecognised = true;
  d.value.spelling = identifier.value.spelling;
  d.value.nameCell = identifier.value.nameCell;
  DeclRecord* r = declareDeclaredName(d, identifier);
  d.value.decl = r;
  // _Far16 alone before a name is _Far16 _Cdecl, as it is everywhere else.
  uint8_t linkage = d.value.type.linkage = effectiveLinkage(d.value.type.linkage);
  if (linkage == LINKAGE_BUILTIN) {
    r->builtinIndex = findIntrinsic(r->name);
    if (!r->builtinIndex) reportDiagnostic(msg::KJT0553, currentPosition(), r->name, nullptr);
  }
  // An earlier declaration without a linkage agrees with any; _System after _Optlink is a
  // conflict.
  if (r->type.linkage && r->type.linkage != linkage) {
    reportAt(msg::KJT0339, identifier);
    d.value.type.code = TC_ERROR;
  }
  if (linkage) r->attributeFlags |= DA_LINKAGE_KEYWORD;
}

// The linkage keyword's last token tells its linkage: _Far16 alone, or the keyword
// after it.
void linkageKeyword(int) {
  struct KeywordLinkage {
    int32_t lastToken;
    uint8_t linkage;
  };
  static constexpr KeywordLinkage linkages[] = {
      {TK_SYSTEM, LINKAGE_SYSTEM},       {TK_OPTLINK, LINKAGE_OPTLINK},
      {TK_BUILTIN, LINKAGE_BUILTIN},     {TK_VDD, LINKAGE_VDD},
      {TK_FAR16, LINKAGE_FAR16},         {TK_CDECL, LINKAGE_FAR16_CDECL},
      {TK_PASCAL, LINKAGE_FAR16_PASCAL}, {TK_FASTCALL, LINKAGE_FAR16_FASTCALL},
  };
  int32_t lastToken = parseTop->firstToken;
  ParseEntry& k = *parseValue;
  k.value = ParseValue{};
  // "_Far16 _Pascal" ends in TK_PASCAL and gets LINKAGE_FAR16_PASCAL; a token outside the table
  // leaves the linkage of an empty value.
  for (const KeywordLinkage& entry : linkages)
    if (entry.lastToken == lastToken) k.value.type.linkage = entry.linkage;
  if (lastToken == TK_VDD && !optionRecord.on(OPT_Gr)) {
    k.value.type.linkage = LINKAGE_NONE;
    reportAt(msg::KJT0349, k, "_VDD");
  }
}

void parenthesizedDeclarator(int) {
  typedefNamesRecognised = true;
  // The parentheses need no level of their own: in "(*p)[3]" the pointer is already in the chain
  // when the array suffix is added, while in "*p[3]" the array comes first.
  parseValue->value = parseValue[1].value;
}

// ---- Pointers and arrays ----------------------------------------------------------------

void pointerDeclarator(int production) {
  ParseEntry& d = *parseValue;
  bool qualified = production == P_QUALIFIED_POINTER || production == P_QUALIFIED_PARAMETER_POINTER;
  uint8_t qualifiers = qualified ? parseValue[1].value.type.qualifiers : 0;
  d.value = parseTop->value;
  if (qualifiers & Q_PACKED) {
    reportAt(msg::KJT0277, d);
    d.value.type.code = TC_ERROR;
    return;
  }
  // The first level uses the entry's own type node; later ones need a node each, appended below
  // the levels nearer the name.
  if (d.value.type.code < firstRealTypeCode) makePointerLevel(d.value.type, qualifiers);
  else appendPointerLevel(d.value, makePointerLevel(*newTypeDesc(), qualifiers));
}

void abstractPointer(int production) {
  ParseEntry& d = *parseValue;
  bool qualified = production == P_QUALIFIED_ABSTRACT_POINTER ||
                   production == P_QUALIFIED_LINKED_ABSTRACT_POINTER;
  bool linked = production == P_LINKED_ABSTRACT_POINTER ||
                production == P_QUALIFIED_LINKED_ABSTRACT_POINTER;
  uint8_t qualifiers = qualified ? parseValue[1].value.type.qualifiers : 0;
  uint8_t linkage = linked ? effectiveLinkage(parseTop->value.type.linkage) : uint8_t(LINKAGE_NONE);
  d.value = ParseValue{};
  if (qualifiers & Q_PACKED) {
    reportAt(msg::KJT0277, d);
    d.value.type.code = TC_ERROR;
    return;
  }
  DeclRecord* r = newGeneratedRecord(scopeTop);
  d.value.decl = r;
  makePointerLevel(d.value.type, qualifiers);
  d.value.type.linkage = linkage;
  if (linkage) r->attributeFlags |= DA_LINKAGE_KEYWORD;
}

void addQualifier(int) {
  ParseEntry& list = *parseValue;
  const ParseEntry& qualifier = *parseTop;
  // Only the low nibble is tested for a repeat, but the merge below takes the whole byte: "const
  // const" is reported, "const volatile" keeps both.
  uint8_t bit = qualifier.value.type.qualifiers & lowQualifierNibble;
  if (list.value.type.qualifiers & bit) {
    const char* name = tokenDisplayName(qualifier.firstToken);
    reportAt(msg::KJT0278, qualifier, name ? name : "");
    list.value.type.code = TC_ERROR;
    return;
  }
  list.value.type.qualifiers |= qualifier.value.type.qualifiers;
}

void arraySuffix(int production) {
  ParseEntry& suffix = *parseValue;
  if (production == P_ARRAY_SUFFIX_WITHOUT_SIZE) {
    suffix.value = ParseValue{};
    suffix.value.arrayDimension = 0;
    return;
  }
  ParseEntry& expression = parseValue[1];
  // If this check already found errors, KJT0221 is left out below.
  int errors = checkAndGenerateExpr(&expression, CtxConstant);
  int32_t dimension = 0;
  bool constant = constantIntegerValue(expression, dimension);
  suffix.value = ParseValue{};
  // 2147483648u reads as -2147483648 in the signed field, so the unsigned type is what tells it
  // from a real negative such as "a[-1]", which gets KJT0221.
  if (constant && dimension < 0 && expression.value.type.sign == SIGN_UNSIGNED) {
    // Above 2147483647 elements: no object of the target can be that large.
    reportAt(msg::KJT0228, suffix);
    dimension = 1;
  } else if (!constant || dimension <= 0) {
    if (!errors && !isErrorType(expression.value.type)) reportAt(msg::KJT0221, suffix);
    // Dimension 1, not 0, because 0 would read as "[]"; the declarator then goes on with a
    // one-element array.
    dimension = 1;
  }
  suffix.value.arrayDimension = dimension;
}

void abstractArray(int) {
  typedefNamesRecognised = true;
  ParseEntry& d = *parseValue;
  // Taken out first, because the entry that holds the dimension is also the one that receives the
  // declarator.
  int32_t dimension = d.value.arrayDimension;
  d.value = ParseValue{};
  d.value.decl = newGeneratedRecord(scopeTop + 1);
  makeArrayLevel(d.value.type, dimension - 1);
}

void arrayDeclarator(int) {
  ParseEntry& d = *parseValue;
  const ParseEntry& suffix = *parseTop;
  if (isErrorType(d.value.type) || isErrorType(suffix.value.type)) return;
  int32_t dimension = suffix.value.arrayDimension;
  if (d.value.type.code < firstRealTypeCode) startArrayDeclarator(d, suffix, dimension);
  else appendArrayLevel(d, suffix, dimension);
}

namespace {

void releaseDeclaratorState() {
  declarators = DeclaratorState{};
}
// The constant exists only for its initializer, which registers the release at program start; the
// release puts the saved specifiers and the redeclared-static mark back to their defaults.
const bool stateReleaseRegistered = registerStateRelease(releaseDeclaratorState);

}  // namespace
