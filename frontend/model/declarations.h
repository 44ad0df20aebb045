// Declaration records: every named entity of the front end (declarations, tags,
// members, labels, typedefs, temporaries, keywords and macros) is a DeclRecord,
// allocated in order into blocks that are never freed.
#pragma once
#include <cstdint>

#include "model/types.h"

struct DeclBlock;
struct NameCell;
struct ExternName;
struct IldNode;
struct MacroSegment;
struct MacroParameter;
struct XrefReference;
struct XrefSymbol;
struct MemberSlot;

enum NameSpace : uint8_t { NS_NONE = 0, NS_ORDINARY = 1, NS_MEMBER = 2, NS_TAG = 3, NS_LABEL = 4 };

enum StorageKind : uint8_t {
  STORAGE_NONE = 0,
  STORAGE_STATIC = 1,
  STORAGE_PARAMETER = 2,
  STORAGE_TYPEDEF = 3,
  STORAGE_EXTERNAL_DEFINITION = 5,
  STORAGE_EXTERN = 6,
  STORAGE_AUTOMATIC = 7,
  STORAGE_STRING_LITERAL = 8,
  STORAGE_POINTER_CALL = 9,
  STORAGE_LABEL = 10,
};

// Bits of DeclRecord::flags.
enum DeclFlagBit : uint8_t {
  DF_USED = 0x01,               // a label: used or defined
  DF_BLOCK_EXTERN_ONLY = 0x02,  // declared only through a block-scope extern
  DF_ALLOCATED = 0x04,          // storage allocated
  DF_INITIALIZED = 0x08,        // has an initializer
  DF_DEFINED = 0x10,            // a function with its body, a defined label
  DF_ASSIGNED = 0x20,           // a value assigned
  DF_LABEL_DEFINED = 0x40,      // storage placed; a label: its statement has been seen
  DF_REFERENCED = 0x80,
};

// Bits of DeclRecord::flags2.
enum DeclFlag2Bit : uint8_t {
  DF2_SET = 0x01,             // stored to (under /Kb or /Kx: used at all)
  DF2_DECLARED = 0x02,        // made by declareName
  DF2_BLOCK_LINKAGE = 0x04,   // a block-scope extern or function: linked to the file-scope record
  DF2_NAME_TRUNCATED = 0x08,  // the external name was cut to the /H length
  DF2_ADDRESS_TAKEN = 0x20,
  DF2_RUN_START = 0x40,       // a member that starts a layout run
  DF2_BODY_OPEN = 0x80,       // a struct or union tag whose body is being read
};

// Bits of DeclRecord::declaratorFlags.
enum DeclaratorFlagBit : uint8_t {
  DCL_IDENTIFIER_LIST = 0x01,  // the function declarator ended in an identifier list
  DCL_MAKES_CALLS = 0x02,      // a defined function whose body calls a function
};

// Bits of DeclRecord::attributeFlags.
enum DeclAttributeBit : uint8_t {
  DA_LINKAGE_KEYWORD = 0x02,  // the linkage is fixed by a keyword or #pragma linkage
  DA_SEG16 = 0x04,            // #pragma seg16
  DA_PIT_STATE = 0x18,        // 1 given by a pragma, 2 from the unit's defaults
  DA_PLAIN_TYPEDEF = 0x20,    // a typedef of a plain (signedness not written) type
};

// Bits of DeclRecord::symbolRecordFlags.
enum SymbolRecordBit : uint8_t {
  SR_WRITTEN = 0x01,         // the symbol records have been written
  SR_MEMBER_WRITTEN = 0x02,  // a member's type entry has been written
  SR_TEMPORARY = 0x04,       // a compiler temporary
  SR_DEBUG_DESCRIBED = 0x08, // its debug symbol record has been made
};

// Bits of DeclRecord::subSymbolListsWritten: the four lists of a tag.
enum SubSymbolListBit : uint8_t {
  SL_POINTER_NATURAL = 0x01, SL_POINTER_PACKED = 0x02, SL_COPY_NATURAL = 0x04, SL_COPY_PACKED = 0x08,
};

// Where the debug information places a record (DeclRecord::debugKind).
enum DebugKind : int32_t {
  DBK_FILE = 0,
  DBK_PARAMETER = 2,
  DBK_TAG = 6,              // a struct, union or enum tag
  DBK_BLOCK_VARIABLE = -6,
};

