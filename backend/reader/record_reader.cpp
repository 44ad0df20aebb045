/*
 * Reads the symbol, data and code streams one after another and turns their binary records into
 * effects on the module's tables or into tree nodes. readWcodeRecord takes the next whole record
 * from a shared chunk buffer, checks it against its format and passes it to handleRecord, which
 * either runs a consumer or builds a node to return. Later records refer to earlier ones by
 * number, so symbols, literals and segment names must be defined before they are used. The
 * position lives in chunks, and the phase, source line and current procedure in treeReader.
 * initTreeReader must come first, and resetTreeReader before it is called again.
 */
#include "reader/record_reader.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/arena.h"
#include "base/messages.h"
#include "byte_access.h"
#include "model/compilation_state.h"
#include "model/list_cell.h"
#include "model/module_tables.h"
#include "model/static_data.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "reader/input_streams.h"
#include "wcode_format.h"

TreeReaderState treeReader;

namespace {

// The chunk is as large as the largest record, so once the unread bytes are moved to its start, a
// record of permitted length always fits.
constexpr uint32_t chunkSize = wcodeMaxRecordSize;
enum { SYMBOL_STREAM, DATA_STREAM, CODE_STREAM, STREAM_COUNT };
// Phase 0 reads the symbol stream, 1 the data stream and 2 the code stream; 3 means that nothing
// more will be handed out.
constexpr int PHASE_DONE = 3;

struct ChunkReader {
  // Null for a stream that was not named.
  WcodeInputStream* streams[STREAM_COUNT] = {};
  int current = SYMBOL_STREAM;
  uint8_t* chunk = nullptr;
  uint32_t unread = 0;         // bytes of the chunk not handled yet
  uint32_t offset = 0;         // of the next record
  bool lastReadShort = false;  // the current stream has no more bytes
  bool freshStream = true;     // nothing read yet from the current stream
  // Set when the code stream's EOF has been handed out as a node; finishCodeStream takes a stream
  // that ends without it as cut off.
  bool codeEndReturned = false;
};
ChunkReader chunks;

// The internal line tells which check failed. Callers go on to use the checked value without a
// return of their own, so they count on control not coming back from here.
void invalidWcode(int internalLine) {
  reportMessage(MOD_QWEXPR2, msg::KJT4005, internalLine, uint16_t(treeReader.sourceLine));
}

// ---- Streams and chunks ------------------------------------------------------------

// The stream after the current one, at the end of the symbol and data streams.
void finishSymbolAndData() {
  // Runs once, between the data and the code stream, even when there is no data stream. The
  // module's symbols are finished before the two output hooks start, and each hook may be unset.
  finishModuleSymbols();
  if (objectFileRequested() && readerHooks.beginObjectModule)
    readerHooks.beginObjectModule();
  if (asmListingRequested() && readerHooks.writeAsmListingHeader)
    readerHooks.writeAsmListingHeader();
}

void makeCurrent(int stream) {
  chunks.current = stream;
  // An absent stream counts as already read to its end, so nextRecord moves past it without a read
  // from a null stream.
  chunks.lastReadShort = chunks.streams[stream] == nullptr;
  chunks.freshStream = true;
}

// The code stream ends with its EOF record too: one that ends without it was cut.
void finishCodeStream() {
  if (!chunks.codeEndReturned) invalidWcode(__LINE__);
  treeReader.phase = PHASE_DONE;
}

void advanceStream() {
  // With a data stream present the move from phase 0 stops at phase 1. Without one, control falls
  // through to the next test and goes from phase 0 to phase 2 in one call, so finishSymbolAndData
  // still runs.
  if (treeReader.phase == 0) {
    treeReader.phase = 1;
    makeCurrent(DATA_STREAM);
    if (chunks.streams[DATA_STREAM]) return;
  }
  if (treeReader.phase == 1) {
    finishSymbolAndData();
    treeReader.phase = 2;
    makeCurrent(CODE_STREAM);
    return;
  }
  finishCodeStream();
}

// Moves the unread rest to the start of the chunk and fills it up from the stream.
uint32_t fillChunk() {
  // The old and new places can overlap, hence memmove. With 10 bytes unread, those 10 go to the
  // front and chunkSize - 10 bytes are asked for behind them. This overwrites the records already
  // handled, so pointers into the chunk do not survive it.
  std::memmove(chunks.chunk, chunks.chunk + chunks.offset, chunks.unread);
  chunks.offset = 0;
  uint32_t wanted = chunkSize - chunks.unread;
  uint32_t got = readInputStream(chunks.chunk + chunks.unread, wanted, chunks.streams[chunks.current]);
  // Fewer bytes than asked for are taken as the end of the stream, and nextRecord does not read
  // from it again.
  if (got < wanted) chunks.lastReadShort = true;
  chunks.unread += got;
  return got;
}

// The next whole record and its length, or null when there is nothing more. A length
// of 0, a negative one, one past the chunk and a record cut off by the end of its
// stream are not W-code.
const uint8_t* nextRecord(uint32_t* length) {
  while (treeReader.phase != PHASE_DONE) {
    if (chunks.unread >= 2) {
      // The length is read as signed 16 bits, so stated bytes of 0x8000 give -32768 and are
      // rejected. Rejecting 0 matters as well: such a record would never move the position
      // forward.
      int16_t stated = int16_t(loadU16(chunks.chunk + chunks.offset));
      if (stated <= 0 || uint32_t(stated) > chunkSize) invalidWcode(__LINE__);
      *length = uint32_t(stated);
      // A record that lies in the chunk only in part is not returned yet; the loop goes on to
      // refill, and then looks at its length again from offset 0.
      if (*length <= chunks.unread) return chunks.chunk + chunks.offset;
    }
    if (!chunks.lastReadShort) {
      // Tells the first read of a stream from later ones. A first read of zero bytes means an
      // empty stream, while a later one just means that the previous read ended exactly at the end
      // of the stream.
      bool fresh = chunks.freshStream;
      chunks.freshStream = false;
      if (fillChunk() == 0 && (fresh || treeReader.phase >= 2) && chunks.unread == 0) {
        // The symbol and data streams end with their EOF records: an empty one is no W-code.
        if (treeReader.phase < 2) invalidWcode(__LINE__);
        finishCodeStream();
        return nullptr;
      }
      // After a read of zero bytes that is no error, lastReadShort is set, so the next round goes
      // on to advanceStream.
      continue;
    }
    // Bytes are left but no more will come: a record was cut, or a lone byte follows the last one.
    if (chunks.unread) invalidWcode(__LINE__);
    advanceStream();
  }
  return nullptr;
}

// Moves the counters and leaves the bytes in place until the next fillChunk. The length must be
// one that nextRecord returned, since a larger one would wrap the unsigned unread count.
void consumeRecord(uint32_t length) {
  chunks.unread -= length;
  chunks.offset += length;
}

// ---- Record fields -------------------------------------------------------------------

// The fields the reader takes, by their names in the format table.
#define READER_FIELDS(X)                                                                        \
  X(a) X(b) X(c) X(d) X(e) X(f) X(g) X(h) X(M) X(O) X(P) X(W) X(k) X(alias) X(align) X(args)     \
  X(attributes) X(byte) X(count) X(entry) X(file) X(first) X(flags) X(itemsize) X(kind) X(label) \
  X(literal) X(member) X(next) X(number) X(offset) X(options) X(parent) X(placement) X(procedure) \
  X(procedure2) X(related) X(repeat) X(second) X(segment) X(size) X(storage) X(subkind) X(symbol) \
  X(type) X(usage) X(value)

// The enumerators and the name table below grow from the same list in the same order, so a field's
// value is also the index of its name. A new field needs adding to READER_FIELDS alone.
enum class Field : uint8_t {
#define X(name) name,
  READER_FIELDS(X)
#undef X
};

constexpr const char* readerFieldNames[] = {
#define X(name) #name,
    READER_FIELDS(X)
#undef X
};
constexpr int readerFieldCount = int(std::size(readerFieldNames));

// Each format's index of every reader field (-1 where the format has none), found by name
// once: a row per format class, then one per INFO sub-kind.
constexpr int formatRowCount = wcodeFormatClassEnd + int(infoSubKindCount);
using FieldRow = int8_t[readerFieldCount];

void resolveFields(const WcodeFormatInfo& format, FieldRow& row) {
  // The index is stored in a signed byte with -1 for a missing field, so a format may have at most
  // 128 fields.
  for (int f = 0; f < readerFieldCount; ++f) {
    row[f] = -1;
    for (int i = 0; i < format.fieldCount; ++i)
      if (std::strcmp(format.fields[i].name, readerFieldNames[f]) == 0) row[f] = int8_t(i);
  }
}

const FieldRow* resolvedFieldRows() {
  // Built at the first call and kept for the rest of the run, so the name comparisons happen once
  // and not for each record.
  static const auto rows = [] {
    // The array is wrapped in a struct because a function cannot return a bare array.
    struct Rows {
      FieldRow row[formatRowCount];
    } table{};
    for (int c = 0; c < wcodeFormatClassEnd; ++c) resolveFields(wcodeFormats[c], table.row[c]);
    for (uint32_t k = 0; k < infoSubKindCount; ++k)
      resolveFields(wcodeInfoFormats[k], table.row[wcodeFormatClassEnd + k]);
    return table;
  }();
  return rows.row;
}

// The row of a record's format: an INFO record of a known sub-kind has its body's format.
const int8_t* fieldRowOf(const uint8_t* bytes, const WcodeFormatInfo* format) {
  // A format other than the general INFO one means that the sub-kind was recognised, so it can
  // serve as an index: sub-kind 2 has row wcodeFormatClassEnd + 2. An INFO record of unknown
  // sub-kind gets the general row, and consumeInfo rejects it.
  uint8_t formatClass = bytes[3];
  if (formatClass == FmtInfo && format != &wcodeFormats[FmtInfo])
    return resolvedFieldRows()[wcodeFormatClassEnd + loadU32(bytes + 4)];
  return resolvedFieldRows()[formatClass];
}

// A valid record with its format: every field is read by its index in the format.
struct Record {
  // Points into the chunk, so it holds until nextRecord is called again.
  const uint8_t* bytes;
  uint32_t length;
  const WcodeFormatInfo* format;
  const int8_t* fieldRow;

