// The scanner: tokens for the parser, and the whole input under preprocess-only.
#pragma once
#include <cstdint>

#include "base/diagnostics.h"
#include "model/tokens.h"
#include "preprocessor/literals.h"

// Character classes: the operator classes 0 to 24 (no character has class 9), then
// the other kinds of character.
enum CharacterClass : uint8_t {
  CC_AMPERSAND = 0, CC_BAR, CC_CARET, CC_COLON, CC_COMMA, CC_MINUS, CC_EQUALS, CC_EXCLAMATION,
  CC_GREATER, CC_UNUSED, CC_LBRACKET, CC_LBRACE, CC_LESS, CC_LPAREN, CC_HASH, CC_PERCENT,
  CC_DOT, CC_PLUS, CC_QUOTE, CC_RBRACKET, CC_RBRACE, CC_RPAREN, CC_SEMICOLON, CC_SLASH,
  CC_TILDE,
  CC_STAR, CC_DOUBLE_QUOTE, CC_NEWLINE, CC_END_OF_FILE, CC_QUESTION, CC_INVALID_OUTSIDE_LITERALS,
  CC_INVALID, CC_BLANK, CC_IDENTIFIER_START, CC_DIGIT,
};

enum CharacterFlag : uint8_t {
  CF_IDENTIFIER = 1,
  CF_BLANK = 2,
  CF_NEEDS_NEXTCHAR = 4,  // question mark, backslash, NUL, tab
  CF_HEX_DIGIT = 8,
  CF_LETTER = 16,
};

struct CharacterKind {
  uint8_t characterClass;
  uint8_t flags;
};
extern CharacterKind charClassTable[256];
// Inside a directive vertical tab and form feed are invalid characters; elsewhere
// they are blanks.
void setDirectiveCharacterClasses(bool insideDirective);

inline bool hasCharacterFlag(char c, uint8_t flag) {
  return (charClassTable[uint8_t(c)].flags & flag) != 0;
}

struct ScannerState {
  bool typedefNamesRecognised = false;
  bool atLineStart = false;
  bool literalPending = false;
  bool wideRun = false;         // the pending run holds a wide literal
  bool firstCall = true;        // the first call of the run returns after one token
  int32_t pendingLiteralLine = 0;
  uint32_t literalLength = 0;   // bytes of the pending run in the string buffer
  TokenRecord token;
  TokenRecord savedToken;       // the one-token look-ahead; code -1 when empty
};
extern ScannerState scanner;

void initScannerState();
// The next token; valid until the next call. Under preprocess-only the second call
// runs over the whole input and writes the preprocessed output.
const TokenRecord* SCAN();
// The current character is on the '/' that opens a comment; leaves it on the first
// character after the comment (a // comment: on the newline).
void skipComment(int32_t startLine);
// The same; under /P without /Pc the echoed output gets one blank in its place.
void skipInputComment(int32_t startLine);
// A splice, or the trigraph of a backslash before one, right after the current
// character of a source line.
bool spliceFollowsCurrent();
// The current character is a '/' that spliceFollowsCurrent: steps over it and the
// splice; true, with the comment skipped, when what follows opens one.
bool skipSplitCommentOpener(int32_t startLine);

// Reading helpers shared with the preprocessing tokenizer.
// Steps over the current character, passing a flagged one through nextChar.
void advanceCharacter();
// The place of the current character as the token position block has it.
TokenPosition positionHere();
// The literal readers walk the rest of the current stretch of text up to its newline;
// afterwards the pointer resumes where they stopped.
LiteralCursor cursorHere();
void resumeAfter(const LiteralCursor& cursor);
// A number that a splice, or the end of a piece of macro text that ## glued, parts is
// read whole through the line reader and copied here for the literal readers.
struct NumberCopy {
  char text[tokenTextSize + 1];
  bool made = false;
};
// Whether c goes on a number after previous.
using NumberContinues = bool (*)(char previous, char c);
// The cursor over the number at the current character, as far as continues takes it.
LiteralCursor numberCursorHere(NumberCopy& copy, NumberContinues continues);
// Goes on after what the literal readers took of the number; what they left of a copied
// number is read again.
void resumeAfterNumber(const LiteralCursor& cursor, const NumberCopy& copy);

// The place of the character being read, for reports that come from outside the
// scanner's own flow (an exception).
SourcePosition scannerPosition();
