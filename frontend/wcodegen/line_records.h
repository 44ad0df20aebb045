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
  LINE_JUMP = -7,               // a jump out of blocks; sub-kind: its JumpShape
};

// The shapes of a compound statement (the sub-kind of its closing and opening line
// records): what its braces hold.
enum BlockShape : int {
  BLOCK_DECLARATIONS_STATEMENTS = 0,
  BLOCK_DECLARATIONS = 1,
  BLOCK_STATEMENTS = 2,
  BLOCK_EMPTY = 3,
  BLOCK_OPENING = 4,  // the shape is not known yet at the opening brace
};

// The shapes of a jump out of blocks (the sub-kind of a LINE_JUMP record).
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
// The line record of a kind at an entry: sub-kind is the BlockShape of a block or body
// record and the JumpShape of a jump (whose record is appended to the entry's code).
void emitLineRecord(int kind, int32_t value, int subKind, ParseEntry& at);
// The BSCP record that opens the debug scope of a level (1 for a function body), and
// the ESCP record that closes it; a level that has not been opened closes nothing.
void beginDebugScope(int32_t level);
void endDebugScope(int32_t level);
// The line records around a call record (before it, or after it) when debug
// information asks for additional lines; none otherwise.
WcodeListNode* callLineRecord(const TokenPosition& call, bool after);
// Writes the statement an entry holds: its line record, then its code.
void endStatement(ParseEntry* entry);
