// The back end's command line: options by letter, the three stream names, the source
// name. A command line that the grammar refuses ends the run (message 35).
#pragma once
#include <cstddef>
#include <cstdint>

#include "backend_command_line.h"

inline constexpr int32_t maxStreamNames = 3;

// The options, in the order of their numbers; an empty entry ends the table.
extern const char* const optionLetterTable[];

struct BackEndCommandLine {
  char asmListingPath[264];
  char objectFilePath[backEndPathLimit + 1];
  uint8_t level = 3;
  bool useSharedMemory = false;
  // Symbol stream (".wh"), data stream (".wi"), code stream (".w").
  char wcodeStreamNames[maxStreamNames][261];
};
extern BackEndCommandLine backEndCommandLine;

// Letters 'a' to 'z' to upper case, in place; returns text.
char* upperCase(char* text);

// Fills backEndCommandLine and commandLineState from argv, and the source name of the
// messages.
void parseCommandLine(int argc, char** argv);
