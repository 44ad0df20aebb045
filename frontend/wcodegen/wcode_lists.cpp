#include "wcodegen/wcode_lists.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/arena.h"
#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "byte_access.h"
#include "model/function_definitions.h"
#include "wcode_format.h"

WcodeListState wcodeLists;
WcodeStreamWriter wcodeStreamWriter = nullptr;

namespace {

// Call this with an empty pool: freeList is overwritten, so nodes still on it would be lost.
void refillPool() {
  // Node blocks live with the permanent arena: lists are freed to the pool, never to
  // the system.
  auto* block = permanentArray<WcodeListNode>(wcodeNodesPerBlock);
  for (uint32_t i = 0; i + 1 < wcodeNodesPerBlock; ++i) block[i].next = &block[i + 1];
  block[wcodeNodesPerBlock - 1].next = nullptr;
  wcodeLists.freeList = block;
  ++wcodeLists.blocksAllocated;
}

[[noreturn]] void internalError(const char* tag) {
  reportDiagnostic(msg::KJT0001, currentPosition(), tag, nullptr);
  std::abort();  // not reached: severity 50 ends the run
}

// The tail bytes that the record's class and fields call for.
long tailSize(const WcodeListNode& node, const WcodeFormatInfo& format) {
  const uint8_t* r = node.record;
  switch (format.tail) {
    case TailKind::None: return 0;
    case TailKind::Text: return loadU16(r + format.tailLengthOffset);
    // The count at offset 8 is of four-byte items: 3 gives a tail of 12 bytes.
    case TailKind::NumberList: return 4L * loadU16(r + 8);
    case TailKind::InfoBody: {
      uint32_t subKind = loadU32(r + 4);
      // Without a known sub-kind and a body there is nothing to measure; -1 makes recordBytes
      // refuse the record.
      if (subKind > INFO_SYMBOL_ATTRIBUTE || !node.tail) return -1;
      return infoBodySize(subKind, node.tail);
    }
    case TailKind::DataValue: return dataValueSize(r[24], loadU32(r + 8));
    case TailKind::LiteralValue: return literalValueSize(r[16], loadU32(r + 8));
    case TailKind::RestOfRecord: return -1;  // reader only
  }
  return -1;
}

// Value bytes of DATA and LIT records lie in the node unless they are a byte block.
bool valueInline(const WcodeListNode& node, const WcodeFormatInfo& format) {
  if (format.tail == TailKind::DataValue) return node.record[24] != WDT_ARRAY;
  if (format.tail == TailKind::LiteralValue) return node.record[16] != WDT_ARRAY;
  return false;
}

const char* failureTagOf(const WcodeFormatInfo& format) {
  if (format.tail == TailKind::InfoBody) return "outbuinfo";
  if (format.tail == TailKind::DataValue) return "OUTWDATA";
  return "OUTWLIST";
}

}  // namespace

bool recordBytes(const WcodeListNode& node, RecordBytes& out, const char*& failureTag) {
  uint8_t formatClass = node.record[3];
  failureTag = "OUTWLIST";
  if (formatClass == FmtNone || formatClass >= wcodeFormatClassEnd) return false;
  const WcodeFormatInfo& format = wcodeFormats[formatClass];
  long tail = tailSize(node, format);
  if (tail < 0) {
    failureTag = failureTagOf(format);
    return false;
  }
  out.fixed = node.record;
  out.fixedSize = format.fixedSize;
  if (valueInline(node, format)) {
    // Inline value bytes directly follow the fixed operands in the node, so both go out as one
    // run.
    out.fixedSize += size_t(tail);
    tail = 0;
  }
  out.tail = node.tail;
  out.tailSize = size_t(tail);
  if (out.fixedSize > wcodeNodeRecordSize || (out.tailSize && !out.tail)) return false;
  // The makers build up the stored length as they add parts; it must agree with the size worked
  // out here from the format class.
  size_t total = out.fixedSize + out.tailSize;
  // The reader holds a whole record in its buffer; a longer one cannot be written.
  return total <= wcodeMaxRecordSize && total == loadU16(node.record);
}

WcodeListNode* newWcodeNode() {
  if (!wcodeLists.freeList) refillPool();
  WcodeListNode* node = wcodeLists.freeList;
  wcodeLists.freeList = node->next;
  node->next = node->prev = node;
  return node;
}

