// Function declarators: parameter lists (prototypes, identifier lists and empty
// lists), each parameter declared in the list's prototype scope and checked against
// an earlier declaration of the function.
#include <string>

#include "base/diagnostics.h"
#include "base/options.h"
#include "grammar_productions.h"
#include "model/declarations.h"
#include "parser/declaration_merging.h"
#include "parser/declarator_support.h"
#include "parser/declarators.h"
#include "parser/parameter_declarators.h"
#include "parser/prototype_checks.h"
#include "parser/scopes.h"
#include "wcode_format.h"

namespace {

constexpr uint8_t prototypeInfoFlags = 0xF0;

bool isNamed(const DeclRecord* r) { return r && r->name && r->name[0] != '#'; }

// A list that does not agree with the earlier one at its depth: the merge of the two
// declarations stays silent about it.
void reportListConflict(const msg::MessageId& id, ParseEntry& f, const ParseEntry& at,
                        const char* insert = "") {
  reportAt(id, at, insert);
  noteListConflict(f.value);
}

// The earlier function level at the same depth, without a prototype: only its
// old-style mark is of interest.
void takeEarlierOldStyle(ParseValue& v, const TypeDesc& earlier) {
  v.earlierPrototypeFlags = earlier.flags & TF_OLD_STYLE;
}

bool hasErroneousParameter(const TypeDesc& function) {
  for (const DeclRecord* p = function.firstParameter; p; p = p->nextParameter)
    if (isErrorType(p->type)) return true;
  return false;
}

void takeEarlierPrototype(ParseValue& v, const TypeDesc& earlier) {
  v.earlierParameters = earlier.firstParameter;
  v.earlierParameterCount = earlier.element;
  v.earlierPrototypeFlags = earlier.flags & prototypeInfoFlags;
  v.earlierListErroneous = hasErroneousParameter(earlier);
}

// The declarator's own type becomes the function: the earlier declaration of the name
// gives the list to check against.
void startOwnFunctionLevel(ParseEntry& d) {
  d.value.functionType = nullptr;
  d.value.type.code = TC_FUNCTION;
  const DeclRecord* earlier = d.value.decl;
  if (!earlier || earlier->type.code != TC_FUNCTION) return;
  if (earlier->type.flags & TF_PROTOTYPE) return takeEarlierPrototype(d.value, earlier->type);
  takeEarlierOldStyle(d.value, earlier->type);
  if (earlier->flags & DF_DEFINED) d.value.earlierParameters = earlier->oldStyleParameters;
}

// The symbols of a function type number the levels below it again for each function
// level above them, and finding a declarator's last level walks its levels: a declarator
// of more function levels than this ends the run with KJT0246.
constexpr int functionLevelLimit = 2000;

// A function level below the declarator's derived levels (a pointer to a function).
void appendFunctionLevel(ParseEntry& d) {
  TypeDesc* last = &d.value.type;
  int depth = 0;
  int functions = last->code == TC_FUNCTION;
  while (last->base && isDerivedLevel(*last->base)) {
    last = last->base, ++depth;
    functions += last->code == TC_FUNCTION;
  }
  if (functions >= functionLevelLimit)
    reportAt(msg::KJT0246, d, std::to_string(functionLevelLimit).c_str());
  if (last->code == TC_FUNCTION || last->code == TC_ARRAY) {
    reportAt(last->code == TC_FUNCTION ? msg::KJT0171 : msg::KJT0182, d);
    last->code = TC_ERROR;
    d.value.type.code = TC_ERROR;
  }
  TypeDesc* f = newTypeDesc();
  f->code = TC_FUNCTION;
  f->flags |= TF_PROTOTYPE_BELOW;
  if (d.value.type.code != TC_FUNCTION) {
    f->linkage = d.value.type.linkage;
    d.value.type.linkage = LINKAGE_NONE;
  }
  last->base = f;
  d.value.functionType = f;
  const DeclRecord* earlier = d.value.decl;
  if (!earlier || !isDerivedLevel(earlier->type)) return;
  const TypeDesc* same = &earlier->type;
  for (int i = 0; i <= depth && same; ++i) same = same->base;
  if (!same || same->code != TC_FUNCTION) return;
  f->flags |= same->flags & TF_OLD_STYLE;
  if (same->flags & TF_PROTOTYPE) takeEarlierPrototype(d.value, *same);
  else takeEarlierOldStyle(d.value, *same);
}

// Every function level collects a list of its own.
void startParameterList(ParseValue& v) {
  v.firstParameter = v.lastParameter = nullptr;
  v.parameterCount = 0;
  v.earlierParameters = nullptr;
  v.earlierParameterCount = 0;
  v.earlierPrototypeFlags = 0;
  v.earlierListErroneous = false;
}

void startFunctionDeclarator(ParseEntry& d) {
  startParameterList(d.value);
  if (d.value.type.code < firstRealTypeCode) startOwnFunctionLevel(d);
  else appendFunctionLevel(d);
}

// A linkage keyword before the '(' of a declarator's parameter list.
void takeListLinkage(ParseEntry& d, const ParseEntry& open) {
  uint8_t linkage = open.value.type.linkage;
  if (!linkage) return;
  if (isNamed(d.value.decl)) reportAt(msg::KJT0309, open);
  if (!d.value.decl || !(d.value.decl->attributeFlags & DA_LINKAGE_KEYWORD)) d.value.type.linkage = linkage;
}

void openList(ParseEntry& d, ParseEntry& open) {
  open.recoveryBarrier = 0;
  d.recoveryBarrier = 1;
  takeListLinkage(d, open);
  startFunctionDeclarator(d);
}

void linkParameter(ParseValue& f, DeclRecord* p) {
  if (p) {
    if (f.lastParameter) f.lastParameter->nextParameter = p;
    else f.firstParameter = p;
    f.lastParameter = p;
  }
  ++f.parameterCount;
}

// An unnamed `void` is only the whole list.
bool rejectVoidInList(ParseEntry& p, bool alone) {
  DeclRecord* r = p.value.decl;
  if (alone || !r || r->type.code != TC_VOID || isNamed(r)) return false;
  reportAt(msg::KJT0324, p);
  r->type.code = TC_ERROR;
  p.value.type.code = TC_ERROR;
  return true;
}

void checkAgainstEarlier(ParseEntry& f, ParseEntry& p, bool first) {
  if (!first && f.value.earlierParameters) f.value.earlierParameters = f.value.earlierParameters->nextParameter;
  const DeclRecord* name = f.value.decl;
  if (hasEarlierPrototype(f)) {
    if (p.value.decl) checkPrototypeParameter(&f, &p);
  } else if (name && name->type.code == TC_FUNCTION && (name->flags & DF_DEFINED) &&
             f.value.earlierParameters) {
    checkOldStyleParameterType(&f, &p, false);
  }
  if (f.value.earlierPrototypeFlags & TF_OLD_STYLE) checkPromotedParameters(&f, &p, false);
}

// A parameter of a list that follows a declarator; more follow when it ends in ','.
void addListedParameter(bool first, bool moreFollow) {
  ParseEntry& f = *parseValue;
  ParseEntry& p = parseValue[first ? 2 : 1];
  if (first) openList(f, parseValue[1]);
  linkParameter(f.value, p.value.decl);
  if (!rejectVoidInList(p, first && !moreFollow)) return checkAgainstEarlier(f, p, first);
  if (!first && f.value.earlierParameters)
    f.value.earlierParameters = f.value.earlierParameters->nextParameter;
}

const char* declaredName(const ParseEntry& f) { return f.value.decl ? f.value.decl->name : ""; }

// The level becomes a prototype; bit 5 is that of the earlier declaration.
void markPrototype(TypeDesc* level, const ParseValue& f) {
  level->flags |= TF_PROTOTYPE;
  level->flags = uint8_t((level->flags & ~TF_PROTOTYPE_BELOW) |
                         (f.earlierPrototypeFlags & TF_PROTOTYPE_BELOW));
}

bool earlierIsVariadic(const ParseEntry& f) {
  return (f.value.earlierPrototypeFlags & TF_VARIADIC) != 0;
}

bool onlyEllipsisDiffers(const ParseEntry& f, bool variadic) {
  bool sameCount = f.value.parameterCount == f.value.earlierParameterCount;
  return sameCount && earlierIsVariadic(f) != variadic;
}

// An ellipsis in one list and not in the other; an earlier list with an erroneous
// parameter had its message already.
void reportEllipsisConflict(ParseEntry& f, const SourcePosition& at) {
  if (!f.value.earlierListErroneous) reportDiagnostic(msg::KJT0335, at, declaredName(f), nullptr);
  noteListConflict(f.value);
}

// A list that takes over an earlier variadic prototype becomes variadic too.
void takeEarlierVariadic(TypeDesc* level, ParseEntry& f, const SourcePosition& at) {
  if (!earlierIsVariadic(f)) return;
  reportEllipsisConflict(f, at);
  level->flags |= TF_VARIADIC;
}

// An earlier declaration of the name as a function without a prototype.
bool earlierWithoutPrototype(const ParseEntry& f) {
  const DeclRecord* r = f.value.decl;
  return r && r->type.code == TC_FUNCTION && !isPrototype(&r->type);
}

void closeList(ParseEntry& f, bool variadic) {
  DeclRecord* scope = popScope(SCOPE_PROTOTYPE);
  TypeDesc* level = functionLevel(f);
  level->protoScope = scope;
  finishFunctionType(level, f.value.firstParameter, f.value.parameterCount);
  markPrototype(level, f.value);
  if (variadic) level->flags |= TF_VARIADIC;
  f.recoveryBarrier = 0;
}

void makeFunctionError(ParseEntry& f) {
  f.value.type.code = TC_ERROR;
  functionLevel(f)->code = TC_ERROR;
  if (f.value.decl) f.value.decl->type.code = TC_ERROR;
}

void finishVariadicList(ParseEntry& f, const ParseEntry& ellipsis) {
  bool functionLevelOnly = !f.value.functionType;
  if (hasEarlierPrototype(f)) {
    if (f.value.parameterCount < f.value.earlierParameterCount)
      reportListConflict(msg::KJT0323, f, ellipsis);
    else if (f.value.parameterCount > f.value.earlierParameterCount)
      reportListConflict(msg::KJT0327, f, ellipsis);
    else if (onlyEllipsisDiffers(f, true))
      reportEllipsisConflict(f, sourcePositionOf(ellipsis.position));
  } else if (functionLevelOnly && earlierWithoutPrototype(f)) {
    reportListConflict(msg::KJT0335, f, ellipsis, declaredName(f));
  }
  closeList(f, true);
}

void giveParameterDebugPlace(DeclRecord* r) {
  if (!r) return;
  r->debugKind = DBK_PARAMETER;
  r->debugBlock = int16_t(debugBlockCounter);
}

void declareIdentifierParameter(ParseEntry& f, const ParseEntry& identifier) {
  SourcePosition at = sourcePositionOf(identifier.position);
  DeclRecord* p = declareName(identifier.value.nameCell, identifier.value.spelling, NS_ORDINARY,
                              DK_BLOCK, nullptr, &at);
  if (p->storageKind == STORAGE_PARAMETER) {
    reportAt(msg::KJT0281, identifier, p->name);
    return;
  }
  p->storageKind = STORAGE_PARAMETER;
  linkParameter(f.value, p);
  giveParameterDebugPlace(p);
  if (hasEarlierPrototype(f) && f.value.parameterCount > f.value.earlierParameterCount) {
    reportListConflict(msg::KJT0321, f, identifier, p->name);
    p->type.code = TC_ERROR;
  }
}

// The function part of an abstract declarator: the list's entry is the function.
void addBareParameter(bool first, bool moreFollow) {
  ParseEntry& f = *parseValue;
  ParseEntry& p = parseValue[1];
  f.value.decl = newGeneratedRecord(scopeTop + 1);
  linkParameter(f.value, p.value.decl);
  rejectVoidInList(p, first && !moreFollow);
}

}  // namespace

