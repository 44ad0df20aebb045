// The command line of mqz7cc: options and the source file into the DriverBlock
// contents and the driver's own settings. Parsing touches nothing outside the
// result, so that a bad command line starts and creates nothing.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "driver_block.h"

inline constexpr uint32_t defaultStreamCapacity = 65536;
// The longest name a file-name slot holds, without its NUL.
inline constexpr size_t maxFileNameLength = fileNameSlotSize - 1;

struct DriverSettings {
  DriverBlockContents block;
  // The names of the file-name slots as text; block.fileNames holds the same.
  std::array<std::string, fileNameSlotCount> fileNames;
  uint32_t streamCapacity = defaultStreamCapacity;  // each stream block, header included
  bool keepStreams = false;                         // --keep
};

// False with the reason in error (without the program's name) when the command line
// is bad. The W-code stream slots stay empty: assignStreamNames fills them.
bool parseDriverCommandLine(int argc, char** argv, DriverSettings& out, std::string& error);

// The base of the run's block and stream names: "MQZ7", the process identifier, "R" and
// eight hexadecimal digits of the given number, which tell apart runs of the same process
// identifier (in other PID namespaces sharing the shared memory and TMP).
std::string runName(uint32_t processId, uint32_t unique);

// Slots 4 to 6: base + ".w" (code), ".wh" (symbols), ".wi" (data).
void assignStreamNames(DriverSettings& settings, const std::string& base);

// The stream slots in the order the driver creates and reports them.
inline constexpr FileNameSlot streamSlots[] = {FN_CODE_STREAM, FN_SYMBOL_STREAM, FN_DATA_STREAM};
