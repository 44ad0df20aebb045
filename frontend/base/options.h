// The options in force and the other settings imported from the driver block: what
// every floor of the front end reads. The driver-block import fills them at start-up.
#pragma once
#include <cstdint>

#include "driver_block.h"
#include "option_record.h"

struct DriverStrings {
  const char* strings[driverStringCount] = {};  // in block order; null when not given
  const char* listingTitle() const { return strings[DS_LISTING_TITLE]; }
  const char* listingSubtitle() const { return strings[DS_LISTING_SUBTITLE]; }
  const char* infoName() const { return strings[DS_INFO_NAME]; }
  const char* includeList() const { return strings[DS_INCLUDE_LIST]; }
  const char* optionsText() const { return strings[DS_OPTIONS_TEXT]; }
};

struct CommandLineMacro {
  const char* name;
  const char* value;
  uint32_t nameLength;
  uint32_t valueLength;
  uint8_t kind;   // 'D' defines, anything else undefines
  bool inForce;   // the entry took effect
};

struct DriverImportState {
  OptionRecord optionRecord;
  OptionRecord explicitOptions;
  DriverFileNames driverFileNames;
  DriverStrings driverStrings;
  CommandLineMacro* commandLineMacros = nullptr;
  uint32_t commandLineMacroCount = 0;
  const char* sourceDirectory = "";
  const char* angleIncludePath = "";
  const char* quoteIncludePath = "";
  bool plainCharUnsigned = true;
  uint16_t currentPacking = 4;  // the packing in force: /Sp, 4 unless it is given
  uint8_t stringsWriteable = 1;  // string literals lie with the writeable static data
  uint8_t defaultLinkage = 0;  // the linkage of functions declared without one
};
extern DriverImportState driverImport;

// The names the rest of the front end reads.
inline OptionRecord& optionRecord = driverImport.optionRecord;
inline uint16_t& currentPacking = driverImport.currentPacking;

// An optional check is made while checking is in force (any /K option, suspended by
// #pragma checkout) and its own /K option is on.
inline bool checkEnabled(OptionSwitch check) {
  return optionRecord.byte(OB_CHECKING_IN_FORCE) && optionRecord.on(check);
}
inline OptionRecord& explicitOptions = driverImport.explicitOptions;
inline DriverFileNames& driverFileNames = driverImport.driverFileNames;
