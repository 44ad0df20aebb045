// The text of a type descriptor for messages.
#pragma once
#include <cstddef>

struct TypeDesc;

inline constexpr size_t typeTextBufferSize = 255;

void loadTypeWords();
void formatTypeText(const TypeDesc* type, char* buffer, size_t size);
