/*
 * Writes the LOC records that tie code to source positions, and the BSCP and ESCP records that
 * bracket debug scopes. Requests arrive through emitLineRecord, whose handlers consult the options
 * before writing to the code stream or, for a jump, adding to the statement's own code. The shared
 * lineRecords state links calls: a closing brace must be reported before the function end that
 * uses its position, and a scope must begin before it can end. endStatement puts a statement's
 * line record ahead of its code, then advances the statement number.
 */
#include "wcodegen/line_records.h"

#include "base/front_end_state.h"
#include "base/listing_position.h"
#include "base/options.h"
#include "byte_access.h"
#include "model/declarations.h"
#include "model/function_definitions.h"
#include "wcodegen/debug_records.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_lists.h"
#include "wcode_format.h"
#include "wcodegen/wcode_records.h"

LineRecordState lineRecords;

namespace {

// The markers of class-10 line records.
enum LineMarker : int32_t {
  MARK_STATEMENT = 5,
  MARK_BLOCK_START = 6,
  MARK_BLOCK_END = 7,
  MARK_FUNCTION_END = 8,
  MARK_CALL_BEFORE = 10,
  MARK_CALL_AFTER = 11,
  MARK_JUMP = 17,
};
// Indexed by statementLineKind, so kind 1 gives 13 and kind 3 gives 12; slot 0 only fills the
// place of "no kind pending".
constexpr int32_t statementKindMarkers[] = {0, 13, 14, 12, 18};

struct LinePlace {
  int32_t line;
  int32_t listingOrLine;
  int32_t file;
};

// Without the listing option the third number simply repeats the source line.
LinePlace linePlaceOf(const TokenPosition& p) {
  bool listing = optionRecord.on(OPT_L);
  return LinePlace{p.line, listing ? p.listingLine : p.line, p.fileNumber};
}

void writeLine(WcodeListNode* record) { writeWcodeList(CODE_STREAM, record); }

WcodeListNode* markedLine(int32_t value, const LinePlace& at, int32_t marker) {
  return makeInt5Record(OP_LOC, value, at.line, at.listingOrLine, at.file, marker);
}
WcodeListNode* plainLine(int32_t value, const LinePlace& at) {
  return makeInt4Record(OP_LOC, value, at.line, at.listingOrLine, at.file);
}

// A value of 0 means the statement has no code: no numbered record is written, but a pending
// statement kind still gets its marker.
void emitStatementLine(int32_t value, const LinePlace& at) {
  if (!optionRecord.byte(OB_DEBUG_INFO)) {
    if (value) writeLine(plainLine(value, at));
    return;
  }
  if (value) {
    bool marked = optionRecord.byte(OB_DEBUG_STATEMENT_KIND5);
    writeLine(marked ? markedLine(value, at, MARK_STATEMENT) : plainLine(value, at));
  }
  if (!optionRecord.byte(OB_DEBUG_EXTRA_LINES)) return;
  uint8_t kind = statementLineKind;
  if (kind >= 1 && kind <= 4) writeLine(markedLine(0, at, statementKindMarkers[kind]));
  // Cleared once consumed, so a pending kind marks one statement only.
  statementLineKind = 0;
}


// The function being defined is counted and described.
void emitFunctionDebugSymbol() {
  if (!currentFunctionDecl) return;
  ++debugRecords.functionCount;
  emitDebugSymbol(currentFunctionDecl);
}

// The scope opens at level 1 even when only line numbers are on; the function's symbol
// additionally needs debug information and symbols.
void emitFunctionStartLine() {
  symbolNumbering.restartAutomatic = false;
  if (!lineNumbersOn()) return;
  if (optionRecord.byte(OB_DEBUG_INFO) && optionRecord.byte(OB_DEBUG_SYMBOLS)) emitFunctionDebugSymbol();
  beginDebugScope(1);
  lineRecords.debugLevel = 1;
}

void emitFunctionEndLine() {
  symbolNumbering.restartAutomatic = false;
  // Inner blocks overwrite this position too, so it must be the body's own brace that was reported
  // last.
  LinePlace at = linePlaceOf(lineRecords.closingBrace);
  writeLine(lineNumbersOn() ? markedLine(-1, at, MARK_FUNCTION_END) : plainLine(-1, at));
}

// ---- blocks and local initializers ----

bool debugBlocksDescribed() {
  return optionRecord.byte(OB_DEBUG_INFO) && optionRecord.byte(OB_DEBUG_BLOCK_LINES);
}

void emitBlockStart(int32_t level, const LinePlace& at) {
  symbolNumbering.restartAutomatic = false;
  if (!debugBlocksDescribed()) return;
  beginDebugScope(level);
  lineRecords.debugLevel = level;
  writeLine(markedLine(0, at, MARK_BLOCK_START));
}

// Mirrors the start: there BSCP precedes the line record, here the line record precedes ESCP, so
// both markers lie inside the scope.
void emitBlockEnd(int32_t level, const LinePlace& at) {
  symbolNumbering.restartAutomatic = false;
  if (!debugBlocksDescribed()) return;
  writeLine(markedLine(0, at, MARK_BLOCK_END));
  endDebugScope(level);
  lineRecords.debugLevel = level - 1;
}

void emitLocalInitializer(const LinePlace& at) {
  writeLine(plainLine(-2, at));
  if (optionRecord.byte(OB_DEBUG_INFO)) symbolNumbering.restartAutomatic = true;
}

// A return, break or continue leaving the function body's own level is marked only
// with the statement-kind records.
bool jumpMarked(int shape) {
  bool kinds = optionRecord.byte(OB_DEBUG_EXTRA_LINES) != 0;
  if (!optionRecord.byte(OB_DEBUG_INFO) || !(kinds || optionRecord.byte(OB_DEBUG_BLOCK_LINES)))
    return false;
  // The level moves beyond 1 only when block lines are on; with statement-kind records alone the
  // last test passes through kinds.
  if (shape == JUMP_GOTO || shape == JUMP_BREAK_SWITCH) return true;
  return lineRecords.debugLevel != 1 || kinds;
}

// The line record of a jump out of blocks (return, goto, break, continue), appended to
// the jumping statement's code when debug information asks for it.
void appendJumpLineRecord(ParseEntry& statement, int shape) {
  if (!jumpMarked(shape)) return;
  ParseValue& v = statement.value;
  // The record travels with the statement's code and is written by endStatement, behind the jump
  // itself.
  v.code = joinWcodeLists(v.code, markedLine(0, linePlaceOf(statement.position), MARK_JUMP));
}

}  // namespace

