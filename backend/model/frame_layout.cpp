/*
 * Gives parameters offsets that grow upward and locals offsets that grow downward, negated from a
 * running size. assignParameterOffset moves the procedure's argumentCursor forward in call order
 * and relies on a chain tail shared by the whole file. Locals share tempFrameSize: placeInFrame
 * extends it at once, while enterFrameBucket only queues the local by alignment class. layoutFrame
 * later continues from that size, places classes 3 down to 0 and then class 4, lets fillFrameHole
 * use alignment gaps, and stores the new size.
 */
#include "model/frame_layout.h"

#include <algorithm>
#include <vector>

#include "base/arena.h"
#include "base/messages.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"

FramePacking* framePackings = nullptr;
FrameHooks frameHooks;

namespace {

// The number of trailing zero bits of an alignment 0..16 (8 for 0, which has no class:
// alignmentClassOf gives it the byte class).
constexpr uint8_t alignmentClassTable[17] = {8, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 4};
constexpr int byteClass = 0;
constexpr int largestClass = frameClassCount - 1;

// Null means that the next parameter opens a chain and sets its procedure's cursor. Without a
// reset between procedures, the parameters of the next one would be linked behind those of the
// last.
SymbolEntry* parameterChainTail = nullptr;


uint32_t classAlignment(int frameClass) { return 1u << frameClass; }

void invalidFrame(int line) { reportMessage(MOD_QWSYM, msg::KJT4005, line, 0); }

uint8_t smallItemAlignment(uint32_t size) { return uint8_t(size == 0 ? 1 : size < 4 ? size : 4); }

// The end of a frame or parameter area, checked against what the target addresses.
uint64_t withinFrameLimit(const SymbolEntry* procedure, uint64_t end, int line) {
  if (end > largestFrame) frameBeyondLimit(procedure, line);
  return end;
}

// The offset is the lower end of the local, so it is the distance after adding size and padding
// that is negated. The limit check comes first, so the value fits an int32_t.
void markPlaced(const SymbolEntry* procedure, SymbolEntry* local, uint64_t offset) {
  local->offset = -int32_t(withinFrameLimit(procedure, offset, __LINE__));
  local->placed = 1;
}

bool addressTaken(const SymbolEntry* local) { return (local->symbolFlags2 & SYM2_ADDRESS_TAKEN) != 0; }

// One bucket without its unused entries and those that took a slot on demand meanwhile,
// in descending order of use; among equal uses the entry entered later goes in front.
SymbolEntry* sortedBucket(SymbolEntry* first) {
  std::vector<SymbolEntry*> kept;
  for (SymbolEntry* e = first; e; e = e->bucketNext) {
    // The extra use keeps a local whose address is taken from being dropped with a count of zero.
    if (addressTaken(e)) ++e->useCount;
    if (e->useCount != 0 && !e->placed) kept.push_back(e);
  }
  // Reinserting each entry in front of its equals reverses the list order among them.
  std::reverse(kept.begin(), kept.end());
  std::stable_sort(kept.begin(), kept.end(),
                   [](const SymbolEntry* a, const SymbolEntry* b) { return a->useCount > b->useCount; });
  SymbolEntry* head = nullptr;
  // Pushing on the front while walking backwards keeps the sorted order: a bucket A(5), B(5), C(9)
  // comes out as C, B, A.
  for (auto e = kept.rbegin(); e != kept.rend(); ++e) {
    (*e)->bucketNext = head;
    head = *e;
  }
  return head;
}

}  // namespace

void frameBeyondLimit(const SymbolEntry* procedure, int line) {
  pushMessageInsert(procedure && procedure->name ? procedure->name : "");
  reportMessage(MOD_QWSYM, msg::KJT4047, line, 0);
  backEndExit(16);  // not reached: severity 16 ends the run
}

