/*
 * Turns the characters under the line reader into one preprocessing token at a time. nextPpToken
 * skips blanks and comments, lets scanPpToken pick a scanner by the first character, and reads on
 * when a macro name has started its expansion. The result is left in the shared ppTokenizer.token,
 * with its text in ppTokenSpelling under the token's kind. Collected texts share the tokenText
 * buffer, so a later token overwrites them. initPpTokenizerState has to run first because it fills
 * the spelling table, and callers set the mode flags before they ask for a token.
 */
#include "preprocessor/pp_tokenizer.h"

#include <cstring>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/options.h"
#include "model/identifiers.h"
#include "model/tokens.h"
#include "preprocessor/line_reader.h"
#include "preprocessor/literals.h"
#include "preprocessor/macro_expansion.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/scanner.h"
#include "preprocessor/source_files.h"

PpTokenizerState ppTokenizer;
PpSpelling ppTokenSpelling[ppKindCount];

namespace {

char current() { return *lineReader.current; }
char following() { return lineReader.current[1]; }

struct FixedSpelling {
  int32_t kind;
  const char* text;
};

constexpr FixedSpelling fixedSpellings[] = {
    {PP_NEWLINE, "\n"}, {PP_SLASH, "/"}, {PP_LESS, "<"}, {PP_SHIFT_LEFT, "<<"}, {PP_GREATER, ">"},
    {PP_SHIFT_RIGHT, ">>"}, {PP_BAR, "|"}, {PP_LOGICAL_OR, "||"}, {PP_AMPERSAND, "&"},
    {PP_LOGICAL_AND, "&&"}, {PP_MINUS, "-"}, {PP_PLUS, "+"}, {PP_NOT_EQUAL, "!="}, {PP_NOT, "!"},
    {PP_EQUAL, "=="}, {PP_STAR, "*"}, {PP_CARET, "^"}, {PP_PERCENT, "%"}, {PP_LPAREN, "("},
    {PP_RPAREN, ")"}, {PP_COMMA, ","}, {PP_TILDE, "~"}, {PP_PASTE, "##"}, {PP_HASH, "#"},
    {PP_LESS_EQUAL, "<="}, {PP_GREATER_EQUAL, ">="}, {PP_DECREMENT, "--"},
    {PP_INCREMENT, "++"}, {PP_DOT, "."}, {PP_QUESTION, "?"}, {PP_COLON, ":"},
    {PP_SEMICOLON, ";"}, {PP_END_OF_INPUT, ""},
};

struct PpFollow {
  char next;
  int32_t kind;
};

struct PpOperator {
  char first;
  int32_t single;
  PpFollow follows[2];
};

// The first characters are distinct, so at most one row applies. The slash has no row because
// scanPpToken deals with it before the operators.
constexpr PpOperator ppOperators[] = {
    {'<', PP_LESS, {{'<', PP_SHIFT_LEFT}, {'=', PP_LESS_EQUAL}}},
    {'>', PP_GREATER, {{'>', PP_SHIFT_RIGHT}, {'=', PP_GREATER_EQUAL}}},
    {'|', PP_BAR, {{'|', PP_LOGICAL_OR}}},
    {'&', PP_AMPERSAND, {{'&', PP_LOGICAL_AND}}},
    {'-', PP_MINUS, {{'-', PP_DECREMENT}}},
    {'+', PP_PLUS, {{'+', PP_INCREMENT}}},
    {'!', PP_NOT, {{'=', PP_NOT_EQUAL}}},
    {'=', PP_OTHER, {{'=', PP_EQUAL}}},
    {'*', PP_STAR, {}},
    {'^', PP_CARET, {}},
    {'%', PP_PERCENT, {}},
    {'(', PP_LPAREN, {}},
    {')', PP_RPAREN, {}},
    {',', PP_COMMA, {}},
    {'~', PP_TILDE, {}},
    {'#', PP_HASH, {{'#', PP_PASTE}}},
    {'.', PP_DOT, {}},
    {'?', PP_QUESTION, {}},
    {':', PP_COLON, {}},
    {';', PP_SEMICOLON, {}},
};

// Sorted by length, then alphabetically; firstOfLength[n - 2] indexes the first of length n.
struct DirectiveName {
  const char* name;
  int32_t kind;
};
constexpr DirectiveName directiveNames[] = {
    {"if", PP_IF},         {"elif", PP_ELIF},       {"else", PP_ELSE},     {"line", PP_LINE},
    {"endif", PP_ENDIF},   {"error", PP_ERROR},     {"ifdef", PP_IFDEF},   {"undef", PP_UNDEF},
    {"define", PP_DEFINE}, {"ifndef", PP_IFNDEF},   {"pragma", PP_PRAGMA}, {"include", PP_INCLUDE},
};
// Names of length n run from firstOfLength[n - 2] up to, but not including, firstOfLength[n - 1].
// Length 4 gives 1 to 4, which is elif, else and line; length 3 gives 1 to 1, an empty range. A
// new name must keep the sort order and shift the later indexes.
constexpr int firstOfLength[] = {0, 1, 1, 4, 8, 11, 12};  // lengths 2 to 7, and the end

// Resets the whole token before filling in its position, so that no value, nameCell or specialText
// of the previous token survives into one that does not set it.
TokenPosition startToken() {
  TokenPosition at = positionHere();
  PpToken& t = ppTokenizer.token;
  t = PpToken{};
  t.listingLine = at.listingLine;
  t.column = at.column;
  t.line = at.line;
  t.reportLine = at.reportLine;
  t.reportColumn = at.reportColumn;
  return at;
}

// The spelling refers to tokenText and is no copy: a caller that needs the text after the next
// token must copy it first.
void setCollected(int32_t kind) {
  ppTokenizer.token.kind = kind;
  ppTokenSpelling[kind] = {tokenText.text, tokenText.length};
}

// Collects what the pointer passes over in tokenText, across splices too.
void beginCollect() {
  tokenText.length = 0;
  tokenText.text[0] = 0;
  lineReader.collectingTokenText = true;
  lineReader.tokenTextStart = lineReader.current;
}

// Pieces before a splice are already in tokenText, so only the stretch from tokenTextStart to the
// current character is still to be added. If the pointer has not moved since then, nothing is
// appended.
void endCollect() {
  lineReader.collectingTokenText = false;
  LiteralCursor c{lineReader.current, lineReader.current, lineReader.current, currentPosition()};
  if (lineReader.tokenTextStart && lineReader.current > lineReader.tokenTextStart)
    appendTokenText(lineReader.tokenTextStart,
                    uint32_t(lineReader.current - lineReader.tokenTextStart), c);
}

void scanPpName() {
  beginCollect();
  char* start = lineReader.current;
  while (hasCharacterFlag(current(), CF_IDENTIFIER)) advanceCharacter();
  // The pointer distance alone does not prove a one-character name once a splice has moved a piece
  // into tokenText, hence the test for an empty buffer.
  bool justL = lineReader.current == start + 1 && *start == 'L' && tokenText.length == 0;
  if (justL && current() == '\'') {
    LiteralCursor c = cursorHere();
    literals.wide = true;
    ppTokenizer.token.value = readCharacterConstant(c);
    ppTokenizer.token.valueType = 1;
    resumeAfter(c);
    endCollect();
    return setCollected(PP_NUMBER);
  }
  if (justL && current() == '"') {
    advanceCharacter();
    scanPpQuoted('"');
    endCollect();
    // Set after scanPpQuoted, which clears specialText when it starts.
    ppTokenizer.token.specialText = 1;
    return setCollected(PP_STRING);
  }
  endCollect();
  setCollected(PP_IDENTIFIER);
  if (ppTokenizer.directiveNamesWanted) {
    int32_t kind = directiveNameKind(tokenText.text, tokenText.length);
    if (kind > 0) setCollected(kind);
  }
  // A word already turned into a directive name is not looked up. The length is cut to 255, the
  // same limit that expandsHere uses for the macro.
  if (ppTokenizer.macroExpansionEnabled && ppTokenizer.token.kind == PP_IDENTIFIER) {
    NameCell* cell = nullptr;
    uint32_t length = tokenText.length < 255 ? tokenText.length : 255;
    if (lookupIdentifier(tokenText.text, length, cell)) ppTokenizer.token.nameCell = cell;
  }
}

// A number here is a run of identifier characters (digits, suffix, and what the
// conversion reports); a '.' after it is a token of its own.
bool continuesPpNumber(char, char c) { return hasCharacterFlag(c, CF_IDENTIFIER); }

void scanPpNumber() {
  NumberCopy copy;
  LiteralCursor c = numberCursorHere(copy, continuesPpNumber);
  collectNumberDigits(c);
  TypeDesc type;
  ppTokenizer.token.value = int32_t(convertIntegerConstant(type, c));
  // value is a signed 32-bit field, so a large unsigned constant can appear negative there;
  // valueType 2 tells the reader to take it as unsigned.
  ppTokenizer.token.valueType = type.sign == SIGN_UNSIGNED ? 2 : 1;
  resumeAfterNumber(c, copy);
  setCollected(PP_NUMBER);
}

void scanPpCharacterConstant() {
  const char* start = lineReader.current;
  LiteralCursor c = cursorHere();
  ppTokenizer.token.value = readCharacterConstant(c);
  ppTokenizer.token.valueType = 1;
  tokenText.length = 0;
  appendTokenText(start, uint32_t(c.current - start), c);
  resumeAfter(c);
  setCollected(PP_NUMBER);
}

void scanPpQuotedToken(char closing, int32_t kind) {
  beginCollect();
  advanceCharacter();
  scanPpQuoted(closing);
  endCollect();
  setCollected(kind);
}

void setOtherText(char c) {
  tokenText.text[0] = c;
  tokenText.text[1] = 0;
  tokenText.length = 1;
  setCollected(PP_OTHER);
}

void scanOther() {
  setOtherText(current());
  advanceCharacter();
}

// Longest match; the first character is stepped over before the second is looked at,
// so that a splice may stand between them.
bool scanPpOperator() {
  for (const PpOperator& op : ppOperators) {
    if (op.first != current()) continue;
    advanceCharacter();
    ppTokenizer.token.kind = op.single;
    for (const PpFollow& follow : op.follows) {
      // The rows are padded with zero entries; without the first test a NUL character in the input
      // would match one of them.
      if (!follow.next || current() != follow.next) continue;
      advanceCharacter();
      ppTokenizer.token.kind = follow.kind;
      // At most two characters are joined, so "<<=" gives PP_SHIFT_LEFT and then a separate "=".
      break;
    }
    // PP_OTHER has no fixed spelling, so the text is stored here. It comes from op.first because
    // the reader has already moved past the character.
    if (ppTokenizer.token.kind == PP_OTHER) setOtherText(op.first);
    return true;
  }
  return false;
}

// While a macro is being expanded, the end of the input does not count yet, since expansion text
// is still being read.
bool atEndOfInput() { return lineReader.endOfInput && !lineReader.expandingMacro; }

bool opensComment() {
  // With OPT_Ss off, "//" opens no comment and is read as two PP_SLASH tokens.
  return following() == '*' || (following() == '/' && optionRecord.on(OPT_Ss));
}

void skipBlanks() {
  while (hasCharacterFlag(current(), CF_BLANK)) advanceCharacter();
}

// One token, or false when a comment was skipped and the caller reads again.
bool scanPpToken() {
  TokenPosition at = startToken();
  char c = current();
  uint8_t characterClass = charClassTable[uint8_t(c)].characterClass;
  if (characterClass == CC_IDENTIFIER_START) return scanPpName(), true;
  if (characterClass == CC_DIGIT) return scanPpNumber(), true;
  if (c == '\'') return scanPpCharacterConstant(), true;
  if (c == '"') return scanPpQuotedToken('"', PP_STRING), true;
  // Must come before the operators, or the '<' of a header name would be returned as PP_LESS.
  if (c == '<' && ppTokenizer.headerNameMode) return scanPpQuotedToken('>', PP_HEADER_NAME), true;
  // Inside an expansion a slash followed by a star opens no comment; the slash goes on to the
  // cases below.
  if (c == '/' && !lineReader.expandingMacro && opensComment()) {
    skipInputComment(at.line);
    return false;
  }
  if (c == '/' && spliceFollowsCurrent()) {
    // When this returns false, the slash is taken as already passed, so the kind is set without
    // another advanceCharacter.
    if (skipSplitCommentOpener(at.line)) return false;
    ppTokenizer.token.kind = PP_SLASH;
    return true;
  }
  if (c == '/') {
    advanceCharacter();
    ppTokenizer.token.kind = PP_SLASH;
    return true;
  }
  if (characterClass == CC_NEWLINE) {
    scanner.atLineStart = true;
    ppTokenizer.token.kind = PP_NEWLINE;  // left for the directive code to consume
    return true;
  }
  // The mark counts as the end only when the input has really run out; elsewhere the same
  // character falls through and becomes PP_OTHER.
  if (c == endOfFileMark && atEndOfInput()) {
    ppTokenizer.token.kind = PP_END_OF_INPUT;
    return true;
  }
  if (scanPpOperator()) return true;
  scanOther();
  return true;
}

}  // namespace

