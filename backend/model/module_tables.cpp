#include "model/module_tables.h"

#include <cstdlib>
#include <cstring>

#include "base/arena.h"
#include "base/messages.h"

int32_t optionValues[256];

SourceLineEntry* sourceLineTable = nullptr;
int32_t sourceLineCapacity = 0;
int32_t currentLineIndex = -1;

DefaultLibrary* defaultLibraries = nullptr;
int32_t defaultLibraryCount = 0;
int32_t highestDefaultLibraryIndex = -1;

InfoText infoText2, infoText3, infoText5;
int32_t moduleValueWord = 0;
SymbolEntry* moduleSpecialSymbol = nullptr;
int32_t moduleAttributeWord = 0;

CommentText* commentTexts = nullptr;
InfoText* sourceFileNames = nullptr;
SymbolPair* symbolPairs = nullptr;
int32_t symbolPairCount = 0;
int32_t sourceFileNameCount = 0;

ReaderHooks readerHooks;

namespace {

constexpr int32_t initialDefaultLibraries = 10;
CommentText* lastCommentText = nullptr;

void* heapResize(void* block, size_t bytes) {
  void* resized = std::realloc(block, bytes);
  if (!resized) reportMessage(MOD_NONE, msg::KJT4004, 0, 0);
  return resized;
}

}  // namespace

const char* arenaText(const uint8_t* bytes, size_t length) {
  char* text = static_cast<char*>(arenaAlloc(uint32_t(length + 1)));
  if (length) std::memcpy(text, bytes, length);
  text[length] = 0;
  return text;
}

void appendDefaultLibrary(const char* name, size_t length) {
  if (defaultLibraryCount > highestDefaultLibraryIndex) {
    highestDefaultLibraryIndex = highestDefaultLibraryIndex < 0 ? initialDefaultLibraries - 1
                                                                : highestDefaultLibraryIndex * 4;
    defaultLibraries = static_cast<DefaultLibrary*>(heapResize(
        defaultLibraries, size_t(highestDefaultLibraryIndex + 1) * sizeof(DefaultLibrary)));
  }
  DefaultLibrary& entry = defaultLibraries[defaultLibraryCount++];
  size_t kept = length < sizeof entry.name ? length : sizeof entry.name;
  std::memcpy(entry.name, name, kept);
  entry.length = uint16_t(kept);
}

void appendCommentText(const char* text, size_t length) {
  auto* comment = arenaNew<CommentText>();
  comment->text = {arenaText(reinterpret_cast<const uint8_t*>(text), length), uint32_t(length)};
  if (lastCommentText) lastCommentText->next = comment;
  else commentTexts = comment;
  lastCommentText = comment;
}

void addPoolName(int32_t fileNumber, const char* name, size_t length) {
  if (fileNumber >= sourceFileNameCount) {
    int32_t count = fileNumber + 1 + fileNumber / 2;
    sourceFileNames =
        static_cast<InfoText*>(heapResize(sourceFileNames, size_t(count) * sizeof(InfoText)));
    std::memset(sourceFileNames + sourceFileNameCount, 0,
                size_t(count - sourceFileNameCount) * sizeof(InfoText));
    sourceFileNameCount = count;
  }
  sourceFileNames[fileNumber] = {arenaText(reinterpret_cast<const uint8_t*>(name), length),
                                 uint32_t(length)};
}

int defaultAlignment() { return optionValues[OPTION_PROCESSOR] == PROCESSOR_4 ? 16 : 4; }

void appendSymbolPair(int32_t first, int32_t second) {
  symbolPairs = static_cast<SymbolPair*>(
      heapResize(symbolPairs, size_t(symbolPairCount + 1) * sizeof(SymbolPair)));
  symbolPairs[symbolPairCount++] = {first, second};
}

void resetModuleTables() {
  std::memset(optionValues, 0, sizeof optionValues);
  std::free(sourceLineTable);
  sourceLineTable = nullptr;
  sourceLineCapacity = 0;
  currentLineIndex = -1;
  std::free(defaultLibraries);
  defaultLibraries = nullptr;
  defaultLibraryCount = 0;
  highestDefaultLibraryIndex = -1;
  infoText2 = infoText3 = infoText5 = InfoText{};
  moduleValueWord = moduleAttributeWord = 0;
  moduleSpecialSymbol = nullptr;
  commentTexts = lastCommentText = nullptr;
  std::free(sourceFileNames);
  sourceFileNames = nullptr;
  sourceFileNameCount = 0;
  std::free(symbolPairs);
  symbolPairs = nullptr;
  symbolPairCount = 0;
}
