/*
 * Turns the character stream of the line reader into tokens for the caller of SCAN. A table gives
 * a byte its class, dispatch picks the handler of that class, and the handler either completes a
 * token or asks for another round, as comments, directives, expanded macros and string literals
 * do. The reader's current pointer is shared by these steps; advanceCharacter moves it on and lets
 * nextChar settle splices. String literals are gathered until another token ends the run; that
 * token waits in savedToken, which SCAN empties first. initScannerState must run before the first
 * call.
 */
#include "preprocessor/scanner.h"

#include <cstring>
#include <string>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/listing_position.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "model/types.h"
#include "preprocessor/directives.h"
#include "preprocessor/input_echo.h"
#include "preprocessor/line_reader.h"
#include "preprocessor/literals.h"
#include "preprocessor/macro_expansion.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/pp_tokenizer.h"
#include "preprocessor/preprocessed_output.h"
#include "preprocessor/source_files.h"

ScannerState scanner;

namespace {

constexpr CharacterKind kindOf(uint8_t b) {
  // The index in this string is the class number: '&' is 0, '|' is 1 and '>' is 8, so the order
  // must agree with the CC_ constants.
  constexpr char operators[] = "&|^:,-=!>?[{<(#%.+']});/~";  // '?' stands in for class 9
  for (uint8_t i = 0; operators[i]; ++i)
    if (i != CC_UNUSED && uint8_t(operators[i]) == b) return {i, 0};
  bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
  bool digit = b >= '0' && b <= '9';
  bool hex = digit || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
  if (letter || b == '_')
    return {CC_IDENTIFIER_START,
            uint8_t(CF_IDENTIFIER | (letter ? CF_LETTER : 0) | (hex ? CF_HEX_DIGIT : 0))};
  if (digit) return {CC_DIGIT, uint8_t(CF_IDENTIFIER | CF_HEX_DIGIT)};
  switch (b) {
    case '*': return {CC_STAR, 0};
    case '"': return {CC_DOUBLE_QUOTE, 0};
    case '\n':
    case '\r': return {CC_NEWLINE, 0};
    case 0x1A: return {CC_END_OF_FILE, 0};
    case '?': return {CC_QUESTION, CF_NEEDS_NEXTCHAR};
    // A backslash may begin a splice and a zero may stand at the end of a piece of text, so
    // nextChar has to look at both before a handler does.
    case '\\':
    case 0: return {CC_INVALID_OUTSIDE_LITERALS, CF_NEEDS_NEXTCHAR};
    case '\t': return {CC_BLANK, CF_BLANK | CF_NEEDS_NEXTCHAR};
    case ' ':
    case '\v':
    case '\f': return {CC_BLANK, CF_BLANK};
    default: return {CC_INVALID, 0};
  }
}

constexpr auto makeCharClassTable() {
  struct Table {
    CharacterKind kinds[256];
  } table{};
  for (int b = 0; b < 256; ++b) table.kinds[b] = kindOf(uint8_t(b));
  return table;
}
constexpr auto charClassTableData = makeCharClassTable();

}  // namespace

// A writable copy of the constant table, since setDirectiveCharacterClasses changes entries at run
// time. An array cannot be initialised from another array, so 32 rows of 8 spell out the 256
// entries.
CharacterKind charClassTable[256] = {
#define ROW(n)                                                                               \
  charClassTableData.kinds[n], charClassTableData.kinds[n + 1], charClassTableData.kinds[n + 2], \
      charClassTableData.kinds[n + 3], charClassTableData.kinds[n + 4],                          \
      charClassTableData.kinds[n + 5], charClassTableData.kinds[n + 6],                          \
      charClassTableData.kinds[n + 7]
    ROW(0),   ROW(8),   ROW(16),  ROW(24),  ROW(32),  ROW(40),  ROW(48),  ROW(56),
    ROW(64),  ROW(72),  ROW(80),  ROW(88),  ROW(96),  ROW(104), ROW(112), ROW(120),
    ROW(128), ROW(136), ROW(144), ROW(152), ROW(160), ROW(168), ROW(176), ROW(184),
    ROW(192), ROW(200), ROW(208), ROW(216), ROW(224), ROW(232), ROW(240), ROW(248),
#undef ROW
};

// C allows just spaces and tabs as blanks between the tokens of a directive, so these two become
// invalid there. The call with false must follow, or scanInvalid would report them in ordinary
// text as well.
void setDirectiveCharacterClasses(bool insideDirective) {
  for (uint8_t c : {uint8_t('\v'), uint8_t('\f')})
    charClassTable[c] = insideDirective ? CharacterKind{CC_INVALID, 0} : kindOf(c);
}

// ---- Reading --------------------------------------------------------------------

