// Settings that the pragmas change and the option set-up starts.
#pragma once
#include <cstdint>

struct DeclRecord;

struct PragmaSettings {
  // The unit's pit defaults, applied to function definitions.
  bool pitDefaultActive = false;
  DeclRecord* pitDefaultHandler = nullptr;
  int32_t pitDefaultValue = 0;
  // The data segment that #pragma data_seg put in force: its number, 0 the default.
  uint16_t currentDataSegment = 0;
};
extern PragmaSettings pragmaSettings;

inline uint16_t& currentDataSegment = pragmaSettings.currentDataSegment;
