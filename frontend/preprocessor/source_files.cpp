#include "preprocessor/source_files.h"

#include "driver/arena.h"

// The file table is made at start-up; opening and reading files arrives with the
// line reader, so for now no file is ever open.

SourceFileLayer sourceFileLayer;

void initSourceFileNames() {
  auto& table = sourceFileLayer.sourceFileNames;
  table.names = static_cast<char**>(checkedMalloc(initialSourceFileNameCapacity * sizeof(char*)));
  table.count = 0;
  table.capacity = initialSourceFileNameCapacity;
}

const char* sourceFileName(int32_t fileNumber) {
  const auto& table = sourceFileLayer.sourceFileNames;
  if (!table.names || fileNumber < 0 || uint32_t(fileNumber) >= table.count) return nullptr;
  return table.names[fileNumber];
}

bool openPrimarySource(const char*) { return true; }
void closeAllSourceFiles() {}
bool sourceFileOpen() { return false; }
void advanceCurrentLine() {}

int32_t currentLine() { return 0; }
int32_t currentReportLine() { return 0; }
int32_t currentFileIndex() { return 0; }
