// The pragmas that attach a property to a function or object name, declared yet or not:
// linkage, map, handler, weak, seg16 and pit. A name not yet typed gets its record now,
// as a placeholder (type code 1), and declaration merging keeps the property when the
// declaration comes.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/diagnostics.h"
#include "base/options.h"
#include "crt_stdlib.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "model/types.h"
#include "parser/declaration_merging.h"
#include "parser/pragma_handlers.h"
#include "parser/scopes.h"
#include "preprocessor/pp_tokenizer.h"
#include "preprocessor/pragmas.h"
#include "wcode_format.h"
#include "wcodegen/intrinsics.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_lists.h"
#include "wcodegen/wcode_records.h"

namespace {

constexpr size_t nameLimit = 255;
constexpr int32_t seg16SizeLimit = 65536;
constexpr uint8_t pitGivenByPragma = 0x08;  // the pit state 1
constexpr uint8_t weakPairAttribute = 3;
constexpr char defaultExceptionHandler[] = "_Exception";
constexpr char defaultPitEnvironment[] = "XAV";

bool hasRealType(const DeclRecord* r) { return r->type.code >= firstRealTypeCode; }
bool untypedOrFunction(const TypeDesc& t) {
  return t.code == TC_NONE || t.code == TC_PRAGMA_PLACEHOLDER || t.code == TC_FUNCTION;
}
bool linkageFixed(const DeclRecord* r) { return r->attributeFlags & DA_LINKAGE_KEYWORD; }

// The current token must be an identifier: its text, cut as names are, and true.
bool takeName(std::string& name) {
  if (pragmaToken() != PP_IDENTIFIER) return false;
  name = pragmaTokenText().substr(0, nameLimit);
  readPragmaToken();
  return true;
}

// The current token must be the kind: the next one is read.
bool expect(int32_t kind) {
  if (pragmaToken() != kind) return false;
  readPragmaToken();
  return true;
}

// The pragma is done: the token after its ")".
void finish() { readPragmaToken(); }

// ---- linkage

struct SixteenBitConvention {
  const char* keyword;
  uint8_t code;
};
// Compared over the keyword's length: a word that begins with one counts as it.
constexpr SixteenBitConvention sixteenBitConventions[] = {
    {"CDECL", LINKAGE_FAR16_CDECL},       {"_CDECL", LINKAGE_FAR16_CDECL},
    {"PASCAL", LINKAGE_FAR16_PASCAL},     {"_PASCAL", LINKAGE_FAR16_PASCAL},
    {"FASTCALL", LINKAGE_FAR16_FASTCALL}, {"_FASTCALL", LINKAGE_FAR16_FASTCALL},
};

uint8_t sixteenBitConvention(const std::string& word) {
  for (const SixteenBitConvention& c : sixteenBitConventions)
    if (word.compare(0, std::strlen(c.keyword), c.keyword) == 0) return c.code;
  return LINKAGE_NONE;
}

// The keyword and, after FAR16, its convention; the current token is then the ")".
bool readLinkageCode(uint8_t& code) {
  if (pragmaToken() != PP_IDENTIFIER) return false;
  std::string keyword = upperCaseText(pragmaTokenText());
  code = linkageKeywordCode(keyword);
  if (!code) reportAtPragmaToken(msg::KJT0439, joinInserts(pragmaTokenText(), "linkage"));
  readPragmaToken();
  if (code == LINKAGE_FAR16_CDECL && pragmaToken() == PP_IDENTIFIER) {
    code = sixteenBitConvention(upperCaseText(pragmaTokenText()));
    if (!code) return false;
    readPragmaToken();
  }
  return pragmaToken() == PP_RPAREN;
}

// A declaration at file scope first; without one, the name at the current block depth.
DeclRecord* linkageRecord(NameCell* cell, const char* pooled) {
  for (DeclRecord* d = cell->first; d; d = d->next)
    if (d->depth == 0 && d->nameSpace == NS_ORDINARY) return d;
  return declareName(cell, pooled, NS_ORDINARY, DK_BLOCK, nullptr, nullptr);
}

// The type that takes the linkage: a typedef's is the type it names.
TypeDesc& linkageType(DeclRecord* r) {
  return r->type.code == TC_TYPEDEF && r->type.base ? *r->type.base : r->type;
}

// A 16-bit function returns its pointer as a 16:16 one.
void makeSixteenBitResult(DeclRecord* r, TypeDesc& t, uint8_t code) {
  if ((r->flags & DF_DEFINED) && code == LINKAGE_FAR16_FASTCALL) reportAtPragmaLine(msg::KJT0644);
  if (t.code != TC_FUNCTION || !t.base || t.base->code != TC_POINTER) return;
  t.base->wcodeType = WDT_FAR_POINTER;
  t.base->qualifiers |= bothNibbles(Q_SEG16);
}

// A built-in function keeps no external name that was cut to the /H length.
void dropTruncatedExternalName(DeclRecord* r) {
  if (!(r->flags2 & DF2_NAME_TRUNCATED) || !r->externName || r->externName->owner != r) return;
  removeExternalName(r->externName);
  r->externName = nullptr;
  r->flags2 &= uint8_t(~DF2_NAME_TRUNCATED);
}

// A function declared in a block shares its property with the declaration that owns its
// external name.
DeclRecord* externalNameOwner(DeclRecord* r) {
  if (r->type.code != TC_FUNCTION || r->depth == 0 || !r->externName) return nullptr;
  return r->externName->owner;
}

void storeLinkage(DeclRecord* r, uint8_t code, uint16_t builtin) {
  TypeDesc& t = linkageType(r);
  t.linkage = code;
  r->attributeFlags |= DA_LINKAGE_KEYWORD;
  if (code & linkage16BitFlag) makeSixteenBitResult(r, t, code);
  if (code == LINKAGE_BUILTIN) {
    r->builtinIndex = builtin;
    dropTruncatedExternalName(r);
  }
  if (!hasRealType(r)) {
    markPlaceholder(r);
  } else if (DeclRecord* owner = externalNameOwner(r)) {
    owner->type.linkage = code;
    owner->attributeFlags |= DA_LINKAGE_KEYWORD;
  }
}

// ---- handler

TypeDesc* unsignedLongType() {
  TypeDesc t{};
  t.code = TC_INTEGER;
  t.sizeKind = SK_LONG;
  t.sign = SIGN_UNSIGNED;
  completeScalarType(&t);
  return canonicalType(&t);
}

bool isExceptionHandlerType(const TypeDesc& t) {
  const TypeDesc* result = t.base;
  return t.code == TC_FUNCTION && t.linkage == LINKAGE_SYSTEM && result && result->code == TC_INTEGER &&
         result->sizeKind == SK_LONG && result->sign == SIGN_UNSIGNED;
}

// A handler not declared yet is a _System function returning unsigned long.
void declareExceptionHandler(DeclRecord* h) {
  if (hasRealType(h)) {
    if (!isExceptionHandlerType(h->type)) reportAtPragmaToken(msg::KJT0438, pragmaName());
    return;
  }
  TypeDesc function{};
  function.code = TC_FUNCTION;
  function.wcodeType = WDT_FUNCTION;
  function.size = 4;
  function.linkage = LINKAGE_SYSTEM;
  function.base = unsignedLongType();
  h->type = function;
  h->storageKind = STORAGE_EXTERN;
  h->flags |= DF_REFERENCED;
  assignSymbolNumber(h);
}

// ---- pit

struct PitArguments {
  bool unitDefaults = false;  // "*": the unit's defaults
  DeclRecord* function = nullptr;
  DeclRecord* handler = nullptr;
  std::string environment = defaultPitEnvironment;
  uint32_t value = 0;
};

// The first argument and its ",": the function, or "*".
bool readPitFunction(PitArguments& a, bool& ended) {
  if (pragmaToken() == PP_STAR) {
    a.unitDefaults = true;
    readPragmaToken();
  } else if (pragmaToken() == PP_IDENTIFIER) {
    a.function = pragmaNameRecord(pragmaTokenText().substr(0, nameLimit), DK_FILE);
    if (!a.function) return ended = true, false;
    readPragmaToken();
  } else {
    return false;
  }
  return expect(PP_COMMA);
}

// [handler] , [string] , : each part may be left out.
bool readPitHandlerAndEnvironment(PitArguments& a, bool& ended) {
  if (pragmaToken() == PP_IDENTIFIER) {
    a.handler = pragmaNameRecord(pragmaTokenText().substr(0, nameLimit), DK_FILE);
    if (!a.handler) return ended = true, false;
    readPragmaToken();
  }
  if (!expect(PP_COMMA)) return false;
  if (pragmaToken() == PP_STRING) {
    // Escapes replaced first, then upper case.
    a.environment = upperCaseText(pragmaStringArgument(std::string::npos));
    readPragmaToken();
  }
  return expect(PP_COMMA);
}

// The first pit of the unit sets the environment; a later one must name the same.
bool sameEnvironment(const std::string& environment) {
  PragmaSettings& s = pragmaSettings;
  size_t kept = std::min<size_t>(environment.size(), pitEnvironmentSize);
  if (!s.pitEnvironmentSet) {
    s.pitEnvironmentSet = true;
    s.pitEnvironmentLength = uint32_t(environment.size());
    std::memcpy(s.pitEnvironment, environment.data(), kept);
    return true;
  }
  return s.pitEnvironmentLength == environment.size() && std::memcmp(s.pitEnvironment, environment.data(), kept) == 0;
}

// The number and the ")"; the current token is then the ")".
bool readPitValue(PitArguments& a) {
  std::string text = pragmaTokenText();
  if (pragmaToken() != PP_NUMBER || text.empty() || text[0] < '0' || text[0] > '9') return false;
  a.value = crt::strtoul(text.c_str(), nullptr, 0);
  readPragmaToken();
  return pragmaToken() == PP_RPAREN;
}

bool isFunction(const DeclRecord* r) { return r->type.code == TC_FUNCTION; }

// The record's segment is one of data_seg's (a function's is alloc_text's).
bool inDataSegment(const DeclRecord* r) {
  uint32_t n = r->segmentNumber;
  return n && n <= pragmaSettings.segmentNameCount && pragmaSettings.segmentNames[n - 1].kind == SEGMENT_DATA;
}

void referenceAndNumber(DeclRecord* r) {
  r->flags |= DF_REFERENCED;
  if (!r->wcodeSymbol) assignSymbolNumber(r);
}

void givePit(DeclRecord* to, const PitArguments& a) {
  to->attributeFlags = uint8_t((to->attributeFlags & ~DA_PIT_STATE) | pitGivenByPragma);
  to->handler = a.handler;
  to->pitValue = int32_t(a.value);
}

// A function's own pit; the argument group's ")" is the current token.
void applyFunctionPit(const PitArguments& a) {
  DeclRecord* f = a.function;
  if (optionRecord.byte(OB_PIT_ENABLED) != 1) {
    reportAtPragmaLine(msg::KJT0306);
    return skipArgumentGroup(1);
  }
  if (hasRealType(f) && !isFunction(f)) {
    reportAtPragmaLine(msg::KJT0303, "pit");
    return skipArgumentGroup(1);
  }
  if ((f->attributeFlags & DA_PIT_STATE) == pitGivenByPragma) {
    reportAtPragmaLine(msg::KJT0298, joinInserts("pit", nameOf(f)));
    return finish();
  }
  referenceAndNumber(f);
  givePit(f, a);
  if (!hasRealType(f)) markPlaceholder(f);
  else if (scopeTop > 0) givePit(newestDeclarationOf(f), a);
  finish();
}

}  // namespace

