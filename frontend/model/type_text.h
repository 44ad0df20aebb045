// The text of a type descriptor for messages.
#pragma once
#include <cstddef>


struct TypeDesc;

void loadTypeWords();
void formatTypeText(const TypeDesc* type, char* buffer, size_t size);
// The text of a type as a message insert: the type words are loaded on first use.
void formatTypeInsert(const TypeDesc* type, char* buffer, size_t size);
