/*
 * Writes the module as assembler source text: a head with segments, symbols and data, then the
 * code text, then a trailer. Everything passes through one buffer in the shared listing state. Up
 * to the end of the head a flush goes to the output file; later flushes go to a temporary file,
 * which closing copies behind the head. The calls must run in the order open, header, code text,
 * trailer, close. Closing keeps the output file only if no message reached error severity.
 */
#include "output/asm_listing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/back_end_seam.h"
#include "base/messages.h"
#include "model/db_operand.h"
#include "model/module_tables.h"
#include "model/static_data.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "output/code_records.h"
#include "output/object_output.h"
#include "output/object_writer.h"
#include "vtx.h"

namespace {

struct AsmListing {
  const char* path = nullptr;
  VtxOutputFile file;
  bool headWritten = false;
  VtxHandle spill = -1;  // the temporary file once this run created it
  char spillPath[maxTempDirectoryLength + 16] = {};
  // One allocation of twice listingBufferSize; a non-null pointer is also what marks the listing
  // as open.
  char* buffer = nullptr;  // the output buffer and, behind it, the copy buffer
  // Counts bytes in the first half only and does not exceed listingBufferSize.
  uint32_t used = 0;
  // 0 is the default code segment, n above 0 the named code segment with index n - 1.
  int32_t codeSegment = noCodeSegment;
  // Holds its real value only once writeAsmListingHeader has set it; the segment names depend on
  // it.
  SegmentModel model = MODEL_PLAIN;
  bool zolTableListed = false;
};
AsmListing listing;

[[noreturn]] void listingFileFailure(int32_t line) {
  reportMessage(MOD_QWEMITA, msg::KJT4035, line, 0);
  backEndExit(16);
}

void writeBytes(VtxHandle handle, const char* bytes, uint32_t count) {
  uint32_t written = 0;
  // A short write counts as a failure even when the call itself reports success.
  if (vtxWrite(handle, bytes, count, &written) != VTX_RC_OK || written != count)
    listingFileFailure(__LINE__);
}

// A new file only: a name that exists is never taken over, nor later removed.
void openListingSpillFile() {
  const ObjectWriter& w = objectWriter;
  // The process id keeps runs that share a temporary directory apart. The 16 extra bytes are
  // enough: 3 for the backslash and AS, up to 10 digits and the terminator make 14.
  std::snprintf(listing.spillPath, sizeof listing.spillPath, "%.*s\\AS%u", int(w.tempDirectoryLength),
                w.tempDirectory, unsigned(w.processId));
  VtxRc rc = vtxCreateTemporaryFile(listing.spillPath, true, &listing.spill);
  if (rc != VTX_RC_OK) reportObjectFileError(rc, listing.spillPath, true);
}

// Each line of the text, CR LF not counted, against the line limit.
void checkLineLengths(std::string_view text) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > listingLineLimit) reportMessage(MOD_QWEMITA, msg::KJT4040, __LINE__, 0);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// Splits text that does not fit: with 10 bytes free, a text of 25 fills those 10, flushes, and
// puts the other 15 at the start of the buffer. It checks no line lengths; callers that need the
// check use appendListingText.
void put(std::string_view text) {
  while (!text.empty()) {
    if (listing.used == listingBufferSize) flushListingBuffer();
    uint32_t part = uint32_t(std::min<size_t>(text.size(), listingBufferSize - listing.used));
    std::memcpy(listing.buffer + listing.used, text.data(), part);
    listing.used += part;
    text.remove_prefix(part);
  }
}

// Keeps listingLineReserve bytes free between appends, so that a line within that reserve is not
// split by a flush.
void flushWhenFull() {
  if (listingBufferSize - listing.used < listingLineReserve) flushListingBuffer();
}

// One listing line (or lines) from pieces, checked and appended as one text.
void line(std::initializer_list<std::string_view> pieces) {
  // Joining first lets the length check see whole lines. The text is passed on as a C string, so a
  // zero byte inside a piece would end it there.
  std::string text;
  for (std::string_view piece : pieces) text += piece;
  appendListingText(text.c_str());
}

std::string hex(uint32_t value) { return listingHex(value); }

std::string_view nameOf(const SymbolEntry* symbol) {
  return symbol->name ? std::string_view(symbol->name) : std::string_view();
}

std::string_view infoText(const InfoText& text) {
  return text.text ? std::string_view(text.text, text.length) : std::string_view();
}