// ---- The shared steps

DeclRecord* pragmaNameRecord(const std::string& name, int declaringKind) {
  const char* pooled = nullptr;
  NameCell* cell = internPragmaName(name, pooled);
  if (rejectKeywordName(cell)) return nullptr;
  return declareName(cell, pooled, NS_ORDINARY, declaringKind, nullptr, nullptr);
}

void markPlaceholder(DeclRecord* record) {
  if (!hasRealType(record)) record->type.code = TC_PRAGMA_PLACEHOLDER;
}

void reportRepeatedProperty(const std::string& name) {
  if (checkEnabled(OPT_Kc)) reportAtPragmaLine(msg::KJT0836, joinInserts(pragmaName(), name));
}

DeclRecord* newestDeclarationOf(DeclRecord* record) {
  DeclRecord* d = record->nameCell ? record->nameCell->first : record;
  while (d && d != record && d->depth == 0 && d->nameSpace != NS_ORDINARY &&
         !compatibleTypes(&d->type, &record->type, QM_EXACT, false))
    d = d->next;
  return d ? d : record;
}

// ---- The handlers

// #pragma linkage ( name , KEYWORD [SUBKIND] )
void pragmaLinkage() {
  if (!openPragmaArguments()) return;
  std::string name;
  SourcePosition at = pragmaTokenPosition();
  uint8_t code = LINKAGE_NONE;
  if (!takeName(name) || !expect(PP_COMMA) || !readLinkageCode(code)) return pragmaSyntaxFault();
  uint16_t builtin = 0;
  if (code == LINKAGE_BUILTIN) {
    builtin = findIntrinsic(name.c_str());
    if (!builtin) reportDiagnostic(msg::KJT0553, at, name.c_str(), nullptr);
  }
  if (code == LINKAGE_NONE) return finish();
  const char* pooled = nullptr;
  NameCell* cell = internPragmaName(name, pooled);
  if (rejectKeywordName(cell)) return finish();
  DeclRecord* r = linkageRecord(cell, pooled);
  TypeDesc& t = linkageType(r);
  if (!untypedOrFunction(t)) {
    reportDiagnostic(msg::KJT0297, at, "", nullptr);
    return finish();
  }
  if (linkageFixed(r) && t.linkage != code) {
    reportAtPragmaToken(msg::KJT0339);
    return finish();
  }
  if (linkageFixed(r)) reportRepeatedProperty(name);
  storeLinkage(r, code, builtin);
  finish();
}

