// Line records (LOC) of statements, and the end of a statement: its line record and
// its code written to the code stream.
#pragma once
#include <cstdint>
#include <vector>

#include "model/parse_entry.h"

struct DeclRecord;

// Kinds of line records.
enum LineRecordKind : int {
  LINE_STATEMENT = 0,
  LINE_FUNCTION_END = -1,       // the end of a function body, at its closing brace
  LINE_LOCAL_INITIALIZER = -2,  // an automatic object's initialization
  LINE_FUNCTION_START = -3,     // the start of a function body
  LINE_CLOSING_BRACE = -4,      // a compound statement's '}': the place of the function's end
  LINE_BLOCK_END = -5,          // value: the debug level of the closing block
  LINE_BLOCK_START = -6,        // value: the debug level of the opening block
};

// The shapes of a jump out of blocks (appendJumpLineRecord).
enum JumpShape : int {
  JUMP_RETURN = 0,
  JUMP_GOTO = 1,
  JUMP_BREAK_SWITCH = 2,
  JUMP_BREAK_LOOP = 3,
  JUMP_CONTINUE = 4,
};

struct LineRecordState {
  int32_t statementCounter = 1;  // the running statement number
  // Where the last closing brace stood: the function's end record is written there.
  TokenPosition closingBrace{};
  int32_t debugLevel = 0;  // 1 in a function body, one more in each nested block
  // By debug level: the debug block counter that the level's last BSCP recorded; 0 for
  // none.
  std::vector<int32_t> scopeNumbers;
  // The records that closing the last scope handed back (linked by scopeLink): the
  // debug symbols that its ESCP is preceded by.
  DeclRecord* closedScope = nullptr;
};

// Statement kinds that the next statement's line record is marked with
// (statementLineKind).
enum PendingStatementKind : uint8_t {
  KIND_AFTER_IF_HEAD = 1,
  KIND_AFTER_ELSE = 2,
  KIND_AFTER_LOOP_HEAD = 3,
  KIND_AFTER_END = 4,  // of an if, a loop or a switch
};
extern LineRecordState lineRecords;

// Debug information or line numbers asked for: line records carry their marker.
bool lineNumbersOn();
void emitLineRecord(int kind, int32_t value, const ParseEntry& at);
// The BSCP record that opens the debug scope of a level (1 for a function body), and
// the ESCP record that closes it; a level that has not been opened closes nothing.
void beginDebugScope(int32_t level);
void endDebugScope(int32_t level);
// The line record of a jump out of blocks (return, goto, break, continue), appended to
// the jumping statement's code when debug information asks for it.
void appendJumpLineRecord(ParseEntry& statement, int shape);
// The line records around a call record (before it, or after it) when debug
// information asks for additional lines; none otherwise.
WcodeListNode* callLineRecord(const TokenPosition& call, bool after);
// Writes the statement an entry holds: its line record, then its code.
void endStatement(ParseEntry* entry);
