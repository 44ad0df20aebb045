// W-code: the record format shared by the front end, which writes the three streams,
// and the back ends, which read them. A record is a packed little-endian byte run:
//   +0 u16 length (the whole record, tail included)   +2 u8 opcode   +3 u8 format class
// followed by the operands of its format class and, for some classes, a tail.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr size_t wcodeHeaderSize = 4;
inline constexpr size_t wcodeMaxRecordSize = 16384;  // the reader's buffer holds a whole record
inline constexpr uint32_t wcodeMaxLiteralNumber = 32767;  // read back as a signed 16-bit number
inline constexpr uint8_t wcodeLastStreamOpcode = 106;    // opcodes above are the back end's own

// ---- Operators: name, values popped, values pushed ------------------------------
#define WCODE_OPERATORS(X)                                                                    \
  X(UNK, 1, 1) X(ABS, 1, 1) X(NEG, 1, 1) X(NOT, 1, 1) X(DEC, 1, 1) X(INC, 1, 1) X(IND, 1, 1)    \
  X(DUP, 1, 2) X(FJP, 1, 0) X(TJP, 1, 0) X(UJP, 0, 0) X(PSTR, 0, 0) X(STR, 1, 0) X(ADD, 2, 1)  \
  X(DIV, 2, 1) X(MOD, 2, 1) X(MPY, 2, 1) X(SUB, 2, 1) X(EQU, 2, 1) X(GEQ, 2, 1) X(GRT, 2, 1)   \
  X(LEQ, 2, 1) X(LES, 2, 1) X(NEQ, 2, 1) X(IXA, 2, 1) X(SWP, 2, 2) X(STO, 2, 0) X(LDC, 0, 1)   \
  X(LCA, 0, 1) X(LDA, 0, 1) X(LOD, 0, 1) X(RET, 0, 0) X(BGN, 0, 0) X(LAB, 0, 0) X(SYM, 0, 0)   \
  X(END, 0, 0) X(DEF, 0, 0) X(LOC, 0, 0) X(LEX, 0, 0) X(CUP, 0, 1) X(ENT, 0, 0) X(CFP, 1, 1)   \
  X(OPTN, 0, 0) X(EOF, 0, 0) X(ANDI, 2, 1) X(ORI, 2, 1) X(XORI, 2, 1) X(DATA, 0, 0)           \
  X(SLA, 2, 1) X(SRA, 2, 1) X(SLL, 2, 1) X(SRL, 2, 1) X(POP, 1, 0) X(RND, 1, 1) X(ENDP, 0, 0)  \
  X(ARRY, 0, 0) X(REC, 0, 0) X(PTR, 0, 0) X(PRIM, 0, 0) X(SPAC, 0, 0) X(ENDR, 0, 0)           \
  X(SET, 0, 0) X(TAG, 0, 0) X(GLAB, 1, 1) X(KILL, 0, 0) X(CONV, 1, 1) X(BSCP, 0, 0)           \
  X(ESCP, 0, 0) X(TEST, 0, 0) X(ENUM, 0, 0) X(VREC, 0, 0) X(TDEF, 0, 0) X(FUNC, 0, 0)         \
  X(SRC, 0, 0) X(FILL, 2, 0) X(EMAP, 0, 0) X(INFO, 0, 0) X(RSTR, 1, 0) X(CMP, 2, 0)           \
  X(DIVR, 2, 2) X(IJMP, 1, 0) X(LODL, 0, 1) X(SHFD, 1, 1) X(SETI, 2, 0) X(OVER, 1, 1)         \
  X(SYMT, 0, 0) X(SYMA, 0, 0) X(SYMB, 0, 0) X(SWE, 1, 0) X(ENDS, 0, 0) X(CASE, 0, 0)          \
  X(BRK, 0, 0) X(LIT, 0, 0) X(SUBA, 2, 1) X(ADDA, 2, 1) X(MODA, 2, 1) X(CHK, 2, 0)            \
  X(COM, 1, 1) X(SNEW, 1, 1) X(ENV, 0, 0) X(RMEM, 0, 0) X(ECON, 0, 0) X(VPALI, 0, 0)          \
  X(VBLK, 0, 0) X(VFPAR, 0, 0) X(VCHKO, 0, 0) X(PAR, 0, 0) X(NOP, 0, 0) X(IMG, 0, 1)          \
  X(SENT, 0, 0) X(LGR, 0, 1) X(SGR, 1, 0) X(KGR, 0, 0)