// #pragma map ( name , "external name" [ , ignored ] )
void pragmaMap() {
  if (!openPragmaArguments()) return;
  std::string name;
  if (!takeName(name) || !expect(PP_COMMA) || pragmaToken() != PP_STRING) return pragmaSyntaxFault();
  std::string external = pragmaStringArgument(nameLimit);
  readPragmaToken();
  // A third argument is read over; a further "," or the end of the line is a fault.
  if (pragmaToken() == PP_COMMA) {
    readPragmaToken();
    while (!pragmaLineEnds() && pragmaToken() != PP_RPAREN && pragmaToken() != PP_COMMA) readPragmaToken();
  }
  if (pragmaToken() != PP_RPAREN) return pragmaSyntaxFault();
  DeclRecord* r = pragmaNameRecord(name, DK_FILE);
  if (!r) return finish();
  static constexpr const char* reservedPrefixes[] = {"VR$", "PL$", "ZO$"};
  bool replaceable = !r->mapName;
  for (const char* prefix : reservedPrefixes)
    if (r->mapName && std::strncmp(r->mapName, prefix, 3) == 0) replaceable = true;
  if (!replaceable) {
    reportAtPragmaLine(msg::KJT0299, name);
    return finish();
  }
  r->mapName = stringPoolCopy(external.data(), external.size());
  if (!hasRealType(r)) markPlaceholder(r);
  else if (scopeTop > 0) newestDeclarationOf(r)->mapName = r->mapName;
  registerExternalName(r);
  finish();
}

