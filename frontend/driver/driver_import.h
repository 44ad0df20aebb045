// Import of the DriverBlock: options, file names, strings, command-line macros and
// the driver's own messages.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/options.h"

inline constexpr size_t sourceNameBufferSize = 264;

void importDriverBlock(int argc, char** argv, char sourceName[sourceNameBufferSize]);
