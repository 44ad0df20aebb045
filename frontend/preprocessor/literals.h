// The readers of constants and literals: integer, floating and character constants,
// escape sequences, string literals and the widening of wide string literals.
// They walk the current line through a cursor; the line's splices and trigraphs are
// already resolved.
#pragma once
#include <cstdint>

#include "base/diagnostics.h"
#include "model/tokens.h"
#include "model/types.h"

// The characters of the current line. The end stands for the line's newline, so a
// reader never steps over it.
struct LiteralCursor {
  const char* current = nullptr;
  const char* end = nullptr;
  const char* lineStart = nullptr;
  // The place of the character at lineStart; both columns grow with the distance.
  SourcePosition start;
};

// The string buffer holds the current run of adjacent string literals; the bytes
// above the limit take the terminator and a double-byte store that crosses it.
inline constexpr uint32_t stringBufferSize = 4100;
inline constexpr uint32_t stringBufferLimit = 4096;

struct LiteralState {
  char stringBuffer[stringBufferSize] = {};
  // Marks shared with the line reader and the scanner.
  bool wide = false;  // set by the scanner for L' and L"
  bool insideStringLiteral = false;
  bool insideCharacterConstant = false;
  bool badConstant = false;
  bool leadingZero = false;
  bool outOfRange = false;  // a float constant beyond the float range
  // Conditional compilation turns the integer conversion off in skipped text.
  bool conversionOff = false;
  // A macro expansion is being started: the text is read again later, so the
  // readers keep their lesser messages back.
  bool reportsSuppressed = false;
  // A macro argument is being stringized: its text goes in as it stands.
  bool stringizing = false;
  // The line reader's table of DBCS lead bytes; none without one.
  const uint8_t* leadBytes = nullptr;
};
extern LiteralState literals;

// While it lives the readers keep their lesser messages back: the text is read again
// later, and reported then (a macro's arguments, a definition's replacement list).
struct LiteralReportsHeldBack {
  bool saved = literals.reportsSuppressed;
  LiteralReportsHeldBack() { literals.reportsSuppressed = true; }
  ~LiteralReportsHeldBack() { literals.reportsSuppressed = saved; }
  LiteralReportsHeldBack(const LiteralReportsHeldBack&) = delete;
  LiteralReportsHeldBack& operator=(const LiteralReportsHeldBack&) = delete;
};

void initLiteralState();

// Appends to tokenText; beyond its limit msg::KJT0415 at line level, and the text
// restarts empty.
void appendTokenText(const char* text, uint32_t length, const LiteralCursor& cursor);

// Collects the digits of a number into tokenText: the decimal digits, or after
// exactly "0" an x and the hexadecimal digits. Sets the leading-zero mark and, for
// "0x" without a digit, the bad mark. True for a hexadecimal constant, which cannot
// go on as a floating constant.
bool collectNumberDigits(LiteralCursor& cursor);

// tokenText holds the digits; reads the suffix, fills type and returns the value.
uint32_t convertIntegerConstant(TypeDesc& type, LiteralCursor& cursor);

// tokenText holds what was read of the constant ("." for a leading dot); the cursor
// is on the '.', 'e' or 'E' after the digits, or on the first digit after a
// leading dot.
void scanFloatingConstant(TokenValue& value, TypeDesc& type, LiteralCursor& cursor);

// The cursor is on the opening quote.
int32_t readCharacterConstant(LiteralCursor& cursor);

// The cursor is on the backslash; the value has 8 or 16 bits.
uint32_t readEscapeSequence(LiteralCursor& cursor);

// The cursor is on the opening double quote; appends to the string buffer from
// length on and returns the new length (without the terminator).
uint32_t readStringLiteral(uint32_t length, LiteralCursor& cursor);

// Turns the run's length bytes into 16-bit characters in place; returns the byte
// count + 1. The position is the line's, for the report of an overlong result.
uint32_t widenStringLiteral(uint32_t length, const SourcePosition& line);
