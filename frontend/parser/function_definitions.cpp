/*
 * Carries a function definition from its declarator to its RET and END records, and at the end of
 * the unit writes the closing header records. The parser actions work on the parse stack:
 * beginFunctionDefinition declares the function, the old-style actions type the names of an
 * identifier list, one of two body-start actions writes the prologue and opens the scope, and
 * endFunctionDefinition writes the body's code and the epilogue. Between actions the state lives
 * in the function's entry, in currentFunctionDecl and in progress. A definition already in error
 * when its prologue is due gets no ENT record, and so no END.
 */
#include "parser/function_definitions.h"

#include <cstring>
#include <string>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/listing_position.h"
#include "base/options.h"
#include "grammar_productions.h"
#include "model/declarations.h"
#include "model/function_definitions.h"
#include "model/identifiers.h"
#include "model/types.h"
#include "parser/declaration_merging.h"
#include "parser/declarator_support.h"
#include "parser/declarators.h"
#include "parser/parameter_declarators.h"
#include "parser/parser_engine.h"
#include "parser/prototype_checks.h"
#include "parser/scopes.h"
#include "preprocessor/pragmas.h"
#include "preprocessor/source_files.h"
#include "wcode_format.h"
#include "wcodegen/constant_pool.h"
#include "wcodegen/conversions.h"
#include "wcodegen/debug_records.h"
#include "wcodegen/line_records.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_lists.h"
#include "wcodegen/wcode_records.h"

