// The back end's named things: every variable, procedure, data item, label and
// temporary is a SymbolEntry; the W-code type entries are TypeEntrys.
#pragma once
#include <cstdint>

#include "wcode_format.h"

struct TypeEntry {
  int32_t number;         // the W-code type-entry number
  const char* name;
  TypeEntry* elementType;
  TypeEntry* baseType;
  int32_t values[4];      // next member's entry, related entry, offset, size
  int32_t value5;
  uint8_t dataType;
  uint8_t alignment;      // the size when below 4, else 4 or the given value
};

// The W-code definition flags of a symbol (symbolFlags, the first flag word of its
// definition record), by the names the W-code format gives the bits.
inline constexpr uint32_t SYM_SECONDARY_ENTRY = 0x01;  // ENT of it becomes SENT
inline constexpr uint32_t SYM_NO_CALLS = 0x02;         // exposesRegisterUse
// A procedure's definition: a prototype; arguments that may lie in memory (an open
// parameter list, or no prototype).
inline constexpr uint32_t SYM_PROTOTYPE = 0x08, SYM_ARGUMENTS_IN_MEMORY = 0x20;
inline constexpr uint32_t SYM_MAIN_PROCEDURE = SYMBOL_PROCEDURE_MAIN;
inline constexpr uint32_t SYM_BUILTIN = 0x40;          // candidate for a built-in function
inline constexpr uint32_t SYM_SEG16 = 0x01000000;      // placed in 16-bit data
inline constexpr uint32_t SYM_CONST = 0x04000000;
inline constexpr uint32_t SYM_VOLATILE = 0x08000000;
inline constexpr uint32_t SYM_TEMPORARY = 0x10000000;  // also set by KILL
inline constexpr uint32_t SYM_INITIALISED = 0x40000000;
inline constexpr uint32_t SYM_SYMBOL = 0x80000000;     // needs storage
// The second flag word (symbolFlags2).
inline constexpr uint32_t SYM2_ADDRESS_TAKEN = 0x10000000;
// procFlags.
inline constexpr uint16_t PROC_USES_X87 = 0x01;
inline constexpr uint16_t PROC_ATTRIBUTE = 0x08;
inline constexpr uint16_t PROC_NO_TAIL_CALLS = 0x10;
inline constexpr uint16_t PROC_SETJMP = 0x80;
inline constexpr uint16_t PROC_CALLS_PARMDWORDS = 0x0400;

// Storage classes: the front end's (W-code) and those the back end gives its own symbols.
inline constexpr uint8_t STORAGE_AUTOMATIC = 1;
inline constexpr uint8_t STORAGE_PARAMETER = 2;
inline constexpr uint8_t STORAGE_PUBLIC = 4;
inline constexpr uint8_t STORAGE_SECOND_DATA = 6;
inline constexpr uint8_t STORAGE_STATIC = 7;
inline constexpr uint8_t STORAGE_EXTERNAL_DEFINITION = 9;
inline constexpr uint8_t STORAGE_EXTERNAL_REFERENCE = 10;
inline constexpr uint8_t STORAGE_THUNK = 11;
inline constexpr uint8_t STORAGE_BUILTIN = 66;
inline constexpr uint8_t STORAGE_LABEL = 92;  // a label of code
// The back end's linkage codes (the calling conventions of code generation).
inline constexpr uint8_t LINKAGE_CODE_OPTLINK = 1;
inline constexpr uint8_t LINKAGE_CODE_SYSTEM = 4;
inline constexpr uint8_t LINKAGE_CODE_6 = 6;
inline constexpr uint8_t LINKAGE_CODE_FAR16_CDECL = 7;
inline constexpr uint8_t LINKAGE_CODE_FAR16_PASCAL = 8;
inline constexpr uint8_t LINKAGE_CODE_FAR16_FASTCALL = 9;
inline constexpr uint8_t LINKAGE_CODE_11 = 11;
inline constexpr uint8_t LINKAGE_BUILTIN_CODE = 122;

