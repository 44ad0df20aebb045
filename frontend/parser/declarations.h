// Declaration records.
#pragma once
#include <cstdint>

struct DeclarationCounters {
  uint32_t declarationLabelCounter = 0;  // the next declaration label number
};
extern DeclarationCounters declarationCounters;

void initDeclarationCounters();