std::string_view segmentName(const DataSegment& segment) {
  return segment.name ? std::string_view(segment.name, segment.nameLength) : std::string_view();
}

std::string_view codeSegmentName() { return listing.model == MODEL_ZOL ? "ZOQCODE" : "CODE32"; }

// The names of one kind of segment name by their index in the kind's table.
std::string_view namedSegmentName(SegmentKind kind, int32_t index) {
  // Numbers start at 1, so entry 0 is not looked at and numberCount is one past the last number.
  // Without a match the name is empty.
  for (int32_t number = 1; number < segmentNames.numberCount; ++number) {
    const SegmentName& name = segmentNames.byNumber[number];
    if (name.kind == kind && name.index == index && name.name) return name.name;
  }
  return {};
}

const char* alignmentWord(uint32_t alignment) {
  // 0 and 1 both mean no alignment. A value without a word here, such as 8, ends the run as an
  // internal error.
  switch (alignment) {
    case 0:
    case 1: return "BYTE";
    case 2: return "WORD";
    case 4: return "DWORD";
    case 16: return "PARA";
  }
  listingInternalError(__LINE__);
}

// Decides both the EXTRN line in the head and the DD line in DATA32. Both must use the same test,
// or the DD would name an undeclared symbol.
bool entryNameReferenced() {
  return optionValues[OPTION_ENTRY_NAME] != 0 ||
         (optionValues[OPTION_ENTRY_DESCRIPTOR] == 0 && unitDefinesMainProcedure());
}

bool zolNameReferenced() { return listing.model == MODEL_ZOL && moduleInfo.infoText3.length != 0; }

// ---- Head -------------------------------------------------------------------------

void writeTitleAndLibraries() {
  const InfoText* source = sourceFiles.sourceFileNameCount > 0 ? &sourceFiles.sourceFileNames[0] : nullptr;
  line({"\tTITLE\t", source ? infoText(*source) : "", "\r\n\t.386\r\n\t.387\r\n"});
  for (int32_t i = 0; i < defaultLibraryTable.defaultLibraryCount; ++i) {
    const DefaultLibrary& library = defaultLibraryTable.defaultLibraries[i];
    line({"\tINCLUDELIB ", std::string_view(library.name, library.length), "\r\n"});
  }
}

// An empty SEGMENT and ENDS pair fixes the segment's place and attributes, so later openings can
// give the name alone.
void segmentDefinition(std::string_view name, std::string_view attributes) {
  line({name, "\tSEGMENT ", attributes, "\r\n", name, "\tENDS\r\n"});
}

// The segments in the order and with the attributes of the object module.
void writeSegmentDefinitions() {
  std::string code = std::string(alignmentWord(moduleCodeAlignment())) + " USE32 PUBLIC 'CODE'";
  std::string data = std::string(optionValues[OPTION_PROCESSOR] == PROCESSOR_4 ? "PARA" : "DWORD") + " USE32 PUBLIC '";
  segmentDefinition(codeSegmentName(), code);
  segmentDefinition("DATA32", data + "DATA'");
  segmentDefinition("CONST32", data + "CONST'");
  segmentDefinition("BSS32", data + "BSS'");
  if (listing.model != MODEL_PLAIN) {
    bool zol = listing.model == MODEL_ZOL;
    // Makes ZOL1 to ZOL4 or KJT1 to KJT3. Later code reopens ZOL1, ZOL3 and KJT2 by name and
    // relies on the attributes given here.
    for (int i = 1; i <= (zol ? 4 : 3); ++i)
      segmentDefinition((zol ? "ZOL" : "KJT") + std::to_string(i), zol ? "DWORD USE32 PUBLIC 'ZOL_CLASS'" : "DWORD USE32 PUBLIC 'KJT_CLASS'");
  }
  for (int32_t i = 0; i < segmentNames.codeCount; ++i) segmentDefinition(namedSegmentName(SegmentKind::Code, i), code);
  for (int32_t i = 0; i < segmentNames.dataCount; ++i)
    segmentDefinition(namedSegmentName(SegmentKind::Data, i), data + "DATA'");
  static constexpr std::pair<Segment16Kind, const char*> sixteen[] = {
      {SEG16_DATA, "WORD USE16 'DATA16'"}, {SEG16_CONST, "WORD USE16 'CONST16'"}, {SEG16_ZERO, "WORD USE16 'BSS16'"}};
  for (auto [kind, attributes] : sixteen) {
    const Segment16Table& table = segment16Tables[kind];
    // highestIndex is itself a valid index, hence the inclusive bound; at -1 the loop writes
    // nothing.
    for (int32_t i = 0; i <= table.highestIndex; ++i) segmentDefinition(segmentName(table.segments[i]), attributes);
  }
  const Segment16Names& thunks = symbolTable.thunkSegments;
  for (int32_t i = 0; i < thunks.count; ++i)
    segmentDefinition(thunks.segments[i].name ? thunks.segments[i].name : "", "WORD USE16 'CODE'");
  line({"DGROUP\tGROUP BSS32, DATA32, CONST32\r\n\tASSUME\tCS:FLAT, DS:FLAT, SS:FLAT, ES:FLAT\r\n"});
}

