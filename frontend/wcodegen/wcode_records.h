// Constructors of W-code records: each builds one record in a pooled list node and
// returns it as a one-element list. Texts are NUL-terminated or null (length 0); a
// text becomes the record's tail and is not copied, so it must outlive the write.
#pragma once
#include <cstddef>
#include <cstdint>

#include "wcodegen/wcode_lists.h"

// A record of the class's fixed size, every byte zero, for writers that fill their
// operands by offset (the symbol, type-entry and alias records); and the text tail of
// a record whose class has one, its length set from the text.
WcodeListNode* makeFixedRecord(uint8_t opcode, uint8_t formatClass);
void attachRecordText(WcodeListNode* record, const char* text);

WcodeListNode* makeBareRecord(uint8_t opcode);
WcodeListNode* makeIntRecord(uint8_t opcode, int32_t value);
WcodeListNode* makeInt2Record(uint8_t opcode, int32_t first, int32_t second);
WcodeListNode* makeTypeRecord(uint8_t opcode, uint8_t dataType);
WcodeListNode* makeTypedValueRecord(uint8_t opcode, uint8_t typeOrLetter, int32_t value);
WcodeListNode* makeTypedPairRecord(uint8_t opcode, uint8_t byte, int32_t first, int32_t second);
WcodeListNode* makeLabelRecord(int32_t label, uint16_t kind);
WcodeListNode* makeJumpRecord(uint8_t opcode, int32_t label, uint16_t kind);
WcodeListNode* makeInt3Record(uint8_t opcode, int32_t a, int32_t b, int32_t c);
WcodeListNode* makeInt4Record(uint8_t opcode, int32_t a, int32_t b, int32_t c, int32_t d);
WcodeListNode* makeInt5Record(uint8_t opcode, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
WcodeListNode* makeBlockTextRecord(uint8_t opcode, int32_t a, int32_t b, int32_t c, int32_t d,
                                   int32_t e, int32_t f, int32_t g, uint16_t h, const char* text);
WcodeListNode* makeNameInfoRecord(uint16_t nameKind, const char* text);
WcodeListNode* makeValueInfoRecord(uint16_t valueKind, int32_t value);
WcodeListNode* makeSymbolInfoRecord(uint8_t attributeKind, int32_t symbol, int32_t value,
                                    const char* text);
WcodeListNode* makeOptionsInfoRecord(const uint8_t* optionsBlock16);
WcodeListNode* makeSymMemberRecord(uint8_t opcode, int32_t symbol, int32_t member, int32_t offset);
WcodeListNode* makeSymRefRecord(uint8_t opcode, int32_t symbol);
WcodeListNode* makeCallRecord(uint8_t opcode, int32_t calledSymbol, uint16_t argumentCount);
WcodeListNode* makeBareAltRecord(uint8_t opcode);
WcodeListNode* makeSourceRecord(uint8_t opcode, int32_t fileNumber, const char* fileName);
WcodeListNode* makeShort2Record(uint8_t opcode, uint16_t first, uint16_t second);
WcodeListNode* makeShort2TextRecord(uint8_t opcode, uint16_t first, uint16_t second, const char* text);
WcodeListNode* makeInt3TextRecord(uint8_t opcode, int32_t a, int32_t b, int32_t c, const char* text);
WcodeListNode* makeSymOffsetRecord(uint8_t opcode, int32_t symbol, int32_t offset);
WcodeListNode* makeSymTextRecord(uint8_t opcode, int32_t symbol, const char* text);
WcodeListNode* makeInt4TextRecord(uint8_t opcode, int32_t a, int32_t b, int32_t c, int32_t d,
                                  const char* text);

// DATA records. One initial value: value bytes by data type and item size; a byte
// block (data type 17) is the tail and is not copied.
WcodeListNode* makeDataValueRecord(int32_t offset, uint32_t itemSize, int32_t repeat, int32_t symbol,
                                   uint8_t dataType, const void* value);
// A run of count zero bytes.
WcodeListNode* makeZeroFillRecord(int32_t offset, int32_t count, int32_t symbol);
// An address constant: data type 4 carries value; 20 and 21 carry valueOffset and
// value (a symbol or literal number).
WcodeListNode* makeAddressDataRecord(int32_t symbol, int32_t offset, uint8_t dataType, int32_t value,
                                     int32_t valueOffset);
WcodeListNode* makeEmptyDataRecord();

// LIT records of the constant pool: a 4-byte integer or pointer in the short form,
// other values (at most 16 bytes) inline in the long form.
WcodeListNode* makeShortLiteralRecord(int32_t literalNumber, uint8_t dataType, uint32_t value);
WcodeListNode* makeLiteralRecord(int32_t literalNumber, uint32_t size, uint8_t dataType,
                                 const uint8_t* value);

// The LIT record of a string literal: it takes the next literal number, returned in
// literalNumber; the bytes (the literal's whole array) are the tail.
WcodeListNode* makeStringLiteralRecord(const uint8_t* bytes, uint32_t size, bool readOnly,
                                       int32_t& literalNumber);
