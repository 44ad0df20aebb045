// Settings that the pragmas change and the option set-up starts.
#pragma once
#include <cstdint>

struct DeclRecord;

struct PragmaSettings {
  // The unit's pit defaults, applied to function definitions.
  bool pitDefaultActive = false;
  DeclRecord* pitDefaultHandler = nullptr;
  int32_t pitDefaultValue = 0;
};
extern PragmaSettings pragmaSettings;
