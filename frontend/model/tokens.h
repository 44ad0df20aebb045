// The token record that the scanner hands to the parser, the token codes, and the
// buffer in which a token's text is collected.
#pragma once
#include <cstdint>
#include <limits>

#include "base/diagnostics.h"
#include "model/token_list.h"
#include "model/types.h"

struct DeclRecord;
struct NameCell;

// The codes of the token list; the parse table generator checks the grammar's
// terminals against the same list.
enum TokenCode : int32_t {
  TK_NOTHING = -1,  // nothing consumed; never reaches the parser
#define X(name, code, grammarName, display) TK_##name = code,
  MQZ7_TOKENS(X)
#undef X
};

inline constexpr int tokenCodeCount = TK_LAST_CODE + 1;

struct TokenNameTable {
  const char* texts[tokenCodeCount] = {};
};

constexpr TokenNameTable makeTokenNameTable() {
  TokenNameTable table;
#define X(name, code, grammarName, display) table.texts[code] = display;
  MQZ7_TOKENS(X)
#undef X
  return table;
}

// By token code; null for the nonterminals and for terminals without a text.
inline constexpr TokenNameTable tokenNameTable = makeTokenNameTable();

inline const char* tokenDisplayName(int32_t code) {
  return code >= 0 && code < tokenCodeCount ? tokenNameTable.texts[code] : nullptr;
}

// Words 3 to 10: what the parser copies into its entries and messages are made from.
struct TokenPosition {
  int32_t listingLine = 0;
  int32_t listingSubLine = 0;
  int32_t listedLineCount = 0;  // source lines shown by the listing so far
  int32_t fileNumber = 0;
  int32_t line = 0;
  int32_t column = 0;
  int32_t reportLine = 0;    // the outermost macro invocation's while one is read
  int32_t reportColumn = 0;
};

// The words a message takes from a token's position.
inline SourcePosition sourcePositionOf(const TokenPosition& p) {
  return SourcePosition{p.listingLine, p.listingSubLine, p.fileNumber,  p.line,
                        p.column,      p.reportLine,     p.reportColumn};
}

// The x87 extended format is what the target's long double holds.
static_assert(std::numeric_limits<long double>::digits == 64 && sizeof(long double) == 16);

union TokenValue {
  int32_t integer;
  float floatValue;
  double doubleValue;
  long double longDoubleValue;  // 10 bytes used, the rest zero
  const char* text;             // string literals: the string buffer
  uint8_t bytes[16];
};

struct TokenRecord {
  int32_t code = 0;
  int32_t reserved = 0;
  TokenPosition position;
  DeclRecord* decl = nullptr;      // identifiers: the declaration the name resolves to
  const char* name = nullptr;      // identifiers: the pooled name text
  NameCell* cell = nullptr;        // identifiers
  TokenValue value{};
  TypeDesc type;                   // constants
  int32_t literalSize = 0;         // string literals: bytes including the terminator
};

// The text of a token that crossed a splice or a buffer boundary.
inline constexpr uint32_t tokenTextSize = 4100;
inline constexpr uint32_t tokenTextLimit = 4099;

struct TokenText {
  char text[tokenTextSize] = {};
  uint32_t length = 0;
};
inline TokenText tokenText;