// Bytes of the incoming argument area that a parameter of a data type takes.
uint32_t argumentAreaOf(const SymbolEntry* parameter) {
  // An aggregate of 6 bytes takes 8, and one of size 0 still takes 4 through the default case.
  uint32_t rounded = (parameter->size + 3) & ~3u;
  switch (parameter->dataType) {
    case WDT_ADDRESS_CONSTANT: case WDT_FUNCTION_POINTER: case WDT_POINTER: case WDT_SIGNED: case WDT_UNSIGNED: case WDT_NULL_POINTER: case WDT_FAR_POINTER: case WDT_STRING: return 4;
    case WDT_FLOATING: return parameter->size;
    default: return rounded < 4 ? 4 : rounded;  // aggregates and any other type
  }
}

int alignmentClassOf(uint32_t alignment) {
  if (alignment > 16) return largestClass;
  // These entries then share the bucket of alignment 4, and layoutFrame pads them to 4 only.
  if (alignment == 8 && optionValues[OPTION_PROCESSOR] == PROCESSOR_3) return 2;
  int frameClass = alignmentClassTable[alignment];
  return frameClass > largestClass ? byteClass : frameClass;
}

uint8_t alignmentBySize(uint32_t size) {
  if (size > 8) return 16;
  if (size > 4) return 8;
  if (size > 2) return 4;
  return size == 2 ? 2 : 1;
}

// For value 10 and alignment 4 this is 2; for 12 the outer remainder turns 4 into 0. Remainders
// also serve an alignment that is no power of two, such as the 3 that smallItemAlignment gives.
uint32_t paddingFor(uint32_t value, uint32_t alignment) {
  return alignment <= 1 ? 0 : (alignment - value % alignment) % alignment;
}

SymbolEntry* assignParameterOffset(SymbolEntry* parameter) {
  if (!(parameter->symbolFlags & SYM_SYMBOL)) return parameter;
  SymbolEntry* procedure = currentProcedure;
  if (!procedure) invalidFrame(__LINE__);
  if (!parameter->alignment) parameter->alignment = smallItemAlignment(parameter->size);
  // The first parameter sets the cursor; with a linkage area of 8 it starts at 0. A 4-byte
  // parameter then gets offset 8 and the next one offset 12.
  if (!parameterChainTail) {
    int linkageArea = frameHooks.linkageAreaSize ? frameHooks.linkageAreaSize(procedure) : 8;
    procedure->argumentCursor = linkageArea - 8;
    procedure->nextParameter = parameter;
  } else {
    parameterChainTail->nextParameter = parameter;
  }
  // The chain is made again at the procedure's entry; a link left from before, or from
  // a parameter stored twice, would close it into a ring.
  parameter->nextParameter = nullptr;
  parameterChainTail = parameter;
  uint32_t area = argumentAreaOf(parameter);
  // The area ends 8 bytes further up: the return address and the saved frame register.
  withinFrameLimit(procedure, uint64_t(int64_t(procedure->argumentCursor) + area + 8), __LINE__);
  parameter->offset = procedure->argumentCursor + 8;
  parameter->placed = 1;
  procedure->argumentCursor += int32_t(area);
  procedure->parameterAreaSize += area;
  return parameter;
}

// With a frame size of 6, a local of size 4 and alignment 4 ends at 10, is padded to 12 and gets
// offset -12. The gap is not filled afterwards.
void placeInFrame(SymbolEntry* procedure, SymbolEntry* local) {
  uint64_t end = withinFrameLimit(procedure, uint64_t(procedure->tempFrameSize) + local->size, __LINE__);
  end += paddingFor(uint32_t(end), local->alignment);
  markPlaced(procedure, local, end);
  procedure->tempFrameSize = uint32_t(end);
  noteSymbolAlignment(local->alignment);
}

void assignFrameSlot(SymbolEntry* local) {
  SymbolEntry* procedure = local->related ? local->related : currentProcedure;
  if (!procedure) invalidFrame(__LINE__);
  // Level 3 replaces an alignment already present; the other levels keep it.
  if (optLevel == 3) local->alignment = alignmentBySize(local->size);
  else if (!local->alignment) local->alignment = smallItemAlignment(local->size);
  placeInFrame(procedure, local);
}

