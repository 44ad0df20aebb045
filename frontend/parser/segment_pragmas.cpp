// The pragmas that place objects and functions in named segments (data_seg,
// alloc_text), record inlining requests (inline, noinline) and suspend the optional
// checks (checkout). The two segment pragmas share one table of names
// (preprocessor/pragmas.h), which the end of the unit hands to the back end.
#include <string>

#include "base/diagnostics.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/types.h"
#include "parser/pragma_handlers.h"
#include "parser/scopes.h"
#include "preprocessor/pp_tokenizer.h"
#include "preprocessor/pragmas.h"

namespace {

constexpr size_t nameLimit = 255;
constexpr uint8_t inlineRequested = 1;
constexpr uint8_t noinlineRequested = 2;

void reportAt(const msg::MessageId& id, const SourcePosition& at, const std::string& insert = "") {
  reportDiagnostic(id, at, insert.c_str(), nullptr);
}

// ---- alloc_text

// One function placed in the code segment; false after a syntax fault.
bool placeFunction(uint32_t segment) {
  std::string name = pragmaTokenText().substr(0, nameLimit);
  DeclRecord* r = pragmaNameRecord(name, DK_FILE);
  if (!r) return pragmaSyntaxFault(), false;
  markPlaceholder(r);
  if (r->type.code != TC_PRAGMA_PLACEHOLDER && r->type.code != TC_FUNCTION) return pragmaSyntaxFault(), false;
  if (r->segmentNumber && r->segmentNumber != segment)
    reportAtPragmaLine(msg::KJT0298, joinInserts("alloc_text", name));
  else if (r->segmentNumber)
    reportRepeatedProperty(name);
  else
    r->segmentNumber = uint16_t(segment);
  return true;
}

// The segment of alloc_text: its number, 0 after a fault that was reported.
uint32_t codeSegment(const std::string& name, const SourcePosition& at) {
  uint8_t kind = SEGMENT_CODE;
  uint32_t number = findSegmentName(name.c_str(), kind);
  if (number && kind == SEGMENT_DATA) {
    reportAt(msg::KJT0649, at, name);
    skipArgumentGroup(1);
    return 0;
  }
  if (pragmaToken() != PP_COMMA) return pragmaSyntaxFault(), 0;
  readPragmaToken();
  if (pragmaToken() != PP_IDENTIFIER) return pragmaSyntaxFault(), 0;
  if (number) return number;
  number = enterSegmentName(copySegmentName(name), SEGMENT_CODE);
  if (!number) {
    reportAt(msg::KJT0650, at);
    skipArgumentGroup(1);
  }
  return number;
}

// ---- inline and noinline

// The function type that the request concerns: the record's own type, or the first
// function type down its chain of base types.
const TypeDesc& requestedType(const DeclRecord* r) {
  const TypeDesc* t = &r->type;
  while (t->code != TC_FUNCTION && t->base) t = t->base;
  return *t;
}

void requestInlining(uint8_t request) {
  if (!openPragmaArguments()) return;
  SourcePosition at = pragmaTokenPosition();
  std::string name = pragmaTokenText().substr(0, nameLimit);
  if (pragmaToken() != PP_IDENTIFIER) return pragmaSyntaxFault();
  readPragmaToken();
  if (pragmaToken() != PP_RPAREN) return pragmaSyntaxFault();
  if (scopeTop > 0) {
    reportAtPragmaLine(msg::KJT0398, name);
    return readPragmaToken();
  }
  DeclRecord* r = pragmaNameRecord(name, DK_FILE);
  if (!r) return readPragmaToken();
  int16_t code = requestedType(r).code;
  if (code != TC_NONE && code != TC_PRAGMA_PLACEHOLDER && code != TC_FUNCTION) {
    reportAt(msg::KJT0297, at);
    return readPragmaToken();
  }
  if (r->inlineRequest && r->inlineRequest != request) {
    reportAtPragmaLine(msg::KJT0398, name);
    return readPragmaToken();
  }
  markPlaceholder(r);
  r->inlineRequest = request;
  readPragmaToken();
}

// ---- checkout

enum CheckoutAction { CHECKOUT_NONE, CHECKOUT_SUSPEND, CHECKOUT_RESUME };

// A word that begins with SUSPEND or RESUME counts as it.
CheckoutAction checkoutAction(const std::string& word) {
  if (word.compare(0, 7, "SUSPEND") == 0) return CHECKOUT_SUSPEND;
  if (word.compare(0, 6, "RESUME") == 0) return CHECKOUT_RESUME;
  return CHECKOUT_NONE;
}

void checkoutFault(int32_t depth) {
  reportAtPragmaToken(msg::KJT0438, "CHECKOUT");
  skipArgumentGroup(depth);
}

void suspendChecking() {
  PragmaSettings& s = pragmaSettings;
  if (s.checkoutSuspendDepth == 0) {
    s.checkoutSavedState = optionRecord.byte(OB_CHECKING_IN_FORCE);
    optionRecord.setByte(OB_CHECKING_IN_FORCE, 0);
  }
  if (s.checkoutSuspendDepth < UINT32_MAX) ++s.checkoutSuspendDepth;
}

void resumeChecking() {
  PragmaSettings& s = pragmaSettings;
  if (s.checkoutSuspendDepth == 1) optionRecord.setByte(OB_CHECKING_IN_FORCE, s.checkoutSavedState);
  if (s.checkoutSuspendDepth > 0) --s.checkoutSuspendDepth;
}

}  // namespace

