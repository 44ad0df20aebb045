/*
 * Makes W-code records, each as a list of one pooled node that the caller can join, write or free.
 * Most makers hand their operands to recordOf, which zeroes a node and stores them through the
 * field table of the format class; INFO, DATA and LIT makers may then add a body or value. Any
 * added bytes must also go through addLength, because recordBytes refuses a record whose stored
 * length is wrong. Tails are kept by pointer, so text or blocks passed in must last until the
 * record is written.
 */
#include "wcodegen/wcode_records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/arena.h"
#include "base/diagnostics.h"
#include "byte_access.h"
#include "wcode_format.h"
#include "wcodegen/constant_pool.h"

namespace {

// A pooled literal and a read-only string carry the same placement value, 1.
constexpr uint8_t literalPoolPlacement = 1;
constexpr uint8_t readOnlyPlacement = 1;
constexpr uint8_t writablePlacement = 2;

[[noreturn]] void internalError(const char* tag) {
  reportDiagnostic(msg::KJT0001, currentPosition(), tag, nullptr);
  std::abort();  // not reached: severity 50 ends the run
}

// A record of the class's fixed size with every byte zero, so that no leftover of
// the node reaches a stream.
WcodeListNode* startRecord(uint8_t opcode, WcodeFormatClass formatClass) {
  WcodeListNode* node = newWcodeNode();
  std::memset(node->record, 0, wcodeNodeRecordSize);
  node->tail = nullptr;
  // The header is the length in two bytes, the opcode, then the format class. The length covers
  // just the fixed part until addLength raises it.
  storeU16(node->record, wcodeFormats[formatClass].fixedSize);
  node->record[2] = opcode;
  node->record[3] = formatClass;
  return node;
}

// The sum is checked at full width, before it is cut to the 16 bits of the length field.
void addLength(WcodeListNode* n, size_t extra) {
  size_t length = loadU16(n->record) + extra;
  if (length > wcodeMaxRecordSize) internalError("OUTWLIST");
  storeU16(n->record, uint16_t(length));
}

// A tail of size bytes whose length the record carries at lengthOffset.
void attachTail(WcodeListNode* n, size_t lengthOffset, const void* bytes, size_t size) {
  addLength(n, size);
  // Offset 0 is the record's own length, so a lengthOffset of 0 can stand for a class without a
  // tail length field.
  if (lengthOffset) storeU16(n->record + lengthOffset, uint16_t(size));
  n->tail = size ? static_cast<const uint8_t*>(bytes) : nullptr;
}

// The terminator is not part of the tail: "abc" adds 3 bytes. A null text counts as an empty one.
void attachText(WcodeListNode* n, size_t lengthOffset, const char* text) {
  attachTail(n, lengthOffset, text, text ? std::strlen(text) : 0);
}

// A record whose named operands take the values in the order of its class's fields;
// a text tail's length field, the last field, is set from the text.
WcodeListNode* recordOf(uint8_t opcode, WcodeFormatClass formatClass,
                        std::initializer_list<int32_t> values, const char* text = nullptr) {
  WcodeListNode* n = startRecord(opcode, formatClass);
  const WcodeFormatInfo& format = wcodeFormats[formatClass];
  const WcodeField* field = format.fields;
  // Nothing checks the number of values against the table, so a maker must not pass more than its
  // class has fields. Fields left out stay zero.
  for (int32_t v : values) storeWcodeField(n->record, *field++, v);
  if (format.tail == TailKind::Text) attachText(n, format.tailLengthOffset, text);
  return n;
}

// An INFO record whose body is a fresh permanent block.
WcodeListNode* infoRecord(uint32_t subKind, size_t bodySize, uint8_t*& body) {
  WcodeListNode* n = startRecord(OP_INFO, FmtInfo);
  storeU32(n->record + 4, subKind);
  // This has to come before the allocation, which takes a 32-bit size. addLength does not return
  // for such a size, so the length is never added twice.
  if (bodySize > wcodeMaxRecordSize) addLength(n, bodySize);  // reports the overlong record
  // The node does not own its tail, and copyWcodeList lets copies share it, so the body must
  // outlive them all.
  body = static_cast<uint8_t*>(permanentAlloc(uint32_t(bodySize)));
  attachTail(n, 0, body, bodySize);
  return n;
}

WcodeListNode* dataRecord(int32_t offset, uint32_t itemSize, int32_t repeat, int32_t symbol,
                          uint8_t dataType) {
  return recordOf(OP_DATA, FmtData, {offset, int32_t(itemSize), repeat, symbol, dataType});
}

}  // namespace