void advanceCharacter() {
  // After the step the current character is settled: one that needs it has gone through nextChar,
  // which may move the pointer to other text. Code that looks at lineReader.current[1] sees the
  // text before that treatment.
  ++lineReader.current;
  if (hasCharacterFlag(*lineReader.current, CF_NEEDS_NEXTCHAR)) nextChar();
}

TokenPosition positionHere() {
  TokenPosition p;
  p.listingLine = listingLineNumber;
  p.listingSubLine = listingSubLine;
  p.listedLineCount = lineReader.listedLineCount;
  p.fileNumber = currentFileIndex();
  p.line = currentLine();
  p.reportLine = currentReportLine();
  const char* at = lineReader.current;
  const char* buffer = macroTextAt(lineReader.lineBufferOffset);
  bool inLine = lineReader.lineStart && withinCurrentLine(at);
  p.column = inLine ? int32_t(at - lineReader.lineStart) + 1 : 1;
  // With echo on, the column is that of the output line: 4 characters already on it and a pointer
  // 3 past the echo point give 1 + 4 + 3 = 8.
  const char* echoed = echoPoint();
  if (echoOn() && echoed && inLine && withinCurrentLine(echoed))
    p.column = 1 + int32_t(outputLineFill()) + int32_t(at - echoed);
  p.reportColumn = inLine ? int32_t(at - buffer) + 1 : p.column;
  return p;
}

SourcePosition scannerPosition() { return currentPosition(); }

