// W-code record lists: pooled nodes in circular doubly linked lists, built while a
// statement or declaration is generated and written or freed when it is done.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr size_t wcodeNodeRecordSize = 44;

struct WcodeListNode {
  WcodeListNode* next;
  WcodeListNode* prev;
  uint8_t record[wcodeNodeRecordSize];  // header, fixed operands, inline value bytes
  const uint8_t* tail;                  // out-of-line tail, not owned by the node
};

struct LabelPair {
  int32_t oldLabel;
  int32_t newLabel;
};

struct WcodeListState {
  WcodeListNode* freeList = nullptr;
  uint32_t blocksAllocated = 0;
  LabelPair* renumbering = nullptr;
  uint32_t renumberCount = 0;
  uint32_t renumberCapacity = 0;
  // The records written to each stream; the code stream's count restarts at each
  // procedure's entry, so that it counts the procedure's records.
  uint32_t recordCounts[3] = {};
  // Records of pragmas that wait for their stream: the code stream's until the streams
  // are open, the symbol stream's until the parse is done.
  WcodeListNode* pendingCodeRecords = nullptr;
  WcodeListNode* pendingSymbolRecords = nullptr;
  bool streamsOpen = false;
};
extern WcodeListState wcodeLists;

inline constexpr uint32_t wcodeNodesPerBlock = 50;
inline constexpr uint32_t renumberGrowth = 20;

enum WcodeStreamNumber : int { CODE_STREAM = 0, HEADER_STREAM = 1, DATA_STREAM = 2 };

// A one-element list; the record bytes are whatever the node held before.
WcodeListNode* newWcodeNode();
WcodeListNode* joinWcodeLists(WcodeListNode* a, WcodeListNode* b);
void freeWcodeList(WcodeListNode* list);
// A copy of every node (tails shared); labels of kind 1 get fresh numbers.
WcodeListNode* copyWcodeList(WcodeListNode* list);
int32_t renumberLabel(int32_t label);
void resetWcodeState();
// Where written records go: the entry points this at its output streams at start-up.
// It takes bytes for stream 0, 1 or 2. While it is not set, records are dropped.
using WcodeStreamWriter = void (*)(int stream, const uint8_t* bytes, uint32_t length);
extern WcodeStreamWriter wcodeStreamWriter;
// Writes the records in order to stream 0, 1 or 2, counts them, and frees the list.
void writeWcodeList(int stream, WcodeListNode* list);
// A code-stream record of a pragma: written at once while the streams are open, else
// when they open.
void writePragmaCodeRecord(WcodeListNode* list);
// A symbol-stream record of a pragma: written after the parse.
void appendPendingSymbolRecord(WcodeListNode* list);
// The streams are open: the code-stream records that waited are written.
void writePendingCodeRecords();
void writePendingSymbolRecords();

// The bytes a node's record occupies in a stream, in order: its fixed part and tail.
// Returns false (with the tag of the failure) when the record cannot be written.
struct RecordBytes {
  const uint8_t* fixed;
  size_t fixedSize;
  const uint8_t* tail;
  size_t tailSize;
};
bool recordBytes(const WcodeListNode& node, RecordBytes& out, const char*& failureTag);
