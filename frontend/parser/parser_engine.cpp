#include "parser/parser_engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/options.h"
#include "grammar_productions.h"
#include "model/function_definitions.h"
#include "model/identifiers.h"
#include "parser/recovery.h"
#include "wcodegen/symbols.h"

ParserState parser;

// Entries move with realloc when the stack grows.
static_assert(std::is_trivially_copyable_v<ParseEntry>);

namespace {

void reportOutOfStorage() { reportDiagnostic(msg::KJT0247, currentPosition(), "", nullptr); }

void allocateParseStack() {
  parser.parseStackSize = parseStackInitialEntries;
  void* stack = std::calloc(size_t(parser.parseStackSize), sizeof(ParseEntry));
  if (!stack) reportOutOfStorage();
  parser.parseStackBase = static_cast<ParseEntry*>(stack);
}

ParseEntry* lastStackEntry() { return parser.parseStackBase + parser.parseStackSize - 1; }

void countShift() {
  if (recoveryQuietCount > 0 && --recoveryQuietCount == 0) muteMessagesBelowFatal(false);
}

// Reduces by p, and by every production that a goto-then-reduce entry names after
// it; returns the state that follows. A shift-then-reduce reads its token last.
int32_t reduce(int32_t p, bool readTokenAfter) {
  for (;;) {
    parseValue = parseTop - (productionLength(p) - 1);
    if (grammarActions[p]) grammarActions[p](p);
    parseTop = parseValue;
    int32_t left = productionLeftSide(p);
    parseTop->symbol = left;
    int32_t next = parseNext[parseTop->state + left];
    if (next > PA_LAST_PRODUCTION) {
      if (readTokenAfter) readNextToken();
      return next;
    }
    p = next;
  }
}

// Reads and drops the rest of the input: directives and the listing still see it.
void stopParsing() {
  while (currentToken != TK_END_OF_INPUT) readNextToken();
}

// The grammar symbol and production that mark the '(' beginning a parameter declarator: the state
// after it reduces the '(' to a parameter list's opening by default and also goes
// on to a parameter declarator in parentheses.
constexpr int32_t parameterDeclaratorSymbol = 125;

bool opensParameterDeclarator(int32_t state) {
  return parseCheck[state] == 0 && parseNext[state] == P_PARAMETER_LIST_OPEN &&
         parseCheck[state + parameterDeclaratorSymbol] == parameterDeclaratorSymbol;
}

// A parameter declaration reads an identifier right after such a '(' as a typedef
// name whenever one is visible, also after a type specifier: int (T) is a function
// taking a T. Only that one token is read so.
void readTokenAfterShift(int32_t state) {
  if (!opensParameterDeclarator(state)) return readNextToken();
  bool recognised = typedefNamesRecognised;
  typedefNamesRecognised = true;
  readNextToken();
  typedefNamesRecognised = recognised;
}

void pushEntry(int32_t state) {
  if (parseTop == lastStackEntry()) growParseStack();
  ++parseTop;
  parseTop->state = state;
  parseTop->recoveryBarrier = 0;
}

void runParser() {
  int32_t state = parseInitialState;
  for (;;) {
    pushEntry(state);
    int32_t action = parseAction(state, currentToken);
    while (action == PA_ERROR) {
      if (++syntaxErrorCount > syntaxErrorLimit) return stopParsing();
      RecoveryRequest request{currentToken, 0};
      if (!recoverFromSyntaxError(request)) return stopParsing();
      typedefNamesRecognised = true;
      currentToken = request.token;
      action = request.action;
    }
    if (action <= PA_LAST_PRODUCTION) {
      --parseTop;
      state = reduce(action, false);
    } else if (action <= PA_LAST_STATE) {
      countShift();
      shiftToken(currentToken);
      readTokenAfterShift(action);
      state = action;
    } else if (action == PA_ACCEPT) {
      return;
    } else {
      countShift();
      shiftToken(currentToken);
      state = reduce(action - PA_SHIFT_REDUCE, true);
    }
  }
}

// A string literal goes to the pool as the marker '"' and its bytes but the last.
const char* poolStringLiteral(const TokenRecord& token) {
  size_t length = token.literalSize > 0 ? size_t(token.literalSize) : 1;
  std::string text(1, '"');
  if (token.value.text) text.append(token.value.text, length - 1);
  else text.append(length - 1, '\0');
  return stringPoolCopy(text.data(), text.size());
}

}  // namespace

void readNextToken() {
  currentTokenRecord = *SCAN();
  currentToken = currentTokenRecord.code;
}

int32_t parseAction(int32_t state, int32_t symbol) {
  int32_t slot = state + symbol;
  if (slot < parseCheckSize && parseCheck[slot] == symbol) return parseNext[slot];
  return parseNext[state];
}

int32_t readFirstToken() {
  readNextToken();
  return currentToken;
}

void parseTranslationUnit(int32_t firstToken) {
  currentToken = firstToken;
  if (currentToken == TK_END_OF_INPUT) {
    if (optionRecord.byte(OB_LANGUAGE_LEVEL) == LANG_ANSI)
      reportDiagnostic(msg::KJT0139, currentPosition(), "", nullptr);
    return;
  }
  allocateParseStack();
  initRecoverySet();
  labelCounter = 1;
  resetStaticDataLayout();
  parseValue = parseTop = parser.parseStackBase;
  runParser();
}

void shiftToken(int32_t token) {
  ParseEntry& e = *parseTop;
  const TokenRecord& record = currentTokenRecord;
  e.symbol = record.code;
  e.position = record.position;
  e.expr = nullptr;
  // Every shift starts a clean value, so that no list or record of an abandoned
  // entry is seen (or released) twice.
  e.value = ParseValue{};
  switch (token) {
    case TK_IDENTIFIER:
    case TK_TYPEDEF_NAME:
      e.value.spelling = record.name;
      e.value.nameCell = record.cell;
      e.value.decl = record.decl;
      break;
    case TK_INTEGER_CONSTANT:
    case TK_FLOATING_CONSTANT:
      e.value.constValue = record.value;
      e.value.type = record.type;
      e.value.valueState = VS_CONSTANT;
      e.value.type.flags &= uint8_t(~TF_LVALUE);
      break;
    case TK_WIDE_STRING:
    case TK_STRING:
      e.value.constValue.text = poolStringLiteral(record);
      e.value.literalLength = record.literalSize;
      break;
    default:
      break;
  }
  e.firstToken = e.symbol;
}

// The stack grows by its own size (50 entries at least), so that deep nesting, such as
// a declarator of many thousand pointer levels, copies each entry a bounded number of times.
void growParseStack() {
  ptrdiff_t topOffset = parseTop - parser.parseStackBase;
  ptrdiff_t valueOffset = parseValue - parser.parseStackBase;
  int32_t growth = std::max(parseStackGrowth, parser.parseStackSize);
  int32_t newSize = parser.parseStackSize + growth;
  void* grown = std::realloc(parser.parseStackBase, size_t(newSize) * sizeof(ParseEntry));
  if (!grown) return reportOutOfStorage();
  auto* newBase = static_cast<ParseEntry*>(grown);
  std::memset(static_cast<void*>(newBase + parser.parseStackSize), 0, size_t(growth) * sizeof(ParseEntry));
  parseTop = newBase + topOffset;
  parseValue = newBase + valueOffset;
  parser.parseStackBase = newBase;
  parser.parseStackSize = newSize;
}

namespace {

void releaseParserState() {
  std::free(parser.parseStackBase);
  parser = ParserState{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseParserState);

}  // namespace