// Operands start as zero for the caller to fill in. The class indexes wcodeFormats unchecked, so
// it must be a valid one.
WcodeListNode* makeFixedRecord(uint8_t opcode, uint8_t formatClass) {
  return startRecord(opcode, WcodeFormatClass(formatClass));
}

// Attach a text once per record: a second would replace the tail while the length counted both,
// and recordBytes would refuse the record.
void attachRecordText(WcodeListNode* record, const char* text) {
  attachText(record, wcodeFormats[record->record[3]].tailLengthOffset, text);
}

WcodeListNode* makeBareRecord(uint8_t opcode) { return startRecord(opcode, FmtBare); }

WcodeListNode* makeIntRecord(uint8_t opcode, int32_t value) { return recordOf(opcode, FmtInt, {value}); }

WcodeListNode* makeInt2Record(uint8_t opcode, int32_t first, int32_t second) {
  return recordOf(opcode, FmtInt2, {first, second});
}

WcodeListNode* makeTypeRecord(uint8_t opcode, uint8_t dataType) {
  return recordOf(opcode, FmtType, {dataType});
}

WcodeListNode* makeTypedValueRecord(uint8_t opcode, uint8_t typeOrLetter, int32_t value) {
  // The class's fields put the value before the type byte, the reverse of the parameters;
  // makeTypedPairRecord likewise puts its byte last.
  return recordOf(opcode, FmtTypedValue, {value, typeOrLetter});
}

WcodeListNode* makeTypedPairRecord(uint8_t opcode, uint8_t byte, int32_t first, int32_t second) {
  return recordOf(opcode, FmtTypedPair, {first, second, byte});
}

// copyWcodeList expects the label at offset 4 and its kind at offset 8, here and in jump records,
// to renumber both alike.
WcodeListNode* makeLabelRecord(int32_t label, uint16_t kind) {
  return recordOf(OP_LAB, FmtLabelDef, {label, kind});
}

WcodeListNode* makeJumpRecord(uint8_t opcode, int32_t label, uint16_t kind) {
  return recordOf(opcode, FmtLabelRef, {label, kind});
}

WcodeListNode* makeInt3Record(uint8_t opcode, int32_t a, int32_t b, int32_t c) {
  return recordOf(opcode, FmtInt3, {a, b, c});
}

WcodeListNode* makeInt4Record(uint8_t opcode, int32_t a, int32_t b, int32_t c, int32_t d) {
  return recordOf(opcode, FmtInt4, {a, b, c, d});
}

WcodeListNode* makeInt5Record(uint8_t opcode, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  return recordOf(opcode, FmtInt5, {a, b, c, d, e});
}

WcodeListNode* makeBlockTextRecord(uint8_t opcode, int32_t a, int32_t b, int32_t c, int32_t d,
                                   int32_t e, int32_t f, int32_t g, uint16_t h, const char* text) {
  // Just the low byte of b is passed on: 0x123 becomes 0x23.
  return recordOf(opcode, FmtBlockText, {a, b & 0xFF, c, d, e, f, g, h}, text);
}

WcodeListNode* makeNameInfoRecord(uint16_t nameKind, const char* text) {
  // A name that one record cannot hold (a /V text of the command line) is cut to what it
  // holds; the back end keeps less of a comment still, and says so.
  const size_t room = wcodeMaxRecordSize - wcodeFormats[FmtInfo].fixedSize - 4;
  size_t length = text ? std::min(std::strlen(text), room) : 0;
  uint8_t* body = nullptr;
  // The body holds the kind at 0, the text length at 2 and the text from 4, so "abc" makes 7
  // bytes. The same 4 is taken off room above.
  WcodeListNode* n = infoRecord(INFO_NAME, 4 + length, body);
  storeU16(body, nameKind);
  storeU16(body + 2, uint16_t(length));
  if (length) std::memcpy(body + 4, text, length);
  return n;
}

