// The token record that the scanner hands to the parser, the token codes, and the
// buffer in which a token's text is collected.
#pragma once
#include <cstdint>
#include <limits>

#include "model/types.h"

struct DeclRecord;
struct NameCell;

// Terminal codes; the other codes of 1 ... 206 are the grammar's nonterminals.
enum TokenCode : int32_t {
  TK_NOTHING = -1,  // nothing consumed; never reaches the parser
  TK_IDENTIFIER = 1,
  TK_LPAREN = 2,
  TK_STAR = 3,
  TK_MINUS = 4,
  TK_PLUS = 5,
  TK_AMPERSAND = 6,
  TK_DECREMENT = 7,
  TK_INCREMENT = 8,
  TK_OFFSETOF = 9,
  TK_FLOATING_CONSTANT = 10,
  TK_INTEGER_CONSTANT = 11,  // also character constants
  TK_WIDE_STRING = 12,
  TK_NOT = 13,
  TK_SIZEOF = 14,
  TK_STRING = 15,
  TK_TILDE = 16,
  TK_TYPEDEF_NAME = 34,
  TK_SEMICOLON = 36,
  TK_PACKED = 37,
  TK_COMMA = 38,
  TK_SEG16 = 39,
  TK_CONST = 40,
  TK_VOLATILE = 41,
  TK_STRUCT = 44,
  TK_UNION = 45,
  TK_AUTO = 49,
  TK_CHAR = 50,
  TK_DOUBLE = 51,
  TK_ENUM = 52,
  TK_EXTERN = 53,
  TK_FLOAT = 54,
  TK_INT = 55,
  TK_LONG = 56,
  TK_REGISTER = 57,
  TK_RPAREN = 58,
  TK_SHORT = 59,
  TK_SIGNED = 60,
  TK_STATIC = 61,
  TK_TYPEDEF = 62,
  TK_UNSIGNED = 63,
  TK_VOID = 64,
  TK_LBRACE = 71,
  TK_BUILTIN = 72,
  TK_FAR16 = 73,
  TK_OPTLINK = 74,
  TK_SYSTEM = 75,
  TK_VDD = 76,  // in the grammar; no keyword entry produces it
  TK_WHILE = 86,
  TK_BREAK = 87,
  TK_CASE = 88,
  TK_CONTINUE = 89,
  TK_DEFAULT = 90,
  TK_DO = 91,
  TK_FOR = 92,
  TK_GOTO = 93,
  TK_IF = 94,
  TK_RETURN = 95,
  TK_SWITCH = 96,
  TK_RBRACE = 111,
  TK_COLON = 113,
  TK_LBRACKET = 114,
  TK_ASSIGN = 115,
  TK_SHIFT_LEFT = 123,
  TK_SHIFT_RIGHT = 124,
  TK_RBRACKET = 131,
  TK_SLASH = 139,
  TK_ELLIPSIS = 140,
  TK_GREATER_EQUAL = 141,
  TK_GREATER = 142,
  TK_LESS_EQUAL = 143,
  TK_LESS = 144,
  TK_PERCENT = 145,
  TK_LOGICAL_AND = 146,
  TK_EQUAL = 147,
  TK_BAR = 148,
  TK_DOT = 149,
  TK_NOT_EQUAL = 150,
  TK_CARET = 151,
  TK_CDECL = 174,
  TK_FASTCALL = 175,
  TK_PASCAL = 176,
  TK_ARROW = 177,
  TK_AND_ASSIGN = 178,
  TK_MINUS_ASSIGN = 179,
  TK_SHIFT_LEFT_ASSIGN = 180,
  TK_PERCENT_ASSIGN = 181,
  TK_OR_ASSIGN = 182,
  TK_STAR_ASSIGN = 183,
  TK_SLASH_ASSIGN = 184,
  TK_SHIFT_RIGHT_ASSIGN = 185,
  TK_PLUS_ASSIGN = 186,
  TK_XOR_ASSIGN = 187,
  TK_ELSE = 188,
  TK_LOGICAL_OR = 189,
  TK_QUESTION = 190,
  TK_END_OF_INPUT = 191,
  TK_LAST_CODE = 206,  // never produced, never shifted
};

inline constexpr int tokenCodeCount = TK_LAST_CODE + 1;

struct TokenName {
  int32_t code;
  const char* text;
};

// Display texts as messages and the error recovery show them, quotes included.
inline constexpr TokenName tokenNames[] = {
    {1, "identifier"}, {2, "'('"}, {3, "'*'"}, {4, "'-'"}, {5, "'+'"}, {6, "'&'"},
    {7, "'--'"}, {8, "'++'"}, {10, "floating point constant"}, {11, "integer constant"},
    {12, "long string literal"}, {13, "'!'"}, {14, "'sizeof'"}, {15, "string literal"},
    {16, "'~'"}, {34, "typedef name"}, {36, "';'"}, {37, "'_Packed'"}, {38, "','"},
    {39, "'_Seg16'"}, {40, "'const'"}, {41, "'volatile'"}, {44, "'struct'"}, {45, "'union'"},
    {49, "'auto'"}, {50, "'char'"}, {51, "'double'"}, {52, "'enum'"}, {53, "'extern'"},
    {54, "'float'"}, {55, "'int'"}, {56, "'long'"}, {57, "'register'"}, {58, "')'"},
    {59, "'short'"}, {60, "'signed'"}, {61, "'static'"}, {62, "typedef name"},
    {63, "'unsigned'"}, {64, "'void'"}, {71, "'{'"}, {72, "'_Builtin'"}, {73, "'_Far16'"},
    {74, "'_Optlink'"}, {75, "'_System'"}, {86, "'while'"}, {87, "'break'"}, {88, "'case'"},
    {89, "'continue'"}, {90, "'default'"}, {91, "'do'"}, {92, "'for'"}, {93, "'goto'"},
    {94, "'if'"}, {95, "'return'"}, {96, "'switch'"}, {111, "'}'"}, {113, "':'"},
    {114, "'['"}, {115, "'='"}, {123, "'<<'"}, {124, "'>>'"}, {131, "']'"}, {139, "'/'"},
    {140, "'...'"}, {141, "'>='"}, {142, "'>'"}, {143, "'<='"}, {144, "'<'"}, {145, "'%'"},
    {146, "'&&'"}, {147, "'=='"}, {148, "'|'"}, {149, "'.'"}, {150, "'!='"}, {151, "'^'"},
    {174, "'_Cdecl'"}, {175, "'_Fastcall'"}, {176, "'_Pascal'"}, {177, "'->'"},
    {178, "'&='"}, {179, "'-='"}, {180, "'<<='"}, {181, "'%='"}, {182, "'|='"},
    {183, "'*='"}, {184, "'/='"}, {185, "'>>='"}, {186, "'+='"}, {187, "'^='"},
    {188, "'else'"}, {189, "'||'"}, {190, "'?'"},
};

struct TokenNameTable {
  const char* texts[tokenCodeCount] = {};
};

constexpr TokenNameTable makeTokenNameTable() {
  TokenNameTable table;
  for (const TokenName& name : tokenNames) table.texts[name.code] = name.text;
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
