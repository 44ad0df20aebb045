#include "wcode_format.h"

#include <cstring>

#include "byte_access.h"

const WcodeOperatorInfo wcodeOperators[wcodeOperatorCount] = {
#define X(name, pops, pushes) {#name, pops, pushes},
    WCODE_OPERATORS(X)
#undef X
};

int wcodeOperatorByName(const char* name) {
  for (int op = 0; op < wcodeOperatorCount; ++op)
    if (std::strcmp(wcodeOperators[op].name, name) == 0) return op;
  return -1;
}

int dataValueSize(uint8_t dataType, uint32_t itemSize) {
  switch (dataType) {
    case WDT_POINTER:
    case WDT_FAR_POINTER: return 4;
    case WDT_SIGNED:
    case WDT_UNSIGNED:
    case WDT_SIGNED_BITFIELD:
    case WDT_UNSIGNED_BITFIELD: return (itemSize == 1 || itemSize == 2 || itemSize == 4) ? int(itemSize) : 0;
    case WDT_FLOATING: return (itemSize == 4 || itemSize == 8 || itemSize == 16) ? int(itemSize) : 0;
    case WDT_STRUCTURE:
    case WDT_UNION:
    case WDT_BYTE: return 1;
    case WDT_ARRAY: return itemSize <= wcodeMaxRecordSize ? int(itemSize) : -1;
    case WDT_SYMBOL_ADDRESS:
    case WDT_LITERAL_ADDRESS: return 8;
    default: return -1;
  }
}

int literalValueSize(uint8_t dataType, uint32_t size) {
  switch (dataType) {
    case WDT_SIGNED:
    case WDT_UNSIGNED: return (size == 1 || size == 2 || size == 4) ? int(size) : 0;
    case WDT_FLOATING: return (size == 4 || size == 8 || size == 16) ? int(size) : 0;
    case WDT_ARRAY: return size <= wcodeMaxRecordSize ? int(size) : -1;
    default: return -1;
  }
}

int infoBodySize(uint32_t subKind, const uint8_t* body) {
  switch (subKind) {
    case INFO_OPTIONS: return 16;
    case INFO_NAME: return 4 + loadU16(body + 2);
    case INFO_VALUE: return 8;
    case INFO_SYMBOL_ATTRIBUTE: return 14 + loadU16(body + 12);
    case INFO_SYMBOL_VALUES: return 16;
    default: return -1;
  }
}