// #pragma handler ( function [ , handler ] )
void pragmaHandler() {
  if (!openPragmaArguments()) return;
  std::string function, handler = defaultExceptionHandler;
  if (!takeName(function)) return pragmaSyntaxFault();
  if (pragmaToken() == PP_COMMA && (readPragmaToken(), !takeName(handler))) return pragmaSyntaxFault();
  if (pragmaToken() != PP_RPAREN) return pragmaSyntaxFault();
  DeclRecord* f = pragmaNameRecord(function, DK_FILE);
  DeclRecord* h = f ? pragmaNameRecord(handler, DK_FILE) : nullptr;
  if (!h) return finish();
  if (!untypedOrFunction(f->type)) {
    reportAtPragmaLine(msg::KJT0303, "handler");
    return finish();
  }
  if (f->handler && f->handler != h) {
    reportAtPragmaLine(msg::KJT0298, joinInserts("handler", function));
    return finish();
  }
  if (f->handler) reportRepeatedProperty(function);
  f->handler = h;
  if (!hasRealType(f)) markPlaceholder(f);
  else if (DeclRecord* owner = externalNameOwner(f)) owner->handler = h;
  declareExceptionHandler(h);
  finish();
}

// #pragma weak ( name , name2 )
void pragmaWeak() {
  if (!openPragmaArguments()) return;
  std::string first, second;
  if (!takeName(first) || !expect(PP_COMMA) || !takeName(second) || pragmaToken() != PP_RPAREN)
    return pragmaSyntaxFault();
  DeclRecord* a = pragmaNameRecord(first, DK_FILE);
  DeclRecord* b = a ? pragmaNameRecord(second, DK_FILE) : nullptr;
  if (!b) return finish();
  if (!hasRealType(a)) {
    reportAtPragmaLine(msg::KJT0041, first);
    return finish();
  }
  // The pair joins two external symbols: a static name has none.
  if (a->storageKind == STORAGE_STATIC || (hasRealType(b) && b->storageKind == STORAGE_STATIC)) {
    reportAtPragmaLine(msg::KJT0643, "weak");
    return finish();
  }
  if (!a->wcodeSymbol) assignSymbolNumber(a);
  if (!hasRealType(b)) {
    b->storageKind = STORAGE_EXTERN;
    b->type = a->type;
    assignSymbolNumber(b);
  } else if (!b->wcodeSymbol) {
    assignSymbolNumber(b);
  }
  writeWcodeList(HEADER_STREAM, makeSymbolInfoRecord(weakPairAttribute, a->wcodeSymbol, b->wcodeSymbol, nullptr));
  finish();
}

