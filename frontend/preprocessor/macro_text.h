// The macro-text and input area and the argument area of macro expansion, both
// addressed by offsets from 1 so that offsets survive the areas' growth.
#pragma once
#include <cstdint>

struct MacroTextArea {
  char* base = nullptr;  // one below the block: offset 1 is its first byte
  uint32_t used = 0;
  uint32_t capacity = 0;
};

struct ArgumentArea {
  char* base = nullptr;
  uint32_t capacity = 0;
  int32_t nextFree = -1;
};

struct MacroAreas {
  MacroTextArea macroText;
  ArgumentArea arguments;
  char* macroTextBlock = nullptr;
  char* argumentBlock = nullptr;
};
extern MacroAreas macroAreas;

inline constexpr uint32_t initialMacroTextSize = 20495;
inline constexpr uint32_t initialArgumentAreaSize = 8198;

void initMacroAreas();
bool macroTextAreaExists();