namespace {

// What a definition keeps between its actions.
struct DefinitionProgress {
  // The specifiers of the old-style parameter declaration being read: each further
  // declarator of it starts from them again.
  ParseEntry oldStyleSpecifiers;
  // The procedure's ENT record has been written, so its END must follow.
  bool procedureOpen = false;
};
// endFunctionDefinition resets only procedureOpen. The saved specifiers stay until another
// old-style declaration overwrites them or the registered release clears the whole.
DefinitionProgress progress;

constexpr int32_t prologueLineValue = 2;
constexpr int32_t prologueLineMarker = 6;
constexpr int32_t lexicalLevel = 1;
constexpr uint8_t dataSegmentAttribute = 4;  // INFO symbol attributes: a segment name
constexpr uint8_t codeSegmentAttribute = 5;

bool isNamed(const char* name, const char* wanted) { return std::strcmp(name, wanted) == 0; }
bool isMain(const DeclRecord* r) { return isNamed(nameOf(r), "main"); }
bool isGeneratedName(const DeclRecord* r) { return r && r->name && r->name[0] == '#'; }


// A function's base type is its result. It can be null, and the three tests below then all answer
// false.
const TypeDesc* resultType(const DeclRecord* r) { return r ? r->type.base : nullptr; }
bool resultIsError(const DeclRecord* r) {
  const TypeDesc* t = resultType(r);
  return t && isErrorType(*t);
}
bool resultIsVoid(const DeclRecord* r) {
  const TypeDesc* t = resultType(r);
  return t && t->code == TC_VOID;
}
bool resultIsInt(const DeclRecord* r) {
  const TypeDesc* t = resultType(r);
  return t && t->code == TC_INTEGER && t->sizeKind == SK_INT;
}

bool hasIdentifierList(const ParseEntry& f) { return (f.value.statementFlags & identifierListFlag) != 0; }
bool isVoidParameter(const DeclRecord* p) { return p && p->type.code == TC_VOID; }

// The error can sit in the entry or in the record, because some checks mark only one of them. A
// missing record counts as an error too, so a caller that gets false may use f.value.decl without
// a test.
bool definitionErroneous(const ParseEntry& f) {
  const DeclRecord* r = f.value.decl;
  return isErrorType(f.value.type) || !r || isErrorType(r->type);
}

void makeEntryError(ParseEntry& e) {
  e.value.type.code = TC_ERROR;
  if (e.value.decl) e.value.decl->type.code = TC_ERROR;
}

// --- The function declarator ---

// An incomplete struct or union returned by the function itself (not through a
// derived level of the declarator).
bool returnsIncompleteTag(const ParseEntry& specs, const ParseEntry& d) {
  if (&specs == &d || !isIncompleteTag(specs.value.type)) return false;
  // `struct S *f()` has a pointer level below the function, so an incomplete S does no harm there;
  // `struct S f()` has none and is refused.
  return !(d.value.type.base && isDerivedLevel(*d.value.type.base));
}

// The flag is cleared on this record and on the other depth 0 ordinary records of the same name
// cell, so that one truncated name is reported once and not again for each declaration.
void reportTruncatedName(ParseEntry& d, DeclRecord* r) {
  if (!checkEnabled(OPT_Kr) || !(r->flags2 & DF2_NAME_TRUNCATED)) return;
  const char* external = r->externName && r->externName->name ? r->externName->name : "";
  reportAt(msg::KJT0244, d, joinInserts(nameOf(r), external).c_str());
  r->flags2 &= uint8_t(~DF2_NAME_TRUNCATED);
  for (DeclRecord* other = r->nameCell ? r->nameCell->first : nullptr; other; other = other->next)
    if (other->depth == 0 && other->nameSpace == NS_ORDINARY) other->flags2 &= uint8_t(~DF2_NAME_TRUNCATED);
}

// An int result passes, void gets at most the optional KJT0828, and anything else, a missing
// result type included, gets KJT0189.
void checkMainResult(ParseEntry& d, const DeclRecord* r) {
  if (!isMain(r) || resultIsError(r)) return;
  if (!resultIsInt(r) && !resultIsVoid(r)) reportAt(msg::KJT0189, d);
  else if (resultIsVoid(r) && checkEnabled(OPT_Kb)) reportAt(msg::KJT0828, d);
}

bool isFar16Linkage(uint8_t linkage) {
  return linkage == LINKAGE_FAR16_CDECL || linkage == LINKAGE_FAR16_PASCAL ||
         linkage == LINKAGE_FAR16_FASTCALL;
}

void startProcedure(DeclRecord* r) {
  r->type.size = 0;
  // A function that has a label number already keeps it; receiveParameters later copies the number
  // to each parameter it places.
  if (!r->labelNumber) assignLabelNumber(r);
  declarations.mergeTarget = nullptr;
  startFunctionStorage();
  if (isFar16Linkage(r->type.linkage)) far16CallsUsed = true;
}

// The caller makes sure that the declarator has a record. Only a function that passes both
// refusals reaches startProcedure.
void declareDefinedFunction(ParseEntry& specs, ParseEntry& d) {
  DeclRecord* r = d.value.decl;
  if (d.value.type.code != TC_FUNCTION) {
    reportAt(msg::KJT0187, d);
    makeEntryError(d);
    return;
  }
  if (returnsIncompleteTag(specs, d)) {
    declareDeclarator(&specs, &d, DC_FILE, true);
    // The name stays declared as a function and only its result is in error, which keeps later
    // checks of the result silent through resultIsError.
    if (r->type.code == TC_FUNCTION) r->type.base = &sharedTypes.errorType;
    reportAt(msg::KJT0044, specs);
    return;
  }
  declareDeclarator(&specs, &d, DC_FILE, true);
  reportTruncatedName(d, r);
  checkMainResult(d, r);
  startProcedure(r);
}

// --- Old-style parameter declarations ---

DeclRecord* parameterAt(DeclRecord* list, int position) {
  // Positions count from 1: position 3 takes two steps. A position beyond the end of the list
  // gives null.
  for (int i = 1; list && i < position; ++i) list = list->nextParameter;
  return list;
}

// A parameter declared with an identifier list of its own left that list's scope open.
void closeOwnListScope(ParseEntry& p) {
  if (hasIdentifierList(p)) popScope(SCOPE_PROTOTYPE);
}

// The entry is put in error and its own list scope closed together. A refused `int g(a);` would
// otherwise leave g's scope open above the function's, where closeIdentifierListScope expects to
// find the function's own.
void refuseParameter(const msg::MessageId& id, ParseEntry& p, const char* insert) {
  reportAt(id, p, insert);
  makeEntryError(p);
  closeOwnListScope(p);
}

// Finds the declared name in the function's identifier list; true when the
// declaration is done with (an error, reported or earlier).
bool matchOldStyleParameter(ParseEntry& f, ParseEntry& p) {
  DeclRecord* record = p.value.decl;
  if (isErrorType(p.value.type) || !record || isErrorType(record->type)) return true;
  const DeclRecord* function = f.value.decl;
  bool listed = function && (function->declaratorFlags & DCL_IDENTIFIER_LIST);
  // Without an identifier list, or with a list that is only void, there are no names to match, so
  // the declaration is refused before the search.
  if (!listed || isVoidParameter(f.value.firstParameter) || isVoidParameter(f.value.earlierParameters)) {
    refuseParameter(msg::KJT0330, p, nameOf(function));
    return true;
  }
  int position = 1;
  for (DeclRecord* q = f.value.firstParameter; q; q = q->nextParameter, ++position) {
    if (!isNamed(nameOf(q), nameOf(record))) continue;
    // The names and the prototype's parameters correspond by place. For `f(a, b)` the declaration
    // of b stops at position 2, and one step along the earlier list finds its counterpart.
    if (hasEarlierPrototype(f)) p.value.earlierParameters = parameterAt(f.value.earlierParameters, position);
    return false;
  }
  refuseParameter(msg::KJT0329, p, joinInserts(nameOf(record), nameOf(function)).c_str());
  return true;
}

// `int g();` passes as a parameter, while `int g(a);` and `int g(int);` do not, since each brings
// a list of its own.
bool declaresFunctionWithList(const ParseEntry& p) {
  const TypeDesc& t = p.value.type;
  return t.code == TC_FUNCTION && (hasIdentifierList(p) || t.firstParameter || isPrototype(&t));
}

void declareOldStyleParameter(ParseEntry& f, ParseEntry& specs, ParseEntry& p) {
  if (matchOldStyleParameter(f, p)) return;
  if (declaresFunctionWithList(p)) {
    p.value.type.firstParameter = nullptr;
    refuseParameter(msg::KJT0325, p, "");
    return;
  }
  declareMemberDeclarator(&specs, &p);
  if (hasEarlierPrototype(f)) checkOldStyleParameterType(&f, &p, true);
}

// Every declarator of a declaration starts from the declaration's specifiers.
void declareWithSavedSpecifiers(ParseEntry& f, ParseEntry& p) {
  // Works on a copy, so that whatever declaring one declarator does to the specifiers cannot reach
  // the next: in `int a, *b;` both start from plain int.
  ParseEntry specs = progress.oldStyleSpecifiers;
  declareOldStyleParameter(f, specs, p);
}

void declareWithNewSpecifiers(ParseEntry& f, ParseEntry& specs, ParseEntry& p) {
  // Kept for declareNextOldStyleParameter, which is given only the next declarator and no
  // specifiers.
  progress.oldStyleSpecifiers = specs;
  declareWithSavedSpecifiers(f, p);
}

bool functionErroneous(const ParseEntry& f) {
  return definitionErroneous(f) || resultIsError(f.value.decl);
}

// --- The head of the body ---

DeclRecord* ownParameters(const ParseEntry& f) { return f.value.type.firstParameter; }

void checkPrototypeDefinitionList(ParseEntry& f, DeclRecord* r) {
  if (!hasIdentifierList(f)) {
    // Only a list of the definition's own: `()` takes over an earlier prototype's.
    DeclRecord* own = f.value.parameterCount ? ownParameters(f) : nullptr;
    for (DeclRecord* p = own; p; p = p->nextParameter) {
      // A name that starts with '#' was generated for a parameter written without one, as in `int
      // f(int) { }`. The unnamed void of `f(void)` is no parameter, and one in error is passed
      // over.
      if (!isGeneratedName(p) || p->type.code == TC_VOID || isErrorType(p->type)) continue;
      p->type.code = TC_ERROR;
      reportAt(msg::KJT0333, f, nameOf(r));
    }
    return;
  }
  const DeclRecord* first = r->type.firstParameter;
  // A first parameter of type TC_NONE is a name that no declaration has typed yet, and a void one
  // stands for an empty list; neither conflicts with the identifier list.
  if ((r->type.flags & TF_PROTOTYPE) && first && first->type.code != TC_NONE && first->type.code != TC_VOID)
    reportAt(msg::KJT0320, f);
}

// The identifier list's scope stayed open for the old-style declarations; its records
// are the parameters the body sees.
void closeIdentifierListScope(ParseEntry& f) {
  if (!hasIdentifierList(f) || !f.value.firstParameter) return;
  // Must run before openFunctionScope, which pushes the function's scope and hands the records
  // kept here to relinkScopeList.
  f.value.type.protoScope = popScope(SCOPE_PROTOTYPE);
}

// Must run before markDefined, which sets DF_DEFINED: in the other order a first definition would
// be reported as a second one. The branches exclude each other, so a refused definition keeps its
// storage class.
void checkDefinitionAllowed(ParseEntry& f, DeclRecord* r, bool prototypeHead) {
  if (r->flags & DF_DEFINED) reportAt(msg::KJT0179, f, nameOf(r));
  else if (prototypeHead && r->type.linkage == LINKAGE_FAR16_FASTCALL) reportAt(msg::KJT0644, f);
  else if (r->storageKind == STORAGE_EXTERN) r->storageKind = STORAGE_EXTERNAL_DEFINITION;
}

void checkFar16Parameters(ParseEntry& f) {
  if (!(f.value.type.linkage & LINKAGE_FAR16)) return;
  for (DeclRecord* p = ownParameters(f); p; p = p->nextParameter)
    if (isStructOrUnion(p->type, TagsWithoutBody::included)) reportAt(msg::KJT0651, f);
}

// `()` in the definition of a function whose earlier prototype has parameters.
void checkEmptyListAgainstPrototype(ParseEntry& f, const DeclRecord* r) {
  // Nothing was collected from the source, though the entry's type may hold parameters, because
  // emptyListDeclarator copies an earlier prototype's list there. The test therefore looks at the
  // collected list and not at the type.
  bool emptyList = !hasIdentifierList(f) && f.value.parameterCount == 0 && !f.value.firstParameter;
  if (!emptyList || !hasEarlierPrototype(f) || (r->flags & DF_DEFINED)) return;
  const DeclRecord* cursor = f.value.earlierParameters;
  if (!cursor || cursor->type.code == TC_VOID) return;
  // Only the entry is marked. That is enough for writePrologue to see an erroneous definition and
  // write no ENT record.
  f.value.type.code = TC_ERROR;
  reportAt(msg::KJT0320, f);
}

void markDefined(DeclRecord* r) {
  r->flags |= DF_DEFINED;
  // A symbol from an earlier use of the function is kept. Otherwise the number is assigned while
  // the linkage reads LINKAGE_NONE, and the real linkage is put back straight after.
  if (r->wcodeSymbol) return;
  uint8_t linkage = r->type.linkage;
  r->type.linkage = LINKAGE_NONE;
  assignSymbolNumber(r);
  r->type.linkage = linkage;
}

void writePrologue(ParseEntry& f) {
  // Labels are numbered afresh in each function. exitLabel stays 0 until emitFunctionPrologue
  // takes a number for it; if nothing has taken one before, that is 1 and the next label is 2.
  labelCounter = 1;
  exitLabel = 0;
  progress.procedureOpen = false;
  DeclRecord* r = f.value.decl;
  r->declaratorFlags &= uint8_t(~DCL_MAKES_CALLS);
  if (definitionErroneous(f)) return;
  emitFunctionPrologue(&f);
  // The prologue is written at once and the entry emptied, because the entry's code list is used
  // again for the body, which endFunctionDefinition writes.
  writeWcodeList(CODE_STREAM, f.value.code);
  f.value.code = nullptr;
}

void openFunctionScope(ParseEntry& f, DeclRecord* r) {
  pushScope(SCOPE_FUNCTION);
  if (resultIsError(r)) r->type.firstParameter = ownParameters(f);
  DeclRecord* first = ownParameters(f);
  // The parameters were declared in the list's scope, which is closed by now; relinking lets the
  // body find them by name. A list of only void has nothing to bring over.
  if (first && !definitionErroneous(f) && !isVoidParameter(first)) relinkScopeList(f.value.type.protoScope);
}

void applyPitDefaults(DeclRecord* r) {
  if (!pragmaSettings.pitDefaultActive || optionRecord.byte(OB_PIT_ENABLED) != 1) return;
  // The state is a field that starts at bit 3 of attributeFlags. A function in state 1 is left as
  // it is; any other gets state 2, stored as 2 << 3 = 16, with the default handler and value.
  uint8_t state = uint8_t((r->attributeFlags & DA_PIT_STATE) >> 3);
  if (state == 1) return;
  r->attributeFlags = uint8_t((r->attributeFlags & ~DA_PIT_STATE) | (2 << 3));
  r->handler = pragmaSettings.pitDefaultHandler;
  r->pitValue = pragmaSettings.pitDefaultValue;
  DeclRecord* procedure = r->handler;
  // A handler without a symbol is marked as referenced and numbered here.
  if (procedure && !procedure->wcodeSymbol) {
    procedure->flags |= DF_REFERENCED;
    assignSymbolNumber(procedure);
  }
}

// For `typedef int F(void); F f { }` the record's type is the typedef level. After the message one
// level is replaced by its base, so that the steps that follow meet the function type itself.
void replaceTypedefType(ParseEntry& at, DeclRecord* r) {
  if (r->type.code != TC_TYPEDEF) return;
  reportAt(msg::KJT0294, at);
  if (r->type.base) r->type = *r->type.base;
}

// --- The prologue ---

struct PrologueLists {
  WcodeListNode* stores = nullptr;       // PSTR per parameter
  WcodeListNode* conversions = nullptr;  // old-style float parameters received as double
};

void writePrologueLine(const TokenPosition& p) {
  // The record holds the source line and a second line: the listing line under OPT_L, otherwise
  // the source line again.
  int32_t listingOrLine = optionRecord.on(OPT_L) ? p.listingLine : p.line;
  WcodeListNode* loc =
      lineNumbersOn()
          ? makeInt5Record(OP_LOC, prologueLineValue, p.line, listingOrLine, p.fileNumber, prologueLineMarker)
          : makeInt4Record(OP_LOC, prologueLineValue, p.line, listingOrLine, p.fileNumber);
  writeWcodeList(CODE_STREAM, loc);
}

void reportPrototypeMismatch(const msg::MessageId& id, const char* insert, const ParseEntry& f,
                             const TypeDesc* prototype, const TypeDesc* parameter) {
  reportTypeConflict(id, sourcePositionOf(f.position), insert, prototype, parameter);
}

// A name of the identifier list that no declaration declared: an int, which must be
// what the prototype's parameter is after the promotions.
void makeUndeclaredParameterInt(const ParseEntry& f, DeclRecord* p, DeclRecord* cursor, bool prototyped) {
  p->type = TypeDesc{};
  p->type.code = TC_INTEGER;
  p->type.sizeKind = SK_INT;
  p->type.sign = SIGN_SIGNED;
  completeScalarType(&p->type);
  // Without a prototype there is nothing to agree with, and a prototype parameter in error is not
  // compared; in both cases the parameter simply stays an int.
  if (!prototyped || !cursor || isErrorType(cursor->type)) return;
  if (cursor->type.code != p->type.code) {
    reportPrototypeMismatch(msg::KJT0322, joinInserts(nameOf(p), nameOf(f.value.decl)).c_str(), f,
                            &cursor->type, &p->type);
    p->type.code = TC_ERROR;
    return;
  }
  // The promotion works on a copy, so the parameter keeps its plain int type. Types with the same
  // code can still differ here: an undeclared name against the prototype `f(short)` passes the
  // first test and gets KJT0338.
  TypeDesc promoted = p->type;
  if (compatibleTypes(applyDefaultPromotion(&promoted), &cursor->type, QM_EXACT, true)) return;
  std::string insert = std::string("for parameter ") + nameOf(p);
  reportPrototypeMismatch(msg::KJT0338, insert.c_str(), f, &cursor->type, &p->type);
  p->type.code = TC_ERROR;
}

bool isFloatParameter(const DeclRecord* p) {
  return p->type.code == TC_FLOATING && p->type.sizeKind == SK_FLOAT;
}

// An old-style float parameter arrives as a double: a double temporary receives it
// and the parameter is converted from it before the body.
void receiveFloatAsDouble(PrologueLists& lists, DeclRecord* p) {
  DeclRecord* temporary = newTempDecl(sharedTypes.doubleType);
  temporary->storageKind = STORAGE_PARAMETER;
  temporary->flags2 &= uint8_t(~DF2_ADDRESS_TAKEN);
  // placeParameter has already allocated the parameter's storage. Run after this line, it would
  // turn the record back into STORAGE_PARAMETER.
  p->storageKind = STORAGE_AUTOMATIC;
  lists.stores = joinWcodeLists(lists.stores, makeDeclRefRecord(OP_PSTR, temporary));
  // Loads the double, converts it to the parameter's own type and size, stores it in the parameter
  // and ends with a KILL of the temporary.
  WcodeListNode* c = makeDeclRefRecord(OP_LOD, temporary);
  c = joinWcodeLists(c, makeTypedValueRecord(OP_CONV, p->type.wcodeType, p->type.size));
  c = joinWcodeLists(c, makeDeclRefRecord(OP_STR, p));
  c = joinWcodeLists(c, makeDeclRefRecord(OP_KILL, temporary));
  lists.conversions = joinWcodeLists(lists.conversions, c);
}

void receiveParameter(PrologueLists& lists, DeclRecord* p, bool prototyped) {
  // Under a prototype a float is passed as a float, so one PSTR is enough; only without one does
  // the caller widen it to double.
  if (!prototyped && isFloatParameter(p)) return receiveFloatAsDouble(lists, p);
  lists.stores = joinWcodeLists(lists.stores, makeDeclRefRecord(OP_PSTR, p));
}

void placeParameter(DeclRecord* p, DeclRecord* function) {
  if (p->storageKind != STORAGE_PARAMETER) {
    // Automatic storage is accepted silently and a type in error gets no second message. Whatever
    // the storage was, the record goes on as a parameter.
    if (p->storageKind != STORAGE_AUTOMATIC && !isErrorType(p->type)) reportDiagnostic(msg::KJT0326, currentPosition(), "", nullptr);
    p->storageKind = STORAGE_PARAMETER;
  }
  allocateStorage(p);
  if (!p->wcodeSymbol) assignSymbolNumber(p);
  p->enclosingFunction = function;
}

// The parameters' PSTR records; false when the prologue ends early at a parameter
// whose type is an incomplete struct or union.
bool receiveParameters(ParseEntry& f, PrologueLists& lists) {
  DeclRecord* function = f.value.decl;
  bool prototyped = (function->type.flags & TF_PROTOTYPE) != 0;
  // The cursor runs beside the parameters only when an identifier list meets an earlier prototype;
  // otherwise it stays null and nothing is compared.
  DeclRecord* cursor = hasIdentifierList(f) && hasEarlierPrototype(f) ? f.value.earlierParameters : nullptr;
  DeclRecord* first = ownParameters(f);
  if (isVoidParameter(first)) return true;
  for (DeclRecord* p = first; p; p = p->nextParameter) {
    DeclRecord* atCursor = cursor;
    // Moves on before the tests below can skip this parameter, so that both lists stay in step:
    // the third name always meets the prototype's third parameter.
    if (cursor) cursor = cursor->nextParameter;
    if (isErrorType(p->type) || (prototyped && atCursor && isErrorType(atCursor->type))) continue;
    if (isIncompleteTag(p->type)) {
      p->type.code = TC_ERROR;
      reportDiagnostic(msg::KJT0044, currentPosition(), "", nullptr);
      return false;
    }
    // Must come before placeParameter, because storage can be allocated only once the name has a
    // type.
    if (p->type.code == TC_NONE) makeUndeclaredParameterInt(f, p, atCursor, prototyped);
    placeParameter(p, function);
    receiveParameter(lists, p, prototyped);
    p->labelNumber = function->labelNumber;
  }
  return true;
}

// --- The end of the definition ---

// main returns 0 when its body falls off its end.
WcodeListNode* mainReturnsZero() {
  WcodeListNode* code = makeIntConstRef(OP_LDC, SK_INT, 0);
  code = joinWcodeLists(code, makeBareRecord(OP_RSTR));
  return joinWcodeLists(code, makeJumpRecord(OP_UJP, exitLabel, LABEL_STATEMENT));
}

void writeEpilogue(DeclRecord* function) {
  WcodeListNode* exit = isMain(function) && !resultIsVoid(function) ? mainReturnsZero() : nullptr;
  exit = joinWcodeLists(exit, makeLabelRecord(exitLabel, LABEL_EXIT));
  // The code that returns 0 stands before the exit label, so a jump to that label from the body
  // passes it by and keeps its own return value.
  writeWcodeList(CODE_STREAM, joinWcodeLists(exit, makeBareRecord(OP_RET)));
  if (lineNumbersOn()) endDebugScope(1);
  writeWcodeList(CODE_STREAM, makeSymRefRecord(OP_END, function->wcodeSymbol));
  // The counter was set to 0 just before ENT, after the LOC record, so reading it once END is
  // written counts the procedure from ENT to END.
  function->procedureRecordCount = int32_t(wcodeLists.recordCounts[CODE_STREAM]);
  // labelCounter holds the next free number: if only label 1 was taken it is 2, and the highest
  // label is 1.
  function->highestLabel = labelCounter - 1;
}

// --- The end of the unit ---

DeclRecord* declareRuntimeExternal(const char* name, const TypeDesc& type) {
  // The name goes through the same interning and declaration as one from the source, so an
  // existing identifier of that spelling shares its name cell.
  NameCell* cell = nullptr;
  const char* pooled = nullptr;
  internIdentifier(name, std::strlen(name), cell, pooled);
  DeclRecord* r = declareName(cell, pooled, NS_ORDINARY, DK_FILE, nullptr, nullptr);
  r->type = type;
  r->storageKind = STORAGE_EXTERN;
  r->flags |= DF_REFERENCED;
  assignSymbolNumber(r);
  return r;
}

DeclRecord* declareThunk(const char* name) {
  TypeDesc function{};
  function.code = TC_FUNCTION;
  function.wcodeType = WDT_FUNCTION;
  function.size = 4;
  function.linkage = LINKAGE_SYSTEM;
  function.base = canonicalType(&sharedTypes.voidType);
  return declareRuntimeExternal(name, function);
}

void writeHeader(WcodeListNode* record) { writeWcodeList(HEADER_STREAM, record); }

void writeThunkOptions() {
  // startProcedure sets far16CallsUsed for a definition with a 16-bit linkage; OPT_Gt asks for the
  // thunks without one.
  if (!far16CallsUsed && !optionRecord.on(OPT_Gt)) return;
  DeclRecord* prolog = declareThunk("_KJTThunkProlog");
  DeclRecord* thunk = declareThunk("_KJT3216");
  writeHeader(makeTypedValueRecord(OP_OPTN, OPTION_THUNK_PROLOG, prolog->wcodeSymbol));
  writeHeader(makeTypedValueRecord(OP_OPTN, OPTION_THUNK_CALL, thunk->wcodeSymbol));
}

void declareFloatingSupport() {
  // An external reference is enough to make the linker take in the library module that defines the
  // name.
  if (floatingPointUsed && !(optionRecord.byte(OB_NO_FLTUSED) & 1))
    declareRuntimeExternal("_fltused", sharedTypes.signedInt);
  if (optionRecord.on(OPT_Sh)) declareRuntimeExternal("_ddused", sharedTypes.signedInt);
}

// The counts of the segment names of #pragma data_seg and alloc_text, each when not 0,
// then each name with its number.
void writeSegmentNames() {
  const PragmaSettings& s = pragmaSettings;
  const uint32_t counts[][2] = {{DEF_DATA_SEGMENT_NAMES, s.dataSegmentCount},
                                {DEF_CODE_SEGMENT_NAMES, s.codeSegmentCount},
                                {DEF_SEGMENT_NAME_BYTES, s.segmentNameBytes}};
  for (const auto& [subKind, count] : counts)
    if (count) writeHeader(makeInt3Record(OP_DEF, int32_t(subKind), 0, int32_t(count)));
  for (uint32_t i = 0; i < s.segmentNameCount; ++i) {
    const SegmentName& name = s.segmentNames[i];
    uint8_t attribute = name.kind == SEGMENT_DATA ? dataSegmentAttribute : codeSegmentAttribute;
    // Data and code names share one numbering that starts at 1, so the name at index 0 is written
    // as number 1.
    writeHeader(makeSymbolInfoRecord(attribute, int32_t(i + 1), 0, name.name));
  }
}

// The saved specifiers can point to declaration records and types, so they must not outlive the
// tables that hold those. The constant below exists for the effect of its initializer, which
// registers this function.
void releaseFunctionDefinitions() { progress = DefinitionProgress{}; }
const bool stateReleaseRegistered = registerStateRelease(releaseFunctionDefinitions);

}  // namespace