void beginDebugScope(int32_t level) {
  if (level < 1) return;
  std::vector<int32_t>& numbers = lineRecords.scopeNumbers;
  // Levels index the vector directly: level 2 on an empty vector makes three slots, and the
  // untouched ones stay 0, meaning not opened.
  if (numbers.size() <= size_t(level)) numbers.resize(size_t(level) + 1);
  // Kept so that the matching ESCP repeats this number even if the counter has moved on by then.
  numbers[size_t(level)] = debugBlockCounter;
  WcodeListNode* n = makeFixedRecord(OP_BSCP, FmtShort2Text);
  storeU16(n->record + 4, uint16_t(debugBlockCounter));
  storeU16(n->record + 6, uint16_t(level));
  writeLine(n);
}

namespace {

// Objects outside a function are left out, as are function declarations with static storage and
// any other storage kind.
bool describedAtScopeEnd(const DeclRecord* d) {
  if (!d->enclosingFunction) return false;
  if (d->storageKind == STORAGE_STATIC) return d->type.code != TC_FUNCTION;
  return d->storageKind == STORAGE_PARAMETER || d->storageKind == STORAGE_AUTOMATIC;
}

// The symbols of the scope's objects and parameters, then the list of its level.
void emitScopeSymbols(int32_t level) {
  DeclRecord* closed = lineRecords.closedScope;
  // Detached before the walk, so a later scope end cannot describe the same declarations again.
  lineRecords.closedScope = nullptr;
  for (DeclRecord* d = closed; d; d = d->scopeLink)
    if (describedAtScopeEnd(d)) emitDebugSymbol(d);
  flushDebugLevel(level);
}

}  // namespace

void endDebugScope(int32_t level) {
  const std::vector<int32_t>& numbers = lineRecords.scopeNumbers;
  if (level < 1 || size_t(level) >= numbers.size() || !numbers[size_t(level)]) return;
  if (optionRecord.byte(OB_DEBUG_SYMBOLS)) emitScopeSymbols(level);
  WcodeListNode* n = makeFixedRecord(OP_ESCP, FmtShort2);
  storeU16(n->record + 4, uint16_t(numbers[size_t(level)]));
  storeU16(n->record + 6, uint16_t(level));
  writeLine(n);
}

bool lineNumbersOn() {
  return optionRecord.byte(OB_DEBUG_INFO) || optionRecord.byte(OB_LINE_NUMBERS);
}

// The value is a statement number or a block level, depending on the kind; only a jump reads the
// sub-kind. An unknown kind is ignored.
void emitLineRecord(int kind, int32_t value, int subKind, ParseEntry& at) {
  switch (kind) {
    case LINE_STATEMENT: return emitStatementLine(value, linePlaceOf(at.position));
    case LINE_FUNCTION_END: return emitFunctionEndLine();
    case LINE_LOCAL_INITIALIZER: return emitLocalInitializer(linePlaceOf(at.position));
    case LINE_FUNCTION_START: return emitFunctionStartLine();
    case LINE_CLOSING_BRACE: lineRecords.closingBrace = at.position; return;
    case LINE_BLOCK_END: return emitBlockEnd(value, linePlaceOf(at.position));
    case LINE_BLOCK_START: return emitBlockStart(value, linePlaceOf(at.position));
    case LINE_JUMP: return appendJumpLineRecord(at, subKind);
    default: return;
  }
}

WcodeListNode* callLineRecord(const TokenPosition& call, bool after) {
  if (!optionRecord.byte(OB_DEBUG_INFO) || !optionRecord.byte(OB_DEBUG_EXTRA_LINES)) return nullptr;
  return markedLine(0, linePlaceOf(call), after ? MARK_CALL_AFTER : MARK_CALL_BEFORE);
}

void endStatement(ParseEntry* entry) {
  ParseValue& v = entry->value;
  // The counter advances even for a statement without code: with code, none, then code from the
  // start, the numbers written are 1 and 3.
  int32_t number = v.code ? lineRecords.statementCounter : 0;
  emitLineRecord(LINE_STATEMENT, number, 0, *entry);
  if (v.code) {
    writeWcodeList(CODE_STREAM, v.code);
    // The list has been written; dropping it keeps the entry from emitting it twice.
    v.code = nullptr;
    v.valueState = VS_DISCARDED;
    // Automatic storage numbered beyond the declarations during this statement is given up, so the
    // next statement starts from the same offset.
    symbolNumbering.automaticOffset = symbolNumbering.automaticOffsetAfterDeclarations;
  }
  if (optionRecord.on(OPT_Ls)) listingHooks.newStatement();
  ++lineRecords.statementCounter;
}

namespace {

void releaseLineRecords() {
  // A fresh state also puts the statement counter back to 1, not 0.
  lineRecords = LineRecordState{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseLineRecords);

}  // namespace