enum WcodeOperator : uint8_t {
#define X(name, pops, pushes) OP_##name,
  WCODE_OPERATORS(X)
#undef X
  wcodeOperatorCount
};
static_assert(wcodeOperatorCount == 113 && OP_PAR == 106 && OP_EOF == 43 && OP_LIT == 92);

struct WcodeOperatorInfo {
  const char* name;
  uint8_t pops;
  uint8_t pushes;
};
extern const WcodeOperatorInfo wcodeOperators[wcodeOperatorCount];
// The operator of a name, or -1.
int wcodeOperatorByName(const char* name);

// ---- Data types ----------------------------------------------------------------
// Every data type that the streams or the back end's own nodes carry.
enum WcodeDataType : uint8_t {
  WDT_NONE = 0,
  WDT_ADDRESS_CONSTANT = 1,   // an address the back end computes
  WDT_FUNCTION_POINTER = 2,
  WDT_DWORD_PAIR = 3,         // two dwords: a procedure's address and its display
  WDT_POINTER = 4,
  WDT_SIGNED = 5,
  WDT_UNSIGNED = 6,
  WDT_SIGNED_BITFIELD = 7,
  WDT_UNSIGNED_BITFIELD = 8,
  WDT_AGGREGATE9 = 9,         // byte blocks passed and returned as aggregates
  WDT_AGGREGATE10 = 10,
  WDT_FLOATING = 11,
  WDT_BYTE = 13,  // read as 16
  WDT_FUNCTION = 14,
  WDT_LABEL = 15,
  WDT_STRUCTURE = 16,
  WDT_ARRAY = 17,
  WDT_UNION = 18,
  WDT_VOID = 19,
  WDT_SYMBOL_ADDRESS = 20,
  WDT_LITERAL_ADDRESS = 21,
  WDT_ADDRESS_ONLY = 22,      // a DATA address without a target symbol
  WDT_SIZE_PLACE = 23,        // a DATA value of 4 bytes that the end of the unit completes
  WDT_NULL_POINTER = 24,
  WDT_FAR_POINTER = 25,
  WDT_FLOAT_PAIR = 26,        // two floating values: a call's result and its IMG
  WDT_STRING = 27,            // a 4-byte argument, bytes as data; no result, no comparison
  WDT_AGGREGATE91 = 91,       // an aggregate argument; no comparison
  WDT_STRING16 = 92,          // a string constant of a 16-bit segment
  WDT_FRAME_OFFSET = 111,     // a DATA value plus the frame offset of an automatic symbol
};

// The scalars that general registers hold: passed in a dword of the argument area,
// returned in EAX.
constexpr bool isGeneralScalarDataType(uint8_t dataType) {
  switch (dataType) {
    case WDT_ADDRESS_CONSTANT: case WDT_FUNCTION_POINTER: case WDT_POINTER: case WDT_SIGNED:
    case WDT_UNSIGNED: case WDT_FUNCTION: case WDT_VOID: case WDT_SYMBOL_ADDRESS:
    case WDT_LITERAL_ADDRESS: case WDT_NULL_POINTER: case WDT_FAR_POINTER:
      return true;
    default: return false;
  }
}
// The aggregates: passed in the argument area by their size, returned through a buffer
// whose address the caller passes, kept in memory.
constexpr bool isAggregateDataType(uint8_t dataType) {
  return dataType == WDT_AGGREGATE9 || dataType == WDT_AGGREGATE10 || dataType == WDT_STRUCTURE ||
         dataType == WDT_ARRAY || dataType == WDT_UNION;
}
// The aggregates of C, which stores copy, calls push by their bytes and comparisons
// compare as strings.
constexpr bool isStructureArrayOrUnion(uint8_t dataType) {
  return dataType == WDT_STRUCTURE || dataType == WDT_ARRAY || dataType == WDT_UNION;
}

// A data type as the back end reads it: 13 stands for 16 wherever a data type is read.
inline uint8_t wcodeReadDataType(uint8_t dataType) {
  return dataType == WDT_BYTE ? uint8_t(WDT_STRUCTURE) : dataType;
}

// Value bytes of a DATA record by its data type and item size; -1 for a data type that
// a DATA record cannot carry.
int dataValueSize(uint8_t dataType, uint32_t itemSize);
// Value bytes of a LIT record (class 23) by its data type and size; -1 likewise.
int literalValueSize(uint8_t dataType, uint32_t size);

