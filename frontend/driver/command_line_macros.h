// The macros of the command line and of the options, and the option records at the
// head of the symbol stream.
#pragma once
#include <cstdint>

#include "driver/driver_import.h"

void defineCommandLineMacro(CommandLineMacro& entry);
void undefineCommandLineMacro(CommandLineMacro* entries, const char* name, uint32_t nameLength,
                              uint32_t index);
void defineLanguageLevelMacros();
void finishOptionSetup();
void writeOptionRecords();
void writeDefaultLibraryRecords();
