/*
 * Keeps per-label jump counts in a chained hash table keyed by the symbol's address, so two
 * symbols are the same label only when they are the same object. Counting creates an entry on
 * first use, while lookups and uncounting never do. Entries come from a size-based pool and stay
 * until the whole table is cleared.
 */
#include "optimizer/label_references.h"

#include <cstdint>

#include "base/arena.h"
#include "model/wcode_node.h"
#include "optimizer/optimizer_utilities.h"
#include "wcode_format.h"

namespace {

constexpr uint32_t labelBucketCount = 257;
LabelRef* buckets[labelBucketCount];

LabelRef*& bucketOf(const SymbolEntry* label) {
  // An odd prime count spreads aligned addresses: address 4096 lands in bucket 241 (4096 - 15 *
  // 257).
  return buckets[uintptr_t(label) % labelBucketCount];
}

LabelRef* entryOf(const SymbolEntry* label) {
  for (LabelRef* entry = bucketOf(label); entry; entry = entry->next)
    if (entry->label == label) return entry;
  return nullptr;
}

PoolClass* entryPool() { return poolForSize(sizeof(LabelRef)); }

}  // namespace

void countLabelRef(SymbolEntry* label, BasicBlock* block, int32_t refs, int32_t self) {
  LabelRef* entry = entryOf(label);
  if (!entry) {
    entry = static_cast<LabelRef*>(poolAlloc(entryPool()));
    // A reference to the chain's head, so assigning it below links the new entry in front.
    LabelRef*& bucket = bucketOf(label);
    *entry = LabelRef{bucket, label, 0, 0, nullptr};
    bucket = entry;
  }
  entry->references += refs;
  entry->selfJumps += self;
  // A null block keeps the one recorded earlier, so jumps can be counted before or after their
  // label is met.
  if (block) entry->block = block;
}

int32_t labelRefCount(const SymbolEntry* label) {
  const LabelRef* entry = entryOf(label);
  return entry ? entry->references : 0;
}

bool labelRefCounts(const SymbolEntry* label, int32_t* references, int32_t* selfJumps) {
  const LabelRef* entry = entryOf(label);
  if (!entry) return false;
  *references = entry->references;
  *selfJumps = entry->selfJumps;
  return true;
}

BasicBlock* labelBlock(const SymbolEntry* label) {
  const LabelRef* entry = entryOf(label);
  return entry ? entry->block : nullptr;
}

// An entry that drops to 0 remains, so hasLabelRef still answers true.
void uncountLabelRef(const SymbolEntry* label, int32_t self) {
  if (LabelRef* entry = entryOf(label)) {
    --entry->references;
    entry->selfJumps -= self;
  }
}

bool hasLabelRef(const SymbolEntry* label) { return entryOf(label) != nullptr; }

void clearLabelRefs() {
  PoolClass* pool = entryPool();
  for (LabelRef*& bucket : buckets) {
    for (LabelRef* entry = bucket; entry;) {
      // Read before the release, after which the entry's memory belongs to the pool.
      LabelRef* next = entry->next;
      poolRelease(pool, entry);
      entry = next;
    }
    bucket = nullptr;
  }
}

void forEachLabelRef(void (*visit)(const LabelRef& entry, void* context), void* context) {
  for (const LabelRef* bucket : buckets)
    for (const LabelRef* entry = bucket; entry; entry = entry->next) visit(*entry, context);
}

bool fallsIntoNext(const BasicBlock* block) {
  if (!block->first) return true;
  const WcodeNode* last = previousExecutable(block->first);
  if (!last) return true;
  switch (last->op) {
    // Anything else, FJP and TJP included, counts as falling in.
    case OP_UJP: case OP_RET: case OP_BRK: case OP_SWE: return false;
    default: return true;
  }
}