// ---- Option letters -------------------------------------------------------------
// The option letter of an OPTN record (+8; its value at +4), also the letters that the
// bits and fields of an INFO options block stand for. The back end keeps one value per
// letter, indexed by the letter's character code.
enum OptionLetter : uint8_t {
  OPTION_BLOCK_BIT1 = '?',            // bit 1 of an options block, read and kept
  OPTION_ENTRY_NAME = 'D',            // non-zero: the unit names its entry symbol
  OPTION_PROCESSOR = 'M',             // the target processor: PROCESSOR_3 or PROCESSOR_4
  OPTION_OPT_LEVEL = 'O',             // the optimization level of the procedures that follow
  OPTION_PAGE_LENGTH = 'P',           // the listing's page length
  OPTION_FLOAT_VALUES_KEPT = 'Q',     // x87 values are kept as they are computed
  OPTION_SEGMENT16_CONVERSIONS = 'R', // the unit converts between flat and 16:16 pointers
  OPTION_GT = 'T',                    // /Gt, written by the front end, unread
  OPTION_BLOCK_W = 'W',               // a field of an options block, read and kept
  OPTION_SEGMENT_MODEL = 'c',         // the segment model: 0, SEGMENT_MODEL_KJT or _ZOL
  OPTION_DEBUG_INFO = 'd',            // the debug-information style: 0 none, 1 or 2
  OPTION_ENTRY_DESCRIPTOR = 'e',      // non-zero: a unit with main gets the entry descriptor
  OPTION_LINE_NUMBERS = 'g',          // line numbers without debug information
  OPTION_PROFILING_HOOKS = 'h',       // procedures call the profiling hook at entry
  OPTION_STACK16 = 'k',               // added to the 16-bit thunk prologue's second size
  OPTION_EVERY_LINE = 'l',            // a line entry per LOC record, FWAIT after x87 loads
  OPTION_SAVE_SEGMENTS = 'o',         // exported procedures save DS and ES
  OPTION_STACK_PROBES = 'p',          // stack probes on
  OPTION_UNGUARDED_SHIFTS = 'q',      // variable shift counts are taken as in range
  OPTION_THUNK_PROLOG = 'r',          // the symbol number of the 16-bit thunk prologue
  OPTION_THUNK_CALL = 't',            // the symbol number of the 16-bit thunk call routine
  OPTION_GR = 'z',                    // /Gr; zero: conversion routines, locals below ESP
};
// Values of OPTION_PROCESSOR and OPTION_SEGMENT_MODEL.
enum ProcessorOption : int32_t { PROCESSOR_3 = 3, PROCESSOR_4 = 4 };
enum SegmentModelOption : int32_t { SEGMENT_MODEL_KJT = 'd', SEGMENT_MODEL_ZOL = 'e' };

// ---- Sub-kinds and label kinds ---------------------------------------------------
enum InfoSubKind : uint32_t {
  INFO_OPTIONS = 0, INFO_NAME = 1, INFO_VALUE = 2, INFO_SYMBOL_ATTRIBUTE = 3, INFO_SYMBOL_VALUES = 4,
};
// Body bytes of an INFO record after its sub-kind, from the body's own length fields;
// -1 for an unknown sub-kind.
int infoBodySize(uint32_t subKind, const uint8_t* body);

enum InfoNameKind : uint16_t {
  INFO_NAME_COMMENT = 0, INFO_NAME_COMMENT_OR_DRIVER = 1, INFO_NAME_ENTRY = 2,
  INFO_NAME_DEFAULT_LIBRARY = 4,
};

enum DefSubKind : uint32_t {
  DEF_SYMBOL_COUNT = 1, DEF_TYPE_ENTRY_COUNT = 2, DEF_LITERAL_COUNT = 5, DEF_LABEL_COUNT = 7,
  DEF_RECORD_COUNT = 8, DEF_DEBUG_HEAD = 9, DEF_DEBUG_FUNCTIONS = 10, DEF_DEBUG_SYMBOLS = 11,
  DEF_DEBUG_TYPES = 12, DEF_DEBUG_BLOCKS = 13, DEF_DATA_SEGMENT_NAMES = 14,
  DEF_CODE_SEGMENT_NAMES = 15, DEF_SEGMENT_NAME_BYTES = 16,
};

// The procedure flag byte of a symbol's definition (SYM, +16): the bit that marks the
// program's main, set by the front end on an external main and read by the back end,
// whose object file then says it is the main module.
inline constexpr uint8_t SYMBOL_PROCEDURE_MAIN = 0x04;

enum WcodeLabelKind : uint16_t {
  LABEL_STATEMENT = 1, LABEL_USER = 2, LABEL_LOOP_HEAD = 4, LABEL_LOOP_EXIT = 8, LABEL_EXIT = 16,
};