WcodeListNode* makeValueInfoRecord(uint16_t valueKind, int32_t value) {
  uint8_t* body = nullptr;
  WcodeListNode* n = infoRecord(INFO_VALUE, 8, body);
  // The kind is cut to its low byte, and the value follows at offset 4 of the 8-byte body.
  storeU16(body, valueKind & 0xFF);
  storeU32(body + 4, uint32_t(value));
  return n;
}

WcodeListNode* makeSymbolInfoRecord(uint8_t attributeKind, int32_t symbol, int32_t value,
                                    const char* text) {
  size_t length = text ? std::strlen(text) : 0;
  uint8_t* body = nullptr;
  // The body's head takes 14 bytes, with the text length at 12 and the text from 14, so "abc"
  // makes 17. Unlike a name in makeNameInfoRecord, an overlong text is not cut but ends the run.
  WcodeListNode* n = infoRecord(INFO_SYMBOL_ATTRIBUTE, 14 + length, body);
  body[0] = attributeKind;
  storeU32(body + 4, uint32_t(symbol));
  storeU32(body + 8, uint32_t(value));
  storeU16(body + 12, uint16_t(length));
  if (length) std::memcpy(body + 14, text, length);
  return n;
}

WcodeListNode* makeOptionsInfoRecord(const uint8_t* optionsBlock16) {
  WcodeListNode* n = startRecord(OP_INFO, FmtInfo);
  storeU32(n->record + 4, INFO_OPTIONS);
  // The tail is the caller's own 16-byte block, not a copy, so changes made to it before the
  // record is written reach the stream.
  attachTail(n, 0, optionsBlock16, 16);
  return n;
}

WcodeListNode* makeSymMemberRecord(uint8_t opcode, int32_t symbol, int32_t member, int32_t offset) {
  return recordOf(opcode, FmtSymMember, {symbol, member, offset});
}

WcodeListNode* makeSymRefRecord(uint8_t opcode, int32_t symbol) {
  return recordOf(opcode, FmtSymRef, {symbol});
}

WcodeListNode* makeCallRecord(uint8_t opcode, int32_t calledSymbol, uint16_t argumentCount) {
  return recordOf(opcode, FmtCall, {calledSymbol, argumentCount});
}

WcodeListNode* makeBareAltRecord(uint8_t opcode) { return startRecord(opcode, FmtBareAlt); }

WcodeListNode* makeSourceRecord(uint8_t opcode, int32_t fileNumber, const char* fileName) {
  return recordOf(opcode, FmtSource, {fileNumber}, fileName);
}

WcodeListNode* makeShort2Record(uint8_t opcode, uint16_t first, uint16_t second) {
  return recordOf(opcode, FmtShort2, {first, second});
}

WcodeListNode* makeShort2TextRecord(uint8_t opcode, uint16_t first, uint16_t second, const char* text) {
  // The text travels as the tail, so the recorded length always has its bytes.
  return recordOf(opcode, FmtShort2Text, {first, second}, text);
}

WcodeListNode* makeInt3TextRecord(uint8_t opcode, int32_t a, int32_t b, int32_t c, const char* text) {
  return recordOf(opcode, FmtInt3Text, {a, b, c}, text);
}

WcodeListNode* makeSymOffsetRecord(uint8_t opcode, int32_t symbol, int32_t offset) {
  return recordOf(opcode, FmtSymOffset, {symbol, offset});
}

WcodeListNode* makeSymTextRecord(uint8_t opcode, int32_t symbol, const char* text) {
  return recordOf(opcode, FmtSymText, {symbol}, text);
}

WcodeListNode* makeInt4TextRecord(uint8_t opcode, int32_t a, int32_t b, int32_t c, int32_t d,
                                  const char* text) {
  return recordOf(opcode, FmtInt4Text, {a, b, c, d}, text);
}

