// W-code symbol numbering.
#pragma once
#include <cstdint>

// Symbol numbers 1 to 42 are the pointer-access classes; the first symbol gets 43.
inline constexpr uint32_t firstSymbolNumber = 43;

struct SymbolNumbering {
  uint32_t symbolCounter = 0;
};
extern SymbolNumbering symbolNumbering;

void initSymbolNumbering();
