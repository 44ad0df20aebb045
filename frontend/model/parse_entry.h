// The parser's stack entries: the semantic value of each grammar symbol, which the
// declarations, statements and expression code read and fill.
#pragma once
#include <cstdint>

#include "model/tokens.h"
#include "model/types.h"

struct DeclRecord;
struct ExprNode;
struct NameCell;
struct WcodeListNode;
struct IldNode;

// What an lvalue designates: the object its value lies in (none when it is reached
// through a pointer), that object's sub-symbols and type, and the byte offset of the
// designated part.
struct LvalueDesignation {
  DeclRecord* baseDecl = nullptr;
  IldNode* baseIlds = nullptr;
  TypeDesc* baseType = nullptr;
  int32_t baseOffset = 0;
  uint8_t lvalueFlags = 0;  // bit 0: the designation is valid
};
inline constexpr uint8_t designationValid = 0x01;
// The designated object is reached through an address (after *, ->, a subscript):
// it is loaded with IND and stored with STO rather than named by LOD and STR.
inline constexpr uint8_t designationAddressed = 0x02;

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
  DeclRecord* lastEnumerator = nullptr;  // an enumerator list: its latest enumerator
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
  uint8_t statementFlags = 0;           // identifierListFlag ... loopHeadFlag
  int32_t endsWith = 0;                 // 0 falls through, 1 return, 2 break/continue/goto
  // What an expression's code left, from its tree.
  uint8_t storageKind = 0;              // of the declaration the value designates
  int32_t labelNumber = 0;              // that declaration's label number
  bool sideEffect = false;
  LvalueDesignation designation;
  int32_t labelMark = 0;                // 0 none, 1 case or default, 2 a user label
};

// The declarator ends in an identifier list.
inline constexpr uint8_t identifierListFlag = 0x01;
// A parameter list of the declarator was refused against the earlier declaration's:
// the merge of the two types stays silent about it.
inline constexpr uint8_t listConflictFlag = 0x02;
inline void noteListConflict(ParseValue& v) { v.statementFlags |= listConflictFlag; }
// The statement is empty: `;` or `{}`.
inline constexpr uint8_t emptyStatementFlag = 0x04;
// The entry is the head of a switch or of a loop still open on the parse stack; break
// and continue look for them.
inline constexpr uint8_t switchHeadFlag = 0x08;
inline constexpr uint8_t loopHeadFlag = 0x10;

struct ParseEntry {
  int32_t state = 0;             // the state in which the entry's symbol was shifted
  int32_t recoveryBarrier = 0;   // 1: error recovery never pops below this entry
  int32_t symbol = 0;            // the grammar symbol held
  int32_t firstToken = 0;        // the terminal shifted into the entry
  TokenPosition position;
  ExprNode* expr = nullptr;
  ParseValue value;
};
