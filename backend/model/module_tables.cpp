/*
 * Keeps module-wide values in global records whose arrays grow on the heap through heapResize,
 * while texts are copied into the arena. Growing can move an array, so a pointer to an element
 * must not be held across an append. resetModuleTables frees the arrays and sets the records back
 * to their initial values.
 */
#include "model/module_tables.h"

#include <cstdlib>
#include <cstring>

#include "base/arena.h"
#include "base/messages.h"

int32_t optionValues[256];

LineTableState lineTable;
DefaultLibraryState defaultLibraryTable;
ModuleInfoState moduleInfo;
SourceFileState sourceFiles;

ReaderHooks readerHooks;

namespace {

constexpr int32_t initialDefaultLibraries = 10;

// A null block makes a new allocation, so the tables need no separate first step.
void* heapResize(void* block, size_t bytes) {
  void* resized = std::realloc(block, bytes);
  if (!resized) reportMessage(MOD_NONE, msg::KJT4004, 0, 0);
  return resized;
}

}  // namespace

const char* arenaText(const uint8_t* bytes, size_t length) {
  char* text = static_cast<char*>(arenaAlloc(uint32_t(length + 1)));
  // The test lets an empty text come with a null pointer.
  if (length) std::memcpy(text, bytes, length);
  text[length] = 0;
  return text;
}

void appendDefaultLibrary(const char* name, size_t length) {
  if (defaultLibraryTable.defaultLibraryCount > defaultLibraryTable.highestDefaultLibraryIndex) {
    // The highest index goes from -1 to 9, then 36, then 144, which gives room for 10, 37 and 145
    // entries.
    defaultLibraryTable.highestDefaultLibraryIndex =
        defaultLibraryTable.highestDefaultLibraryIndex < 0
            ? initialDefaultLibraries - 1
            : defaultLibraryTable.highestDefaultLibraryIndex * 4;
    defaultLibraryTable.defaultLibraries = static_cast<DefaultLibrary*>(heapResize(
        defaultLibraryTable.defaultLibraries,
        size_t(defaultLibraryTable.highestDefaultLibraryIndex + 1) * sizeof(DefaultLibrary)));
  }
  DefaultLibrary& entry =
      defaultLibraryTable.defaultLibraries[defaultLibraryTable.defaultLibraryCount++];
  // A longer name is cut to 255 characters. No NUL is stored, so readers must use length.
  size_t kept = length < sizeof entry.name ? length : sizeof entry.name;
  std::memcpy(entry.name, name, kept);
  entry.length = uint16_t(kept);
}

void appendCommentText(const char* text, size_t length) {
  auto* comment = arenaNew<CommentText>();
  comment->text = {arenaText(reinterpret_cast<const uint8_t*>(text), length), uint32_t(length)};
  if (moduleInfo.lastCommentText) moduleInfo.lastCommentText->next = comment;
  else moduleInfo.commentTexts = comment;
  moduleInfo.lastCommentText = comment;
}

void addPoolName(int32_t fileNumber, const char* name, size_t length) {
  if (fileNumber >= sourceFiles.sourceFileNameCount) {
    // Leaves room for half as many numbers again: file 10 makes 16 entries.
    int32_t count = fileNumber + 1 + fileNumber / 2;
    sourceFiles.sourceFileNames = static_cast<InfoText*>(
        heapResize(sourceFiles.sourceFileNames, size_t(count) * sizeof(InfoText)));
    // realloc leaves the added part undefined; zeroing it gives file numbers not yet named a null
    // text of length 0.
    std::memset(sourceFiles.sourceFileNames + sourceFiles.sourceFileNameCount, 0,
                size_t(count - sourceFiles.sourceFileNameCount) * sizeof(InfoText));
    sourceFiles.sourceFileNameCount = count;
  }
  // A repeated file number replaces the earlier name.
  sourceFiles.sourceFileNames[fileNumber] = {
      arenaText(reinterpret_cast<const uint8_t*>(name), length), uint32_t(length)};
}

int defaultAlignment() { return optionValues[OPTION_PROCESSOR] == PROCESSOR_4 ? 16 : 4; }

void appendSymbolPair(int32_t first, int32_t second) {
  ModuleInfoState& info = moduleInfo;
  if (info.symbolPairCount == info.symbolPairCapacity) {
    // The capacity goes 16, 32, 64 and so on.
    info.symbolPairCapacity = info.symbolPairCapacity ? info.symbolPairCapacity * 2 : 16;
    info.symbolPairs = static_cast<SymbolPair*>(
        heapResize(info.symbolPairs, size_t(info.symbolPairCapacity) * sizeof(SymbolPair)));
  }
  info.symbolPairs[info.symbolPairCount++] = {first, second};
}

void resetModuleTables() {
  std::memset(optionValues, 0, sizeof optionValues);
  // Each array is freed before its record is overwritten, since the record holds the pointer to
  // it.
  std::free(lineTable.sourceLineTable);
  lineTable = LineTableState{};
  std::free(defaultLibraryTable.defaultLibraries);
  defaultLibraryTable = DefaultLibraryState{};
  std::free(moduleInfo.symbolPairs);
  moduleInfo = ModuleInfoState{};  // the comment texts go with the arena
  std::free(sourceFiles.sourceFileNames);
  sourceFiles = SourceFileState{};
}