namespace {

using K = FieldKind;

// The named operands of each class; bytes between them are unused or zero.
constexpr WcodeField fInt[] = {{4, K::I32, "value"}};
constexpr WcodeField fInt2[] = {{4, K::I32, "a"}, {8, K::I32, "b"}};
constexpr WcodeField fType[] = {{4, K::U8, "type"}};
constexpr WcodeField fTypedValue[] = {{4, K::I32, "value"}, {8, K::U8, "type"}};
constexpr WcodeField fTypedPair[] = {{4, K::I32, "a"}, {8, K::I32, "b"}, {12, K::U8, "type"}};
constexpr WcodeField fLabel[] = {{4, K::I32, "label"}, {8, K::U16, "kind"}};
constexpr WcodeField fInt3[] = {{4, K::I32, "a"}, {8, K::I32, "b"}, {12, K::I32, "c"}};
constexpr WcodeField fInt4[] = {{4, K::I32, "a"}, {8, K::I32, "b"}, {12, K::I32, "c"}, {16, K::I32, "d"}};
constexpr WcodeField fInt5[] = {{4, K::I32, "a"},  {8, K::I32, "b"},  {12, K::I32, "c"},
                                {16, K::I32, "d"}, {20, K::I32, "e"}};
constexpr WcodeField fBlockText[] = {
    {4, K::I32, "a"},  {8, K::I32, "b"},  {12, K::I32, "c"},  {16, K::I32, "d"},     {20, K::I32, "e"},
    {24, K::I32, "f"}, {28, K::I32, "g"}, {32, K::U16, "h"}, {34, K::U16, "length"}};
constexpr WcodeField fInfo[] = {{4, K::I32, "subkind"}};
constexpr WcodeField fSymMember[] = {{4, K::I32, "symbol"}, {8, K::I32, "member"}, {12, K::I32, "offset"}};
constexpr WcodeField fSymMember2[] = {
    {4, K::I32, "symbol"}, {8, K::I32, "member"}, {12, K::I32, "c"}, {16, K::I32, "d"}};
// The flag bytes of a symbol's first record: +16 and +17 of functions (and +16 of
// pointers to functions), +19 the symbol's attributes, +23 its use.
constexpr const char* procedureBits[8] = {nullptr,   "nocalls", "main",    "prototype",
                                          "unknownargs", "argsinmemory", "builtin", "inline"};
static_assert(SYMBOL_PROCEDURE_MAIN == 1 << 2, "procedureBits names the main bit");
constexpr const char* procedureBits2[8] = {"noinline"};
constexpr const char* attributeBits[8] = {"seg16",     "source",   "const",       "volatile",
                                          "temporary", "register", "initialised", "symbol"};
constexpr const char* usageBits[8] = {nullptr, nullptr, nullptr, nullptr, "addressed", "set", "referenced"};
constexpr WcodeField fSymbolDef[] = {
    {4, K::I32, "symbol"},
    {8, K::I32, "size"},
    {12, K::I32, "related"},
    {16, K::U8, "procedure", procedureBits},
    {17, K::U8, "procedure2", procedureBits2},
    {19, K::U8, "attributes", attributeBits},
    {23, K::U8, "usage", usageBits},
    {24, K::U8, "type"},
    {25, K::U8, "storage"},
    {26, K::U8, "align"},
    {27, K::U8, "segment"},
    {30, K::U16, "length"}};
constexpr WcodeField fTypeEntry[] = {
    {4, K::I32, "entry"},   {8, K::I32, "next"}, {12, K::I32, "related"}, {16, K::I32, "offset"},
    {20, K::I32, "size"},   {36, K::U8, "type"}, {37, K::U8, "align"}};
constexpr WcodeField fNumberList[] = {{4, K::I32, "number"}, {8, K::I32, "count"}};
constexpr WcodeField fSymRef[] = {{4, K::I32, "symbol"}};
constexpr WcodeField fSymRefByte[] = {{4, K::I32, "symbol"}, {8, K::U8, "byte"}};
constexpr WcodeField fSizedOp[] = {
    {4, K::I32, "size"}, {8, K::I16, "count"}, {10, K::U8, "byte"}, {11, K::U8, "type"}};
constexpr WcodeField fCall[] = {{4, K::I32, "symbol"}, {8, K::U16, "args"}, {12, K::I16, "flag"}};
// DATA: the offset is relative to the symbol the record names. A value placed
// through a sub-symbol (a bit-field member) gives its offset from that sub-symbol, not
// from the whole object, because the back end adds the sub-symbol's own offset; a run
// of bit-field values ends with the record of symbol 0, which flushes the last word.
constexpr WcodeField fData[] = {{4, K::I32, "offset"}, {8, K::I32, "itemsize"}, {12, K::I32, "repeat"},
                                {16, K::I32, "symbol"}, {24, K::U8, "type"}};
constexpr WcodeField fLiteral[] = {{4, K::I32, "literal"}, {8, K::I32, "size"}, {12, K::I32, "count"},
                                   {16, K::U8, "type"},    {17, K::U8, "placement"}};
constexpr WcodeField fShortLiteral[] = {{4, K::I32, "literal"}, {8, K::U8, "type"}, {12, K::I32, "value"}};
constexpr WcodeField fSmall3[] = {{4, K::I16, "a"}, {6, K::I8, "b"}, {7, K::U8, "c"}};
constexpr WcodeField fSource[] = {{4, K::I32, "file"}, {10, K::U16, "length"}};
constexpr WcodeField fSmall2[] = {{4, K::I8, "a"}, {5, K::U8, "b"}};
constexpr WcodeField fSymbolStorage[] = {
    {4, K::I32, "symbol"}, {8, K::I32, "a"},  {12, K::I32, "b"},      {16, K::U8, "c"},
    {17, K::U8, "d"},      {18, K::U16, "e"}, {22, K::U16, "length"}};
constexpr WcodeField fDataAt[] = {{4, K::I32, "symbol"}};
constexpr WcodeField fSymbolName[] = {
    {4, K::I32, "symbol"},  {8, K::I32, "size"},  {12, K::I32, "parent"}, {16, K::I32, "offset"},
    {20, K::I32, "alias"},  {24, K::U32, "flags"}, {28, K::U8, "type"},   {30, K::U16, "length"}};
constexpr WcodeField fShort2[] = {{4, K::I16, "a"}, {6, K::I16, "b"}};
constexpr WcodeField fShort2Text[] = {{4, K::I16, "a"}, {6, K::I16, "b"}, {10, K::U16, "length"}};
constexpr WcodeField fInt3Text[] = {
    {4, K::I32, "a"}, {8, K::I32, "b"}, {12, K::I32, "c"}, {18, K::U16, "length"}};
constexpr WcodeField fSymOffset[] = {{4, K::I32, "symbol"}, {8, K::I32, "offset"}};
constexpr WcodeField fSymText[] = {{4, K::I32, "symbol"}, {10, K::U16, "length"}};
constexpr WcodeField fInt4Text[] = {
    {4, K::I32, "a"}, {8, K::I32, "b"}, {12, K::I32, "c"}, {16, K::I32, "d"}, {22, K::U16, "length"}};

template <size_t N>
constexpr WcodeFormatInfo format(const char* name, uint8_t fixed, const WcodeField (&fields)[N],
                                 TailKind tail = TailKind::None, uint8_t lengthAt = 0,
                                 bool readerOnly = false) {
  return {name, fixed, tail, lengthAt, readerOnly, fields, uint8_t(N)};
}
constexpr WcodeFormatInfo bare(const char* name) {
  return {name, 4, TailKind::None, 0, false, nullptr, 0};
}

// The bodies of the INFO sub-kinds, from +8.
constexpr WcodeField fInfoOptions[] = {
    {4, K::I32, "subkind"}, {8, K::U32, "options"}, {12, K::U8, "c"},  {13, K::U8, "M"},
    {14, K::U8, "O"},       {16, K::U16, "P"},      {18, K::U16, "W"}, {20, K::U16, "k"}};
constexpr WcodeField fInfoName[] = {{4, K::I32, "subkind"}, {8, K::U16, "kind"}, {10, K::U16, "length"}};
constexpr WcodeField fInfoValue[] = {{4, K::I32, "subkind"}, {8, K::U16, "kind"}, {12, K::I32, "value"}};
constexpr WcodeField fInfoAttribute[] = {{4, K::I32, "subkind"}, {8, K::U8, "kind"},   {12, K::I32, "symbol"},
                                         {16, K::I32, "value"},  {20, K::U16, "length"}};
constexpr WcodeField fInfoSymbolValues[] = {{4, K::I32, "subkind"}, {8, K::U16, "kind"},  {12, K::I32, "symbol"},
                                            {16, K::I32, "first"},  {20, K::I32, "second"}};

}  // namespace

