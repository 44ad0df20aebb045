// Source and include files: the file-name table, the stack of open files, the
// include search, and the blocks the line reader consumes.
#pragma once
#include <cstdint>
#include <vector>

#include "vtx.h"

struct SourcePlace;
struct SourcePosition;

struct SourceFileNameTable {
  char** names = nullptr;  // by file number
  uint32_t count = 0;
  uint32_t capacity = 0;
};

// One open file.
struct SourceFileEntry {
  char* name = nullptr;  // the primary file's name as given; an include file's full name
  int32_t fileNumber = 0;  // wider than 16 bits: a unit may open more files than that
  int32_t line = 0;  // the line last read, 0 before the first
  uint16_t leftMargin = 0;
  uint16_t rightMargin = 0;  // 0xFFFF: none
  uint8_t sequenceOn = 0;
  uint16_t firstSequenceColumn = 0;
  uint16_t lastSequenceColumn = 0;
  char* timestampText = nullptr;  // made on first request
  char* block = nullptr;          // sourceBlockSize bytes of committed pages
  char* scanPosition = nullptr;   // next byte of the block to consume
  int32_t bytesLeft = 0;
  VtxHandle handle = -1;  // -1 once closed
  uint32_t size = 0;      // taken when the file is opened; 0 for a pipe or a device
  uint32_t bytesRead = 0;
  int16_t angleLevel = 0;
  uint8_t carriageReturnHeld = 0;
  uint8_t endReached = 0;
  uint8_t newlineLast = 0;  // the last block delivered ended with a newline
};

inline constexpr int sourceStackSize = 128;
inline constexpr uint32_t sourceReadSize = 4096;
// A held carriage return in front of a read, and a newline appended after the last.
inline constexpr uint32_t sourceBlockSize = 4099;
inline constexpr uint32_t fileNameBufferSize = 528;
inline constexpr uint32_t fullNameLimit = 261;
inline constexpr uint32_t initialLineCapacity = 4096;
inline constexpr uint32_t initialSourceFileNameCapacity = 25;
inline constexpr uint32_t sourceFileNameGrowth = 25;
inline constexpr uint32_t requestedFileHandles = 144;
inline constexpr char fallbackTimestamp[] = "Tue Jan  1  0:00:01 1991";

struct SourceFileLayer {
  SourceFileNameTable sourceFileNames;
  char* fileNameWorkBuffer = nullptr;  // the primary file's name
  SourceFileEntry sourceStack[sourceStackSize];
  SourceFileEntry* top = nullptr;  // null before openPrimarySource
  int32_t fileCount = 0;           // the highest file number handed out
  uint32_t lineCapacity = 0;       // the line reader's, set when the primary file opens
  // Cleared whenever the file being read changes, so that the preprocessed output
  // tells where it continues.
  bool preprocessedOutputInStep = false;
  // Every file opened so far, so that no output replaces one of them.
  std::vector<VtxFileInfo> filesRead;
};
extern SourceFileLayer sourceFileLayer;

// Whether the file is the source or an include file opened so far.
bool isFileRead(const VtxFileInfo& file);

void initSourceFileNames();
// The name of a file number, or null when the table has no such entry.
const char* sourceFileName(int32_t fileNumber);

// Opens the primary file as entry 0; on failure reports it, switches the listing off
// and returns false.
bool openPrimarySource(const char* sourceName);
// Opens a file into the top entry with the margins and sequence columns in force.
bool openSourceFile(const char* name);
// The operand of #include: the opening delimiter ('"' or '<'), then the name, ended
// by the closing delimiter or the NUL. True when the file is open on top of the stack;
// a file that is not found, cannot be opened or whose name is too long is reported at
// operandPosition and the includer continues.
bool openIncludeFile(const char* operand, const SourcePosition& operandPosition);
// The name of a #line directive for the current file: its messages, __FILE__ and the
// preprocessed output show it from here on.
void renameCurrentSourceFile(char* name);
// Back to the includer; nothing on the primary file.
void popSourceFile();
void closeAllSourceFiles();
// Closes the file's handle and releases its block.
void closeSourceFile(SourceFileEntry& entry);
// Refills the block from the file: after a held carriage return, a carriage return at
// the block's end held back, and on the last block a newline ensured. A file ends at
// its size, or, without one (a pipe), at the read that delivers nothing. A failed read
// ends the run; a file that ends short of its size is reported and ends there.
void readSourceBlock(SourceFileEntry& entry);
// The 24-character last-write time of the file, for __TIMESTAMP__.
const char* fileTimestampText(SourceFileEntry& entry);

// Whether the file's lines go into the listing: the primary file always, include files
// under /Lj, or under /Li when no angle-bracket include leads to them.
bool fileListed(const SourceFileEntry& entry);

bool sourceFileOpen();
// Moves the current file's line counter on by one.
void advanceCurrentLine();

// The current place in the source: 0 when no file is open.
int32_t currentLine();
int32_t currentReportLine();
int32_t currentFileIndex();
// The three together, as the reporter asks for them.
SourcePlace currentSourcePlace();
