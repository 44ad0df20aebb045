// The debug type table and the $$TYPES records.
//
// The type operators of the symbol stream (PRIM, PTR, FUNC, ARRY, REC, VREC, ENDR, ENUM,
// ECON, RMEM, TDEF, TAG) each fill a row of a table indexed by the W-code type number;
// members and enumeration constants take rows above the highest type number, chained
// from their aggregate. The ENDP that closes the type definitions (operand 0 or 1)
// numbers every row that needs a record (512, 513, ... in the order the records are
// written; indexes below 512 are the primitive ones) and builds all records in one pass,
// in one of two styles: HLL (option 'd' 1) or CV (option 'd' 2). debugTypeIndex then
// answers for the symbol records of the data and code streams.
//
// Records are staged and handed to writeTypesData once more than 732 bytes wait, when
// an object file is written; the rest goes out with flushDebugRecords.
#pragma once
#include <cstdint>
#include <vector>

struct WcodeNode;

// The W-code operator that made a row.
enum DebugRowKind : int16_t {
  ROW_NONE = 0, ROW_ARRY = 55, ROW_REC = 56, ROW_PTR = 57, ROW_PRIM = 58, ROW_ENUM = 69,
  ROW_TDEF = 71, ROW_FUNC = 72, ROW_RMEM = 100, ROW_ECON = 101, ROW_ECON_WRITTEN = 107
};
inline constexpr uint8_t ROW_PRIMITIVE = 0x20, ROW_POINTER = 0x40, ROW_FUNCTION = 0x80;
inline constexpr int32_t MEMBER_BIT_FIELD = 0x02000000;
inline constexpr int32_t firstRecordIndex = 512;
inline constexpr int32_t maxDebugTypeIndex = 0x7FFF;

struct DebugTypeRow {
  int32_t typeNumber;
  int32_t link;        // target, element, return type, first member; a member: the next
  int32_t value;       // a member's byte offset; a constant's value
  int16_t dataType;
  int16_t primExtra;
  int32_t count;       // members of a record; a member: its bit-field word
  int32_t lowBound;    // an array's; an enumeration's smallest value; a member: its row
  int32_t highBound;   // an array's; an enumeration's largest value; a function: 0
  int32_t lastMember;
  int32_t attributes;
  int32_t bitFieldIndex;
  int32_t size;
  int32_t listIndex;   // a record's or enumeration's first list record, 0 none yet
  int16_t kind;
  uint8_t typeFlags;
  uint8_t defined;
  int16_t nameLength;
  const char* name;
};

struct DebugTypeState {
  bool active = false;  // initDebugInfo ran
  bool cvStyle = false;
  std::vector<DebugTypeRow> rows;
  std::vector<int32_t> indexes;
  int32_t highestTypeNumber = 0;
  int32_t rangeFirst = 0;           // the other operand of the DEF that gave the highest number
  int32_t blockRange[2] = {0, 0};   // DEF 13's operands, kept
  int32_t highestRow = 0;
  int32_t currentAggregate = 0;
  int32_t memberCount = 0;
  int32_t debugPhase = 0;
  int32_t nextIndex = firstRecordIndex;
  std::vector<uint8_t> staged;      // $$TYPES bytes not written yet
};
extern DebugTypeState debugTypes;

void initDebugInfo();
void noteDebugTypeRange(WcodeNode* def);
// Room for row n: the capacity becomes the smallest multiple of 512 at least n + 4.
void growDebugTypeTable(int32_t row);
uint16_t debugTypeIndex(int32_t row);

void* debugPrim(WcodeNode* node);
void* debugPtr(WcodeNode* node);
void* debugFunc(WcodeNode* node);
void* debugArry(WcodeNode* node);
void* debugRec(WcodeNode* node);
void* debugVrec(WcodeNode* node);
void* debugEndr(WcodeNode* node);
void* debugEnum(WcodeNode* node);
void* debugEcon(WcodeNode* node);
void* debugRmem(WcodeNode* node);
void* debugTdef(WcodeNode* node);
void* debugEndp(WcodeNode* node);
// TAG before the end of the type definitions names the current aggregate.
void nameCurrentAggregate(const char* name, int32_t length);

// The staged $$TYPES bytes written (when an object file is written) and dropped.
void flushDebugTypes();
// The failures of the debug-information writers: QWDEBUG message 6, and message 5.
[[noreturn]] void debugInternalError(int32_t line);

void resetDebugTypes();
