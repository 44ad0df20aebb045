// The identifier table and the external-name table.
#pragma once
#include <cstdint>

struct NameCell;
struct ExternName;

inline constexpr uint32_t identifierBucketCount = 4231;

struct IdentifierTables {
  NameCell** identTable = nullptr;
  ExternName** externTable = nullptr;
  uint32_t generatedNameCounter = 0;  // names of anonymous declarations
};
extern IdentifierTables identifierTables;

void initIdentifierTables();