// #pragma data_seg ( [name] )
void pragmaDataSeg() {
  if (!openPragmaArguments()) return;
  if (pragmaToken() == PP_RPAREN) {
    currentDataSegment = 0;
    return readPragmaToken();
  }
  if (pragmaToken() != PP_IDENTIFIER) return pragmaSyntaxFault();
  SourcePosition at = pragmaTokenPosition();
  std::string name = pragmaTokenText().substr(0, nameLimit);
  readPragmaToken();
  if (pragmaToken() != PP_RPAREN) return pragmaSyntaxFault();
  uint8_t kind = SEGMENT_DATA;
  uint32_t number = findSegmentName(name.c_str(), kind);
  if (number && kind == SEGMENT_CODE) reportAt(msg::KJT0649, at, name);
  else if (!number && !(number = enterSegmentName(copySegmentName(name), SEGMENT_DATA))) reportAt(msg::KJT0650, at);
  if (number && kind == SEGMENT_DATA) currentDataSegment = uint16_t(number);
  readPragmaToken();
}

// #pragma alloc_text ( segment , function [ , function ]... )
void pragmaAllocText() {
  if (!openPragmaArguments()) return;
  if (pragmaToken() != PP_IDENTIFIER) return pragmaSyntaxFault();
  SourcePosition at = pragmaTokenPosition();
  std::string name = pragmaTokenText().substr(0, nameLimit);
  readPragmaToken();
  uint32_t segment = codeSegment(name, at);
  if (!segment) return;
  for (;;) {
    if (!placeFunction(segment)) return;
    readPragmaToken();
    if (pragmaToken() == PP_RPAREN) return readPragmaToken();
    if (pragmaToken() != PP_COMMA) return pragmaSyntaxFault();
    readPragmaToken();
    if (pragmaToken() != PP_IDENTIFIER) return pragmaSyntaxFault();
  }
}

// #pragma inline ( function ) and #pragma noinline ( function )
void pragmaInline() { requestInlining(inlineRequested); }
void pragmaNoinline() { requestInlining(noinlineRequested); }

// #pragma checkout ( SUSPEND | RESUME )
void pragmaCheckout() {
  readPragmaToken();
  if (pragmaToken() != PP_LPAREN) return checkoutFault(0);
  readPragmaToken();
  CheckoutAction action = checkoutAction(upperCaseText(pragmaTokenText()));
  if (action == CHECKOUT_NONE) return checkoutFault(1);
  readPragmaToken();
  if (pragmaToken() != PP_RPAREN) return checkoutFault(1);
  readPragmaToken();
  if (action == CHECKOUT_SUSPEND) suspendChecking();
  else resumeChecking();
}
