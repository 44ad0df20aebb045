// Source and include files: the file-name table, the open files and their lines.
#pragma once
#include <cstdint>

struct SourceFileNameTable {
  char** names = nullptr;  // by file number
  uint32_t count = 0;
  uint32_t capacity = 0;
};

struct SourceFileLayer {
  SourceFileNameTable sourceFileNames;
  char* fileNameWorkBuffer = nullptr;
};
extern SourceFileLayer sourceFileLayer;

inline constexpr uint32_t initialSourceFileNameCapacity = 25;

void initSourceFileNames();
// The name of a file number, or null when the table has no such entry.
const char* sourceFileName(int32_t fileNumber);

bool openPrimarySource(const char* sourceName);
void closeAllSourceFiles();
bool sourceFileOpen();
// Moves the current file's line counter on by one.
void advanceCurrentLine();

// The current place in the source: 0 when no file is open.
int32_t currentLine();
int32_t currentReportLine();
int32_t currentFileIndex();