void beginFunctionDefinition(int production) {
  ParseEntry& value = *parseValue;
  bool withSpecifiers = production == P_FUNCTION_DECLARATOR_WITH_SPECIFIERS;
  ParseEntry& d = withSpecifiers ? *parseTop : value;
  value.recoveryBarrier = 1;
  currentFunctionDecl = d.value.decl;
  ParseEntry noSpecifiers;
  // Without specifiers an empty entry takes their place; it gets the declarator's position so that
  // messages about it still point into the source.
  noSpecifiers.position = d.position;
  if (d.value.decl) declareDefinedFunction(withSpecifiers ? value : noSpecifiers, d);
  if (withSpecifiers) {
    // From here on the later actions find the function in *parseValue, with or without specifiers.
    // The copy has to follow the declaration, which still reads the specifiers from this entry.
    value.value = d.value;
    value.position = d.position;
  }
}

void declareFirstOldStyleParameter(int) {
  ParseEntry& f = *parseValue;
  ParseEntry& specs = rightSide(1);
  ParseEntry& p = rightSide(2);
  DeclRecord* r = f.value.decl;
  // functionErroneous also covers a missing record, so r can be used freely below.
  if (functionErroneous(f) || isErrorType(specs.value.type) || isErrorType(p.value.type)) {
    f.value.type.code = TC_ERROR;
    return;
  }
  replaceTypedefType(f, r);
  if (r->type.code != TC_FUNCTION) {
    reportAt(msg::KJT0331, f, nameOf(r));
    f.value.type.code = TC_ERROR;
    return;
  }
  if (!hasIdentifierList(f)) {
    // element is the parameter count. `int f() int b; { }` with no earlier prototype has 0 and
    // gets KJT0330; `int f(int a) int b; { }` has 1 and gets KJT0337.
    if (r->type.element == 0) reportAt(msg::KJT0330, f, nameOf(r));
    else reportAt(msg::KJT0337, specs);
    f.value.type.code = TC_ERROR;
    return;
  }
  // markDefined later finds this symbol and leaves it alone.
  if (!r->wcodeSymbol) assignSymbolNumber(r);
  declareWithNewSpecifiers(f, specs, p);
}