TypeDesc* functionLevel(ParseEntry& entry) {
  return entry.value.functionType ? entry.value.functionType : &entry.value.type;
}

void finishFunctionType(TypeDesc* function, DeclRecord* first, int32_t count) {
  function->code = TC_FUNCTION;
  function->wcodeType = WDT_FUNCTION;
  if (!function->linkage) function->linkage = defaultLinkage;
  function->size = 4;
  function->base = nullptr;
  function->firstParameter = first;
  bool onlyVoid = count == 1 && first && first->type.code == TC_VOID;
  function->element = onlyVoid ? 0 : count;
}

void emptyListDeclarator(int) {
  ParseEntry& f = *parseValue;
  const ParseEntry& empty = *parseTop;
  if (memberDepth > 0 && f.value.type.code < firstRealTypeCode) {
    reportAt(msg::KJT0173, f);
    f.value.type.code = TC_ERROR;
    return;
  }
  takeListLinkage(f, empty);
  startFunctionDeclarator(f);
  TypeDesc* level = functionLevel(f);
  if (!hasEarlierPrototype(f)) {
    finishFunctionType(level, nullptr, 0);
    level->flags |= TF_OLD_STYLE;
    if (checkEnabled(OPT_Kb)) reportAt(msg::KJT0827, empty);
    return;
  }
  finishFunctionType(level, f.value.earlierParameters, f.value.earlierParameterCount);
  level->flags |= TF_OLD_STYLE;
  markPrototype(level, f.value);
  checkPromotedParameters(&f, parseTop, true);
  takeEarlierVariadic(level, f, sourcePositionOf(empty.position));
}

