#include "preprocessor/macro_text.h"

#include "driver/arena.h"

MacroAreas macroAreas;

void initMacroAreas() {
  macroAreas.macroTextBlock = static_cast<char*>(checkedMalloc(initialMacroTextSize));
  // The stored base is one below the block; it is only ever offset by 1 or more.
  macroAreas.macroText = MacroTextArea{macroAreas.macroTextBlock - 1, 1, initialMacroTextSize};
  macroAreas.argumentBlock = static_cast<char*>(checkedMalloc(initialArgumentAreaSize));
  macroAreas.arguments = ArgumentArea{macroAreas.argumentBlock - 1, initialArgumentAreaSize, -1};
}

bool macroTextAreaExists() { return macroAreas.macroTextBlock != nullptr; }