void declareOldStyleParameters(int production) {
  ParseEntry& f = *parseValue;
  bool first = production == P_OLD_STYLE_FIRST_DECLARATION;
  // After the first declaration, the entry of those already read stands in front, so the
  // specifiers and the declarator move one place to the right.
  ParseEntry& specs = rightSide(first ? 1 : 2);
  ParseEntry& p = rightSide(first ? 2 : 3);
  if (definitionErroneous(f) || isErrorType(specs.value.type) || isErrorType(p.value.type)) {
    // Marks this declarator alone and not the function, unlike declareFirstOldStyleParameter, so
    // that an error here does not stop the checks of the parameters after it.
    makeEntryError(p);
    return;
  }
  declareWithNewSpecifiers(f, specs, p);
}

void declareNextOldStyleParameter(int) {
  ParseEntry& f = *parseValue;
  ParseEntry& p = *parseTop;
  if (definitionErroneous(f) || isErrorType(progress.oldStyleSpecifiers.value.type) ||
      isErrorType(p.value.type)) {
    makeEntryError(p);
    return;
  }
  declareWithSavedSpecifiers(f, p);
}

void beginFunctionBody(int) {
  ParseEntry& f = *parseValue;
  DeclRecord* r = f.value.decl;
  typedefNamesRecognised = true;
  if (isErrorType(f.value.type) || !r) {
    // Even a refused definition closes its list scope and opens a function scope, because
    // closeFunctionBody pops one in every case.
    closeIdentifierListScope(f);
    pushScope(SCOPE_FUNCTION);
    return;
  }
  if (isMain(r)) frontEnd.mainDefined = true;
  replaceTypedefType(*parseTop, r);
  checkPrototypeDefinitionList(f, r);
  closeIdentifierListScope(f);
  checkDefinitionAllowed(f, r, true);
  checkFar16Parameters(f);
  checkEmptyListAgainstPrototype(f, r);
  markDefined(r);
  writePrologue(f);
  openFunctionScope(f, r);
  emitLineRecord(LINE_FUNCTION_START, 0, 0, f);
  // Kept for later declarations: when the function is defined without a prototype,
  // startOwnFunctionLevel checks a new parameter list against this one.
  r->oldStyleParameters = r->type.firstParameter;
  applyPitDefaults(r);
}

