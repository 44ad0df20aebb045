/*
 * Resumes parsing after a syntax error by cutting back the parse stack and skipping tokens until
 * the two fit together. A walk down the stack records, by symbol code, the nearest entry that can
 * shift the symbol; tokens are then read until one has such an entry, which becomes the new top.
 * The caller gets the token and its action back through the request. Without an earlier
 * initRecoverySet only the top entry could resume.
 */
#include "parser/recovery.h"

#include <string>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "parser/parser_engine.h"
#include "preprocessor/scanner.h"

RecoveryState recovery;

namespace {

constexpr int32_t synchronisingTokens[] = {
    TK_RPAREN, TK_LBRACE, TK_WHILE, TK_BREAK,  TK_CASE, TK_CONTINUE, TK_DEFAULT, TK_DO,
    TK_FOR,    TK_IF,     TK_RETURN, TK_SWITCH, TK_RBRACE, TK_ELSE,  TK_END_OF_INPUT,
};

bool isShiftAction(int32_t action) {
  return (action >= PA_FIRST_STATE && action <= PA_ACCEPT) || action > PA_SHIFT_REDUCE;
}

void report(const msg::MessageId& id, const TokenPosition& at, const std::string& insert) {
  reportDiagnostic(id, sourcePositionOf(at), insert.c_str(), nullptr);
}

// The text that names a token in a message: a name's spelling, else its display text.
std::string offendingText(const TokenRecord& token) {
  if ((token.code == TK_IDENTIFIER || token.code == TK_TYPEDEF_NAME) && token.name)
    return token.name;
  const char* text = tokenDisplayName(token.code);
  return text ? text : "";
}

// The message for a token that could not be shifted, by what the top state expected.
void reportExpected(const TokenRecord& offending, int expected, const int32_t* symbols) {
  const char* first = expected >= 1 ? tokenDisplayName(symbols[0]) : nullptr;
  const char* second = expected >= 2 ? tokenDisplayName(symbols[1]) : nullptr;
  const TokenPosition& at = offending.position;
  if (expected == 0) return;
  // currentToken is the token reached after skipping, not the offending one, so running into the
  // end of input also gives the general message.
  if (expected >= 3 || currentToken == TK_END_OF_INPUT) return report(msg::KJT0350, at, "");
  if (first && second) return report(msg::KJT0347, at, joinInserts(first, second));
  if (first || second) return report(msg::KJT0348, at, first ? first : second);
  report(msg::KJT0350, at, "");
}

}  // namespace

void initRecoverySet() {
  recovery.recoveryTokenSet.reset();
  for (int32_t token : synchronisingTokens) recovery.recoveryTokenSet.set(size_t(token));
}

bool canShift(const ParseEntry* entry, int32_t symbol) {
  return isShiftAction(parseAction(entry->state, symbol));
}

int listShiftableSymbols(const ParseEntry* entry, int max, int32_t* out) {
  int count = 0;
  for (int32_t code = 1; code < grammarSymbolCount && count < max; ++code)
    if (canShift(entry, code)) out[count++] = code;
  return count;
}

bool markShiftableAtEntry(ParseEntry** levels, ParseEntry* entry, bool isTop) {
  bool marked = false;
  for (int32_t code = 1; code < grammarSymbolCount; ++code) {
    // An entry nearer the top keeps a symbol it has claimed, so resuming drops as few entries as
    // possible.
    if (levels[code] || !(isTop || recovery.recoveryTokenSet.test(size_t(code)))) continue;
    if (!canShift(entry, code)) continue;
    levels[code] = entry;
    marked = true;
  }
  return marked;
}

bool findRecoveryLevels(ParseEntry** levels) {
  for (int code = 0; code < grammarSymbolCount; ++code) levels[code] = nullptr;
  bool found = false;
  for (ParseEntry* entry = parseTop; entry > parser.parseStackBase; --entry) {
    found |= markShiftableAtEntry(levels, entry, entry == parseTop);
    // The barrier entry itself has been examined; only the entries beneath it are out of reach.
    if (entry->recoveryBarrier == 1) break;
  }
  return found;
}

bool recoverFromSyntaxError(RecoveryRequest& request) {
  ParseEntry** levels = recovery.recoveryLevels;
  if (request.token == TK_END_OF_INPUT) {
    reportDiagnostic(msg::KJT0414, currentPosition(), "", nullptr);
    flushMessages();
    return false;
  }
  if (!findRecoveryLevels(levels)) {
    report(msg::KJT0350, currentTokenRecord.position, "");
    return false;
  }
  int32_t expectedSymbols[expectedSymbolLimit];
  // Listed before parseTop moves, since the message is about the state in which the error arose.
  int expected = listShiftableSymbols(parseTop, expectedSymbolLimit, expectedSymbols);
  TokenRecord offending = currentTokenRecord;
  int skipped = 0;
  for (; currentToken != TK_END_OF_INPUT && !levels[currentToken]; ++skipped) readNextToken();
  // Dropping one token was enough and no entry is popped, so the message names that token and
  // nothing is muted. With 0 or 2 tokens skipped, or a lower entry resuming, the other branch
  // mutes for 6 shifts.
  if (skipped == 1 && levels[currentToken] == parseTop) {
    report(msg::KJT0349, offending.position, offendingText(offending));
    recoveryQuietCount = 0;
  } else {
    reportExpected(offending, expected, expectedSymbols);
    recoveryQuietCount = recoveryMutedShifts;
  }
  muteMessagesBelowFatal(recoveryQuietCount != 0);
  // Input ran out and no entry within reach can shift its end.
  if (!levels[currentToken]) return false;
  parseTop = levels[currentToken];
  request.token = currentToken;
  request.action = parseAction(parseTop->state, currentToken);
  return true;
}

namespace {

void releaseRecoveryState() {
  // Assigned in place, so the recoveryQuietCount reference stays valid. The token set is emptied
  // too and needs initRecoverySet again.
  recovery = RecoveryState{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseRecoveryState);

}  // namespace
