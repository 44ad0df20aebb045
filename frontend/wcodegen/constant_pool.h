// The constant pool: every distinct constant gets a literal number at its first use,
// and its LIT record goes to the data stream at that moment.
#pragma once
#include <cstdint>
#include <vector>

#include "wcodegen/wcode_lists.h"

enum ConstantClass : uint8_t { CONSTANT_INTEGRAL, CONSTANT_POINTER };
enum Signedness : uint8_t { SIGNED_VALUE = 1, UNSIGNED_VALUE = 2 };

inline constexpr int constantBuckets = 256;

struct IntConstantEntry {
  IntConstantEntry* next;
  uint32_t hash;
  uint32_t value;
  int32_t literalNumber;
  uint8_t key;
};

struct FloatConstantEntry {
  FloatConstantEntry* next;
  uint32_t hash;
  uint8_t value[16];
  int32_t literalNumber;
  uint8_t key;
};

// Chains by hash in a table that doubles whenever it holds as many entries as buckets, so
// that a lookup stays short however many constants the unit has.
template <typename Entry>
struct ConstantTable {
  std::vector<Entry*> buckets = std::vector<Entry*>(constantBuckets);
  uint32_t entries = 0;

  Entry*& chain(uint32_t hash) { return buckets[hash & (buckets.size() - 1)]; }
  void add(Entry* entry) {
    if (++entries > buckets.size()) grow();
    Entry*& head = chain(entry->hash);
    entry->next = head;
    head = entry;
  }

 private:
  void grow() {
    std::vector<Entry*> old(buckets.size() * 2);
    old.swap(buckets);
    for (Entry* e : old)
      while (e) {
        Entry* next = e->next;
        Entry*& head = chain(e->hash);
        e->next = head;
        head = e;
        e = next;
      }
  }
};

struct ConstantPool {
  int32_t literalCounter = 0;
  ConstantTable<IntConstantEntry> ints;
  ConstantTable<FloatConstantEntry> floats;
  uint8_t mix[constantBuckets] = {};
  bool mixFilled = false;
};
extern ConstantPool constantPool;

// The next literal number, shared by constants and string literals.
int32_t nextLiteralNumber();

int32_t internIntConstant(uint32_t value, uint8_t dataType, ConstantClass typeClass, uint8_t sizeKind,
                          Signedness signedness);
// The value is read as 4, 8 or 10 significant bytes by the size kind.
int32_t internFloatConstant(const void* value, uint8_t sizeKind);

WcodeListNode* makeIntConstRef(uint8_t opcode, uint8_t sizeKind, int32_t value);
WcodeListNode* makeUnsignedConstRef(uint8_t opcode, uint8_t dataType, uint8_t sizeKind, uint32_t value);
WcodeListNode* makeConstRef(uint8_t opcode, uint8_t dataType, int32_t value);
WcodeListNode* makeFloatConstRef(uint8_t opcode, uint8_t sizeKind, const void* value);