  int32_t operator[](Field field) const {
    int index = fieldRow[int(field)];
    // Asking for a field that the record's format does not have ends as invalid W-code, not as a
    // read at a wrong place.
    if (index < 0) invalidWcode(__LINE__);
    return int32_t(loadWcodeField(bytes, format->fields[index]));
  }
  uint8_t op() const { return bytes[2]; }
  uint8_t formatClass() const { return bytes[3]; }
  const uint8_t* tail() const { return bytes + format->fixedSize; }
  uint32_t tailLength() const { return length - format->fixedSize; }
  // The text in the chunk has no NUL added, so it is passed along with tailLength. What must
  // outlive the record takes arenaTail instead.
  const char* tailText() const { return reinterpret_cast<const char*>(tail()); }
  const char* arenaTail() const { return arenaText(tail(), tailLength()); }
};

uint8_t dataType(int32_t byte) { return wcodeReadDataType(uint8_t(byte)); }

void pointAt(WcodeNode* node, SymbolEntry* symbol) {
  node->symbol = symbol;
  node->aux = symbol;
}

// For numbers that must name a symbol already defined. A reference ahead of the definition is
// rejected just like a wrong number.
SymbolEntry* requiredSymbol(int32_t number) {
  SymbolEntry* symbol = symbolByNumber(number);
  if (!symbol) invalidWcode(__LINE__);
  return symbol;
}

// None for 0; a number that names no symbol is not W-code.
SymbolEntry* optionalSymbol(int32_t number) { return number ? requiredSymbol(number) : nullptr; }

void markAddressTaken(SymbolEntry* symbol) { symbol->symbolFlags2 |= SYM2_ADDRESS_TAKEN; }

// The outermost containing symbol of a part, the parts' offsets added to offset.
SymbolEntry* containingSymbol(SymbolEntry* symbol, int32_t* offset) {
  // Parts can be nested. For a part at offset 4 of a part at offset 8 of s, an offset that starts
  // at 0 ends as 12 and the result is s. A symbol that is no part comes back itself, with the
  // offset unchanged.
  while (symbol->isPart && symbol->related) {
    *offset += symbol->offset;
    symbol = symbol->related;
  }
  return symbol;
}

void takeValueOf(WcodeNode* node, const SymbolEntry* symbol) {
  node->type = symbol->dataType;
  node->size = int32_t(symbol->size);
}

// Keeps a plain integer in the node's pointer field. The step through intptr_t widens it to
// pointer size with its sign, so it can be cast back the same way.
void* integerAux(int32_t value) { return reinterpret_cast<void*>(intptr_t(value)); }

// ---- Records the reader consumes -----------------------------------------------------

constexpr struct {
  uint8_t bit;
  OptionLetter letter;
} optionBlockBits[] = {
    {0, OPTION_DEBUG_INFO}, {1, OPTION_BLOCK_BIT1}, {2, OPTION_STACK_PROBES},
    {3, OPTION_FLOAT_VALUES_KEPT}, {5, OPTION_SAVE_SEGMENTS}, {6, OPTION_ENTRY_NAME},
    {7, OPTION_GR}, {8, OPTION_ENTRY_DESCRIPTOR}, {9, OPTION_LINE_NUMBERS},
    {10, OPTION_EVERY_LINE}, {11, OPTION_THUNK_CALL}, {12, OPTION_SEGMENT16_CONVERSIONS},
    {13, OPTION_UNGUARDED_SHIFTS},
};
// The fields of the block, named by their letters.
constexpr struct {
  OptionLetter letter;
  Field field;
} optionBlockFields[] = {
    {OPTION_SEGMENT_MODEL, Field::c}, {OPTION_PROCESSOR, Field::M}, {OPTION_OPT_LEVEL, Field::O},
    {OPTION_PAGE_LENGTH, Field::P},   {OPTION_BLOCK_W, Field::W},   {OPTION_STACK16, Field::k},
};

void readOptionsBlock(const Record& r) {
  uint32_t bits = uint32_t(r[Field::options]);
  // Each listed option becomes 0 or 1, so a block also switches off what it does not name. Options
  // 0x204 has bits 2 and 9 set, which turns on OPTION_STACK_PROBES and OPTION_LINE_NUMBERS and
  // clears the others in the table.
  for (auto [bit, letter] : optionBlockBits) optionValues[letter] = (bits >> bit) & 1;
  for (auto [letter, field] : optionBlockFields) optionValues[letter] = r[field];
  // Bit 0 is the debug information option. The hook runs after both loops, so it finds all values
  // of the block in place.
  if ((bits & 1) && readerHooks.initDebugInfo) readerHooks.initDebugInfo();
}

void readInfoName(const Record& r) {
  // Copied to the arena up front because kinds 2, 3 and 5 keep the text in moduleInfo after the
  // chunk has moved on.
  InfoText text{r.arenaTail(), r.tailLength()};
  switch (r[Field::kind]) {
    case 0:
    case 1:
      appendCommentText(r.tailText(), r.tailLength());
      if (readerHooks.appendCommentRecord)
        readerHooks.appendCommentRecord(r.tailText(), int16_t(r.tailLength()), r[Field::kind]);
      break;
    case 2: moduleInfo.infoText2 = text; break;
    case 3: moduleInfo.infoText3 = text; break;
    case 4: appendDefaultLibrary(r.tailText(), r.tailLength()); break;
    case 5: moduleInfo.infoText5 = text; break;
    // A kind not listed is ignored, unlike an unknown sub-kind, which consumeInfo rejects.
    default: break;
  }
}

void readInfoValue(const Record& r) {
  if (r[Field::kind] == 0) moduleInfo.moduleValueWord = r[Field::value];
  if (r[Field::kind] == 4) moduleInfo.moduleSpecialSymbol = requiredSymbol(r[Field::value]);
}

void readInfoAttribute(const Record& r) {
  // What the number means depends on the kind: a symbol for 0 to 2, half of a pair for 3, a
  // segment number for 4 and 5.
  int32_t number = r[Field::symbol], value = r[Field::value];
  switch (r[Field::kind]) {
    case 0:
      // Number 0 stands for the module itself, whose bits add up over several records: 1 and then
      // 4 leave 5. For a symbol a later value replaces the earlier one.
      if (number == 0) moduleInfo.moduleAttributeWord |= value;
      else requiredSymbol(number)->attribute2 = value;
      break;
    case 1: requiredSymbol(number)->attribute3 = value; break;
    case 2:
      requiredSymbol(number)->attribute1 = value;
      // Records that attribute1 was given by a record, which its value alone would not show when
      // it is 0.
      requiredSymbol(number)->procFlags |= PROC_ATTRIBUTE;
      break;
    case 3: appendSymbolPair(number, value); break;
    case 4: defineSegmentName(number, SegmentKind::Data, r.tailText(), r.tailLength()); break;
    case 5: defineSegmentName(number, SegmentKind::Code, r.tailText(), r.tailLength()); break;
    default: break;
  }
}

void readInfoPlacement(const Record& r) {
  SymbolEntry* symbol = requiredSymbol(r[Field::symbol]);
  storeU32(symbol->placement, uint32_t(r[Field::first]));
  storeU32(symbol->placement + 4, uint32_t(r[Field::second]));
}

void consumeInfo(const Record& r) {
  switch (r[Field::subkind]) {
    case INFO_OPTIONS: readOptionsBlock(r); break;
    case INFO_NAME: readInfoName(r); break;
    case INFO_VALUE: readInfoValue(r); break;
    case INFO_SYMBOL_ATTRIBUTE: readInfoAttribute(r); break;
    case INFO_SYMBOL_VALUES: readInfoPlacement(r); break;
    default: invalidWcode(__LINE__);
  }
}

void consumeSymbolDefinition(const Record& r) {
  SymbolDefinition d{};
  d.number = r[Field::symbol];
  d.name = r.tailText();
  d.nameLength = r.tailLength();
  d.size = uint32_t(r[Field::size]);
  d.related = r[Field::related];
  // Packs three fields into one word: procedure from bit 0, procedure2 from bit 8, attributes from
  // bit 24. The values 1, 2 and 4 give 0x04000201.
  d.flags = uint32_t(r[Field::procedure]) | uint32_t(r[Field::procedure2]) << 8 | uint32_t(r[Field::attributes]) << 24;
  d.flags2 = uint32_t(r[Field::usage]) << 24;
  d.dataType = dataType(r[Field::type]);
  d.storageClass = uint8_t(r[Field::storage]);
  d.alignment = uint8_t(r[Field::align]);
  d.segmentNumber = uint8_t(r[Field::segment]);
  // Segment 0 means none. Other numbers need their INFO name record earlier in the stream.
  if (d.segmentNumber && !segmentNameOf(d.segmentNumber)) invalidWcode(__LINE__);
  defineSymbol(d);
}

// A sub-symbol: a part of its parent at an offset; bit-fields give their bit position
// and width in place of a size.
void consumeSymbolName(const Record& r) {
  SymbolDefinition d{};
  d.number = r[Field::symbol];
  d.name = r.tailText();
  d.nameLength = r.tailLength();
  d.related = r[Field::parent];
  // Parent 0 makes this a symbol of its own; containingSymbol follows related only where isPart is
  // set.
  d.isPart = d.related != 0;
  d.offset = r[Field::offset];
  d.flags = uint32_t(r[Field::flags]);
  d.dataType = dataType(r[Field::type]);
  uint32_t size = uint32_t(r[Field::size]);
  bool bitField = d.dataType == WDT_SIGNED_BITFIELD || d.dataType == WDT_UNSIGNED_BITFIELD;
  if (bitField) {
    // For a bit-field the low half of the size field is the position and the high half the width:
    // 0x00030005 is a field 3 bits wide at bit 5. Its size stays 0.
    d.bitPosition = uint16_t(size);
    d.bitWidth = uint16_t(size >> 16);
  } else {
    d.size = size;
  }
  defineSymbol(d)->storageValue = r[Field::alias];
}

void consumeTypeEntry(const Record& r) {
  defineTypeEntry(r[Field::entry], "@Nameless", r[Field::next], r[Field::related], r[Field::offset], r[Field::size],
                  dataType(r[Field::type]), uint8_t(r[Field::align]));
}

void consumeNumberList(const Record& r) {
  // The count is taken as unsigned 16 bits, so a field that reads as -1 means 65535 numbers.
  int32_t count = r[Field::count] & 0xFFFF;
  auto* numbers = static_cast<int32_t*>(arenaAlloc(uint32_t(count) * 4));
  for (int32_t i = 0; i < count; ++i) numbers[i] = int32_t(loadU32(r.tail() + 4 * i));
  if (r.op() == OP_SYMA) defineNumberListA(r[Field::number], numbers, count);
  else if (r.op() == OP_SYMB) defineNumberListB(r[Field::number], numbers, count);
  else invalidWcode(__LINE__);
}

void consumeData(const Record& r) {
  int32_t number = r[Field::symbol];
  // The result is not needed; the call is here to reject a nonzero number that names no symbol.
  optionalSymbol(number);
  defineStaticData(number, r[Field::offset], dataType(r[Field::type]), uint32_t(r[Field::itemsize]),
                   uint32_t(r[Field::repeat]), r.tail(), r.tailLength());
}

void consumeDataAt(const Record& r) {
  // The record carries no type or size of its own. Both come from the symbol, which must therefore
  // be defined already, and the data starts at offset 0 and is not repeated.
  SymbolEntry* symbol = requiredSymbol(r[Field::symbol]);
  defineStaticData(symbol->number, 0, symbol->dataType, symbol->size, 1, r.tail(), r.tailLength());
}

void consumeLiteral(const Record& r) {
  newStaticData(r[Field::literal], dataType(r[Field::type]), uint8_t(r[Field::placement]), uint32_t(r[Field::size]),
                uint32_t(r[Field::count]), r.tail(), r.tailLength());
}

void consumeShortLiteral(const Record& r) {
  // The value is a field here, not a tail, so it is laid out as four bytes first and then goes the
  // same way as a longer literal's: one item of size 4 with placement 1.
  uint8_t value[4];
  storeU32(value, uint32_t(r[Field::value]));
  newStaticData(int16_t(r[Field::literal]), dataType(r[Field::type]), 1, 4, 1, value, sizeof value);
}

void consumeSource(const Record& r) { addPoolName(r[Field::file] & 0xFFFF, r.tailText(), r.tailLength()); }

void consumeSymbolStorage(const Record& r) {
  defineSymbolStorage(requiredSymbol(r[Field::symbol]), r[Field::a], r[Field::b], uint8_t(r[Field::c]), uint8_t(r[Field::d]),
                      uint16_t(r[Field::e]));
}

void consumeExternalName(const Record& r) {
  mapExternalName(requiredSymbol(r[Field::symbol]), r.tailText(), r.tailLength());
}

using Consumer = void (*)(const Record& r);
// Pairs a format class with the function that takes its records into the tables. Such records give
// no node.
struct ConsumedClass {
  uint8_t formatClass;
  Consumer consume;
};
constexpr ConsumedClass consumedClasses[] = {
    {FmtInfo, consumeInfo},
    {FmtSymbolDef, consumeSymbolDefinition},
    {FmtTypeEntry, consumeTypeEntry},
    {FmtNumberList, consumeNumberList},
    {FmtData, consumeData},
    {FmtLiteral, consumeLiteral},
    {FmtShortLiteral, consumeShortLiteral},
    {FmtSource, consumeSource},
    {FmtSymbolStorage, consumeSymbolStorage},
    {FmtDataAt, consumeDataAt},
    {FmtSymbolName, consumeSymbolName},
    {FmtSymText, consumeExternalName},
};

// Null tells handleRecord that the class is not consumed and has to become a node.
Consumer consumerOf(uint8_t formatClass) {
  for (const ConsumedClass& c : consumedClasses)
    if (c.formatClass == formatClass) return c.consume;
  return nullptr;
}

// ---- Records that become nodes -------------------------------------------------------

// Operand slots a record's node needs: calls and sized operators by their counts.
int operandSlotsOf(const Record& r) {
  // Decided before the node exists, since the slots are allocated with it. A CFP call needs one
  // slot more than its arguments, and a sized operator with count 3 needs 4. A count of 0 or 1
  // needs none beyond the standard slots, which are the minimum for any node.
  int needed = 0;
  if (r.formatClass() == FmtCall) needed = r[Field::args] + (r.op() == OP_CFP ? 1 : 0);
  if (r.formatClass() == FmtSizedOp) {
    if (r[Field::count] < 0) invalidWcode(__LINE__);
    needed = r[Field::count] > 1 ? r[Field::count] + 1 : 0;
  }
  return needed > standardOperandSlots ? needed : standardOperandSlots;
}

void createThunkSymbols() {
  // The option can be switched on more than once; the symbols are created the first time.
  if (symbolTable.thunkCall) return;
  constexpr uint8_t linkageThunk = 4;
  symbolTable.thunkCall = newExternalSymbol("__KJT3216", 9, STORAGE_EXTERNAL_REFERENCE, linkageThunk);
  symbolTable.thunkProlog =
      newExternalSymbol("__KJTThunkProlog", 16, STORAGE_EXTERNAL_REFERENCE, linkageThunk);
}

void buildTypedValue(WcodeNode* node, const Record& r) {
  if (node->op == OP_OPTN) {
    // For OPTN the type field holds an option letter and no data type, so it is not translated.
    // The option takes effect while reading and so applies to the records that follow.
    node->type = uint8_t(r[Field::type]);
    node->value1 = node->size = r[Field::value];
    optionValues[node->type] = node->value1;
    if (node->type == OPTION_THUNK_CALL) createThunkSymbols();
    if (node->type == OPTION_DEBUG_INFO && node->value1 && readerHooks.initDebugInfo) readerHooks.initDebugInfo();
  } else if (node->op == OP_CHK) {
    // For CHK the value is a symbol number, with 0 for none, and the type field is kept as a plain
    // number.
    node->symbol = optionalSymbol(r[Field::value]);
    node->value1 = r[Field::type];
  } else {
    node->type = dataType(r[Field::type]);
    node->value1 = node->size = r[Field::value];
  }
}

void buildLabel(WcodeNode* node, const Record& r) {
  node->value1 = r[Field::label];
  node->value2 = r[Field::kind];
  node->type = WDT_POINTER;
  node->size = 4;
  // An IJMP keeps its number and kind but refers to no single label, so nothing is looked up.
  if (node->op == OP_IJMP) return;
  SymbolEntry* label = nullptr;
  // A user label's number is a symbol number, and the symbol must be of label type. Other kinds
  // are numbered apart from the symbols and go through procedureLabel.
  if (node->value2 == LABEL_USER) {
    label = requiredSymbol(node->value1);
    if (label->dataType != WDT_LABEL) invalidWcode(__LINE__);
    // The label is created when bits 16 to 23 of attribute1 are still zero, so a jump may come
    // before the label's definition or after it.
    if (((label->attribute1 >> 16) & 0xFF) == 0) newLabel(node->value1, LABEL_USER);
  } else {
    label = procedureLabel(node->value1, node->value2);
    if (!label) invalidWcode(__LINE__);
  }
  node->symbol = label;
  node->aux = label;
}

void buildDefinition(WcodeNode* node, const Record& r) {
  node->value1 = r[Field::a];
  node->value2 = r[Field::b];
  node->value3 = r[Field::c];
  if (node->op != OP_DEF) return;
  // The tables are sized while the record is read, so a DEF has to come before the symbols it
  // makes room for. The node is still returned.
  switch (node->value1) {
    case DEF_SYMBOL_COUNT:
    case DEF_TYPE_ENTRY_COUNT:
    case DEF_LITERAL_COUNT:
    case DEF_LABEL_COUNT: sizeSymbolTables(node->value1, node->value3); break;
    // The segment-name tables grow with the names read; the counts are kept.
    case DEF_DATA_SEGMENT_NAMES: segmentNames.announcedData = node->value3; break;
    case DEF_CODE_SEGMENT_NAMES: segmentNames.announcedCode = node->value3; break;
    case DEF_SEGMENT_NAME_BYTES: segmentNames.announcedBytes = node->value3; break;
    default: break;
  }
}

// LOC: +4 the statement number, +8 the line, +12 the listing line, +16 the file.
void buildFiveValues(WcodeNode* node, const Record& r) {
  node->value1 = r[Field::a];
  node->value2 = r[Field::b];
  node->value3 = r[Field::c];
  node->aux = integerAux(r[Field::d]);
  node->size = r[Field::e];
  // For IXA the fifth value is a symbol number, and 0 means no symbol.
  if (node->op == OP_IXA && node->size) node->symbol = requiredSymbol(node->size);
}

void buildFourValues(WcodeNode* node, const Record& r) {
  node->value1 = r[Field::a];
  node->value2 = r[Field::b];
  node->value3 = r[Field::c];
  node->aux = integerAux(r[Field::d]);
}

void buildBlockText(WcodeNode* node, const Record& r) {
  static constexpr Field wordNames[] = {Field::a, Field::b, Field::c, Field::d, Field::e, Field::f, Field::g};
  // A node has no room for seven words, a short and a text, so they go into a block of their own
  // that aux points to.
  auto* block = static_cast<BlockTextRecord*>(poolAlloc(poolForSize(sizeof(BlockTextRecord))));
  for (int i = 0; i < 7; ++i) block->words[i] = r[wordNames[i]];
  block->word = uint16_t(r[Field::h]);
  block->length = uint16_t(r.tailLength());
  block->text = r.arenaTail();
  node->aux = block;
}

void buildMember(WcodeNode* node, const Record& r) {
  SymbolEntry* symbol = requiredSymbol(r[Field::symbol]);
  node->symbol = symbol;
  node->aux = symbol;
  node->value1 = r[Field::member];
  if (node->formatClass == FmtSymMember2) {
    node->value2 = r[Field::c];
    node->value3 = r[Field::d];
  } else {
    node->value2 = r[Field::offset];
  }
  // A named member gives the access its type and size while the node keeps the whole symbol. With
  // member 0 the symbol itself does, and if it is a part, the node is moved to the container with
  // the part's offset added to value2.
  if (node->value1) {
    SymbolEntry* member = symbolMember(symbol, node->value1);
    if (!member) invalidWcode(__LINE__);
    takeValueOf(node, member);
  } else {
    takeValueOf(node, symbol);
    if (node->formatClass == FmtSymMember) pointAt(node, containingSymbol(symbol, &node->value2));
  }
  // Comes last because it replaces the type and size taken above: the result is the address, not
  // the value.
  if (node->op == OP_LDA) {
    markAddressTaken(node->symbol);
    node->type = WDT_POINTER;
    node->size = 4;
  }
}

void buildLiteralLoad(WcodeNode* node, int32_t number) {
  const LiteralEntry* literal = literalByNumber(number & 0xFFFF);
  if (!literal) invalidWcode(__LINE__);
  if (literal->symbol) {
    // A constant in storage is a load of that storage.
    node->op = OP_LOD;
    pointAt(node, literal->symbol);
    takeValueOf(node, literal->symbol);
    node->value2 = 0;
    return;
  }
  node->type = literal->dataType;
  // A literal without storage travels in the node itself; value1 takes its first four bytes.
  node->value1 = int32_t(loadU32(literal->value));
  node->size = int32_t(literal->size);
}

void buildLiteralAddress(WcodeNode* node, int32_t number) {
  const LiteralEntry* literal = literalByNumber(number & 0xFFFF);
  // An address needs storage, so a literal held only as a value is rejected here, where
  // buildLiteralLoad would accept it.
  if (!literal || !literal->symbol) invalidWcode(__LINE__);
  node->op = OP_LDA;
  pointAt(node, literal->symbol);
  markAddressTaken(literal->symbol);
  node->type = WDT_POINTER;
  node->size = 4;
}

void buildAddress(WcodeNode* node, SymbolEntry* symbol) {
  markAddressTaken(symbol);
  node->aux = symbol;
  if (symbol->dataType == WDT_FUNCTION) {
    node->symbol = symbol;
    // The address of a procedure at nesting level 2 or deeper takes 8 bytes, that of others 4.
    bool nested = symbol->nestingLevel >= 2;
    node->type = nested ? 3 : WDT_FUNCTION_POINTER;
    node->size = nested ? 8 : 4;
    return;
  }
  // The node refers to the outermost symbol, with the part's offset in value2, while aux still
  // names the part.
  node->symbol = containingSymbol(symbol, &node->value2);
  node->type = WDT_POINTER;
  node->size = 4;
}

void buildSymbolReference(WcodeNode* node, const Record& r) {
  int32_t number = r[Field::symbol];
  switch (node->op) {
    case OP_IND:
    case OP_STR:
    case OP_STO:
    case OP_LOD: {
      SymbolEntry* symbol = requiredSymbol(number);
      // Type and size are taken from the symbol as named, before the container replaces it: a
      // 2-byte member is loaded as 2 bytes and not at the size of its structure.
      takeValueOf(node, symbol);
      node->aux = symbol;
      // A named member is loaded and stored at its offset in its structure; an access
      // through an address (IND, STO) comes with the member's exact address, the offset
      // already added by the front end, so it names the member for its type only.
      int32_t addressed = 0;
      bool throughAddress = node->op == OP_IND || node->op == OP_STO;
      node->symbol = containingSymbol(symbol, throughAddress ? &addressed : &node->value2);
      break;
    }
    case OP_LDC: buildLiteralLoad(node, number); break;
    case OP_LCA: buildLiteralAddress(node, number); break;
    case OP_LDA: buildAddress(node, requiredSymbol(number)); break;
    case OP_ENT: {
      SymbolEntry* procedure = requiredSymbol(number);
      // Remembered for the body that follows, where buildCall sets a flag on this procedure. A
      // secondary entry takes its place here too, and its node becomes a SENT.
      treeReader.procedureBeingRead = procedure;
      pointAt(node, procedure);
      takeValueOf(node, procedure);
      if (procedure->symbolFlags & SYM_SECONDARY_ENTRY) node->op = OP_SENT;
      break;
    }
    default:
      // The other operators may carry symbol number 0; their nodes then have no symbol, and type
      // and size stay as allocated.
      node->symbol = optionalSymbol(number);
      if (node->symbol) takeValueOf(node, node->symbol);
      break;
  }
  // The plain format has no byte field, and asking for it there would be rejected.
  if (node->formatClass == FmtSymRefByte) node->value3 = r[Field::byte];
}

void buildSizedOperator(WcodeNode* node, const Record& r) {
  node->value1 = node->size = r[Field::size];
  node->operandCount = uint16_t(r[Field::count]);
  node->modifier = uint8_t(r[Field::byte]);
  node->type = dataType(r[Field::type]);
}

void buildCall(WcodeNode* node, const Record& r) {
  SymbolEntry* callee = requiredSymbol(r[Field::symbol]);
  pointAt(node, callee);
  // The callee's linkage is copied into the node, and calls are counted on the symbol unless the
  // callee is built-in code.
  node->modifier = callee->linkage;
  if (callee->linkage != LINKAGE_BUILTIN_CODE) ++callee->callCount;
  node->value1 = 0;
  // The result's type and size come from the callee's type entry. A callee without one lends the
  // type and size of its own symbol.
  if (const TypeEntry* result = callee->typeEntry) {
    node->type = result->dataType;
    node->size = result->values[3];
  } else {
    takeValueOf(node, callee);
  }
  node->operandCount = uint16_t(r[Field::args]);
  // The procedure is null for a call that comes before the first ENT.
  if (treeReader.procedureBeingRead && std::strcmp(callee->definedName, "__parmdwords") == 0)
    treeReader.procedureBeingRead->procFlags |= PROC_CALLS_PARMDWORDS;
}

void buildSmallThree(WcodeNode* node, const Record& r) {
  // Cut to 16 bits and read as signed, so 0xFFFF becomes -1.
  node->value1 = int16_t(r[Field::a]);
  node->value2 = r[Field::b];
  node->value3 = r[Field::c];
}

void buildSmallTwo(WcodeNode* node, const Record& r) {
  // Both halves are made unsigned first, so that a negative low half does not spill into the high
  // one: a=-1 and b=0 give 0x0000FFFF, a=0x1234 and b=0x5678 give 0x56781234.
  node->value1 = int32_t(uint32_t(uint16_t(r[Field::a])) | uint32_t(uint16_t(r[Field::b])) << 16);
}

void buildIntegers(WcodeNode* node, const Record& r) {
  static constexpr Field names[] = {Field::a, Field::b};
  int32_t* values[] = {&node->value1, &node->value2};
  for (int i = 0; i < 2; ++i) *values[i] = r[names[i]];
}

// A text operand: NUL-terminated in the arena, none when empty (where the record says
// so).
void takeText(WcodeNode* node, const Record& r, bool noneWhenEmpty) {
  node->size = int32_t(r.tailLength());
  node->aux = noneWhenEmpty && r.tailLength() == 0 ? nullptr : const_cast<char*>(r.arenaTail());
}

void buildShortsText(WcodeNode* node, const Record& r) {
  buildIntegers(node, r);
  // The length is kept in value3 as well as in size, and an empty text still gets a pointer.
  node->value3 = int32_t(r.tailLength());
  takeText(node, r, false);
}

void buildThreeText(WcodeNode* node, const Record& r) {
  buildIntegers(node, r);
  node->value3 = r[Field::c];
  takeText(node, r, true);
}

void buildFourText(WcodeNode* node, const Record& r) {
  buildIntegers(node, r);
  // The third and fourth fields swap places here: c goes to value4 and d to value3.
  node->value4 = r[Field::c];
  node->value3 = r[Field::d];
  takeText(node, r, true);
}

void buildSymbolOffset(WcodeNode* node, const Record& r) {
  SymbolEntry* symbol = requiredSymbol(r[Field::symbol]);
  // The record's own offset is the starting value, and the parts' offsets are added to it: offset
  // 2 in a part at offset 8 gives 10.
  node->value2 = r[Field::offset];
  takeValueOf(node, symbol);
  pointAt(node, containingSymbol(symbol, &node->value2));
  if (node->op == OP_LDA) {
    markAddressTaken(node->symbol);
    node->type = WDT_POINTER;
    node->size = 4;
  }
}

void buildNothing(WcodeNode*, const Record&) {}
void buildValue(WcodeNode* node, const Record& r) { node->value1 = r[Field::value]; }
void buildType(WcodeNode* node, const Record& r) {
  node->type = dataType(r[Field::type]);
  node->size = 4;
}
void buildTypedPair(WcodeNode* node, const Record& r) {
  node->type = dataType(r[Field::type]);
  node->value1 = r[Field::a];
  node->value2 = node->size = r[Field::b];
}

using NodeBuilder = void (*)(WcodeNode* node, const Record& r);
// Pairs a format class with the function that fills its node. A class found neither here nor among
// the consumed ones is rejected by buildNode.
struct BuiltClass {
  uint8_t formatClass;
  NodeBuilder build;
};
constexpr BuiltClass builtClasses[] = {
    {FmtBare, buildNothing},          {FmtInt, buildValue},
    {FmtInt2, buildIntegers},         {FmtType, buildType},
    {FmtTypedValue, buildTypedValue}, {FmtTypedPair, buildTypedPair},
    {FmtLabelDef, buildLabel},        {FmtLabelRef, buildLabel},
    {FmtInt3, buildDefinition},       {FmtInt5, buildFiveValues},
    {FmtBlockText, buildBlockText},   {FmtSymMember, buildMember},
    {FmtSymMember2, buildMember},     {FmtSymRef, buildSymbolReference},
    {FmtSymRefByte, buildSymbolReference}, {FmtSizedOp, buildSizedOperator},
    {FmtCall, buildCall},             {FmtBareAlt, buildNothing},
    {FmtSmall3, buildSmallThree},     {FmtSmall2, buildSmallTwo},
    {FmtInt4, buildFourValues},       {FmtShort2, buildIntegers},
    {FmtShort2Text, buildShortsText}, {FmtInt3Text, buildThreeText},
    {FmtSymOffset, buildSymbolOffset}, {FmtInt4Text, buildFourText},
};

NodeBuilder builderOf(uint8_t formatClass) {
  for (const BuiltClass& c : builtClasses)
    if (c.formatClass == formatClass) return c.build;
  return nullptr;
}

WcodeNode* buildNode(const Record& r) {
  NodeBuilder build = builderOf(r.formatClass());
  if (!build) invalidWcode(__LINE__);
  WcodeNode* node = allocTreeNode(operandSlotsOf(r));
  node->op = r.op();
  node->formatClass = r.formatClass();
  node->line = uint16_t(treeReader.sourceLine);
  build(node, r);
  // Follows the node's own line stamp, so a LOC node carries the line before it and the nodes
  // after it the new one. A line of 0 or less leaves the current line alone.
  if (node->op == OP_LOC && node->value2 > 0) treeReader.sourceLine = node->value2;
  return node;
}

// The node of a record, or null for a record the reader consumes itself.
WcodeNode* handleRecord(const Record& r) {
  // The EOF of the symbol or data stream just disappears, since advanceStream makes the change to
  // the next stream. In the code stream the first EOF becomes a node and a repeated one is
  // dropped.
  if (r.op() == OP_EOF && treeReader.phase < 2) return nullptr;
  if (r.op() == OP_EOF && chunks.codeEndReturned) return nullptr;
  if (Consumer consume = consumerOf(r.formatClass())) {
    consume(r);
    return nullptr;
  }
  WcodeNode* node = buildNode(r);
  if (node->op == OP_EOF) chunks.codeEndReturned = true;
  return node;
}

}  // namespace