void beginOldStyleFunctionBody(int) {
  ParseEntry& f = *parseValue;
  DeclRecord* r = f.value.decl;
  typedefNamesRecognised = true;
  closeIdentifierListScope(f);
  if (isErrorType(f.value.type) || !r) {
    pushScope(SCOPE_FUNCTION);
    return;
  }
  if (isMain(r)) frontEnd.mainDefined = true;
  checkDefinitionAllowed(f, r, false);
  markDefined(r);
  writePrologue(f);
  openFunctionScope(f, r);
  emitLineRecord(LINE_FUNCTION_START, 0, 0, f);
  r->oldStyleParameters = ownParameters(f);
  // An identifier list is no prototype, so its records move to oldStyleParameters and the type
  // keeps only an earlier prototype's list. After `int f(a) int a; { }` with no prototype, the
  // type's list is null and the other holds a.
  r->type.firstParameter = hasEarlierPrototype(f) ? f.value.earlierParameters : nullptr;
}

// Writes the LOC record straight to the stream, but leaves ENT, the stores, the conversions and
// LEX in the entry's code for the caller to write.
void emitFunctionPrologue(ParseEntry* entry) {
  ParseEntry& f = *entry;
  DeclRecord* function = f.value.decl;
  writePrologueLine(f.position);
  wcodeLists.recordCounts[CODE_STREAM] = 0;
  progress.procedureOpen = true;
  PrologueLists lists;
  WcodeListNode* code = makeSymRefRecord(OP_ENT, function->wcodeSymbol);
  bool complete = receiveParameters(f, lists);
  // All PSTR records come before the first conversion, so that every incoming value has been
  // received before other code runs.
  code = joinWcodeLists(code, lists.stores);
  if (!complete) {
    // The stores made so far go out with ENT, but the conversions are dropped and have to be freed
    // here, as no other list holds them.
    freeWcodeList(lists.conversions);
    f.value.code = joinWcodeLists(f.value.code, code);
    return;
  }
  code = joinWcodeLists(code, lists.conversions);
  code = joinWcodeLists(code, makeInt2Record(OP_LEX, lexicalLevel, function->wcodeSymbol));
  f.value.code = joinWcodeLists(f.value.code, code);
  exitLabel = labelCounter++;
}

