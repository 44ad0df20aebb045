/*
 * Keeps the stack of open source files and delivers their contents block by block.
 * openPrimarySource sets up entry 0 and must succeed before an include can be opened;
 * openIncludeFile pushes an entry, searches for the file and opens it there, and popSourceFile
 * closes it and returns to the includer. Both opens go through openSourceFile, which works on the
 * top entry, and readSourceBlock then refills that entry's block. The name table is indexed by
 * file number and keeps its names after a file is popped, so messages can still name it.
 */
#include "preprocessor/source_files.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/arena.h"
#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/listing_position.h"
#include "base/options.h"
#include "crt_stat.h"
#include "crt_time.h"

SourceFileLayer sourceFileLayer;

namespace {

char emptyName[] = "";

constexpr OptionSwitch listingSwitches[] = {OPT_L, OPT_La, OPT_Lf, OPT_Ls, OPT_Lx};

SourceFileEntry* primaryEntry() { return &sourceFileLayer.sourceStack[0]; }

// The slot must already exist: growFileNamesIfFull runs before a new number is handed out. Setting
// a number again replaces its name and leaves count alone.
void setFileName(int32_t fileNumber, char* name) {
  auto& table = sourceFileLayer.sourceFileNames;
  table.names[fileNumber] = name;
  if (uint32_t(fileNumber) >= table.count) table.count = uint32_t(fileNumber) + 1;
}

void growFileNamesIfFull() {
  auto& table = sourceFileLayer.sourceFileNames;
  // The next file gets number fileCount + 1, which must be a valid index. With capacity 25 and
  // fileCount 24, 25 < 25 fails and the table grows to 50 slots.
  if (uint32_t(sourceFileLayer.fileCount) + 1 < table.capacity) return;
  uint32_t capacity = table.capacity + sourceFileNameGrowth;
  table.names = static_cast<char**>(checkedRealloc(table.names, capacity * sizeof(char*)));
  table.capacity = capacity;
}

// A copy that fits the buffer with its terminator, or nothing.
bool copyName(std::string_view name, char* buffer, uint32_t size) {
  // One byte is kept for the terminator: a 528-byte buffer takes 527 characters and refuses 528.
  if (name.size() >= size) return false;
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = 0;
  return true;
}

// The full name replaces the name when the system can give one.
void takeFullName(char* name) {
  char full[fullNameLimit];
  // On failure the name stays as it was. A full name has at most fullNameLimit bytes, well under
  // the buffer size, so the copy fits.
  if (vtxQueryPathInfo(name, full, sizeof full) == VTX_RC_OK)
    copyName(full, name, fileNameBufferSize);
}

struct IncludeName {
  char delimiter;
  std::string_view text;  // without delimiters
};

// The operand must not be empty. The closing delimiter is dropped only when it matches the opening
// one, so both <a.h> and <a.h yield a.h. The text is a view into the operand and must not outlive
// it.
IncludeName parseOperand(const char* operand) {
  char delimiter = operand[0];
  std::string_view text = operand + 1;
  char closing = delimiter == '<' ? '>' : '"';
  if (!text.empty() && text.back() == closing) text.remove_suffix(1);
  return {delimiter, text};
}

// A colon in second place is enough, so c:x.h also counts as absolute and bypasses the search.
bool isAbsoluteName(std::string_view name) {
  return (!name.empty() && (name[0] == '\\' || name[0] == '/')) ||
         (name.size() > 1 && name[1] == ':');
}

// Finds and opens the include file into the top entry. buffer receives the name
// opened, or the name to report when nothing was opened.
bool findAndOpenInclude(const IncludeName& include, char* buffer) {
  // The name is copied before anything is tried, so that a failed search or open still leaves it
  // in the buffer for the report.
  if (!copyName(include.text, buffer, fileNameBufferSize)) return false;
  if (isAbsoluteName(include.text)) {
    if (!openSourceFile(buffer)) return false;
    takeFullName(buffer);
    return true;
  }
  const char* path = include.delimiter == '<' ? driverImport.angleIncludePath
                                              : driverImport.quoteIncludePath;
  // The search reads the name from buffer while it writes its result, hence the second array.
  char found[fileNameBufferSize];
  if (vtxSearchPath(path ? path : "", buffer, found, sizeof found) != VTX_RC_OK) return false;
  copyName(found, buffer, fileNameBufferSize);
  takeFullName(buffer);
  return openSourceFile(buffer);
}

void reportIncludeNotOpened(const IncludeName& include, const char* buffer,
                            const SourcePosition& position) {
  // An over-long name never reached the buffer: it is reported as written.
  bool tooLong = include.text.size() >= fileNameBufferSize;
  // The view has no terminator of its own, as the closing delimiter may follow it, so the reporter
  // gets a copy.
  std::string written(tooLong ? include.text : std::string_view());
  reportDiagnostic(msg::KJT0504, position, tooLong ? written.c_str() : buffer, nullptr);
}

void checkIncludedFile(const SourceFileEntry& entry, const SourcePosition& position) {
  if (!optionRecord.byte(OB_CHECKING_IN_FORCE)) return;
  if (optionRecord.on(OPT_Kt)) reportDiagnostic(msg::KJT0851, position, entry.name, nullptr);
  if (!optionRecord.on(OPT_Kc)) return;
  const auto& table = sourceFileLayer.sourceFileNames;
  // Starts at 1, which leaves the primary file out, and stops below the entry's own number, whose
  // name is already in the table. The first match ends the loop, so a file included a third time
  // is still reported once for that include.
  for (int32_t n = 1; n < entry.fileNumber; ++n) {
    if (std::strcmp(table.names[n], entry.name) != 0) continue;
    reportDiagnostic(msg::KJT0841, position, entry.name, nullptr);
    return;
  }
}

void takeTimestamp(const SourceFileEntry& entry, char* text) {
  crt::FileStatus status{};
  const std::tm* local =
      crt::fstat(entry.handle, &status) == 0 ? crt::localtime(&status.lastWriteTime) : nullptr;
  const char* formatted = local ? crt::asctime(local) : nullptr;
  // asctime ends its text with a newline after 24 characters; copying exactly 24 drops it. The
  // fallback has the same length.
  std::memcpy(text, formatted ? formatted : fallbackTimestamp, 24);
  text[24] = 0;
}

}  // namespace