// Expects the state that resetTreeReader leaves: the unread count, the offset and the end mark are
// not set here, so leftovers of an earlier run would be taken for records.
void initTreeReader(const char* symbolStream, const char* dataStream, const char* codeStream,
                    bool sharedMemory) {
  const char* names[STREAM_COUNT] = {symbolStream, dataStream, codeStream};
  for (int s = 0; s < STREAM_COUNT; ++s)
    chunks.streams[s] = names[s] ? openInputStream(names[s], sharedMemory) : nullptr;
  chunks.chunk = static_cast<uint8_t*>(std::malloc(chunkSize));
  // The operand stack is the tree builder's own; the reader needs only its chunk.
  if (!chunks.chunk)
    reportMessage(MOD_NONE, msg::KJT4004, 0, 0);
  treeReader.listCellPool = poolForSize(sizeof(ListCell));
  treeReader.phase = 0;
  makeCurrent(SYMBOL_STREAM);
}

WcodeNode* readWcodeRecord() {
  uint32_t length = 0;
  while (const uint8_t* bytes = nextRecord(&length)) {
    // The length is checked before the opcode and format bytes are looked at, since a shorter
    // record would not contain them.
    if (length < wcodeHeaderSize) invalidWcode(__LINE__);
    if (bytes[2] > wcodeLastStreamOpcode) invalidWcode(__LINE__);
    const WcodeFormatInfo* format = wcodeValidRecordFormat(bytes, length);
    if (!format) invalidWcode(__LINE__);
    // A consumed record gives null, and the loop goes on to the next one, so a single call may
    // read many records before it returns a node. Null from this function means the end of all
    // streams.
    WcodeNode* node = handleRecord(Record{bytes, length, format, fieldRowOf(bytes, format)});
    consumeRecord(length);
    if (node) return node;
  }
  return nullptr;
}

void resetTreeReader() {
  // Freeing a null chunk does nothing, so this may run before any initTreeReader. The fresh
  // ChunkReader then drops the pointer, which a second call would otherwise free again.
  std::free(chunks.chunk);
  chunks = ChunkReader{};
  treeReader = TreeReaderState{};
}
