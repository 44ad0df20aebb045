#include "wcodegen/line_records.h"

#include "base/front_end_state.h"
#include "base/options.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_lists.h"
#include "wcode_format.h"
#include "wcodegen/wcode_records.h"

LineRecordState lineRecords;

namespace {

// The markers of class-10 line records.
enum LineMarker : int32_t { MARK_STATEMENT = 5 };
constexpr int32_t statementKindMarkers[] = {0, 13, 14, 12, 18};

struct LinePlace {
  int32_t line;
  int32_t listingOrLine;
  int32_t file;
};

LinePlace linePlaceOf(const ParseEntry& at) {
  const TokenPosition& p = at.position;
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
  uint8_t kind = lineRecords.pendingStatementKind;
  if (kind >= 1 && kind <= 4) writeLine(markedLine(0, at, statementKindMarkers[kind]));
  lineRecords.pendingStatementKind = 0;
}

}  // namespace

void emitLineRecord(int kind, int32_t value, const ParseEntry& at) {
  if (kind == LINE_STATEMENT) emitStatementLine(value, linePlaceOf(at));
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