bool fileListed(const SourceFileEntry& entry) {
  if (entry.fileNumber == 0) return true;
  return optionRecord.on(OPT_Lj) || (optionRecord.on(OPT_Li) && entry.angleLevel == 0);
}

void initSourceFileNames() {
  auto& table = sourceFileLayer.sourceFileNames;
  table.names = static_cast<char**>(checkedMalloc(initialSourceFileNameCapacity * sizeof(char*)));
  // The slots are not filled here; count alone tells which of them hold a name.
  table.count = 0;
  table.capacity = initialSourceFileNameCapacity;
}

const char* sourceFileName(int32_t fileNumber) {
  const auto& table = sourceFileLayer.sourceFileNames;
  if (!table.names || fileNumber < 0 || uint32_t(fileNumber) >= table.count) return nullptr;
  return table.names[fileNumber];
}

bool openPrimarySource(const char* sourceName) {
  auto& layer = sourceFileLayer;
  vtxSetMaxFileHandles(requestedFileHandles);  // too few handles shows as failed opens
  if (!layer.sourceFileNames.names) initSourceFileNames();
  if (!layer.fileNameWorkBuffer)
    layer.fileNameWorkBuffer = static_cast<char*>(checkedMalloc(fileNameBufferSize));
  layer.fileCount = 0;
  // top has to point at the cleared entry before the open, because openSourceFile fills whatever
  // top points at.
  layer.top = primaryEntry();
  *layer.top = SourceFileEntry{};
  layer.lineCapacity = initialLineCapacity;
  char* name = layer.fileNameWorkBuffer;
  if (copyName(sourceName, name, fileNameBufferSize) && openSourceFile(name)) {
    setFileName(0, name);
    layer.top->name = name;
    layer.preprocessedOutputInStep = false;
    return true;
  }
  // With top null again, sourceFileOpen answers false and openIncludeFile refuses to run.
  layer.top = nullptr;
  setFileName(0, emptyName);
  reportDiagnostic(msg::KJT0506, currentPosition(), sourceName, nullptr);
  for (OptionSwitch s : listingSwitches) optionRecord.set(s, 0);
  return false;
}