namespace {

char current() { return *lineReader.current; }
char following() { return lineReader.current[1]; }
uint8_t classOfCurrent() { return charClassTable[uint8_t(current())].characterClass; }

void report(const msg::MessageId& id, const TokenPosition& at, const char* insert = "") {
  reportDiagnostic(id, sourcePositionOf(at), insert, nullptr);
}

SourcePosition lineLevel(const TokenPosition& at) {
  SourcePosition p = sourcePositionOf(at);
  p.column = 0;
  p.consoleColumn = 0;
  return p;
}

bool atEndOfInput() { return lineReader.endOfInput && !lineReader.expandingMacro; }

void skipBlanks() {
  while (hasCharacterFlag(current(), CF_BLANK)) advanceCharacter();
}

// ---- Quoted text ----------------------------------------------------------------

bool spliceAt(const char* backslash) {
  const char* p = backslash + 1;
  while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f') ++p;
  return *p == '\n';
}

// The first half of a pair hides the second: neither the quote in \" nor a second byte equal to
// the quote ends the text.
bool pairStartsAt(char c, bool doubleByte) {
  return c == '\\' || (doubleByte && lineReader.dbcsLeadBytes[uint8_t(c)]);
}

// A splice or a trigraph before the end of the quoted text: the literal readers, which
// see one line as it stands, then get the text through the line reader.
bool quotedTextNeedsReader(char closing, bool doubleByte) {
  if (lineReader.expandingMacro) return false;
  // Looks ahead without moving the reader. Two question marks suffice even when they begin no
  // trigraph, since the reader's path takes such text too.
  for (const char* p = lineReader.current + 1; *p != '\n' && *p != closing; ++p) {
    if (*p == '?' && p[1] == '?') return true;
    // Tested before the pair rule, which would otherwise step over the splice's backslash.
    if (*p == '\\' && spliceAt(p)) return true;
    if (pairStartsAt(*p, doubleByte) && p[1] != '\n') ++p;
  }
  return false;
}

// Reads the quoted text from its opening quote into tokenText with splices and
// trigraphs resolved; the pointer ends after the closing quote or on the newline.
LiteralCursor collectQuotedText(char closing, bool doubleByte) {
  LiteralCursor c;
  c.start = sourcePositionOf(positionHere());
  lineReader.insideString = closing == '"';
  lineReader.insideCharacter = closing == '\'';
  tokenText.length = 0;
  // From here the reader adds each stretch of text it leaves to tokenText; the part after the last
  // jump is added at the end.
  lineReader.collectingTokenText = true;
  lineReader.tokenTextStart = lineReader.current;
  advanceCharacter();
  for (;;) {
    char ch = current();
    // The newline stays current, so an unterminated literal ends with its line.
    if (ch == '\n') break;
    if (ch == closing) {
      advanceCharacter();
      break;
    }
    bool pair = pairStartsAt(ch, doubleByte);
    advanceCharacter();
    if (pair && current() != '\n') advanceCharacter();
  }
  lineReader.collectingTokenText = false;
  lineReader.insideString = lineReader.insideCharacter = false;
  appendTokenText(lineReader.tokenTextStart,
                  uint32_t(lineReader.current - lineReader.tokenTextStart), c);
  // The cursor points into tokenText, so it must be used up before the next name, number or quoted
  // text overwrites that buffer.
  c.current = c.lineStart = tokenText.text;
  c.end = tokenText.text + tokenText.length;
  literals.leadBytes = lineReader.dbcsLeadBytes;
  return c;
}

bool doubleByteText(bool wide) { return wide || optionRecord.on(OPT_Sn); }

// ---- Operators ------------------------------------------------------------------

struct OperatorFollow {
  char next;
  int32_t code;
};

struct OperatorCase {
  char first;
  int32_t single;
  OperatorFollow follows[3];
  int32_t doubledAssign;  // "<<=" and ">>="
};

constexpr OperatorCase operatorCases[] = {
    {'&', TK_AMPERSAND, {{'&', TK_LOGICAL_AND}, {'=', TK_AND_ASSIGN}}, 0},
    {'|', TK_BAR, {{'|', TK_LOGICAL_OR}, {'=', TK_OR_ASSIGN}}, 0},
    {'^', TK_CARET, {{'=', TK_XOR_ASSIGN}}, 0},
    {'-', TK_MINUS, {{'>', TK_ARROW}, {'-', TK_DECREMENT}, {'=', TK_MINUS_ASSIGN}}, 0},
    {'=', TK_ASSIGN, {{'=', TK_EQUAL}}, 0},
    {'!', TK_NOT, {{'=', TK_NOT_EQUAL}}, 0},
    {'>', TK_GREATER, {{'=', TK_GREATER_EQUAL}, {'>', TK_SHIFT_RIGHT}}, TK_SHIFT_RIGHT_ASSIGN},
    {'<', TK_LESS, {{'=', TK_LESS_EQUAL}, {'<', TK_SHIFT_LEFT}}, TK_SHIFT_LEFT_ASSIGN},
    {'%', TK_PERCENT, {{'=', TK_PERCENT_ASSIGN}}, 0},
    {'+', TK_PLUS, {{'+', TK_INCREMENT}, {'=', TK_PLUS_ASSIGN}}, 0},
    {'*', TK_STAR, {{'=', TK_STAR_ASSIGN}}, 0},
    {'/', TK_SLASH, {{'=', TK_SLASH_ASSIGN}}, 0},
    {':', TK_COLON, {}, 0},
    {',', TK_COMMA, {}, 0},
    {';', TK_SEMICOLON, {}, 0},
    {'(', TK_LPAREN, {}, 0},
    {')', TK_RPAREN, {}, 0},
    {'[', TK_LBRACKET, {}, 0},
    {']', TK_RBRACKET, {}, 0},
    {'{', TK_LBRACE, {}, 0},
    {'}', TK_RBRACE, {}, 0},
    {'~', TK_TILDE, {}, 0},
    {'?', TK_QUESTION, {}, 0},
};

const OperatorCase* operatorCase(char c) {
  for (const OperatorCase& entry : operatorCases)
    if (entry.first == c) return &entry;
  return nullptr;
}

// Longest match after the operator's first character, which is behind the pointer.
int32_t scanOperatorAfterFirst(const OperatorCase& entry) {
  // For ">>=" the second '>' matches, and since it repeats the first and doubledAssign is set, the
  // '=' is taken too. For "&&=" doubledAssign is 0, so "&&" is returned and '=' is left for the
  // next token. Stepping with advanceCharacter lets a splice stand inside an operator.
  for (const OperatorFollow& follow : entry.follows) {
    if (!follow.next || current() != follow.next) continue;
    advanceCharacter();
    if (follow.next == entry.first && entry.doubledAssign && current() == '=') {
      advanceCharacter();
      return entry.doubledAssign;
    }
    return follow.code;
  }
  return entry.single;
}

// Longest match from the current character, which is the operator's first.
int32_t scanOperator(const OperatorCase& entry) {
  advanceCharacter();
  return scanOperatorAfterFirst(entry);
}

// ---- Constants ------------------------------------------------------------------

// A preprocessing number: letters, digits, points, and a sign after an exponent's letter.
bool continuesNumber(char previous, char c) {
  // The run can be longer than the constant: "0x1E+2" is one run, and the scan goes on from where
  // the conversion stopped reading.
  if (hasCharacterFlag(c, CF_IDENTIFIER) || c == '.') return true;
  return (c == '+' || c == '-') && (previous == 'e' || previous == 'E');
}

void scanNumber(TokenRecord& token) {
  NumberCopy copy;
  LiteralCursor c = numberCursorHere(copy, continuesNumber);
  bool hexadecimal = collectNumberDigits(c);
  char next = c.current < c.end ? *c.current : '\n';
  // "12e3" stops at the 'e' and becomes floating; in "0x1e" the 'e' is a digit, so hexadecimal
  // numbers are kept out.
  if (!hexadecimal && (next == '.' || next == 'e' || next == 'E')) {
    scanFloatingConstant(token.value, token.type, c);
    token.code = TK_FLOATING_CONSTANT;
  } else {
    token.value.integer = int32_t(convertIntegerConstant(token.type, c));
    token.code = TK_INTEGER_CONSTANT;
  }
  resumeAfterNumber(c, copy);
}

// The current character is on the digit after a leading '.'.
void scanLeadingDotConstant(TokenRecord& token) {
  NumberCopy copy;
  LiteralCursor c = numberCursorHere(copy, continuesNumber);
  // Emptied after numberCursorHere, which uses the same buffer for a number that crosses a splice.
  // The '.' is already behind the reader and has to be put back in front of the digits.
  tokenText.length = 0;
  appendTokenText(".", 1, c);
  scanFloatingConstant(token.value, token.type, c);
  token.code = TK_FLOATING_CONSTANT;
  resumeAfterNumber(c, copy);
}

// The current character is on the opening quote; wide after an L.
void scanCharacterConstant(TokenRecord& token, bool wide) {
  bool collected = quotedTextNeedsReader('\'', doubleByteText(wide));
  LiteralCursor c = collected ? collectQuotedText('\'', doubleByteText(wide)) : cursorHere();
  literals.wide = wide;
  token.value.integer = readCharacterConstant(c);
  token.type = wide ? sharedTypes.unsignedShort : sharedTypes.signedInt;
  token.code = TK_INTEGER_CONSTANT;
  // After collectQuotedText the reader is already past the literal and the cursor points into
  // tokenText, so the reader must not be set from it.
  if (!collected) resumeAfter(c);
}

// ---- String literals ------------------------------------------------------------


void reportJoin(bool wide, const TokenPosition& at) {
  // A mix of wide and plain literals gives KJT0437 and returns, so KJT0860 is left for joins of
  // the same kind.
  if (wide && !scanner.wideRun) return report(msg::KJT0437, at);
  if (!wide && scanner.wideRun) report(msg::KJT0437, at);
  if (checkEnabled(OPT_Kt)) report(msg::KJT0860, at);
}

// The current character is on the opening double quote.
void scanStringLiteral(TokenRecord& token, bool wide) {
  if (scanner.literalPending) reportJoin(wide, token.position);
  bool collected = quotedTextNeedsReader('"', doubleByteText(wide));
  LiteralCursor c = collected ? collectQuotedText('"', doubleByteText(wide)) : cursorHere();
  literals.wide = wide;
  // The next literal is written behind the text gathered so far: after "ab" of length 2, "cd"
  // starts at 2 and the length becomes 4.
  uint32_t from = scanner.literalPending ? scanner.literalLength : 0;
  scanner.literalLength = readStringLiteral(from, c);
  literals.wide = false;
  if (!collected) resumeAfter(c);
  if (wide) scanner.wideRun = true;
  if (!scanner.literalPending) {
    // The first literal's token gives the joined string its position. The slot is free here, since
    // scanOneToken runs after takeSavedToken found it empty.
    scanner.savedToken = token;
    scanner.literalPending = true;
    scanner.pendingLiteralLine = token.position.line;
  }
}

void finishPendingLiteral(TokenRecord& token) {
  uint32_t size = scanner.literalLength + 1;
  if (scanner.wideRun)
    size = widenStringLiteral(scanner.literalLength, lineLevel(scanner.savedToken.position)) + 1;
  // The two tokens change places: the string goes out now and the token that ended it comes with
  // the next call. If that one is TK_NOTHING, the slot counts as empty.
  TokenRecord ending = token;
  token = scanner.savedToken;
  scanner.savedToken = ending;
  token.code = scanner.wideRun ? TK_WIDE_STRING : TK_STRING;
  token.value = TokenValue{};
  token.value.text = literals.stringBuffer;
  token.literalSize = int32_t(size);
  scanner.literalPending = false;
  scanner.wideRun = false;
  scanner.literalLength = 0;
}

// ---- Identifiers ----------------------------------------------------------------

constexpr uint32_t significantNameLength = 255;

struct NameRun {
  const char* text;
  uint32_t length;
};

// The run of identifier characters; a run that crossed a splice is in tokenText.
NameRun readNameRun() {
  char* start = lineReader.current;
  tokenText.length = 0;
  lineReader.collectingTokenText = true;
  lineReader.tokenTextStart = start;
  while (hasCharacterFlag(current(), CF_IDENTIFIER)) advanceCharacter();
  lineReader.collectingTokenText = false;
  // No jump happened, so the name is used where it stands in the line; it has no ending zero, and
  // the length must go with it.
  if (tokenText.length == 0) return {start, uint32_t(lineReader.current - start)};
  LiteralCursor c{lineReader.current, lineReader.current, lineReader.current, currentPosition()};
  appendTokenText(lineReader.tokenTextStart,
                  uint32_t(lineReader.current - lineReader.tokenTextStart), c);
  return {tokenText.text, tokenText.length};
}

void classifyName(TokenRecord& token) {
  DeclRecord* d = token.decl;
  // A macro record stands in front of the others for the name, so a keyword or typedef behind it
  // is looked for from the next one.
  if (d && d->type.code == TC_MACRO) d = d->next;
  token.code = TK_IDENTIFIER;
  if (d && d->type.code == TC_KEYWORD) {
    token.code = d->tokenCode;
    return;
  }
  if (!scanner.typedefNamesRecognised) return;
  DeclRecord* ordinary = ordinaryDeclaration(d);
  if (ordinary && ordinary->type.code == TC_TYPEDEF) {
    token.code = TK_TYPEDEF_NAME;
    token.decl = ordinary;
  }
}

void lookUpName(TokenRecord& token, NameRun run) {
  // Names are told apart by their first 255 characters; the rest is read but ignored.
  size_t length = run.length < significantNameLength ? run.length : significantNameLength;
  NameCell* cell = nullptr;
  const char* pooled = nullptr;
  bool found = false;
  // Under /P a name is looked up but not entered, so an unknown one leaves the token without a
  // name and a declaration.
  if (optionRecord.on(OPT_P)) {
    found = lookupIdentifier(run.text, length, cell);
    if (found && cell && cell->first) pooled = cell->first->name;
  } else {
    found = internIdentifier(run.text, length, cell, pooled);
  }
  token.cell = cell;
  token.name = pooled;
  token.decl = found && cell ? cell->first : nullptr;
  classifyName(token);
}

enum class ScanStep { again, token };

// A macro name that may be expanded: not excluded, not wholly inside an argument read
// without expansion (a name glued to the text after it is a new name).
bool expandableMacro(const TokenRecord& token, bool startedUnexpanded, uint32_t pops) {
  DeclRecord* d = token.decl;
  if (!d || d->type.code != TC_MACRO || expansionState.count == 0) return false;
  // A changed pop count shows that the reader left a text while it read the name, so the name is
  // not wholly the argument's.
  if (startedUnexpanded && expansionState.pops == pops) return false;
  return !isMacroExcluded(d);
}

ScanStep scanName(TokenRecord& token) {
  // Both values are taken before readNameRun, which may leave the argument's text and change them.
  bool startedUnexpanded = topArgumentUnexpanded();
  uint32_t pops = expansionState.pops;
  // A macro name must not reach the output before it is known whether its expansion takes its
  // place.
  if (echoOn()) holdBackEchoFrom(lineReader.current);
  NameRun run = readNameRun();
  bool justL = run.length == 1 && run.text[0] == 'L';
  if (justL && (current() == '\'' || current() == '"')) {
    releaseHeldBackName();
    dropHeldBackEcho();
  }
  if (justL && current() == '\'') {
    scanCharacterConstant(token, true);
    return ScanStep::token;
  }
  if (justL && current() == '"') {
    scanStringLiteral(token, true);
    return ScanStep::again;
  }
  lookUpName(token, run);
  // When the expansion does not take place, the name falls through and is returned as an ordinary
  // token.
  if (expandableMacro(token, startedUnexpanded, pops) && expandMacroInvocation(token.decl)) {
    if (listingSubLine == 0) listingSubLine = 1;
    return ScanStep::again;
  }
  releaseHeldBackName();
  dropHeldBackEcho();
  return ScanStep::token;
}

// ---- Comments -------------------------------------------------------------------

bool opensComment() {
  return following() == '*' || (following() == '/' && optionRecord.on(OPT_Ss));
}

bool dropsComments() {
  return optionRecord.on(OPT_P) && !optionRecord.on(OPT_Pc) && echoOn();
}

// A comment under preprocess-only becomes one blank in the output.
void skipEchoedComment(int32_t line) {
  echoInputUpTo(lineReader.current);
  suspendEcho();
  skipComment(line);
  emitPreprocessedLine(" ");
  resumeEchoAt(lineReader.current);
}

void skipLineComment(const TokenPosition& at) {
  // The newline is left for scanNewline, which has to note the line start. A splice is resolved by
  // advanceCharacter, so the comment then runs on into the next line.
  while (current() != '\n') {
    if (current() == endOfFileMark && atEndOfInput())
      return report(msg::KJT0404, at, std::to_string(at.line).c_str());
    advanceCharacter();
  }
}

bool doubleByteComments() { return optionRecord.on(OPT_Sn); }

void skipBlockComment(const TokenPosition& at) {
  advanceCharacter();  // the '*'
  for (;;) {
    char c = current();
    if (c == '*') {
      advanceCharacter();
      if (current() == '/') return advanceCharacter();
      continue;
    }
    if (c == endOfFileMark && atEndOfInput())
      return report(msg::KJT0404, at, std::to_string(at.line).c_str());
    if (doubleByteComments() && lineReader.dbcsLeadBytes[uint8_t(c)]) advanceCharacter();
    advanceCharacter();
  }
}

// The pointer is on the comment's second character.
void skipCommentBody(bool lineComment, const TokenPosition& at) {
  if (lineComment) skipLineComment(at);
  else skipBlockComment(at);
  lineReader.insideComment = false;
}

// ---- Directives -----------------------------------------------------------------

bool directiveAllowed() {
  // A string literal returns for another round without clearing atLineStart, so the second test is
  // what refuses a '#' behind a literal on its line. On a later line the directive runs and the
  // literals around it still join.
  return scanner.atLineStart &&
         !(scanner.literalPending && scanner.pendingLiteralLine == currentLine());
}

void executeDirective() {
  bool echoing = echoOn();
  // Text before the '#' is echoed and the directive itself is not; echo goes on where the
  // directive code left the reader.
  if (echoing) {
    echoInputUpTo(lineReader.current);
    suspendEcho();
  }
  advanceCharacter();  // the '#'
  preprocessorDirective();
  if (echoing) resumeEchoAt(lineReader.current);
}

// ---- Dispatch -------------------------------------------------------------------

// Ends a pending literal at a character that is scanned again by the next call.
ScanStep endLiteralHere(TokenRecord& token) {
  // The character is not consumed. For "a" followed by '@', this call yields the string, and the
  // next one meets '@' with no literal pending and reports it.
  token.code = TK_NOTHING;
  return ScanStep::token;
}

ScanStep scanInvalid(TokenRecord& token) {
  if (scanner.literalPending) return endLiteralHere(token);
  report(msg::KJT0401, token.position);
  advanceCharacter();
  scanner.atLineStart = false;
  return ScanStep::again;
}

// Each '.' is stepped over before the next character is looked at, so that a splice
// may stand between the dots, or between a dot and its digits.
ScanStep scanDot(TokenRecord& token) {
  // Ends the run before anything is saved: a pending literal occupies savedToken, and the second
  // of two dots needs the same slot.
  if (scanner.literalPending) return endLiteralHere(token);
  advanceCharacter();
  if (current() >= '0' && current() <= '9') {
    scanLeadingDotConstant(token);
    return ScanStep::token;
  }
  token.code = TK_DOT;
  if (current() != '.') return ScanStep::token;
  TokenPosition second = positionHere();
  advanceCharacter();
  if (current() == '.') {
    advanceCharacter();
    token.code = TK_ELLIPSIS;
    return ScanStep::token;
  }
  // Two dots: the second waits with its own position.
  scanner.savedToken = TokenRecord{};
  scanner.savedToken.code = TK_DOT;
  scanner.savedToken.position = second;
  return ScanStep::token;
}

// A '/' that a splice parts from what follows: a comment (one blank in the output when
// comments are dropped) or the operator.
ScanStep scanSplitSlash(TokenRecord& token) {
  // Whether a comment opens is not known until the splice is behind the reader, so echo stops
  // first. If none does, the '/' and a splice are written here in place of the text not echoed.
  bool dropping = dropsComments();
  if (dropping) {
    echoInputUpTo(lineReader.current);
    suspendEcho();
  }
  bool comment = skipSplitCommentOpener(token.position.line);
  if (dropping) {
    emitPreprocessedLine(comment ? " " : "/\\\n");
    resumeEchoAt(lineReader.current);
  }
  if (comment) return ScanStep::again;
  // The '/' has been consumed by skipSplitCommentOpener, so matching begins after it.
  token.code = scanOperatorAfterFirst(*operatorCase('/'));
  return ScanStep::token;
}

ScanStep scanSlash(TokenRecord& token) {
  // In C comments are replaced before macros expand, so a '/' and a '*' met in macro text are
  // operators.
  if (!lineReader.expandingMacro && opensComment()) {
    skipInputComment(token.position.line);
    return ScanStep::again;
  }
  if (spliceFollowsCurrent()) return scanSplitSlash(token);
  token.code = scanOperator(*operatorCase('/'));
  return ScanStep::token;
}

ScanStep scanHash(TokenRecord& token) {
  if (directiveAllowed()) {
    executeDirective();
    return ScanStep::again;
  }
  return scanInvalid(token);
}

ScanStep scanEndOfFile(TokenRecord& token) {
  if (atEndOfInput()) {
    if (directives.conditionalLevel > 0) {
      reportDiagnostic(msg::KJT0408, lineLevel(token.position), "", nullptr);
      directives.conditionalLevel = 0;  // reported once
    }
    // The pointer stays on the mark, so further calls return the end again.
    token.code = TK_END_OF_INPUT;
    return ScanStep::token;
  }
  // An end mark met before the real end of the input is skipped like a blank.
  advanceCharacter();
  return ScanStep::again;
}

ScanStep scanNewline(TokenRecord&) {
  // A newline is no token, which lets literals on successive lines join.
  scanner.atLineStart = true;
  advanceCharacter();
  return ScanStep::again;
}

ScanStep scanQuote(TokenRecord& token) {
  scanCharacterConstant(token, false);
  return ScanStep::token;
}

ScanStep scanDoubleQuote(TokenRecord& token) {
  scanStringLiteral(token, false);
  return ScanStep::again;
}

ScanStep scanDigit(TokenRecord& token) {
  scanNumber(token);
  return ScanStep::token;
}

ScanStep scanPunctuator(TokenRecord& token) {
  const OperatorCase* entry = operatorCase(current());
  if (!entry) return scanInvalid(token);
  token.code = scanOperator(*entry);
  return ScanStep::token;
}

ScanStep scanUnknownClass(TokenRecord& token) {
  if (scanner.literalPending) return endLiteralHere(token);
  advanceCharacter();
  reportDiagnostic(msg::KJT0001, lineLevel(token.position), "SCAN", nullptr);
  return ScanStep::again;
}

ScanStep scanNameStart(TokenRecord& token) { return scanName(token); }

using ClassHandler = ScanStep (*)(TokenRecord&);

struct ClassHandlerTable {
  // Indexed by class, with CC_DIGIT as the last; dispatch checks the range before it reads the
  // table.
  ClassHandler handlers[CC_DIGIT + 1];
};

constexpr ClassHandlerTable makeClassHandlers() {
  ClassHandlerTable t{};
  for (auto& h : t.handlers) h = scanPunctuator;
  t.handlers[CC_UNUSED] = scanUnknownClass;
  t.handlers[CC_HASH] = scanHash;
  t.handlers[CC_DOT] = scanDot;
  t.handlers[CC_QUOTE] = scanQuote;
  t.handlers[CC_SLASH] = scanSlash;
  t.handlers[CC_DOUBLE_QUOTE] = scanDoubleQuote;
  t.handlers[CC_NEWLINE] = scanNewline;
  t.handlers[CC_END_OF_FILE] = scanEndOfFile;
  t.handlers[CC_INVALID_OUTSIDE_LITERALS] = scanInvalid;
  t.handlers[CC_INVALID] = scanInvalid;
  t.handlers[CC_BLANK] = scanUnknownClass;  // blanks are skipped before the dispatch
  t.handlers[CC_IDENTIFIER_START] = scanNameStart;
  t.handlers[CC_DIGIT] = scanDigit;
  return t;
}
constexpr ClassHandlerTable classHandlers = makeClassHandlers();

ScanStep dispatch(TokenRecord& token) {
  uint8_t characterClass = classOfCurrent();
  if (characterClass > CC_DIGIT) return scanUnknownClass(token);
  return classHandlers.handlers[characterClass](token);
}

// One token, literal runs joined; the token that ended a run waits in savedToken.
void scanOneToken(TokenRecord& token) {
  for (;;) {
    skipBlanks();
    // Cleared for each round, because a macro name that was expanded has left its cell and
    // declaration in the token.
    token = TokenRecord{};
    token.position = positionHere();
    if (dispatch(token) == ScanStep::token) break;
  }
  scanner.atLineStart = false;
  if (scanner.literalPending) finishPendingLiteral(token);
}

bool takeSavedToken(TokenRecord& token) {
  if (scanner.savedToken.code == TK_NOTHING) return false;
  token = scanner.savedToken;
  scanner.savedToken.code = TK_NOTHING;
  return true;
}

}  // namespace

