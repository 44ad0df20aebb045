// The table-driven shift-reduce parser: its stack of ParseEntry records, the main
// loop, and the grammar actions it calls for each reduction.
#pragma once
#include <array>
#include <cstdint>

#include "model/parse_entry.h"
#include "model/tokens.h"
#include "model/types.h"
#include "parser/parse_tables.h"
#include "preprocessor/scanner.h"

inline constexpr int32_t parseStackInitialEntries = 100;
inline constexpr int32_t parseStackGrowth = 50;
inline constexpr int32_t syntaxErrorLimit = 20;

struct ParserState {
  ParseEntry* parseStackBase = nullptr;
  int32_t parseStackSize = 0;
  ParseEntry* parseTop = nullptr;
  ParseEntry* parseValue = nullptr;
  int32_t currentToken = 0;
  TokenRecord currentTokenRecord;
  int32_t syntaxErrorCount = 0;
};
extern ParserState parser;

inline ParseEntry*& parseTop = parser.parseTop;
inline ParseEntry*& parseValue = parser.parseValue;
inline int32_t& currentToken = parser.currentToken;
inline TokenRecord& currentTokenRecord = parser.currentTokenRecord;
inline int32_t& syntaxErrorCount = parser.syntaxErrorCount;

// Read by the scanner: while set, a name whose visible ordinary declaration is a
// typedef comes as a typedef name.
inline bool& typedefNamesRecognised = scanner.typedefNamesRecognised;

// Reads the first token of the unit; its code is handed to parseTranslationUnit.
int32_t readFirstToken();
void parseTranslationUnit(int32_t firstToken);
void shiftToken(int32_t token);
// The scanner's next token becomes the current one.
void readNextToken();
void growParseStack();
// The right side of production p, counting from 0: entry i above parseValue.
inline ParseEntry& rightSide(int i) { return parseValue[i]; }


// The action of a state on a symbol: its checked entry, else its default.
int32_t parseAction(int32_t state, int32_t symbol);