void writePublicsAndExternals() {
  for (DataSegmentCode code : {SEG_DATA32_PUBLIC, SEG_NAMED, SEG_DATA16_PUBLIC}) {
    const DataSymbolList& list = dataSymbolLists[code];
    // The named-segment list can also hold statics, which must not become public.
    for (int32_t i = 0; i < list.count; ++i)
      if (code != SEG_NAMED || list.items[i]->storageClass != STORAGE_STATIC) line({"\tPUBLIC\t", nameOf(list.items[i]), "\r\n"});
  }
  const SymbolList& procedures = symbolLists[LIST_EXTERNAL_REFERENCES];
  for (int32_t i = 0; i < procedures.count; ++i) line({"\tEXTRN\t", nameOf(procedures.items[i]), ":PROC\r\n"});
  const SymbolList& data = symbolLists[LIST_SECOND_DATA];
  for (int32_t i = 0; i < data.count; ++i) {
    uint32_t size = data.items[i]->size;
    // A size other than 2, 4 or 8 is declared as BYTE, for instance a structure of 12 bytes.
    const char* word = size == 2 ? ":WORD" : size == 4 ? ":DWORD" : size == 8 ? ":QWORD" : ":BYTE";
    line({"\tEXTRN\t", nameOf(data.items[i]), word, "\r\n"});
  }
  if (entryNameReferenced()) line({"\tEXTRN\t", infoText(moduleInfo.infoText2), ":PROC\r\n"});
  if (zolNameReferenced()) line({"\tEXTRN\t", infoText(moduleInfo.infoText3), ":BYTE\r\n"});
}

// Writes the text blocks collected for the item, then zeros for the bytes they do not cover. With
// a size of 12 and 8 bytes listed, a DB line fills the last 4. The name is added only when no
// block was written, and an item without any state becomes its name and zeros for its whole size.
void listItemText(const SymbolEntry* symbol) {
  const DataSymbolState* state = findDataState(symbol);
  bool named = false;
  uint32_t covered = 0;
  if (state) {
    for (const ListingTextBlock* block = state->firstText; block; block = block->next) {
      // The block's text runs up to writePosition; its length is taken from there and not from a
      // terminator.
      put(std::string_view(block->text, size_t(block->writePosition - block->text)));
      named = true;
      flushWhenFull();
    }
    covered = state->listedBytes;
  }
  if (covered < symbol->size)
    line({named ? "" : nameOf(symbol), "\tDB ", hex(symbol->size - covered), " DUP (00H)\r\n"});
}

// A COMM line for an item of uninitialised data.
void listCommonItem(const SymbolEntry* symbol) {
  if (symbol->alignment > 1) line({"\tALIGN ", hex(symbol->alignment), "\r\n"});
  uint32_t size = symbol->size;
  // Sizes 1, 2 and 4 have a type of their own; any other becomes a count of bytes, so 8 gives BYTE
  // with a count of 8.
  std::string type = size == 1 ? ":BYTE" : size == 2 ? ":WORD" : size == 4 ? ":DWORD" : ":BYTE:" + hex(size);
  line({"COMM\t", nameOf(symbol), type, "\r\n"});
}

// Must agree with the PARA or DWORD that writeSegmentDefinitions gives the data segments: 16 or 4
// bytes.
uint32_t dataAlignment() { return optionValues[OPTION_PROCESSOR] == PROCESSOR_4 ? 16 : 4; }

