// The preprocessing tokenizer: the tokens that the directives, the macro-argument
// collection and the pragma handlers read.
#pragma once
#include <cstdint>

struct NameCell;
struct SourcePosition;

enum PpKind : int32_t {
  PP_IDENTIFIER = 0,
  PP_IF = 1, PP_ELIF, PP_ELSE, PP_LINE, PP_ENDIF, PP_ERROR, PP_IFDEF, PP_UNDEF, PP_DEFINE,
  PP_IFNDEF, PP_PRAGMA, PP_INCLUDE = 12,
  PP_OTHER = 20,
  PP_NEWLINE = 21,
  PP_HEADER_NAME = 31,
  PP_NUMBER = 32,  // also character constants
  PP_STRING = 33,
  PP_SLASH = 34, PP_LESS, PP_SHIFT_LEFT, PP_GREATER, PP_SHIFT_RIGHT, PP_BAR, PP_LOGICAL_OR,
  PP_AMPERSAND, PP_LOGICAL_AND, PP_MINUS, PP_PLUS, PP_NOT_EQUAL, PP_NOT, PP_EQUAL, PP_STAR,
  PP_CARET, PP_PERCENT, PP_LPAREN, PP_RPAREN, PP_COMMA, PP_TILDE, PP_PASTE, PP_HASH,
  PP_LESS_EQUAL, PP_GREATER_EQUAL, PP_DECREMENT, PP_INCREMENT, PP_DOT, PP_QUESTION, PP_COLON,
  PP_SEMICOLON,
  PP_END_OF_INPUT = 65,
};
inline constexpr int ppKindCount = PP_END_OF_INPUT + 1;

struct PpToken {
  int32_t kind = PP_NEWLINE;
  NameCell* nameCell = nullptr;
  int32_t value = 0;
  uint8_t valueType = 0;  // 1 signed, 2 unsigned
  int32_t listingLine = 0;
  int32_t column = 0;
  int32_t line = 0;
  int32_t reportLine = 0;
  int32_t reportColumn = 0;
  uint8_t specialText = 0;  // a wide literal, or a DBCS character in a quoted text
};

struct PpSpelling {
  const char* text;
  uint32_t length;
};

struct PpTokenizerState {
  PpToken token;
  bool precededByBlank = false;
  bool unterminatedLiteral = false;
  // Modes set by the callers.
  bool directiveNamesWanted = false;
  bool headerNameMode = false;
  bool collectText = false;
  int32_t macroExpansionEnabled = 0;
  bool stringizing = false;
};
extern PpTokenizerState ppTokenizer;

// By kind; kinds 0, 20, 31, 32 and 33 point to tokenText with the collected length.
extern PpSpelling ppTokenSpelling[ppKindCount];

void initPpTokenizerState();
void nextPpToken();
// The place of the current token, for its messages.
SourcePosition ppTokenPosition();
// The current character is on the first character after the opening one; reads up to
// and including the closing one (a double quote, or '>' for a header name).
void scanPpQuoted(char closing);
// The raw rest of the directive line, at most size characters into a buffer of size + 1;
// closing and opening may be NUL. Returns the length.
uint32_t collectDirectiveText(char closing, char opening, char* buffer, uint32_t size);
// Copies source to destination with each doubled backslash made single.
void copyLineFileName(const char* source, char* destination);
// The kind of a directive name of 2 to 7 characters, or -1.
int32_t directiveNameKind(const char* text, uint32_t length);
