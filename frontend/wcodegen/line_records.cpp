#include "wcodegen/line_records.h"

#include "base/front_end_state.h"
#include "base/options.h"
#include "model/function_definitions.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_lists.h"
#include "wcode_format.h"
#include "wcodegen/wcode_records.h"

LineRecordState lineRecords;

namespace {

// The markers of class-10 line records.
enum LineMarker : int32_t { MARK_STATEMENT = 5, MARK_FUNCTION_END = 8 };
constexpr int32_t statementKindMarkers[] = {0, 13, 14, 12, 18};

struct LinePlace {
  int32_t line;
  int32_t listingOrLine;
  int32_t file;
};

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
  statementLineKind = 0;
}

bool lineNumbersOn() {
  return optionRecord.byte(OB_DEBUG_INFO) || optionRecord.byte(OB_LINE_NUMBERS);
}

// The debug records of a function body's start and of its scope are not written yet:
// these stand where they will be.
void emitFunctionDebugSymbol() {}
void beginFunctionDebugScope() {}

void emitFunctionStartLine() {
  symbolNumbering.restartAutomatic = false;
  if (!lineNumbersOn()) return;
  if (optionRecord.byte(OB_DEBUG_INFO) && optionRecord.byte(OB_DEBUG_SYMBOLS)) emitFunctionDebugSymbol();
  beginFunctionDebugScope();
}

void emitFunctionEndLine() {
  symbolNumbering.restartAutomatic = false;
  LinePlace at = linePlaceOf(lineRecords.closingBrace);
  writeLine(lineNumbersOn() ? markedLine(-1, at, MARK_FUNCTION_END) : plainLine(-1, at));
}

}  // namespace

void emitLineRecord(int kind, int32_t value, const ParseEntry& at) {
  switch (kind) {
    case LINE_STATEMENT: return emitStatementLine(value, linePlaceOf(at.position));
    case LINE_FUNCTION_END: return emitFunctionEndLine();
    case LINE_FUNCTION_START: return emitFunctionStartLine();
    case LINE_CLOSING_BRACE: lineRecords.closingBrace = at.position; return;
    default: return;
  }
}

void endStatement(ParseEntry* entry) {
  ParseValue& v = entry->value;
  int32_t number = v.code ? lineRecords.statementCounter : 0;
  emitLineRecord(LINE_STATEMENT, number, *entry);
  if (v.code) {
    writeWcodeList(CODE_STREAM, v.code);
    v.code = nullptr;
    v.valueState = VS_DISCARDED;
    symbolNumbering.automaticOffset = symbolNumbering.automaticOffsetAfterDeclarations;
  }
  ++lineRecords.statementCounter;
}

namespace {

void releaseLineRecords() {
  lineRecords = LineRecordState{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseLineRecords);

}  // namespace