// The literal readers walk the rest of the current stretch of text up to its newline.
namespace {

// The end of the run that continues takes from from, in the text as it stands.
const char* runEnd(const char* from, NumberContinues continues) {
  char previous = 0;
  const char* end = from;
  while (continues(previous, *end)) previous = *end++;
  return end;
}

// A splice, or the trigraph of a backslash before one, in a source line.
bool spliceOrTrigraphSpliceAt(const char* p) {
  if (lineReader.expandingMacro) return false;
  bool trigraph = p[0] == '?' && p[1] == '?' && p[2] == '/';
  return trigraph ? spliceAt(p + 2) : *p == '\\' && spliceAt(p);
}

// Reads the number through the line reader, which resolves the splices and steps over
// the ends of the pieces that ## glued. One that stayed within its text is read there
// again; one that left it is copied whole for the cursor.
void readNumberThroughReader(NumberCopy& copy, LiteralCursor& c, NumberContinues continues) {
  char* start = lineReader.current;
  tokenText.length = 0;
  lineReader.collectingTokenText = true;
  lineReader.tokenTextStart = start;
  char previous = 0;
  while (continues(previous, current())) {
    previous = current();
    advanceCharacter();
  }
  lineReader.collectingTokenText = false;
  if (tokenText.length == 0) {
    lineReader.current = start;  // within one piece: read in place
    return;
  }
  LiteralCursor at{lineReader.current, lineReader.current, lineReader.current, currentPosition()};
  appendTokenText(lineReader.tokenTextStart,
                  uint32_t(lineReader.current - lineReader.tokenTextStart), at);
  std::memcpy(copy.text, tokenText.text, tokenText.length);
  copy.text[tokenText.length] = '\n';
  copy.made = true;
  c.current = c.lineStart = copy.text;
  c.end = copy.text + tokenText.length;
}

const char* lineEnd(const char* from) {
  const char* end = from;
  while (*end != '\n') ++end;
  return end;
}

LiteralCursor cursorTo(const char* end) {
  LiteralCursor c;
  c.current = lineReader.current;
  c.end = end;
  c.lineStart = c.current;
  c.start = sourcePositionOf(positionHere());
  literals.leadBytes = lineReader.dbcsLeadBytes;
  return c;
}

}  // namespace

