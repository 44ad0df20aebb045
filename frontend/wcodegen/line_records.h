// Line records (LOC) of statements, and the end of a statement: its line record and
// its code written to the code stream.
#pragma once
#include <cstdint>

#include "model/parse_entry.h"

// Kinds of line records.
enum LineRecordKind : int {
  LINE_STATEMENT = 0,
  LINE_FUNCTION_END = -1,    // the end of a function body, at its closing brace
  LINE_FUNCTION_START = -3,  // the start of a function body
  LINE_CLOSING_BRACE = -4,   // a compound statement's '}': the place of the function's end
};

struct LineRecordState {
  int32_t statementCounter = 1;  // the running statement number
  // Where the last closing brace stood: the function's end record is written there.
  TokenPosition closingBrace{};
};
extern LineRecordState lineRecords;

void emitLineRecord(int kind, int32_t value, const ParseEntry& at);
// Writes the statement an entry holds: its line record, then its code.
void endStatement(ParseEntry* entry);