WcodeListNode* makeDataValueRecord(int32_t offset, uint32_t itemSize, int32_t repeat, int32_t symbol,
                                   uint8_t dataType, const void* value) {
  WcodeListNode* n = dataRecord(offset, itemSize, repeat, symbol, dataType);
  int size = dataValueSize(dataType, itemSize);
  if (size < 0) internalError("OUTWDATA");
  // A byte block stays outside the node, so value must outlive the record. Other types are copied
  // into the node, and value may be a local of the caller.
  if (dataType == WDT_ARRAY) {
    attachTail(n, 0, value, size_t(size));
  } else {
    // An extended value has 10 significant bytes; the rest of its 16 stay zero.
    size_t significant = (dataType == WDT_FLOATING && size == 16) ? 10 : size_t(size);
    // The value starts at offset 28, so a 16-byte one ends at 44, exactly filling the node's
    // record.
    std::memcpy(n->record + 28, value, significant);
    // The length counts the full size, zero padding included, as recordBytes will when it checks
    // the record.
    addLength(n, size_t(size));
  }
  return n;
}

// Describes the fill as one zero byte repeated, so a count of 100 takes no more room than a count
// of 1. The byte is a local, which works because this type is copied into the node.
WcodeListNode* makeZeroFillRecord(int32_t offset, int32_t count, int32_t symbol) {
  const uint8_t zero = 0;
  return makeDataValueRecord(offset, 1, count, symbol, WDT_STRUCTURE, &zero);
}

WcodeListNode* makeAddressDataRecord(int32_t symbol, int32_t offset, uint8_t dataType, int32_t value,
                                     int32_t valueOffset) {
  uint8_t bytes[8];
  // These two types take eight bytes, valueOffset and then value; for others valueOffset is
  // ignored. The type must not be WDT_ARRAY, which would leave the record pointing at this local
  // buffer.
  if (dataType == WDT_SYMBOL_ADDRESS || dataType == WDT_LITERAL_ADDRESS) {
    storeU32(bytes, uint32_t(valueOffset));
    storeU32(bytes + 4, uint32_t(value));
  } else {
    storeU32(bytes, uint32_t(value));
  }
  return makeDataValueRecord(offset, 4, 1, symbol, dataType, bytes);
}

// The repeat count is 0, but a value byte is still passed because makeDataValueRecord copies the
// value whatever the count.
WcodeListNode* makeEmptyDataRecord() {
  const uint8_t zero = 0;
  return makeDataValueRecord(0, 1, 0, 0, WDT_SIGNED, &zero);
}

// The value is one of the class's fixed fields here, so the length needs no addition as it does in
// makeLiteralRecord.
WcodeListNode* makeShortLiteralRecord(int32_t literalNumber, uint8_t dataType, uint32_t value) {
  return recordOf(OP_LIT, FmtShortLiteral, {literalNumber, dataType, int32_t(value)});
}

// recordBytes reads the size and type back from the record to work out how long the value is, so
// both must describe the bytes added afterwards.
static WcodeListNode* literalHead(int32_t literalNumber, uint32_t size, uint8_t dataType, uint8_t placement) {
  return recordOf(OP_LIT, FmtLiteral, {literalNumber, int32_t(size), 1, dataType, placement});
}

WcodeListNode* makeLiteralRecord(int32_t literalNumber, uint32_t size, uint8_t dataType,
                                 const uint8_t* value) {
  WcodeListNode* n = literalHead(literalNumber, size, dataType, literalPoolPlacement);
  int valueSize = literalValueSize(dataType, size);
  // The value is copied to offset 20, so the limit of 16 keeps its end at 36, inside the 44-byte
  // record. The type must not be WDT_ARRAY, whose bytes recordBytes expects in the tail;
  // makeStringLiteralRecord serves that case.
  if (valueSize < 0 || valueSize > 16) internalError("OUTWLIT");
  std::memcpy(n->record + 20, value, size_t(valueSize));
  addLength(n, size_t(valueSize));
  return n;
}

WcodeListNode* makeStringLiteralRecord(const uint8_t* bytes, uint32_t size, bool readOnly,
                                       int32_t& literalNumber) {
  // The number is drawn here and handed back so that the caller can refer to the literal.
  literalNumber = nextLiteralNumber();
  WcodeListNode* n = literalHead(literalNumber, size, WDT_ARRAY, readOnly ? readOnlyPlacement : writablePlacement);
  // The size is given, not measured, so the bytes may include zeros; a size of 0 leaves no tail.
  attachTail(n, 0, bytes, size);
  return n;
}