const WcodeFormatInfo wcodeInfoFormats[infoSubKindCount] = {
    format("FmtInfo", 24, fInfoOptions),
    format("FmtInfo", 12, fInfoName, TailKind::Text, 10),
    format("FmtInfo", 16, fInfoValue),
    format("FmtInfo", 22, fInfoAttribute, TailKind::Text, 20),
    format("FmtInfo", 24, fInfoSymbolValues),
};

// Where two classes could carry an operator, the front end writes: POP bare (not with
// a count); the shifts SLL, SRL and SRA in FmtType with the left operand's data type,
// by which the back end tells an arithmetic shift from a logical one; LDA and STR of a
// whole symbol in FmtSymRef, of a member in FmtSymMember and FmtSymOffset.
const WcodeFormatInfo wcodeFormats[wcodeFormatClassEnd] = {
    {"", 0, TailKind::None, 0, true, nullptr, 0},
    bare("FmtBare"),    // the arithmetic and bitwise operators, NEG, NOT, COM, DUP, POP, RET ...
    format("FmtInt", 8, fInt),
    format("FmtInt2", 12, fInt2),
    format("FmtType", 5, fType),  // BGN; SLL, SRL, SRA
    format("FmtTypedValue", 12, fTypedValue),
    format("FmtTypedPair", 16, fTypedPair),
    format("FmtLabelDef", 12, fLabel),
    format("FmtLabelRef", 12, fLabel),
    format("FmtInt3", 16, fInt3),
    format("FmtInt5", 24, fInt5),
    format("FmtBlockText", 36, fBlockText, TailKind::Text, 34),
    format("FmtInfo", 8, fInfo, TailKind::InfoBody),
    // LDA of a member: the member number is the index of the member among its
    // parent's sub-symbol records (SYM, FmtSymbolName) in stream order, 0 for the
    // symbol itself, so that the back end finds it by counting them.
    format("FmtSymMember", 16, fSymMember),
    format("FmtSymMember2", 20, fSymMember2, TailKind::None, 0, true),
    format("FmtSymbolDef", 32, fSymbolDef, TailKind::Text, 30),
    format("FmtTypeEntry", 40, fTypeEntry),
    format("FmtNumberList", 12, fNumberList, TailKind::NumberList),
    format("FmtSymRef", 8, fSymRef),
    format("FmtSymRefByte", 12, fSymRefByte, TailKind::None, 0, true),
    format("FmtSizedOp", 12, fSizedOp, TailKind::None, 0, true),
    format("FmtCall", 16, fCall),
    format("FmtData", 28, fData, TailKind::DataValue),
    format("FmtLiteral", 20, fLiteral, TailKind::LiteralValue),
    format("FmtShortLiteral", 28, fShortLiteral),
    bare("FmtBareAlt"),
    format("FmtSmall3", 8, fSmall3, TailKind::None, 0, true),
    format("FmtSource", 12, fSource, TailKind::Text, 10),
    format("FmtSmall2", 6, fSmall2, TailKind::None, 0, true),
    format("FmtSymbolStorage", 24, fSymbolStorage, TailKind::Text, 22),
    format("FmtInt4", 20, fInt4),
    format("FmtDataAt", 8, fDataAt, TailKind::RestOfRecord, 0, true),
    format("FmtSymbolName", 32, fSymbolName, TailKind::Text, 30),
    format("FmtShort2", 8, fShort2),
    format("FmtShort2Text", 12, fShort2Text, TailKind::Text, 10),
    format("FmtInt3Text", 20, fInt3Text, TailKind::Text, 18),
    format("FmtSymOffset", 12, fSymOffset),
    format("FmtSymText", 12, fSymText, TailKind::Text, 10),
    format("FmtInt4Text", 24, fInt4Text, TailKind::Text, 22),
};