void initPpTokenizerState() {
  ppTokenizer = PpTokenizerState{};
  // Every kind first gets the shared buffer with length 0, then the fixed spellings replace their
  // own entries. The other order would wipe out the fixed ones.
  for (PpSpelling& s : ppTokenSpelling) s = {tokenText.text, 0};
  for (const FixedSpelling& f : fixedSpellings)
    ppTokenSpelling[f.kind] = {f.text, uint32_t(std::strlen(f.text))};
}

int32_t directiveNameKind(const char* text, uint32_t length) {
  // Keeps both indexes into firstOfLength within the array.
  if (length < 2 || length > 7) return -1;
  for (int i = firstOfLength[length - 2]; i < firstOfLength[length - 1]; ++i)
    if (std::memcmp(directiveNames[i].name, text, length) == 0) return directiveNames[i].kind;
  return -1;
}

// With expansion enabled, a macro name starts its expansion and the tokenizer reads on.
bool expandsHere() {
  if (!ppTokenizer.macroExpansionEnabled || ppTokenizer.token.kind != PP_IDENTIFIER) return false;
  DeclRecord* macro = findMacro(tokenText.text, tokenText.length < 255 ? tokenText.length : 255);
  // The order matters: expandMacroInvocation acts on the input, so it runs only for a macro that
  // was found and is not excluded. If it returns false, the name stays an ordinary identifier
  // token.
  return macro && !isMacroExcluded(macro) && expandMacroInvocation(macro, false);
}