void identifierListEntry(int production) {
  ParseEntry& f = *parseValue;
  if (production == P_IDENTIFIER_LIST_START) {
    openList(f, parseValue[1]);
    if (checkEnabled(OPT_Kb)) reportAt(msg::KJT0827, parseValue[1]);
    if (f.value.functionType) {
      reportAt(msg::KJT0325, f);
      if (f.value.decl) f.value.decl->type.code = TC_ERROR;
    }
  }
  declareIdentifierParameter(f, parseValue[2]);
}

void identifierListDone(int) {
  ParseEntry& f = *parseValue;
  f.recoveryBarrier = 0;
  TypeDesc* level = functionLevel(f);
  int32_t count = f.value.parameterCount;
  if (hasEarlierPrototype(f)) {
    if (count < f.value.earlierParameterCount) reportListConflict(msg::KJT0320, f, *parseTop);
    count = f.value.earlierParameterCount;
  }
  // An identifier list below a pointer or array level was refused with its list.
  DeclRecord* first = f.value.functionType ? nullptr : f.value.firstParameter;
  finishFunctionType(level, first, first ? count : 0);
  if (hasEarlierPrototype(f)) {
    markPrototype(level, f.value);
    takeEarlierVariadic(level, f, currentPosition());
  }
  f.value.statementFlags |= identifierListFlag;
  if (f.value.decl) f.value.decl->declaratorFlags |= DCL_IDENTIFIER_LIST;
}