// #pragma seg16 ( name )
void pragmaSeg16() {
  if (!openPragmaArguments()) return;
  std::string name;
  SourcePosition at = pragmaTokenPosition();
  if (!takeName(name) || !expect(PP_RPAREN)) return pragmaSyntaxFault();
  DeclRecord* r = pragmaNameRecord(name, DK_FILE);
  if (!r) return;
  if (inDataSegment(r)) {
    r->segmentNumber = 0;
    reportDiagnostic(msg::KJT0642, at, name.c_str(), nullptr);
  }
  if (r->attributeFlags & DA_SEG16) reportRepeatedProperty(name);
  bool typedefRecord = r->type.code == TC_TYPEDEF || r->storageKind == STORAGE_TYPEDEF;
  if (!hasRealType(r)) {
    markPlaceholder(r);
  } else if (!typedefRecord && typeSize(&r->type) > seg16SizeLimit) {
    reportAtPragmaLine(msg::KJT0641);
    r->type.code = TC_ERROR;
  }
  r->attributeFlags |= DA_SEG16;
}

// #pragma pit ( function | * , [handler] , [string] , number )
void pragmaPit() {
  if (!openPragmaArguments()) return;
  PitArguments a;
  bool ended = false;
  if (!readPitFunction(a, ended) || !readPitHandlerAndEnvironment(a, ended))
    return ended ? skipArgumentGroup(1) : pragmaSyntaxFault();
  if (!sameEnvironment(a.environment)) {
    reportAtPragmaToken(msg::KJT0445);
    return skipArgumentGroup(1);
  }
  if (!readPitValue(a)) return pragmaSyntaxFault();
  if (a.handler) {
    if (!isFunction(a.handler)) {
      reportAtPragmaLine(msg::KJT0303, "pit");
      return skipArgumentGroup(1);
    }
    referenceAndNumber(a.handler);
  }
  if (!a.unitDefaults) return applyFunctionPit(a);
  pragmaSettings.pitDefaultActive = true;
  pragmaSettings.pitDefaultsGiven = true;
  pragmaSettings.pitDefaultHandler = a.handler;
  pragmaSettings.pitDefaultValue = int32_t(a.value);
  finish();
}
