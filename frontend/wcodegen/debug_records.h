// Debug information: the TEST and TAG records that describe declarations, and the type
// description (PRIM, ARRY, PTR, TDEF, ENUM, ECON, REC, VREC, RMEM, ENDR, FUNC, VFPAR)
// that they index. Type indexes count from 1 for the unit; a type is described once and
// its index is cached in its declaration or tag. The description collects in one list
// that goes to the symbol stream at the end of the unit, behind the DEF records of its
// counts (9 to 13); the symbol records wait in one list per declaration depth until
// their scope ends (depth 0: the end of the unit).
#pragma once
#include <cstdint>
#include <vector>

struct DeclRecord;
struct TypeDesc;
struct WcodeListNode;

inline constexpr int primaryTypeCount = 13;

struct DebugRecordState {
  bool started = false;
  int32_t typeIndex = 0;  // the last index given
  int32_t primaryIndexes[primaryTypeCount] = {};
  WcodeListNode* typeList = nullptr;
  // The DEF records 12, 11, 10, 9 and 13 at the head of the type list.
  WcodeListNode* counts[5] = {};
  std::vector<WcodeListNode*> levelLists;  // by declaration depth
  int32_t typedefIndex = 0;  // the typedef of the declaration being described; 0 none
  bool parameterList = false;
  int32_t functionCount = 0;
};
extern DebugRecordState debugRecords;

// The TEST (or, for a typedef, TAG) record of a declaration.
void emitDebugSymbol(DeclRecord* decl);
// The type index of a declaration's type; -1 for none.
int32_t declarationTypeIndex(DeclRecord* decl);
// The type index of a type, described on first use.
int32_t processType2(const TypeDesc* type);
int32_t primaryTypeIndex(const TypeDesc& type);
int32_t matchPrimaryType(int32_t kind, int32_t code);
int32_t selectEnumSize(const TypeDesc& type);
int32_t typeCode(const TypeDesc& type);
int32_t storageClass(const DeclRecord* decl);
uint32_t debugAttributes(const DeclRecord* decl);
uint32_t debugBitfieldWord(const DeclRecord* decl, bool packedTag);
// Writes the symbol list of a depth to the data stream and empties it.
void flushDebugLevel(int32_t depth);
// The end of the unit: the file-scope symbols and the type description.
void emitFileScopeDebugInfo();