void parameterListDone(int production) {
  ParseEntry& f = *parseValue;
  if (production == P_VARIADIC_PROTOTYPE || production == P_VARIADIC_ABSTRACT_PROTOTYPE)
    return finishVariadicList(f, parseValue[1]);
  bool first =
      production == P_ONE_PARAMETER_PROTOTYPE || production == P_ONE_PARAMETER_ABSTRACT_PROTOTYPE;
  addListedParameter(first, false);
  const ParseEntry& last = parseValue[first ? 2 : 1];
  bool lastInError = last.value.decl && isErrorType(last.value.decl->type);
  if (first && (lastInError || isErrorType(last.value.type))) {
    closeList(f, false);
    return makeFunctionError(f);
  }
  if (hasEarlierPrototype(f)) {
    if (f.value.parameterCount < f.value.earlierParameterCount)
      reportListConflict(msg::KJT0320, f, last);
    else if (onlyEllipsisDiffers(f, false))
      reportEllipsisConflict(f, sourcePositionOf(last.position));
  }
  closeList(f, false);
}

void parameterListPrefix(int production) {
  addListedParameter(
      production == P_FIRST_PARAMETER_PREFIX || production == P_FIRST_ABSTRACT_PARAMETER_PREFIX, true);
}

void abstractEmptyList(int) {
  ParseEntry& f = *parseValue;
  DeclRecord* r = newGeneratedRecord(scopeTop + 1);
  f.value.decl = r;
  f.value.type.flags |= TF_OLD_STYLE;
  r->type.flags |= TF_OLD_STYLE;
  finishFunctionType(&f.value.type, nullptr, 0);
}

