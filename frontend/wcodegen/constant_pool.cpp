/*
 * Gives each distinct constant one literal number and writes its LIT record to the data stream at
 * first use. The make functions intern a value and wrap the returned number in a symbol reference
 * record, so a repeated constant costs only another reference. A lookup hashes the value with a
 * key built from size, signedness and pointer class, then compares key and value along the chain.
 * Integers and floats draw on one counter, so the numbers follow the order of first use.
 */
#include "wcodegen/constant_pool.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/arena.h"
#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "byte_access.h"
#include "crt_stdlib.h"
#include "model/types.h"
#include "wcode_format.h"
#include "wcodegen/wcode_records.h"

ConstantPool constantPool;

namespace {

// Keeps signed and unsigned constants of one size apart: int 5 has key 0x85, unsigned int 5 has
// key 0x05.
constexpr uint8_t signedKeyBit = 0x80;
constexpr uint8_t pointerKey = 0x20;

struct IntegerShape {
  uint32_t size;
  uint8_t key;
};

IntegerShape integerShape(uint8_t sizeKind) {
  switch (sizeKind) {
    case SK_CHAR: return {1, 1};
    case SK_SHORT: return {2, 4};
    default: return {4, 5};  // int and long alike
  }
}

struct FloatShape {
  uint32_t significant;
  uint32_t size;
  uint8_t key;
};

FloatShape floatShape(uint8_t sizeKind) {
  switch (sizeKind) {
    case SK_FLOAT: return {4, 4, 4};
    case SK_LONG_DOUBLE: return {10, 16, 0x24};
    default: return {8, 8, 0x20};
  }
}

// The mixing table only spreads the chains; the numbering does not depend on it.
void fillMixingTable() {
  crt::srand(uint32_t(frontEnd.compileTime.calendarTime));
  for (uint8_t& m : constantPool.mix) m = uint8_t(crt::rand());
  constantPool.mixFilled = true;
}

// Spreads a sum over all 32 bits, so that the low bits that choose a bucket depend on
// every byte of it.
uint32_t spread(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352dU;
  h ^= h >> 15;
  h *= 0x846ca68bU;
  return h ^ (h >> 16);
}

// Hashes only the bytes that the size covers, each shifted to its own place so that its position
// counts.
uint32_t intHash(uint32_t value, uint32_t size, uint8_t key) {
  uint32_t h = key;
  for (uint32_t i = 0; i < size; ++i)
    h += uint32_t(constantPool.mix[uint8_t(key + uint8_t(value >> (8 * i)))]) << (8 * i);
  return spread(h);
}

uint32_t floatHash(const uint8_t* buffer, uint32_t size, uint8_t key) {
  uint32_t h = 0;
  // Mixing after each word makes the order of the words count. A long double takes four rounds,
  // its six zero bytes included.
  for (uint32_t i = 0; i < size / 4; ++i) h = spread(h + key + loadU32(buffer + 4 * i));
  return h;
}

WcodeListNode* integerLiteralRecord(int32_t number, uint32_t value, uint32_t size, uint8_t dataType) {
  // A four-byte value fits the short record. Smaller ones go as raw bytes, of which the record
  // takes the first one or two, so the low byte must come first.
  if (size == 4) return makeShortLiteralRecord(number, dataType, value);
  uint8_t bytes[4];
  storeU32(bytes, value);
  return makeLiteralRecord(number, size, dataType, bytes);
}

}  // namespace

int32_t nextLiteralNumber() {
  if (constantPool.literalCounter >= int32_t(wcodeMaxLiteralNumber)) {
    reportDiagnostic(msg::KJT0636, currentPosition(), std::to_string(wcodeMaxLiteralNumber).c_str(), nullptr);
    std::abort();  // not reached: severity 40 ends the run
  }
  return ++constantPool.literalCounter;
}

int32_t internIntConstant(uint32_t value, uint8_t dataType, ConstantClass typeClass, uint8_t sizeKind,
                          Signedness signedness) {
  if (!constantPool.mixFilled) fillMixingTable();
  IntegerShape shape = typeClass == CONSTANT_POINTER ? IntegerShape{4, pointerKey} : integerShape(sizeKind);
  if (typeClass == CONSTANT_INTEGRAL && signedness == SIGNED_VALUE) shape.key |= signedKeyBit;
  uint32_t hash = intHash(value, shape.size, shape.key);
  // The data type is not part of the key, so a match keeps the one its first use wrote.
  for (IntConstantEntry* e = constantPool.ints.chain(hash); e; e = e->next)
    if (e->key == shape.key && e->value == value) return e->literalNumber;
  auto* entry = permanentArray<IntConstantEntry>(1);
  *entry = IntConstantEntry{nullptr, hash, value, nextLiteralNumber(), shape.key};
  constantPool.ints.add(entry);
  writeWcodeList(DATA_STREAM, integerLiteralRecord(entry->literalNumber, value, shape.size, dataType));
  return entry->literalNumber;
}

int32_t internFloatConstant(const void* value, uint8_t sizeKind) {
  FloatShape shape = floatShape(sizeKind);
  uint8_t buffer[16] = {};
  // Only the significant bytes enter the zeroed buffer, so padding in a long double cannot make
  // equal values differ. Comparing bytes keeps 0.0 and -0.0 apart.
  std::memcpy(buffer, value, shape.significant);
  uint32_t hash = floatHash(buffer, shape.size, shape.key);
  for (FloatConstantEntry* e = constantPool.floats.chain(hash); e; e = e->next)
    if (e->key == shape.key && std::memcmp(e->value, buffer, sizeof buffer) == 0) return e->literalNumber;
  auto* entry = permanentArray<FloatConstantEntry>(1);
  entry->hash = hash;
  std::memcpy(entry->value, buffer, sizeof buffer);
  entry->literalNumber = nextLiteralNumber();
  entry->key = shape.key;
  constantPool.floats.add(entry);
  writeWcodeList(DATA_STREAM,
                 makeLiteralRecord(entry->literalNumber, shape.size, WDT_FLOATING, entry->value));
  return entry->literalNumber;
}

WcodeListNode* makeIntConstRef(uint8_t opcode, uint8_t sizeKind, int32_t value) {
  return makeSymRefRecord(
      opcode, internIntConstant(uint32_t(value), WDT_SIGNED, CONSTANT_INTEGRAL, sizeKind, SIGNED_VALUE));
}

WcodeListNode* makeUnsignedConstRef(uint8_t opcode, uint8_t dataType, uint8_t sizeKind, uint32_t value) {
  return makeSymRefRecord(opcode,
                          internIntConstant(value, dataType, CONSTANT_INTEGRAL, sizeKind, UNSIGNED_VALUE));
}

WcodeListNode* makeConstRef(uint8_t opcode, uint8_t dataType, int32_t value) {
  // Every other data type shares the four-byte pointer key, so a null pointer and int 0 get
  // separate literals.
  if (dataType == WDT_SIGNED) return makeIntConstRef(opcode, SK_INT, value);
  return makeSymRefRecord(
      opcode, internIntConstant(uint32_t(value), dataType, CONSTANT_POINTER, SK_POINTER, UNSIGNED_VALUE));
}

WcodeListNode* makeFloatConstRef(uint8_t opcode, uint8_t sizeKind, const void* value) {
  return makeSymRefRecord(opcode, internFloatConstant(value, sizeKind));
}

namespace {

void releaseConstantPool() {
  // This also clears mixFilled, so the next intern fills the mixing table before it hashes. The
  // entries come from permanentArray and are not freed here.
  constantPool = ConstantPool{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseConstantPool);

}  // namespace