// A record is all zero when it is made: its storage comes fresh from the system.
struct DeclRecord {
  DeclBlock* block;
  NameCell* nameCell;            // none for generated names
  const char* name;              // pooled
  TypeDesc type;                 // type.code is the record's kind
  DeclRecord* enclosingFunction;
  DeclRecord* next;              // the next declaration of the same name
  DeclRecord* scopeLink;         // popScope's list; for a struct or union the member order
  DeclRecord* nextRunStart;
  IldNode* subSymbols;           // members and elements of the record's own object
  // A struct or union tag: the storage reached through pointers, by layout (0 natural,
  // 1 packed); and, for tags and objects, the blocks of a structure copy by layout.
  IldNode* pointerSubSymbols[2];
  IldNode* copyBlocks[2];
  uint8_t subSymbolListsWritten; // SubSymbolListBit
  DeclRecord* nextEnumerator;
  DeclRecord* declaringTypedef;  // the typedef through which the record was declared
  ExternName* externName;
  DeclRecord* oldStyleParameters;
  const char* mapName;           // from #pragma map
  DeclRecord* nextParameter;
  int32_t enumeratorValue;       // an enumeration constant's value
  // A defined function: its codeStream records from ENT to END, and the highest code
  // label it used.
  int32_t procedureRecordCount;
  int32_t highestLabel;
  int32_t symbolWord;
  // The cross reference's places of declaration and use, and the member paths of a
  // structure or union variable.
  XrefReference* xrefFirst;
  XrefReference* xrefLast;
  MemberSlot* xrefTopSlot;
  XrefSymbol* xrefMembers;       // a tag: the copies of its members, made once
  int32_t memberCount;
  int32_t memberIndex;
  int32_t expressionWord;
  DeclRecord* handler;           // #pragma handler
  int32_t pitValue;
  uint16_t segmentNumber;
  uint16_t builtinIndex;
  int32_t labelNumber;
  int32_t offset;
  int32_t packedOffset;
  uint8_t alignment;
  uint8_t packedAlignment;
  uint8_t derivedStorageClass;
  int32_t wcodeSymbol;
  int32_t typeEntryNumber;       // a member's type-entry number
  uint8_t symbolRecordFlags;     // SymbolRecordBit
  int32_t depth;
  int32_t labelScopeLevel;       // a label: the scope level recorded for its jumps
  uint8_t nameSpace;
  uint8_t storageKind;
  uint8_t inlineRequest;         // 0 none, 1 inline, 2 noinline
  int32_t aliasClass;
  int32_t debugKind;
  int16_t debugBlock;
  // The debug type index of the declaration's type (a struct or union tag: of its
  // natural layout), and of its packed layout; 0 until described.
  int32_t debugTypeIndex;
  int32_t debugPackedTypeIndex;
  uint8_t flags;
  uint8_t flags2;
  uint8_t declaratorFlags;
  uint8_t attributeFlags;
  // Keyword entries (kind 29): the keyword's token code.
  int32_t tokenCode;
  // Macro entries (kind 28): the replacement and the parameter list (null: object-like).
  MacroSegment* macroReplacement;
  MacroParameter* macroParameters;
  // Once a closed scope's walk has found that no later walk acts on the record: where
  // such walks continue (an earlier record), valid in the epoch it was set in.
  DeclRecord* scopeSkip;
  uint32_t scopeSkipEpoch;
};

inline constexpr uint32_t declRecordsPerBlock = 292;

struct DeclBlock {
  DeclBlock* previous;
  DeclBlock* next;
  DeclRecord* first;
  DeclRecord* last;  // first + 291
  uint32_t firstOrdinal;  // the allocation order of its first record
};

struct DeclarationState {
  DeclBlock* currentDeclBlock = nullptr;
  DeclRecord* firstDeclRecord = nullptr;
  DeclRecord* lastDeclRecord = nullptr;
  uint32_t declRecordCount = 0;
  int32_t declLabelCounter = 0;   // the next label number of a declaration
  DeclRecord* mergeTarget = nullptr;
  uint32_t blockCount = 0;
  uint32_t scopeSkipEpoch = 1;   // records' skips of another epoch are void
};
extern DeclarationState declarations;

// The place of a record in the order of allocation.
uint32_t declOrdinal(const DeclRecord* record);
// A closed record may matter to a later scope walk again (its depth changed, or it was
// linked to its name again): the skips set so far are void.
inline void forgetScopeSkips() { ++declarations.scopeSkipEpoch; }

void initDeclarationRecords();
// The next record, all zero but its block.
DeclRecord* newDeclRecord();
// The first record of a fresh block linked behind the current one (newDeclRecord's step).
DeclRecord* newDeclBlock();
// The record allocated after the given one; none after the newest. No record is the
// internal error msg::KJT0001, which ends the run.
DeclRecord* NEXTDR(DeclRecord* record);
// A record's name for a message; empty for none.
inline const char* nameOf(const DeclRecord* r) { return r && r->name ? r->name : ""; }
// The first declaration in the ordinary name space of a chain of homonyms.
inline DeclRecord* ordinaryDeclaration(DeclRecord* d) {
  while (d && d->nameSpace != NS_ORDINARY) d = d->next;
  return d;
}
// The record allocated before the given one; none before the first.
DeclRecord* previousDeclRecord(DeclRecord* record);
// Numbers a record that has no label number yet, and passes its label and symbol
// numbers on to mergeTarget when one is set.
void assignLabelNumber(DeclRecord* record);