// registerUseFlags of a procedure: the use of its registers is recorded; it allocates
// stack at run time (SNEW).
inline constexpr uint8_t REGISTER_USE_RECORDED = 0x01, REGISTER_USE_DYNAMIC_STACK = 0x80;

struct SymbolEntry;

// A procedure's attributes for the ZOL model's procedure block: its attribute value, the
// symbol its frame description names, the attribute word W with its two bytes, and the
// optional part (symbol number Y and two words).
struct ZolAttributes {
  int32_t value;
  SymbolEntry* frameDescription;  // null when none is named
  uint16_t word;                  // W
  uint8_t bytes[2];
  int32_t optionalSymbol;         // Y
  uint32_t optionalWords[2];
};

struct SymbolEntry {
  int32_t number;           // the W-code symbol number (0 for the back end's own)
  const char* name;         // the name used in the output
  const char* definedName;  // the name as defined
  TypeEntry* typeEntry;     // result type for procedures
  int32_t storageValue;
  SymbolEntry* related;     // the containing symbol of a part; a temporary's procedure
  int32_t relatedNumber;    // a containing symbol not defined yet
  int32_t externalIndex;
  int32_t offset;
  uint32_t size;
  uint8_t storageClass;
  uint32_t symbolFlags;
  uint32_t symbolFlags2;
  uint16_t definitionValue;
  uint8_t dataType;
  uint8_t nestingLevel;
  uint8_t alignment;
  uint8_t isPart;           // a part of related at offset
  SymbolEntry* nextParameter;
  uint32_t parameterAreaSize;
  uint32_t tempFrameSize;
  int32_t codeIndex;
  int32_t callCount;
  int32_t attribute1;       // labels: the third byte is the label kind
  int32_t attribute2;
  int32_t attribute3;
  uint8_t placement[16];
  uint16_t argumentArea16;
  uint16_t storageValue2;
  uint8_t linkage;
  uint16_t procFlags;
  uint8_t registerUseFlags;
  uint8_t freeFloatRegisterCount;
  // Kept for the static data and the frame layout.
  uint16_t segmentCode;
  uint8_t segmentNumber;    // the definition's 1-based segment name number, 0 none
  uint8_t placed;
  int32_t literalNumber;
  struct DataSymbolState* dataState;  // chunks, list position and listing text of data
  uint16_t bitPosition;     // bit-field members
  uint16_t bitWidth;
  // The parts of a symbol in stream order: member number n is the n-th.
  SymbolEntry* firstPart;
  SymbolEntry* nextPart;
  int32_t partCount;
  SymbolEntry* nextLabel;   // labels: the chain of their procedure's labels
  uint8_t labelKept;        // a label that outlives its procedure (a reference waits for it)
  // Labels, for the loop passes' flow graph: the node of the block the label starts, and
  // the jumps to it from its own block or a later one.
  struct FlowNode* flowNode = nullptr;
  uint16_t backwardJumps = 0;
  // Frame layout: a local's uses, its link in its alignment bucket and the size it is
  // packed with; a procedure's packing record, laid-out flag, incoming-argument cursor
  // and the last parameter of its chain.
  uint32_t useCount;
  SymbolEntry* bucketNext;
  uint32_t packingSize;
  struct FramePacking* framePacking;
  uint8_t laidOut;
  int32_t argumentCursor;
  SymbolEntry* lastParameter;
  // A 16-bit procedure's thunk symbol (its offset in the thunk segment).
  SymbolEntry* thunk;
  // Given when the W-code gave the procedure an attribute of kind 0 (ZOL model only).
  ZolAttributes* zolAttributes;
  // Where the object writer placed a label or a procedure in its code segment; -1 until
  // it is placed.
  int32_t labelOffset = -1;
  int32_t procedureOffset = -1;
  // The debug type of a named variable or procedure, 0 without debug information.
  uint16_t debugTypeIndex = 0;
  // A register parameter that the optimizer keeps in the register it arrives in: nothing
  // ever writes its frame slot.
  uint8_t keptInRegister = 0;
};
