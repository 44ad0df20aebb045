#include "driver/command_line_macros.h"

// The macro definitions, the option-dependent macros and the option records arrive
// with the macro-text area and the W-code symbol records; until then the entries are
// taken as given and nothing is written.

void defineCommandLineMacro(CommandLineMacro& entry) { entry.inForce = true; }

void undefineCommandLineMacro(CommandLineMacro*, const char*, uint32_t, uint32_t) {}

void defineLanguageLevelMacros() {}

void defineCharSignednessMacro() {}

void finishOptionSetup() {}