// The local's alignment must be set before the call, since it selects the bucket. The frame size
// does not change until layoutFrame runs.
void enterFrameBucket(SymbolEntry* procedure, SymbolEntry* local) {
  FramePacking*& packing = procedure->framePacking;
  if (!packing) {
    packing = arenaNew<FramePacking>();
    packing->procedure = procedure;
    packing->next = framePackings;
    framePackings = packing;
  }
  SymbolEntry*& bucket = packing->buckets[alignmentClassOf(local->alignment)];
  local->packingSize = local->size;
  local->bucketNext = bucket;
  bucket = local;
  noteSymbolAlignment(local->alignment);
}

void sortFrameBuckets(FramePacking* packing) {
  for (SymbolEntry*& bucket : packing->buckets) bucket = sortedBucket(bucket);
}

void fillFrameHole(FramePacking* packing, uint32_t start, uint32_t size) {
  int64_t a = start, h = size;
  // Starts at the largest class whose alignment the hole can hold, never at class 4.
  int first = h >= 8 ? alignmentClassOf(8) : h >= 4 ? 2 : h >= 2 ? 1 : byteClass;
  for (int frameClass = first; frameClass >= byteClass && h > 0; --frameClass) {
    const uint32_t alignment = classAlignment(frameClass);
    SymbolEntry** link = &packing->buckets[frameClass];
    while (*link && h >= alignment) {
      SymbolEntry* entry = *link;
      int64_t d = a + entry->packingSize;
      int64_t end = d + paddingFor(uint32_t(d), alignment);
      // An entry that is too large, or whose padded end would pass the end of the hole, stays in
      // its bucket for a later place.
      if (entry->packingSize > h || end > a + h) {
        link = &entry->bucketNext;
        continue;
      }
      markPlaced(packing->procedure, entry, uint64_t(end));
      *link = entry->bucketNext;
      // Padding lies on the side of the entry nearer the frame base, so the smaller hole starts at
      // a. It is shorter than this class's alignment, so the recursion takes entries from lower
      // classes only and link stays valid.
      if (end > d) fillFrameHole(packing, uint32_t(a), uint32_t(end - d));
      // The end of the hole, a + h, stays fixed while its start moves, so h must be computed
      // before a changes.
      h = a + h - end;
      a = end;
    }
  }
}

void layoutFrame(SymbolEntry* procedure) {
  FramePacking* packing = procedure->framePacking;
  if (packing) {
    // Starting from the current size keeps the packed entries below slots that were already given
    // out.
    uint64_t b = procedure->tempFrameSize;
    sortFrameBuckets(packing);
    for (int frameClass = largestClass - 1; frameClass >= byteClass; --frameClass) {
      const uint32_t alignment = classAlignment(frameClass);
      for (SymbolEntry *entry = packing->buckets[frameClass], *next; entry; entry = next) {
        next = entry->bucketNext;
        uint64_t d = withinFrameLimit(procedure, b + entry->packingSize, __LINE__);
        uint32_t pad = paddingFor(uint32_t(d), alignment);
        markPlaced(procedure, entry, d + pad);
        // From b = 6, an entry of size 4 and alignment 4 gets offset -12 and leaves a hole of 2
        // bytes from 6 to 8. The hole is already counted in the frame, and filling it touches
        // lower classes only, so next remains valid.
        if (pad) fillFrameHole(packing, uint32_t(b), pad);
        b = d + pad;
      }
    }
    const uint32_t largestAlignment = optionValues[OPTION_PROCESSOR] == PROCESSOR_3 ? 4 : 16;
    // The smaller classes are already placed by now, so padding between these entries stays empty.
    for (SymbolEntry* entry = packing->buckets[largestClass]; entry; entry = entry->bucketNext) {
      b = withinFrameLimit(procedure, b + entry->packingSize, __LINE__);
      b += paddingFor(uint32_t(b), largestAlignment);
      markPlaced(procedure, entry, b);
    }
    procedure->tempFrameSize = uint32_t(b);
  }
  // Set even when the procedure has no buckets.
  procedure->laidOut = 1;
}

void resetParameterChain() { parameterChainTail = nullptr; }

// The packings come from the arena, so dropping the list head is enough here; a procedure's own
// framePacking link is not cleared.
void resetFrameLayout() {
  framePackings = nullptr;
  parameterChainTail = nullptr;
}