// The regions of one segment one after another, each from a base raised to the data
// alignment, as the object module places them.
void listRegions(std::initializer_list<DataSegmentCode> codes) {
  uint64_t end = 0;
  for (DataSegmentCode code : codes) {
    const DataSymbolList& list = dataSymbolLists[code];
    // An empty region must not raise the base, since no ALIGN line would be wanted for it.
    if (list.count == 0) continue;
    uint32_t alignment = dataAlignment();
    if (end % alignment != 0) line({"\tALIGN ", hex(alignment), "\r\n"});
    // Rounds up to the alignment: a region that ends at 10 with alignment 4 puts the next base at
    // 12. If that region's last item ends at 6, the segment then ends at 18, because item offsets
    // count from their own region's base.
    end = (end + alignment - 1) / alignment * alignment;
    end += listDataItems(list.items, list.count - 1, 0, 0, false);
  }
}

// Items of named or 16-bit segments: the segment lines around each run of one segment.
void listSegmentedItems(const DataSymbolList& list, std::string_view (*nameOfSegment)(const SymbolEntry*),
                        bool commons) {
  std::string_view current;
  bool open = false;
  uint32_t running = 0;
  for (int32_t i = 0; i < list.count; ++i) {
    std::string_view name = nameOfSegment(list.items[i]);
    // The open flag is needed beside the comparison: a first segment with an empty name would
    // equal the initial value of current and get no SEGMENT line.
    if (!open || name != current) {
      if (open) line({current, "\tENDS\r\n"});
      line({name, "\tSEGMENT\r\n"});
      current = name, open = true, running = 0;
    }
    if (commons) listCommonItem(list.items[i]);
    else running = listDataItems(&list.items[i], 0, 0, running, false);
  }
  if (open) line({current, "\tENDS\r\n"});
}

std::string_view namedDataSegmentOf(const SymbolEntry* symbol) {
  return namedSegmentName(SegmentKind::Data, symbol->definitionValue);
}

// The kind is a template argument so that each instance fits the plain function pointer that
// listSegmentedItems takes.
template <Segment16Kind kind>
std::string_view segment16Of(const SymbolEntry* symbol) {
  const Segment16Table& table = segment16Tables[kind];
  if (int32_t(symbol->definitionValue) > table.highestIndex) listingInternalError(__LINE__);
  return segmentName(table.segments[symbol->definitionValue]);
}

void listNamedSegmentData() {
  listSegmentedItems(dataSymbolLists[SEG_NAMED], namedDataSegmentOf, false);
  listSegmentedItems(dataSymbolLists[DATA_LIST_NAMED_STATICS], namedDataSegmentOf, false);
}

void listSegmentTableData() {
  listSegmentedItems(dataSymbolLists[SEG_DATA16_PUBLIC], segment16Of<SEG16_DATA>, false);
  listSegmentedItems(dataSymbolLists[SEG_DATA16_STATIC], segment16Of<SEG16_DATA>, false);
  listSegmentedItems(dataSymbolLists[SEG_BSS16_PUBLIC], segment16Of<SEG16_ZERO>, true);
  listSegmentedItems(dataSymbolLists[SEG_BSS16_STATIC], segment16Of<SEG16_ZERO>, true);
  listSegmentedItems(dataSymbolLists[DATA_LIST_CONST16], segment16Of<SEG16_CONST>, false);
}

void listStaticSegments() {
  line({"DATA32\tSEGMENT\r\n"});
  listRegions({SEG_DATA32_PUBLIC, SEG_DATA32, SEG_DATA32_STAT});
  // These references follow all the regions, so they shift no item's offset.
  if (entryNameReferenced()) line({"\tDD\t", infoText(moduleInfo.infoText2), "\r\n"});
  if (zolNameReferenced()) line({"\tDD\t", infoText(moduleInfo.infoText3), "\r\n"});
  line({"DATA32\tENDS\r\nBSS32\tSEGMENT\r\n"});
  const DataSymbolList& commons = dataSymbolLists[SEG_BSS32_PUBLIC];
  for (int32_t i = 0; i < commons.count; ++i) listCommonItem(commons.items[i]);
  const SymbolList& statics = symbolLists[LIST_UNINITIALISED];
  for (int32_t i = 0; i < statics.count; ++i) listCommonItem(statics.items[i]);
  line({"BSS32\tENDS\r\nCONST32\tSEGMENT\r\n"});
  listRegions({SEG_LITERAL_POOL, SEG_CONST32});
  line({"CONST32\tENDS\r\n"});
}

void writeZolEntry() {
  // Needs the ZOL model, the entry descriptor option and a main procedure; otherwise ZOL1 stays as
  // empty as its definition.
  if (listing.model != MODEL_ZOL || optionValues[OPTION_ENTRY_DESCRIPTOR] == 0) return;
  const SymbolEntry* entry = mainProcedure();
  if (!entry) return;
  line({"ZOL1\tSEGMENT\r\n\tDD\t2\r\n\tDD\tOFFSET FLAT: ", nameOf(entry), "\r\nZOL1\tENDS\r\n"});
}

}  // namespace