const WcodeFormatInfo& wcodeRecordFormat(const uint8_t* record, size_t length) {
  const WcodeFormatInfo& byClass = wcodeFormats[record[3] < wcodeFormatClassEnd ? record[3] : 0];
  if (record[3] != FmtInfo || length < wcodeFormats[FmtInfo].fixedSize) return byClass;
  uint32_t subKind = loadU32(record + 4);
  if (subKind >= infoSubKindCount || length < wcodeInfoFormats[subKind].fixedSize) return byClass;
  return wcodeInfoFormats[subKind];
}

WcodeFormatClass wcodeFormatByName(const char* name) {
  for (int c = 1; c < wcodeFormatClassEnd; ++c)
    if (std::strcmp(wcodeFormats[c].name, name) == 0) return WcodeFormatClass(c);
  return FmtNone;
}

long wcodeTailSize(const uint8_t* record) {
  uint8_t formatClass = record[3];
  if (formatClass == FmtNone || formatClass >= wcodeFormatClassEnd) return -1;
  const WcodeFormatInfo& f = wcodeFormats[formatClass];
  switch (f.tail) {
    case TailKind::None: return 0;
    case TailKind::Text: return loadU16(record + f.tailLengthOffset);
    case TailKind::NumberList: return 4L * loadU16(record + 8);
    case TailKind::InfoBody: return infoBodySize(loadU32(record + 4), record + 8);
    case TailKind::DataValue: return dataValueSize(record[24], loadU32(record + 8));
    case TailKind::LiteralValue: return literalValueSize(record[16], loadU32(record + 8));
    case TailKind::RestOfRecord: return long(loadU16(record)) - f.fixedSize;
  }
  return -1;
}

