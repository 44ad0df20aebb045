#include "driver/type_text.h"

// Type texts need the type descriptors; until they exist a type renders as nothing.

void loadTypeWords() {}

void formatTypeText(const TypeDesc*, char* buffer, size_t size) {
  if (size) buffer[0] = 0;
}
