// One compilation: the shared-memory blocks, the front end, the back-end step and
// the clean-up afterwards.
#pragma once
#include <string>

#include "command_line.h"

// The driver's exit code when it cannot do its own part (create a block, start a
// program), when a program it runs is ended by a signal, and when a termination signal
// stops the run before a program is started.
inline constexpr int driverFailureCode = 12;

// Runs the compilation that the settings describe, with the DriverBlock under the
// given Veltix name and the programs taken from programDir; returns the worst exit
// code met.
int runCompilation(const DriverSettings& settings, const std::string& driverBlockName,
                   const std::string& programDir);
