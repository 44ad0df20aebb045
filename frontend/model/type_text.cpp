#include "model/type_text.h"

#include <cstdio>

#include "base/diagnostics.h"
#include "model/types.h"

// Until the type words exist a type is shown as the codes of its chain, from the
// top down: "6162 28687" for a pointer to int.

void loadTypeWords() {}

void formatTypeText(const TypeDesc* type, char* buffer, size_t size) {
  if (!size) return;
  buffer[0] = 0;
  size_t used = 0;
  // Every code takes at least one character, so a full buffer ends the walk.
  for (const TypeDesc* t = type; t; t = t->base) {
    int n = std::snprintf(buffer + used, size - used, used ? " %d" : "%d", t->code);
    if (n < 0 || size_t(n) >= size - used) {
      buffer[used] = 0;  // no code is shown cut
      return;
    }
    used += size_t(n);
  }
}

void formatTypeInsert(const TypeDesc* type, char* buffer, size_t size) {
  if (!diagnostics.typeWordsLoaded) {
    loadTypeWords();
    diagnostics.typeWordsLoaded = true;
  }
  formatTypeText(type, buffer, size);
}