void openFunctionBody(int) {
  ParseEntry& open = *parseValue;
  open.value = ParseValue{};
  open.recoveryBarrier = 1;
}

void noteLocalDeclarations(int production) {
  typedefNamesRecognised = true;
  if (optionRecord.on(OPT_Ls)) listingFlushAllowed = true;
  // Taken again after every declaration, so the value that remains is the offset after the last
  // one.
  symbolNumbering.automaticOffsetAfterDeclarations = symbolNumbering.automaticOffset;
  // The first declaration's code is in *parseValue already. Each further one is appended, which
  // keeps the initializers in source order.
  if (production == P_LOCAL_DECLARATION_ADDED)
    parseValue->value.code = joinWcodeLists(parseValue->value.code, rightSide(1).value.code);
}

void finishFunctionBody(int production) {
  ParseEntry& body = *parseValue;
  body.recoveryBarrier = 0;
  const ParseEntry* statements = nullptr;
  WcodeListNode* code = nullptr;
  BlockShape shape = BLOCK_EMPTY;
  switch (production) {
    case P_BODY_DECLARATIONS_AND_STATEMENTS:
      shape = BLOCK_DECLARATIONS_STATEMENTS;
      statements = &rightSide(2);
      code = joinWcodeLists(rightSide(1).value.code, rightSide(2).value.code);
      break;
    case P_BODY_STATEMENTS:
      shape = BLOCK_STATEMENTS;
      statements = &rightSide(1);
      code = rightSide(1).value.code;
      break;
    case P_BODY_DECLARATIONS:
      shape = BLOCK_DECLARATIONS;
      // The declarations' records (their initializers) still run without statements.
      code = rightSide(1).value.code;
      break;
    default: break;
  }
  body.value.code = code;
  // The body's entry now holds the joined list, so the entries between it and the closing brace
  // must give up their pointers to the same records.
  for (ParseEntry* e = parseValue + 1; e < parseTop; ++e) e->value.code = nullptr;
  emitLineRecord(LINE_CLOSING_BRACE, 0, shape, *parseTop);
  // openFunctionBody cleared the body's entry, so the function has to come from
  // currentFunctionDecl.
  const DeclRecord* function = currentFunctionDecl;
  bool returns = statements && statements->value.endsWith == 1;
  bool returnsValue = function && resultType(function) && !resultIsVoid(function) && !resultIsError(function);
  if (checkEnabled(OPT_Kb) && !returns && returnsValue) reportAt(msg::KJT0833, *parseTop);
}

