#include "output/debug_symbols.h"

#include <algorithm>

#include "base/messages.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "output/code_records.h"
#include "output/debug_segment_data.h"
#include "output/debug_types.h"
#include "output/object_output.h"
#include "output/object_writer.h"
#include "reader/record_reader.h"
#include "wcode_format.h"

namespace {

// The kinds of a TEST record.
enum : int32_t {
  NAME_TYPEDEF = 4, NAME_TAG = 7, NAME_PROCEDURE = 0x80,
};
bool isAutomatic(int32_t kind) { return kind >= 1 && kind <= 3; }
bool isStatic(int32_t kind) { return kind == 5 || kind == 9 || kind == 0x81 || kind == 0x82; }

// The record types, HLL numbering (CV adds 0x80).
enum : uint8_t {
  REC_BLOCK = 0x00, REC_PROCEDURE = 0x01, REC_END = 0x02, REC_AUTOMATIC = 0x04, REC_STATIC = 0x05,
  REC_TYPEDEF = 0x12, REC_TAG = 0x16,
};
constexpr uint8_t cvTypeOffset = 0x80;
constexpr size_t maxRecordBytes = 255;  // the length byte
constexpr int32_t blockListGrowth = 512;
constexpr int32_t maxBlockNumber = 1 << 20;

struct PendingProcedure {
  SymbolEntry* symbol = nullptr;
  int32_t typeNumber = 0;
};

struct DebugSymbolState {
  std::vector<uint8_t> staged;
  std::vector<DebugFixup> fixups;
  std::vector<DebugLabelDifference> differences;
  std::vector<SymbolEntry*> scopeStack;
  std::vector<std::vector<BlockTextRecord>> blockLists;  // each oldest first
  PendingProcedure pending;
};
DebugSymbolState state;

bool cvStyle() { return debugTypes.cvStyle; }

// A record under construction: the length byte, the type, then its fields.
class SymbolRecord {
 public:
  explicit SymbolRecord(uint8_t type) : bytes_{0, type} {}
  SymbolRecord& u8(uint32_t v) { bytes_.push_back(uint8_t(v)); return *this; }
  SymbolRecord& u16(uint32_t v) { return u8(v).u8(v >> 8); }
  SymbolRecord& u32(uint32_t v) { return u16(v).u16(v >> 16); }
  // A CV record keeps its lengths in 16 bits.
  SymbolRecord& wide(uint32_t v) { return cvStyle() ? u16(v) : u32(v); }
  // The name last, cut so that the record's length fits its byte.
  std::vector<uint8_t> name(const char* text, size_t length) {
    if (!text) length = 0;
    length = std::min(length, maxRecordBytes - bytes_.size());
    u8(uint32_t(length));
    bytes_.insert(bytes_.end(), text, text + length);
    return std::move(bytes_);
  }
  // A record without a name.
  std::vector<uint8_t> done() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

uint16_t typeIndexOf(int32_t typeNumber) { return typeNumber ? debugTypeIndex(typeNumber) : 0; }

SymbolEntry* symbolOf(const BlockTextRecord& block) {
  int32_t number = block.words[4];
  if (number == 0) return nullptr;
  SymbolEntry* symbol = symbolByNumber(number);
  if (!symbol) debugInternalError(__LINE__);
  return symbol;
}

const BlockTextRecord& testBlockOf(const WcodeNode* node) {
  if (node->formatClass != FmtBlockText || !node->aux) debugInternalError(__LINE__);
  return *static_cast<const BlockTextRecord*>(node->aux);
}

// The staged records and their differences measure with these labels after their
// procedure is released.
SymbolEntry* newDebugLabel() { return newModuleLabel(0, LABEL_STATEMENT); }

void placeMarker(SymbolEntry* label) {
  appendInstruction(OPC_PLAB, 0, KIND1_NONE, FirstOperand(), KIND2_LABEL, label, nullptr, 0);
}

void writeStaged() {
  if (objectFileRequested() && !state.staged.empty())
    writeSymbolsData(state.staged.data(), uint32_t(state.staged.size()), state.fixups.data(),
                     int32_t(state.fixups.size()), state.differences.data(), int32_t(state.differences.size()));
  state.staged.clear();
  state.fixups.clear();
  state.differences.clear();
}

std::vector<BlockTextRecord>& blockList(int32_t number) {
  if (number < 0 || number > maxBlockNumber) debugInternalError(__LINE__);
  if (size_t(number) >= state.blockLists.size())
    state.blockLists.resize(size_t((number + 4 + blockListGrowth - 1) / blockListGrowth * blockListGrowth));
  return state.blockLists[size_t(number)];
}

void appendEndRecord() { appendSymbolRecord(SymbolRecord(REC_END).done(), nullptr); }

}  // namespace

void emitSymbolRecord(const BlockTextRecord& block) {
  int32_t typeNumber = block.words[0], kind = block.words[1];
  if (typeNumber > 0) {
    if (size_t(typeNumber) >= debugTypes.rows.size()) growDebugTypeTable(typeNumber);
    debugTypes.highestRow = std::max(debugTypes.highestRow, typeNumber);
  }
  SymbolEntry* symbol = symbolOf(block);
  bool needsSymbol = isAutomatic(kind) || isStatic(kind);
  if (needsSymbol && !symbol) debugInternalError(__LINE__);
  uint16_t type = needsSymbol || kind == NAME_TYPEDEF || kind == NAME_TAG ? typeIndexOf(typeNumber) : 0;
  if (needsSymbol) symbol->debugTypeIndex = type;
  if (isAutomatic(kind)) {
    // A local that the optimizer removed has no frame slot to describe, and a parameter
    // kept in its register has one that is never written: no record here names a
    // register, and the frame record would show a value the procedure never stored.
    if (!symbol->placed || symbol->keptInRegister) return;
    SymbolRecord record(REC_AUTOMATIC);
    record.u32(uint32_t(symbol->offset)).u16(type);
    return appendSymbolRecord(record.name(block.text, block.length), symbol);
  }
  if (isStatic(kind)) {
    SymbolRecord record(REC_STATIC);
    record.u32(0).u16(0).u16(type);
    return appendSymbolRecord(record.name(block.text, block.length), symbol);
  }
  switch (kind) {
    case NAME_TYPEDEF: {
      SymbolRecord record(REC_TYPEDEF);
      record.u16(type);
      return appendSymbolRecord(record.name(block.text, block.length), symbol);
    }
    case NAME_TAG: {
      if (cvStyle()) return;
      SymbolRecord record(REC_TAG);
      record.u16(type);
      return appendSymbolRecord(record.name(block.text, block.length), symbol);
    }
    case NAME_PROCEDURE: return;
    default: debugInternalError(__LINE__);
  }
}

void appendSymbolRecord(std::vector<uint8_t> record, SymbolEntry* symbol) {
  record[0] = uint8_t(record.size() - 1);
  if (state.staged.size() + record.size() > symbolStagingLimit) writeStaged();
  uint8_t type = record[1];
  if (cvStyle()) {
    if (type == REC_TYPEDEF) return;
    record[1] = uint8_t(type + cvTypeOffset);
  }
  uint32_t at = uint32_t(state.staged.size());
  state.staged.insert(state.staged.end(), record.begin(), record.end());
  switch (type) {
    case REC_BLOCK: {
      SymbolEntry* start = newDebugLabel();
      SymbolEntry* end = newDebugLabel();
      state.differences.push_back(DebugLabelDifference{start, end, at + 6});
      placeMarker(start);
      state.fixups.push_back(DebugFixup{at + 2, start});
      state.scopeStack.push_back(end);
      return;
    }
    case REC_PROCEDURE: {
      if (!symbol) debugInternalError(__LINE__);
      state.fixups.push_back(DebugFixup{at + 2, symbol});
      SymbolEntry* end = newDebugLabel();
      state.differences.push_back(DebugLabelDifference{symbol, end, at + (cvStyle() ? 12u : 14u)});
      state.differences.push_back(DebugLabelDifference{symbol, end, at + 8});
      state.scopeStack.push_back(end);
      return;
    }
    case REC_END:
      if (state.scopeStack.empty()) debugInternalError(__LINE__);
      placeMarker(state.scopeStack.back());
      state.scopeStack.pop_back();
      return;
    case REC_STATIC:
      state.fixups.push_back(DebugFixup{at + 2, symbol});
      state.fixups.push_back(DebugFixup{at + 6, nullptr});
      return;
    case REC_AUTOMATIC: case REC_TYPEDEF: case REC_TAG: return;
    default: debugInternalError(__LINE__);
  }
}

void* debugTest(WcodeNode* node) {
  const BlockTextRecord& block = testBlockOf(node);
  SymbolEntry* symbol = symbolOf(block);
  if (symbol && block.words[0]) symbol->debugTypeIndex = debugTypeIndex(block.words[0]);
  int16_t blockNumber = int16_t(block.word);
  if (blockNumber > 0) {
    blockList(blockNumber).push_back(block);
    return nullptr;
  }
  if (symbol) state.pending = PendingProcedure{symbol, block.words[0]};
  if (debugTypes.debugPhase <= 2) emitSymbolRecord(block);
  return nullptr;
}

void* debugBscp(WcodeNode* node) {
  int32_t blockNumber = node->value1, level = node->value2;
  if (level == 1) {
    // Without symbol records the function body's scope comes without the procedure's
    // TEST: the procedure record names the procedure being generated, without a type.
    SymbolEntry* procedure = state.pending.symbol ? state.pending.symbol : currentProcedure;
    if (!procedure) debugInternalError(__LINE__);
    SymbolRecord record(REC_PROCEDURE);
    record.u32(0).u16(typeIndexOf(state.pending.typeNumber)).wide(0).u16(1).wide(0).u16(0);
    record.u8(cvStyle() ? 0x00 : 0x08);
    const char* name = procedure->name ? procedure->name : "";
    appendSymbolRecord(record.name(name, std::char_traits<char>::length(name)), procedure);
    state.pending = PendingProcedure{};
  }
  SymbolRecord block(REC_BLOCK);
  block.u32(0).wide(0);
  appendSymbolRecord(block.name(nullptr, 0), nullptr);
  if (blockNumber <= 0) return nullptr;
  std::vector<BlockTextRecord>& names = blockList(blockNumber);
  for (auto it = names.rbegin(); it != names.rend(); ++it) emitSymbolRecord(*it);
  return nullptr;
}

void* debugEscp(WcodeNode* node) {
  appendEndRecord();
  if (node->value2 == 1) appendEndRecord();
  return nullptr;
}

void* debugTag(WcodeNode* node) {
  if (debugTypes.debugPhase < 1) {
    nameCurrentAggregate(static_cast<const char*>(node->aux), node->size);
    return nullptr;
  }
  emitSymbolRecord(testBlockOf(node));
  return nullptr;
}

int flushDebugRecords() {
  if (!debugTypes.active) return 0;
  if (!state.scopeStack.empty()) {
    // The run goes on: a scope left open reaches to the end of the code.
    reportMessageWithSeverity(MOD_QWDEBUG, msg::KJT4005, errorSeverity, __LINE__, 0);
    for (SymbolEntry* end : state.scopeStack)
      if (end->labelOffset == -1) end->labelOffset = int32_t(openCodeRecord.codeOffset);
    state.scopeStack.clear();
  }
  writeStaged();
  flushDebugTypes();
  return 0;
}

namespace {

// A generated scope marker stands on its own: the release of its block (before its
// partner, in a later block, is generated) must not make the partner a NOP.
void unpairScopeMarker(WcodeNode* node) {
  if ((node->op != OP_BSCP && node->op != OP_ESCP) || node->storageKind != 8) return;
  auto* partner = static_cast<WcodeNode*>(node->aux);
  node->storageKind = 0;
  node->aux = nullptr;
  if (partner) partner->storageKind = 0, partner->aux = nullptr;
}

// Without debug information the debug statements (the scopes of line numbers among
// them) describe nothing.
template <CodegenHandler handler>
void* whenRecording(WcodeNode* node) {
  unpairScopeMarker(node);
  return debugTypes.active ? handler(node) : nullptr;
}

// The debug records of the symbol stream come before the module begins: the buffers and
// the debug segments' indexes are needed from the start, whichever record asked for them.
void startDebugInfo() {
  initDebugInfo();
  if (objectFileRequested()) allocDebugRecordBuffers();
}

}  // namespace

void registerDebugGenerators() {
  struct Generator {
    uint8_t op;
    CodegenHandler handler;
  };
  static constexpr Generator generators[] = {
      {OP_PRIM, whenRecording<debugPrim>}, {OP_PTR, whenRecording<debugPtr>},   {OP_FUNC, whenRecording<debugFunc>}, {OP_ARRY, whenRecording<debugArry>},
      {OP_REC, whenRecording<debugRec>},   {OP_VREC, whenRecording<debugVrec>}, {OP_ENDR, whenRecording<debugEndr>}, {OP_ENUM, whenRecording<debugEnum>},
      {OP_ECON, whenRecording<debugEcon>}, {OP_RMEM, whenRecording<debugRmem>}, {OP_TDEF, whenRecording<debugTdef>}, {OP_TAG, whenRecording<debugTag>},
      {OP_ENDP, whenRecording<debugEndp>}, {OP_TEST, whenRecording<debugTest>}, {OP_BSCP, whenRecording<debugBscp>}, {OP_ESCP, whenRecording<debugEscp>},
  };
  for (const Generator& g : generators) registerCodegenHandler(g.op, g.handler);
  readerHooks.initDebugInfo = startDebugInfo;
  readerHooks.noteDebugTypeRange = noteDebugTypeRange;
}

void resetDebugSymbols() { state = DebugSymbolState{}; }