bool openSourceFile(const char* name) {
  SourceFileEntry& entry = *sourceFileLayer.top;
  VtxHandle handle = -1;
  if (vtxOpenRead(name, &handle) != VTX_RC_OK) return false;
  VtxFileInfo info{};
  // Sizes are kept in 32 bits, so a larger file is refused. The entry does not own the handle yet,
  // so it is closed here.
  if (vtxQueryFileInfo(handle, &info) != VTX_RC_OK || info.size > UINT32_MAX) {
    vtxClose(handle);
    return false;
  }
  entry.handle = handle;  // closed by the fatal path should the block fail
  entry.size = uint32_t(info.size);
  sourceFileLayer.filesRead.push_back(info);
  void* block = nullptr;
  if (vtxAllocMem(sourceBlockSize, &block) != VTX_RC_OK) reportOutOfStorage();
  entry.block = static_cast<char*>(block);
  entry.scanPosition = entry.block;
  entry.bytesLeft = 0;
  entry.timestampText = nullptr;
  entry.bytesRead = 0;
  entry.carriageReturnHeld = 0;
  entry.endReached = 0;
  entry.newlineLast = 0;
  // The margins and sequence columns are copied into the entry, so each open file carries its own
  // set and the includer's is still there after the pop.
  entry.leftMargin = optionRecord.u16(OB_LEFT_MARGIN);
  entry.rightMargin = optionRecord.u16(OB_RIGHT_MARGIN);
  entry.sequenceOn = optionRecord.byte(OB_SEQUENCE_ON);
  entry.firstSequenceColumn = optionRecord.u16(OB_SEQUENCE_FIRST);
  entry.lastSequenceColumn = optionRecord.u16(OB_SEQUENCE_LAST);
  return true;
}

bool isFileRead(const VtxFileInfo& file) {
  for (const VtxFileInfo& read : sourceFileLayer.filesRead)
    if (vtxSameFile(read, file)) return true;
  return false;
}

bool openIncludeFile(const char* operand, const SourcePosition& operandPosition) {
  auto& layer = sourceFileLayer;
  if (!layer.top || !operand || !operand[0]) return false;
  // The last usable index is 127: the primary file and 127 nested includes fill the stack.
  if (layer.top == primaryEntry() + (sourceStackSize - 1)) {
    reportDiagnostic(msg::KJT0242, currentPosition(), "128", nullptr);
    return false;
  }
  growFileNamesIfFull();
  int16_t includerLevel = layer.top->angleLevel;
  ++layer.top;
  *layer.top = SourceFileEntry{};
  ++layer.fileCount;
  // The name table keeps this pointer after the file is popped, so the name needs storage that
  // outlasts the entry.
  auto* buffer = static_cast<char*>(permanentAlloc(fileNameBufferSize));
  IncludeName include = parseOperand(operand);
  if (!findAndOpenInclude(include, buffer)) {
    // Both steps are undone, so the includer is on top again and the next include gets the number
    // this one would have had.
    --layer.top;
    --layer.fileCount;
    reportIncludeNotOpened(include, buffer, operandPosition);
    return false;
  }
  SourceFileEntry& entry = *layer.top;
  entry.name = buffer;
  entry.fileNumber = layer.fileCount;
  // The level is inherited: a quoted include inside an angle include at level 1 stays at 1, an
  // angle include there gets 2. fileListed relies on this to leave out everything below an angle
  // include under OPT_Li.
  entry.angleLevel = int16_t(includerLevel + (include.delimiter == '<' ? 1 : 0));
  setFileName(layer.fileCount, buffer);
  checkIncludedFile(entry, operandPosition);
  layer.preprocessedOutputInStep = false;
  if (optionRecord.on(OPT_Ls)) listingHooks.resetFileLine();
  return true;
}

void renameCurrentSourceFile(char* name) {
  SourceFileEntry* entry = sourceFileLayer.top;
  if (!entry) return;
  // The pointer itself is stored in the entry and in the table, so the string must last as long as
  // they do.
  entry->name = name;
  setFileName(entry->fileNumber, name);
}

void popSourceFile() {
  auto& layer = sourceFileLayer;
  if (!layer.top || layer.top == primaryEntry()) return;
  // Has to come before the pop, while top is still the file being left.
  if (optionRecord.on(OPT_Ls) && !fileListed(*layer.top)) listingSubLine = 0;
  closeSourceFile(*layer.top);  // normally done by the line reader at the end
  --layer.top;
  layer.preprocessedOutputInStep = false;
}

void closeSourceFile(SourceFileEntry& entry) {
  if (entry.handle != -1) vtxClose(entry.handle);
  // Resetting the handle and the block makes a second close do nothing, which popSourceFile and
  // closeAllSourceFiles count on.
  entry.handle = -1;
  if (entry.block) vtxFreeMem(entry.block);
  entry.block = nullptr;
  entry.scanPosition = nullptr;
  entry.bytesLeft = 0;
}