void nextPpToken() {
  for (;;) {
    ppTokenizer.precededByBlank = hasCharacterFlag(current(), CF_BLANK);
    skipBlanks();
    ppTokenizer.unterminatedLiteral = false;
    if (scanPpToken() && !expandsHere()) break;
  }
}

SourcePosition ppTokenPosition() {
  const PpToken& t = ppTokenizer.token;
  return SourcePosition{t.listingLine, 0, currentFileIndex(), t.line, t.column, t.reportLine, t.reportColumn};
}

void scanPpQuoted(char closing) {
  bool header = ppTokenizer.headerNameMode && closing == '>';
  if (!header) literals.insideStringLiteral = lineReader.insideString = true;
  ppTokenizer.token.specialText = 0;
  // In this mode a DBCS lead byte takes the next byte with it, so a second byte that looks like a
  // quote or a backslash is not treated as one.
  bool doubleByte = literals.wide || optionRecord.on(OPT_Sn);
  for (;;) {
    char c = current();
    if (c == closing) {
      advanceCharacter();
      break;
    }
    if (c == '\n') {
      reportDiagnostic(header ? msg::KJT0428 : msg::KJT0400, sourcePositionOf(positionHere()), "",
                       nullptr);
      ppTokenizer.unterminatedLiteral = true;
      // The missing closing character is added so that the caller gets a complete text: "<c"
      // becomes "<c>". Collecting is then switched on again from the current character, so the
      // caller's own endCollect has nothing more to append.
      if (lineReader.collectingTokenText) {
        endCollect();
        LiteralCursor at{lineReader.current, lineReader.current, lineReader.current,
                         currentPosition()};
        appendTokenText(&closing, 1, at);
        lineReader.collectingTokenText = true;
        lineReader.tokenTextStart = lineReader.current;
      }
      break;
    }
    // Steps over the backslash here and the escaped character below, so an escaped quote does not
    // close the string. In a header name the backslash is an ordinary character.
    if (c == '\\' && !header) advanceCharacter();
    else if (doubleByte && lineReader.dbcsLeadBytes[uint8_t(c)]) {
      ppTokenizer.token.specialText = 1;
      advanceCharacter();
    }
    // A newline after a backslash or a lead byte is left in place, so that the next pass reports
    // the unterminated text.
    if (current() != '\n') advanceCharacter();
  }
  literals.insideStringLiteral = lineReader.insideString = false;
}