LiteralCursor cursorHere() { return cursorTo(lineEnd(lineReader.current)); }

// A number reads no further than its own end, so that a long line of numbers is read
// once.
LiteralCursor numberCursorHere(NumberCopy& copy, NumberContinues continues) {
  const char* end = runEnd(lineReader.current, continues);
  LiteralCursor c = cursorTo(end);
  // The run found in the raw text may go on behind a splice or in the next piece of macro text, so
  // these cases are read again through the reader.
  if (lineReader.expandingMacro || spliceOrTrigraphSpliceAt(end))
    readNumberThroughReader(copy, c, continues);
  return c;
}

void resumeAfterNumber(const LiteralCursor& c, const NumberCopy& copy) {
  if (!copy.made) return resumeAfter(c);
  // The reader is past the number: what the literal readers left of it is read again.
  if (c.current >= c.end || echoOn()) return;
  std::string rest(c.current, size_t(c.end - c.current));
  // The unread rest goes back into the input, closed by a splice so that no line end comes between
  // it and what follows.
  insertInputText((rest + "\\\n").c_str());
}

void resumeAfter(const LiteralCursor& c) {
  // Meant for a cursor into the reader's own text; one into a copy would take the reader out of
  // its line.
  lineReader.current = const_cast<char*>(c.current);
  if (hasCharacterFlag(current(), CF_NEEDS_NEXTCHAR)) nextChar();
}