void closeAllSourceFiles() {
  auto& layer = sourceFileLayer;
  if (!layer.top) return;
  for (auto depth = layer.top - primaryEntry(); depth >= 0; --depth)
    closeSourceFile(layer.sourceStack[depth]);
  // top stays on the primary entry, not null, so its name and line can still be asked for and a
  // repeated call finds only closed entries.
  layer.top = primaryEntry();
}

// The block holds at most one held carriage return, 4096 bytes read and one added newline, 4098
// bytes of the 4099. On return scanPosition and bytesLeft describe the new bytes; bytesLeft is 0
// once the end was delivered.
void readSourceBlock(SourceFileEntry& entry) {
  entry.scanPosition = entry.block;
  entry.bytesLeft = 0;
  if (entry.endReached || entry.handle == -1 || !entry.block) return;
  uint32_t held = entry.carriageReturnHeld;
  if (held) entry.block[0] = '\r';
  uint32_t got = 0;
  if (vtxRead(entry.handle, entry.block + held, sourceReadSize, &got) != VTX_RC_OK) {
    reportDiagnostic(msg::KJT0505, currentPosition(), entry.name, nullptr);
    return;
  }
  uint64_t total = uint64_t(entry.bytesRead) + got;
  entry.bytesRead = total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
  // Nothing delivered before the size taken at the open: the file was cut meanwhile.
  bool cutShort = got == 0 && entry.bytesRead < entry.size;
  if (cutShort) reportDiagnostic(msg::KJT0507, currentPosition(), entry.name, nullptr);
  uint32_t count = held + got;
  entry.carriageReturnHeld = 0;
  // A file of known size ends with the read that reaches it: 4096 bytes need one read, with no
  // empty one after it. With size 0 only an empty read ends the file.
  bool last = got == 0 || (entry.size > 0 && entry.bytesRead >= entry.size);
  // An empty read with nothing held has no last byte to look at, so the answer comes from the
  // previous block. Without it a pipe ending in a newline would get a second one.
  bool endsInNewline = count ? entry.block[count - 1] == '\n' : entry.newlineLast;
  if (last) {
    if (!endsInNewline) entry.block[count++] = '\n';
    entry.endReached = 1;
  } else if (entry.block[count - 1] == '\r') {
    // If 4095 characters and a carriage return fill the read, 4095 are delivered and the next
    // block starts with the return, so a \r\n pair is not split. count is at least 1 here, since
    // an empty read took the branch above.
    entry.carriageReturnHeld = 1;  // its line feed may open the next block
    --count;
  }
  entry.newlineLast = endsInNewline;
  entry.bytesLeft = int32_t(count);
}

const char* fileTimestampText(SourceFileEntry& entry) {
  if (!entry.timestampText) {
    // Cached in the entry and kept through closeSourceFile. The first request needs the handle
    // still open; after the close the fallback text is taken.
    entry.timestampText = static_cast<char*>(checkedMalloc(sizeof fallbackTimestamp));
    takeTimestamp(entry, entry.timestampText);
  }
  return entry.timestampText;
}

bool sourceFileOpen() { return sourceFileLayer.top != nullptr; }

void advanceCurrentLine() {
  if (sourceFileLayer.top) ++sourceFileLayer.top->line;
}

int32_t currentLine() { return sourceFileLayer.top ? sourceFileLayer.top->line : 0; }
// Until macro invocations are expanded, reports go to the current line.
int32_t currentReportLine() { return currentLine(); }
int32_t currentFileIndex() { return sourceFileLayer.top ? sourceFileLayer.top->fileNumber : 0; }

SourcePlace currentSourcePlace() { return SourcePlace{currentFileIndex(), currentLine(), currentReportLine()}; }

namespace {

void releaseSourceFileLayer() {
  // Files are closed first, because resetting the layer below forgets their handles and blocks.
  // Timestamps are freed over the whole stack, as they outlive the closing of their file.
  closeAllSourceFiles();
  for (SourceFileEntry& entry : sourceFileLayer.sourceStack) std::free(entry.timestampText);
  std::free(sourceFileLayer.sourceFileNames.names);
  std::free(sourceFileLayer.fileNameWorkBuffer);
  sourceFileLayer = SourceFileLayer{};
}
// The variable exists for its initializer, which registers the release during static
// initialization.
const bool stateReleaseRegistered = registerStateRelease(releaseSourceFileLayer);

}  // namespace