int64_t loadWcodeField(const uint8_t* record, const WcodeField& field) {
  const uint8_t* p = record + field.offset;
  switch (field.kind) {
    case FieldKind::I32: return int32_t(loadU32(p));
    case FieldKind::U32: return loadU32(p);
    case FieldKind::I16: return int16_t(loadU16(p));
    case FieldKind::U16: return loadU16(p);
    case FieldKind::I8: return int8_t(*p);
    case FieldKind::U8: return *p;
  }
  return 0;
}

void storeWcodeField(uint8_t* record, const WcodeField& field, int64_t value) {
  uint8_t* p = record + field.offset;
  switch (field.kind) {
    case FieldKind::I32:
    case FieldKind::U32: storeU32(p, uint32_t(value)); break;
    case FieldKind::I16:
    case FieldKind::U16: storeU16(p, uint16_t(value)); break;
    case FieldKind::I8:
    case FieldKind::U8: *p = uint8_t(value); break;
  }
}

namespace {
// Every length field, data type and sub-kind that wcodeTailSize reads lies in the
// first bytes of a record.
constexpr size_t recordHeadSize = 64;

// The fields that wcodeTailSize reads lie in the fixed part of the record's own format
// (but for an INFO record without the body of a known sub-kind): a record that holds it
// is read in place, any other through a copy padded with zeros.
bool tailFieldsInPlace(const uint8_t* record, size_t length) {
  if (length >= recordHeadSize) return true;
  if (length < wcodeHeaderSize) return false;
  const WcodeFormatInfo& own = wcodeRecordFormat(record, length);
  return length >= own.fixedSize && &own != &wcodeFormats[FmtInfo];
}
}  // namespace

long wcodeTailBeyond(const uint8_t* record, size_t length, const WcodeFormatInfo& format) {
  const uint8_t* fields = record;
  uint8_t head[recordHeadSize];
  if (!tailFieldsInPlace(record, length)) {
    std::memset(head, 0, sizeof head);
    std::memcpy(head, record, length < recordHeadSize ? length : recordHeadSize);
    fields = head;
  }
  long size = wcodeTailSize(fields);
  return size < 0 ? -1 : size - (long(format.fixedSize) - long(wcodeFormats[fields[3]].fixedSize));
}

const WcodeFormatInfo* wcodeValidRecordFormat(const uint8_t* record, size_t length) {
  if (length < wcodeHeaderSize) return nullptr;
  uint8_t formatClass = record[3];
  if (formatClass == FmtNone || formatClass >= wcodeFormatClassEnd) return nullptr;
  const WcodeFormatInfo& format = wcodeRecordFormat(record, length);
  if (length < format.fixedSize) return nullptr;
  long tail = wcodeTailBeyond(record, length, format);
  return tail >= 0 && size_t(tail) == length - format.fixedSize ? &format : nullptr;
}
