// Line records (LOC) of statements, and the end of a statement: its line record and
// its code written to the code stream.
#pragma once
#include <cstdint>

#include "model/parse_entry.h"

// Kinds of line records.
enum LineRecordKind : int {
  LINE_STATEMENT = 0,
};

struct LineRecordState {
  int32_t statementCounter = 1;      // the running statement number
  uint8_t pendingStatementKind = 0;  // 1 to 4: a marker the next statement's record carries
};
extern LineRecordState lineRecords;

void emitLineRecord(int kind, int32_t value, const ParseEntry& at);
// Writes the statement an entry holds: its line record, then its code.
void endStatement(ParseEntry* entry);