uint32_t collectDirectiveText(char closing, char opening, char* buffer, uint32_t size) {
  skipBlanks();
  // Called after the blanks are skipped, so ppTokenPosition gives the place where the text begins.
  startToken();
  uint32_t length = 0;
  int depth = 0;
  while (length < size) {
    char c = current();
    if (c == '\n' || (c == endOfFileMark && atEndOfInput())) break;
    if (c == '/' && opensComment()) {
      skipComment(currentLine());
      continue;
    }
    // Tested before the depth is lowered, so the outermost closing character ends the text and
    // stays unread, while inner ones are copied.
    if (closing && c == closing && depth == 0) break;
    if (opening && c == opening) ++depth;
    if (closing && c == closing) --depth;
    buffer[length++] = c;
    advanceCharacter();
  }
  buffer[length] = 0;
  return length;
}

// Each pair is taken as a unit, so four backslashes give two, and a lone one is copied as it is.
// No size is passed: destination needs room for up to strlen(source) + 1 characters.
void copyLineFileName(const char* source, char* destination) {
  while (*source) {
    if (source[0] == '\\' && source[1] == '\\') ++source;
    *destination++ = *source++;
  }
  *destination = 0;
}

namespace {

void releasePpTokenizerState() {
  ppTokenizer = PpTokenizerState{};
}
const bool stateReleaseRegistered = registerStateRelease(releasePpTokenizerState);

}  // namespace