void bareParameterList(int production) {
  ParseEntry& f = *parseValue;
  switch (production) {
    case P_BARE_ONE_PARAMETER: addBareParameter(true, false); return closeList(f, false);
    case P_BARE_LAST_PARAMETER: addBareParameter(false, false); return closeList(f, false);
    case P_BARE_VARIADIC: return closeList(f, true);
    case P_BARE_FIRST_PARAMETER_PREFIX: return addBareParameter(true, true);
    default: return addBareParameter(false, true);
  }
}

void openParameterList(int production) {
  ParseEntry& open = *parseValue;
  uint8_t linkage = production == P_LINKED_PARAMETER_LIST_OPEN ? effectiveLinkage(open.value.type.linkage) : uint8_t(LINKAGE_NONE);
  open.value = ParseValue{};
  open.value.type.linkage = linkage;
  open.recoveryBarrier = 1;
  // Each parameter declaration starts where typedef names are names of types, also in
  // a list that follows a type specifier: int (const T *).
  typedefNamesRecognised = true;
  pushScope(SCOPE_PROTOTYPE);
}

void emptyParameterList(int production) {
  ParseEntry& empty = *parseValue;
  uint8_t linkage = production == P_LINKED_EMPTY_PARAMETER_LIST ? effectiveLinkage(empty.value.type.linkage) : uint8_t(LINKAGE_NONE);
  empty.value = ParseValue{};
  empty.value.type.linkage = linkage;
}

void parameterDeclaration(int production) {
  typedefNamesRecognised = true;
  ParseEntry& s = *parseValue;
  if (production == P_PARAMETER_SPECIFIERS_ONLY) {
    // The specifiers' own record (a typedef's or a tag's) is never the parameter.
    s.value.decl = nullptr;
    DeclRecord* r = declareMemberDeclarator(&s, &s);
    s.value.decl = r;
    if (isErrorType(s.value.type)) return;
    if (r && s.value.typedefDecl && debugOptionsOn({OB_DEBUG_INFO, OB_DEBUG_SYMBOLS}))
      r->declaringTypedef = s.value.typedefDecl;
    return giveParameterDebugPlace(r);
  }
  ParseEntry& d = *parseTop;
  if (production == P_PARAMETER_WITH_LINKAGE) d.value.type.linkage = effectiveLinkage(d.value.type.linkage);
  if (!d.value.decl || production == P_PARAMETER_WITH_LINKAGE) d.value.decl = newGeneratedRecord(scopeTop);
  if (isErrorType(s.value.type) || isErrorType(d.value.type)) {
    if (production == P_PARAMETER_WITH_DECLARATOR) d.value.decl->type.code = TC_ERROR;
    else d.value.type.code = TC_ERROR;
  } else {
    declareMemberDeclarator(&s, &d);
  }
  s.value = d.value;
  giveParameterDebugPlace(s.value.decl);
}
