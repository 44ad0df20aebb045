#include "model/type_text.h"

#include <cstdio>

#include "base/front_end_state.h"
#include "model/types.h"

namespace {

struct TypeTextState {
  bool typeWordsLoaded = false;
};
TypeTextState typeText;

void releaseTypeText() { typeText = TypeTextState{}; }
const bool stateReleaseRegistered = registerStateRelease(releaseTypeText);

}  // namespace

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
  if (!typeText.typeWordsLoaded) {
    loadTypeWords();
    typeText.typeWordsLoaded = true;
  }
  formatTypeText(type, buffer, size);
}
