// The module-wide values that the reader gathers for the later stages: the options,
// the source-line table, the default libraries, the names and comment texts of INFO
// records and the source-file names of SRC records, and the hooks through which the
// reader reaches the stages above it.
#pragma once
#include <cstddef>
#include <cstdint>

struct WcodeNode;
struct SymbolEntry;

// Indexed by the option letter's character code; all 0 at start.
extern int32_t optionValues[256];

struct SourceLineEntry {
  uint32_t codePosition;  // set by the object writer
  int32_t line;
  int32_t fileNumber;
  int32_t thirdOperand;   // the listing line
  int32_t word;
  uint16_t fourthOperand; // the statement number
};
inline constexpr int32_t initialLineTableCapacity = 999;
extern SourceLineEntry* sourceLineTable;
extern int32_t sourceLineCapacity;
extern int32_t currentLineIndex;  // the last entry; -1 when none

// Entries of 255 characters and a length; 10 at start.
struct DefaultLibrary {
  char name[255];
  uint16_t length;
};
extern DefaultLibrary* defaultLibraries;
extern int32_t defaultLibraryCount;
extern int32_t highestDefaultLibraryIndex;  // the highest usable index
void appendDefaultLibrary(const char* name, size_t length);

// A NUL-terminated text with its length.
struct InfoText {
  const char* text;
  uint32_t length;
};
extern InfoText infoText2, infoText3, infoText5;
// INFO values.
extern int32_t moduleValueWord;
extern SymbolEntry* moduleSpecialSymbol;
extern int32_t moduleAttributeWord;

// Comment texts for the object writer's comment records, in order (kept here until
// the object writer takes them).
struct CommentText {
  CommentText* next;
  InfoText text;
};
extern CommentText* commentTexts;
void appendCommentRecord(const char* text, size_t length);

// Source-file names by the 16-bit file number of their SRC record.
extern InfoText* sourceFileNames;
extern int32_t sourceFileNameCount;  // numbers below it may be present
void addPoolName(int32_t fileNumber, const char* name, size_t length);

// The module's default alignment, which loop heads take too: 16 when option 'M' (the
// processor) is 4, else 4.
int defaultAlignment();

// INFO pairs of symbols (a weak name and its target), in order.
struct SymbolPair {
  int32_t first;
  int32_t second;
};
extern SymbolPair* symbolPairs;
extern int32_t symbolPairCount;
void appendSymbolPair(int32_t first, int32_t second);

// Calls that climb to the stages above the reader: the driver fills them at start-up.
// A hook not set is done without.
struct ReaderHooks {
  void (*beginObjectModule)() = nullptr;
  void (*writeAsmListingHeader)() = nullptr;
  void (*initDebugInfo)() = nullptr;
  void (*allocDebugRecordBuffers)() = nullptr;
  void (*noteDebugTypeRange)(WcodeNode* def) = nullptr;
  void (*appendAlign)(int alignment) = nullptr;
  void (*appendLabel)(SymbolEntry* label) = nullptr;
  // Call generation: whether a call whose value is discarded before a return may be made
  // a tail call; whether a call's arguments can be stored over the caller's own
  // parameters (quiet 0: a conflict is reported); the pending stack adjustment of the
  // calls generated so far.
  bool (*isTailCall)(WcodeNode* call) = nullptr;
  bool (*canStoreArgumentsOverParameters)(WcodeNode* call, int quiet) = nullptr;
  void (*flushStackAdjustment)() = nullptr;
};
extern ReaderHooks readerHooks;

// A copy of length bytes in the arena with a NUL after them.
const char* arenaText(const uint8_t* bytes, size_t length);

// Back to the state at program start, for the tests (the hooks stay).
void resetModuleTables();
