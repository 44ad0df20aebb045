// The table-driven shift-reduce parser: its stack of ParseEntry records, the main
// loop, and the grammar actions it calls for each reduction.
#pragma once
#include <array>
#include <cstdint>

#include "model/tokens.h"
#include "model/types.h"
#include "parser/parse_tables.h"
#include "preprocessor/scanner.h"

struct DeclRecord;
struct ExprNode;
struct NameCell;
struct WcodeListNode;

// The semantic value of a grammar symbol: cleared to zero when an identifier,
// typedef name, constant or string is shifted and by every action that starts a
// fresh value.
// What the code of an expression leaves (ParseValue::valueState).
enum ValueState : uint8_t {
  VS_NONE = 0,              // a condition without labels
  VS_DISCARDED = 1,         // code emitted, its value discarded
  VS_JUMPS = 2,             // a condition whose code jumps to its true or false label
  VS_CONSTANT = 3,          // a constant: the value is in the entry
  VS_VALUE = 5,             // a value computed
  VS_ADDRESS = 6,           // an address computed
  VS_TRUTH_VALUE = 8,       // a condition that leaves 0 or 1 to be tested
};

struct ParseValue {
  const char* spelling = nullptr;       // the pooled name or text
  NameCell* nameCell = nullptr;
  DeclRecord* decl = nullptr;
  int32_t arrayDimension = 0;           // the array-declarator actions
  DeclRecord* typedefDecl = nullptr;    // the typedef a type came from
  WcodeListNode* code = nullptr;        // the construct's W-code records
  WcodeListNode* tailCode = nullptr;    // records that follow a statement's body
  TypeDesc* functionType = nullptr;     // the function level a parameter list builds
  DeclRecord* firstParameter = nullptr;
  DeclRecord* lastParameter = nullptr;
  WcodeListNode* thirdCode = nullptr;
  TypeDesc type;
  TypeDesc* lastPointerLevel = nullptr;  // the level a pointer declarator appended last,
  TypeDesc* lastPointerChain = nullptr;  // while type.base was this
  DeclRecord* earlierParameters = nullptr;
  int32_t earlierParameterCount = 0;
  uint8_t earlierPrototypeFlags = 0;    // bit 4 prototype, 5, 6 variadic, 7 old style
  bool earlierListErroneous = false;    // a parameter of that list has the error type
  uint8_t storageClassCode = 0;
  bool plainMark = false;               // integral or floating without signed/unsigned
  bool typeFromTypedef = false;         // the specifiers' type was copied from a typedef
  TokenValue constValue{};              // a constant's value; a string's pooled text
  int32_t literalLength = 0;            // a string literal's length
  int32_t parameterCount = 0;
  uint8_t valueState = VS_NONE;
  int32_t trueLabel = 0;
  int32_t falseLabel = 0;
  uint8_t trueLabelKind = 0;
  uint8_t falseLabelKind = 0;
  int32_t doHeadLabel = 0;
  uint8_t doHeadKind = 0;
  uint8_t statementFlags = 0;           // identifierListFlag, listConflictFlag
  int32_t endsWith = 0;                 // 0 falls through, 1 return, 2 break/continue/goto
  int32_t labelMark = 0;                // 0 none, 1 case or default, 2 a user label
};

// The declarator ends in an identifier list.
inline constexpr uint8_t identifierListFlag = 0x01;
// A parameter list of the declarator was refused against the earlier declaration's:
// the merge of the two types stays silent about it.
inline constexpr uint8_t listConflictFlag = 0x02;
inline void noteListConflict(ParseValue& v) { v.statementFlags |= listConflictFlag; }

struct ParseEntry {
  int32_t state = 0;             // the state in which the entry's symbol was shifted
  int32_t recoveryBarrier = 0;   // 1: error recovery never pops below this entry
  int32_t symbol = 0;            // the grammar symbol held
  int32_t firstToken = 0;        // the terminal shifted into the entry
  TokenPosition position;
  ExprNode* expr = nullptr;
  ParseValue value;
};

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