void initScannerState() {
  scanner = ScannerState{};
  scanner.typedefNamesRecognised = true;
  scanner.atLineStart = true;  // a '#' on the first line introduces a directive
  scanner.savedToken.code = TK_NOTHING;
  initPpTokenizerState();  // reads the same character stream
  initDirectiveState();
}

void skipComment(int32_t startLine) {
  // The position is taken on the '/', before the reader may cross lines, and carries the caller's
  // line for the message about an unclosed comment.
  TokenPosition at = positionHere();
  at.line = startLine;
  bool lineComment = following() == '/';
  lineReader.insideComment = true;
  advanceCharacter();  // the '/'
  skipCommentBody(lineComment, at);
}

void skipInputComment(int32_t startLine) {
  if (dropsComments()) skipEchoedComment(startLine);
  else skipComment(startLine);
}

bool spliceFollowsCurrent() { return spliceOrTrigraphSpliceAt(lineReader.current + 1); }

bool skipSplitCommentOpener(int32_t startLine) {
  TokenPosition at = positionHere();
  at.line = startLine;
  advanceCharacter();  // the '/' and the splice
  bool lineComment = current() == '/' && optionRecord.on(OPT_Ss);
  // On false the '/' is consumed and the character after the splice is current, which
  // scanSplitSlash relies on.
  if (current() != '*' && !lineComment) return false;
  lineReader.insideComment = true;
  skipCommentBody(lineComment, at);
  return true;
}

const TokenRecord* SCAN() {
  TokenRecord& token = scanner.token;
  for (;;) {
    if (!takeSavedToken(token)) scanOneToken(token);
    if (token.code == TK_NOTHING) continue;  // a run that ended at a character read again
    // Under /P the first call returns its token; a later call reads on to the end of the input,
    // since the output comes from the echo and not from the tokens.
    bool keepGoing = optionRecord.on(OPT_P) && !scanner.firstCall && token.code != TK_END_OF_INPUT;
    if (!keepGoing) break;
  }
  scanner.firstCall = false;
  return &token;
}

namespace {

void releaseScannerState() {
  scanner = ScannerState{};
  tokenText = TokenText{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseScannerState);

}  // namespace