std::string zolTagLine(uint32_t count) {
  std::string_view tag = infoText(moduleInfo.infoText5);
  // Zeros pad a short tag and a long one is cut: with a count of 8, a tag of 3 characters gives
  // those 3 and 5 zero bytes.
  std::vector<uint8_t> bytes(count, 0);
  std::copy_n(tag.begin(), std::min<size_t>(tag.size(), count), bytes.begin());
  // Sized for the operand first, then shortened to the end that formatDbOperand returns.
  std::string text(dbOperandSize(count), '\0');
  text.resize(size_t(formatDbOperand(text.data(), bytes.data(), count, false) - text.data()));
  return "\tDB\t" + text + "\r\n";
}

// After this call the trailer leaves out its own @PIT table and the ZOL3 entry for it.
void noteZolTableListed() { listing.zolTableListed = true; }
bool zolTableListed() { return listing.zolTableListed; }

std::string listingHex(uint32_t value) {
  char text[listingNumberSize];
  return std::string(text, size_t(formatListingNumber(text, value) - text));
}

void listingInternalError(int32_t line) {
  reportMessage(MOD_QWEMITA, msg::KJT4005, line, 0);
  backEndExit(16);
}

void openAsmListing(const char* path) {
  listing.path = path;
  // openListingSpillFile builds its path from this directory and does not look for it itself.
  if (objectWriter.tempDirectoryLength == 0) findTempDirectory();
  VtxRc rc = vtxCreateOutputFile(path, &listing.file);
  if (rc != VTX_RC_OK) reportObjectFileError(rc, path, false);
  // The second half is the copy area of closeAsmListing, which runs while the first half still
  // holds unwritten text.
  listing.buffer = static_cast<char*>(std::malloc(2 * listingBufferSize));
  if (!listing.buffer) writerOutOfMemory();
  listing.used = 0;
}

bool asmListingOpen() { return listing.buffer != nullptr; }

void appendListingText(const char* text) {
  std::string_view view(text);
  checkLineLengths(view);
  put(view);
  flushWhenFull();
}

void flushListingBuffer() {
  // Returning early also avoids creating a temporary file for nothing.
  if (listing.used == 0) return;
  if (!listing.headWritten) {
    writeBytes(listing.file.handle, listing.buffer, listing.used);
  } else {
    // The temporary file appears at the first flush after the head; a listing whose later text
    // fits in the buffer never needs one.
    if (listing.spill < 0) openListingSpillFile();
    writeBytes(listing.spill, listing.buffer, listing.used);
  }
  listing.used = 0;
}

void writeAsmListingHeader() {
  if (!asmListingOpen()) return;
  // Set before anything is written, since the segment names and zolNameReferenced read the model.
  listing.model = segmentModelFor(optionValues[OPTION_SEGMENT_MODEL]);
  writeTitleAndLibraries();
  writeSegmentDefinitions();
  writePublicsAndExternals();
  listNamedSegmentData();
  listStaticSegments();
  listSegmentTableData();
  writeZolEntry();
  openCodeSegmentText(0);
  // The flush must come before the flag is set: while headWritten is false, the buffer goes
  // straight to the output file.
  flushListingBuffer();
  listing.headWritten = true;
}

void openCodeSegmentText(int32_t segment) {
  if (segment == 0) {
    line({codeSegmentName(), "\tSEGMENT\r\n", listing.model == MODEL_KJT ? "@EIBSTART:\r\n" : ""});
  } else {
    line({namedSegmentName(SegmentKind::Code, segment - 1), "\tSEGMENT\r\n"});
  }
  listing.codeSegment = segment;
}

void closeCodeSegmentText() {
  // With no segment open nothing is written, so the trailer can call this without asking first.
  if (listing.codeSegment == noCodeSegment) return;
  std::string_view name = listing.codeSegment == 0 ? codeSegmentName()
                                                   : namedSegmentName(SegmentKind::Code, listing.codeSegment - 1);
  line({name, "\tENDS\r\n"});
  listing.codeSegment = noCodeSegment;
}

int32_t currentCodeSegmentText() { return listing.codeSegment; }