// ---- Format classes --------------------------------------------------------------
#define WCODE_FORMAT_CLASSES(X)                                                             \
  X(FmtBare) X(FmtInt) X(FmtInt2) X(FmtType) X(FmtTypedValue) X(FmtTypedPair) X(FmtLabelDef) \
  X(FmtLabelRef) X(FmtInt3) X(FmtInt5) X(FmtBlockText) X(FmtInfo) X(FmtSymMember)           \
  X(FmtSymMember2) X(FmtSymbolDef) X(FmtTypeEntry) X(FmtNumberList) X(FmtSymRef)            \
  X(FmtSymRefByte) X(FmtSizedOp) X(FmtCall) X(FmtData) X(FmtLiteral) X(FmtShortLiteral)     \
  X(FmtBareAlt) X(FmtSmall3) X(FmtSource) X(FmtSmall2) X(FmtSymbolStorage) X(FmtInt4)       \
  X(FmtDataAt) X(FmtSymbolName) X(FmtShort2) X(FmtShort2Text) X(FmtInt3Text) X(FmtSymOffset) \
  X(FmtSymText) X(FmtInt4Text)

enum WcodeFormatClass : uint8_t {
  FmtNone = 0,
#define X(name) name,
  WCODE_FORMAT_CLASSES(X)
#undef X
  wcodeFormatClassEnd
};
static_assert(wcodeFormatClassEnd == 39 && FmtInt4Text == 38 && FmtData == 22);

enum class FieldKind : uint8_t { I32, U32, I16, U16, I8, U8 };

struct WcodeField {
  uint8_t offset;
  FieldKind kind;
  const char* name;
  // A flag field: the names of its bits from bit 0 (null for a bit without a name),
  // as many as the field is wide.
  const char* const* bitNames = nullptr;
};

// What follows the fixed part.
enum class TailKind : uint8_t {
  None,
  Text,         // a u16 length at tailLengthOffset, that many bytes
  NumberList,   // the count at +8 (low 16 bits used), that many i32
  InfoBody,     // by the sub-kind at +4
  DataValue,    // by the data type at +24 and the item size at +8
  LiteralValue, // by the data type at +16 and the size at +8
  RestOfRecord, // every byte up to the record's length
};

struct WcodeFormatInfo {
  const char* name;
  uint8_t fixedSize;
  TailKind tail;
  uint8_t tailLengthOffset;
  bool readerOnly;
  const WcodeField* fields;  // the named operands, in offset order
  uint8_t fieldCount;
};
// By format class; entry 0 is empty.
extern const WcodeFormatInfo wcodeFormats[wcodeFormatClassEnd];
// The INFO record (class 12) of each known sub-kind with its body's fields: the fixed
// part covers the header, the sub-kind and the body up to its text, if it has one.
inline constexpr uint32_t infoSubKindCount = 5;
extern const WcodeFormatInfo wcodeInfoFormats[infoSubKindCount];
// The format of a record with its INFO body fields: for an INFO record of a known
// sub-kind long enough to hold it, its entry in wcodeInfoFormats, otherwise its class's.
const WcodeFormatInfo& wcodeRecordFormat(const uint8_t* record, size_t length);
// The format class of a name such as "FmtData", or FmtNone.
WcodeFormatClass wcodeFormatByName(const char* name);

// The tail length that a whole record implies by its own length fields and data type
// (an INFO body's length fields lie in the body), or -1 when it names an impossible
// tail. The caller has checked that the record's bytes reach its fixed part and, for
// INFO, its body's length fields.
long wcodeTailSize(const uint8_t* record);

// The tail that a record's own fields imply beyond the fixed part of the given format
// (an INFO body's format is longer than its class's), or -1 when they name an
// impossible tail. Reads no byte at or past record + length: the fields are taken from
// a copy of the record's head padded with zeros, and a length field lies inside the
// tail it implies, so a tail that fills the record never depended on the zeros.
long wcodeTailBeyond(const uint8_t* record, size_t length, const WcodeFormatInfo& format);
// The format of a whole record of length bytes when it is valid, else null: a known
// format class, the fixed part within the record and a tail that fills exactly the
// rest. Reads no byte at or past record + length.
const WcodeFormatInfo* wcodeValidRecordFormat(const uint8_t* record, size_t length);

// Field access on a record's bytes by the field's kind (sign-extended to 64 bits).
int64_t loadWcodeField(const uint8_t* record, const WcodeField& field);
void storeWcodeField(uint8_t* record, const WcodeField& field, int64_t value);