// Splices two rings in constant time. With 1,2 and 3,4 it links 2 to 3 and 4 to 1, then the swap
// makes 4 the prev of 1 and 2 the prev of 3. The next links come first because they are found
// through the old prev pointers. The lists must be separate rings: two nodes of the same ring
// would split it.
WcodeListNode* joinWcodeLists(WcodeListNode* a, WcodeListNode* b) {
  if (!a) return b;
  if (!b) return a;
  a->prev->next = b;
  b->prev->next = a;
  std::swap(a->prev, b->prev);
  return a;
}

void freeWcodeList(WcodeListNode* list) {
  if (!list) return;
  // The last node's next leaves the ring for the old free list, which returns all the nodes at
  // once.
  list->prev->next = wcodeLists.freeList;
  wcodeLists.freeList = list;
}

// An old label keeps its fresh number until renumberCount is reset, so a definition and its jumps
// still match after a copy.
int32_t renumberLabel(int32_t label) {
  for (uint32_t i = 0; i < wcodeLists.renumberCount; ++i)
    if (wcodeLists.renumbering[i].oldLabel == label) return wcodeLists.renumbering[i].newLabel;
  if (wcodeLists.renumberCount == wcodeLists.renumberCapacity) {
    uint32_t capacity = wcodeLists.renumberCapacity + renumberGrowth;
    wcodeLists.renumbering =
        static_cast<LabelPair*>(checkedRealloc(wcodeLists.renumbering, capacity * sizeof(LabelPair)));
    wcodeLists.renumberCapacity = capacity;
  }
  int32_t fresh = labelCounter++;
  wcodeLists.renumbering[wcodeLists.renumberCount++] = {label, fresh};
  return fresh;
}

WcodeListNode* copyWcodeList(WcodeListNode* list) {
  if (!list) return nullptr;
  // Each copy starts a new mapping, so two copies of one list share no statement label. The
  // table's memory is kept.
  wcodeLists.renumberCount = 0;
  WcodeListNode* copy = nullptr;
  WcodeListNode* source = list;
  do {
    WcodeListNode* node = newWcodeNode();
    std::memcpy(node->record, source->record, wcodeNodeRecordSize);
    node->tail = source->tail;
    uint8_t formatClass = node->record[3];
    // The class is tested first, since other classes keep other operands at offsets 4 and 8.
    if ((formatClass == FmtLabelDef || formatClass == FmtLabelRef) &&
        loadU16(node->record + 8) == LABEL_STATEMENT)
      storeU32(node->record + 4, uint32_t(renumberLabel(int32_t(loadU32(node->record + 4)))));
    copy = joinWcodeLists(copy, node);
    source = source->next;
  } while (source != list);
  return copy;
}

void resetWcodeState() { wcodeLists.freeList = nullptr; }

void writeWcodeList(int stream, WcodeListNode* list) {
  if (!list) return;
  WcodeListNode* node = list;
  do {
    RecordBytes r;
    const char* tag = nullptr;
    if (!recordBytes(*node, r, tag)) internalError(tag);
    if (wcodeStreamWriter) {
      wcodeStreamWriter(stream, r.fixed, uint32_t(r.fixedSize));
      if (r.tailSize) wcodeStreamWriter(stream, r.tail, uint32_t(r.tailSize));
    }
    // Records count even while no writer is set. The stream number indexes three counters, so it
    // must be 0 to 2.
    ++wcodeLists.recordCounts[stream];
    node = node->next;
  } while (node != list);
  // Freed after the walk, which needs the next links; the caller must not use the list again.
  freeWcodeList(list);
}

void writePragmaCodeRecord(WcodeListNode* list) {
  if (wcodeLists.streamsOpen) writeWcodeList(CODE_STREAM, list);
  else wcodeLists.pendingCodeRecords = joinWcodeLists(wcodeLists.pendingCodeRecords, list);
}

void appendPendingSymbolRecord(WcodeListNode* list) {
  wcodeLists.pendingSymbolRecords = joinWcodeLists(wcodeLists.pendingSymbolRecords, list);
}

void writePendingCodeRecords() {
  wcodeLists.streamsOpen = true;
  writeWcodeList(CODE_STREAM, wcodeLists.pendingCodeRecords);
  // These nodes are back in the pool, so a later join must not find them through this pointer.
  wcodeLists.pendingCodeRecords = nullptr;
}

void writePendingSymbolRecords() {
  writeWcodeList(HEADER_STREAM, wcodeLists.pendingSymbolRecords);
  wcodeLists.pendingSymbolRecords = nullptr;
}

namespace {

// The node blocks stay with the run: nodes handed out may still be in lists.
void releaseWcodeLists() {
  // The assignment below drops the pointer, so the table has to be freed first.
  std::free(wcodeLists.renumbering);
  wcodeLists = WcodeListState{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseWcodeLists);

}  // namespace