// Lists the items from first to last, both included, and returns the end offset of the last one,
// or running unchanged if the range is empty. For data an ALIGN line is written only at a gap:
// with running at 5, an item at offset 8 with alignment 4 gets one, an item at offset 5 does not.
// In procedure mode offsets are not compared and any alignment above 1 gets its line.
uint32_t listDataItems(SymbolEntry* const* items, int32_t last, int32_t first, uint32_t running,
                       bool procedureMode) {
  for (int32_t i = first; i <= last; ++i) {
    const SymbolEntry* item = items[i];
    uint32_t alignment = item->alignment;
    // An ALIGN stricter than the segment's own alignment is not valid, so the item's is capped.
    // The code alignment can be 0, which counts as 1.
    if (procedureMode) alignment = std::min(alignment, std::max<uint32_t>(moduleCodeAlignment(), 1));
    bool aligns = procedureMode ? alignment > 1 : uint32_t(item->offset) != running;
    if (aligns && alignment > 1) line({"\tALIGN ", hex(alignment), "\r\n"});
    listItemText(item);
    running = uint32_t(item->offset) + item->size;
  }
  return running;
}

void writeAsmListingTrailer() {
  if (!asmListingOpen()) return;
  if (listing.model == MODEL_KJT) {
    // The exception-information block names the start and the end of the code.
    if (listing.codeSegment == noCodeSegment) openCodeSegmentText(0);
    line({"@EIBEND:\r\n"});
    closeCodeSegmentText();
    line({"KJT2\tSEGMENT\r\n@EIB\tDD\tOFFSET FLAT:@EIBSTART\r\n\tDD\tOFFSET FLAT:@EIBEND\r\n\tDD\t",
          hex(uint32_t(moduleInfo.moduleValueWord)), "\r\nKJT2\tENDS\r\n"});
  } else if (listing.model == MODEL_ZOL && !listing.zolTableListed) {
    // Written before the close so that @PIT stands inside the open segment; ZOL3 then points to
    // it.
    line({"@PIT\tDD\t0\r\n\tDD\t", hex(zolModuleFlags | uint32_t(moduleInfo.moduleAttributeWord)), "\r\n",
          zolTagLine(zolModuleNameLength)});
    closeCodeSegmentText();
    line({"ZOL3\tSEGMENT\r\n\tDD\t0\r\n\tDD OFFSET ZOQCODE: @PIT\r\nZOL3\tENDS\r\n"});
  } else {
    closeCodeSegmentText();
  }
  line({"END\r\n"});
}

void closeAsmListing() {
  if (!asmListingOpen()) return;
  VtxHandle target = listing.file.handle;
  if (listing.spill >= 0) {
    // Writing left the position at the end of the file, so it goes back to the start before the
    // copy.
    if (vtxSetFilePosition(listing.spill, 0) != VTX_RC_OK) listingFileFailure(__LINE__);
    char* copy = listing.buffer + listingBufferSize;
    uint32_t got = 0;
    // A short read ends the loop. If the file's length is an exact multiple of listingBufferSize,
    // one more read returns 0 bytes and ends it.
    do {
      if (vtxRead(listing.spill, copy, listingBufferSize, &got) != VTX_RC_OK) listingFileFailure(__LINE__);
      writeBytes(target, copy, got);
    } while (got == listingBufferSize);
    if (vtxClose(listing.spill) != VTX_RC_OK) listingFileFailure(__LINE__);
    listing.spill = -1;
    vtxDeleteFile(listing.spillPath);
  }
  // The rest of the buffer is newer than anything in the temporary file, so it must follow the
  // copy.
  writeBytes(target, listing.buffer, listing.used);
  listing.used = 0;
  if (vtxClose(target) != VTX_RC_OK) listingFileFailure(__LINE__);
  // Marks the handle as closed, so that resetAsmListing does not close it a second time.
  listing.file.handle = -1;
  VtxRc rc = highestSeverity >= errorSeverity ? vtxDiscardOutputFile(&listing.file)
                                              : vtxCommitOutputFile(&listing.file);
  if (rc != VTX_RC_OK) reportObjectFileError(rc, listing.path, false);
  std::free(listing.buffer);
  listing.buffer = nullptr;
}

// Drops the state without writing buffered text or committing the file. It is also needed before a
// second listing in one run, because closeAsmListing leaves headWritten and zolTableListed as they
// were.
void resetAsmListing() {
  if (listing.spill >= 0) vtxClose(listing.spill);
  if (listing.file.handle >= 0) vtxClose(listing.file.handle);
  std::free(listing.buffer);
  listing = AsmListing{};
}