void closeFunctionBody(int) {
  ParseEntry& definition = *parseValue;
  definition.recoveryBarrier = 0;
  // The closed scope is stored before the line record for the function's end is made, so that it
  // is in place by then.
  lineRecords.closedScope = popScope(SCOPE_FUNCTION);
  emitLineRecord(LINE_FUNCTION_END, 0, 0, definition);
  definition.value.code = joinWcodeLists(definition.value.code, rightSide(1).value.code);
  // The records now belong to the definition's list alone, which endFunctionDefinition writes and
  // clears.
  rightSide(1).value.code = nullptr;
}

void endFunctionDefinition(int) {
  ParseEntry& definition = *parseValue;
  writeWcodeList(CODE_STREAM, definition.value.code);
  definition.value.code = nullptr;
  DeclRecord* function = currentFunctionDecl;
  // procedureOpen tells whether ENT was written. Without it, as in a definition in error, RET and
  // END would close a procedure that was never opened.
  if (progress.procedureOpen && function) writeEpilogue(function);
  progress.procedureOpen = false;
  currentFunctionDecl = nullptr;
  statementLineKind = 0;
}

void endTranslationUnit(int) {
  if (diagnostics.severityCounts[3]) return;
  writeThunkOptions();
  writeHeader(makeTypedValueRecord(OP_OPTN, OPTION_SEGMENT16_CONVERSIONS, conversionState.seg16ConversionUsed ? 1 : 0));
  declareFloatingSupport();
  if (optionRecord.byte(OB_DEBUG_INFO) && optionRecord.byte(OB_DEBUG_SYMBOLS)) emitFileScopeDebugInfo();
  writeSegmentNames();
  // Comes after the thunks and the floating-point names are declared, because those still take
  // symbol numbers.
  finishUnitSymbols();
  writeHeader(makeInt3Record(OP_DEF, DEF_LITERAL_COUNT, 0, constantPool.literalCounter));
  emitSourceFileRecords();
}

void emitSourceFileRecords() {
  // The bound is inclusive and file 0 counts too: with fileCount 2 the numbers 0, 1 and 2 are
  // tried, and one without a name is skipped.
  for (int32_t n = 0; n <= sourceFileLayer.fileCount; ++n)
    if (const char* name = sourceFileName(n)) writeHeader(makeSourceRecord(OP_SRC, n, name));
}
