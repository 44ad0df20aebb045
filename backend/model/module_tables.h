// The module-wide values that the reader gathers for the later stages: the options,
// the source-line table, the default libraries, the names and comment texts of INFO
// records and the source-file names of SRC records, and the hooks through which the
// reader reaches the stages above it. Each table is one record; resetModuleTables gives
// them all back.
#pragma once
#include <cstddef>
#include <cstdint>

#include "wcode_format.h"

struct WcodeNode;
struct SymbolEntry;

// Indexed by the option letter (OptionLetter); all 0 at start.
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
struct LineTableState {
  SourceLineEntry* sourceLineTable = nullptr;  // on the heap
  int32_t sourceLineCapacity = 0;
  int32_t currentLineIndex = -1;  // the last entry; -1 when none
};
extern LineTableState lineTable;

// Entries of 255 characters and a length; 10 at start.
struct DefaultLibrary {
  char name[255];
  uint16_t length;
};
struct DefaultLibraryState {
  DefaultLibrary* defaultLibraries = nullptr;  // on the heap
  int32_t defaultLibraryCount = 0;
  int32_t highestDefaultLibraryIndex = -1;  // the highest usable index
};
extern DefaultLibraryState defaultLibraryTable;
void appendDefaultLibrary(const char* name, size_t length);

// A NUL-terminated text with its length.
struct InfoText {
  const char* text;
  uint32_t length;
};

// Comment texts of the INFO records, in order, as the reports show them (the object
// writer's comment records are built through readerHooks.appendCommentRecord).
struct CommentText {
  CommentText* next;
  InfoText text;
};
void appendCommentText(const char* text, size_t length);

// INFO pairs of symbols (a weak name and its target), in order.
struct SymbolPair {
  int32_t first;
  int32_t second;
};
void appendSymbolPair(int32_t first, int32_t second);

// What the INFO records give: their texts and values, the comment texts (in the arena)
// and the symbol pairs (on the heap).
struct ModuleInfoState {
  InfoText infoText2{}, infoText3{}, infoText5{};
  int32_t moduleValueWord = 0;
  SymbolEntry* moduleSpecialSymbol = nullptr;
  int32_t moduleAttributeWord = 0;
  CommentText* commentTexts = nullptr;
  CommentText* lastCommentText = nullptr;
  SymbolPair* symbolPairs = nullptr;
  int32_t symbolPairCount = 0;
  int32_t symbolPairCapacity = 0;  // doubles when full
};
extern ModuleInfoState moduleInfo;

// Source-file names by the 16-bit file number of their SRC record.
struct SourceFileState {
  InfoText* sourceFileNames = nullptr;  // on the heap
  int32_t sourceFileNameCount = 0;  // numbers below it may be present
};
extern SourceFileState sourceFiles;
void addPoolName(int32_t fileNumber, const char* name, size_t length);

// The module's default alignment, which loop heads take too: 16 when option 'M' (the
// processor) is 4, else 4.
int defaultAlignment();

// Calls that climb to the stages above the reader: the driver fills them at start-up.
// A hook not set is done without.
struct ReaderHooks {
  void (*beginObjectModule)() = nullptr;
  void (*writeAsmListingHeader)() = nullptr;
  void (*initDebugInfo)() = nullptr;
  void (*allocDebugRecordBuffers)() = nullptr;
  void (*noteDebugTypeRange)(WcodeNode* def) = nullptr;
  // A comment text for the object file's comment records, with its INFO kind.
  void (*appendCommentRecord)(const char* text, int16_t length, int kind) = nullptr;
  // Whether a call's arguments can be stored over the caller's own parameters (quiet 0:
  // a conflict is reported), for the self-calls that the procedure queue makes jumps.
  bool (*canStoreArgumentsOverParameters)(WcodeNode* call, int quiet) = nullptr;
};
extern ReaderHooks readerHooks;

// A copy of length bytes in the arena with a NUL after them.
const char* arenaText(const uint8_t* bytes, size_t length);

// Back to the state at program start, for the tests (the hooks stay).
void resetModuleTables();
