// Parameter declarators: a parameter takes the type of its specifiers, is checked,
// adjusted (arrays and functions become pointers) and made a parameter.
#pragma once
#include <cstdint>

struct DeclRecord;
struct ParseEntry;
struct IncompleteUse;

struct ParameterDeclaratorState {
  // The incomplete-use entry made for the last parameter whose type is a bodyless
  // struct or union.
  IncompleteUse* lastIncompleteParameterUse = nullptr;
};
extern ParameterDeclaratorState parameterDeclarators;

inline IncompleteUse*& lastIncompleteParameterUse = parameterDeclarators.lastIncompleteParameterUse;

// Specifiers at parseValue, declarator at parseTop (the same entry for specifiers
// alone). Returns the parameter's record.
DeclRecord* declareMemberDeclarator(ParseEntry* specs, ParseEntry* declarator);
void checkParameterDeclarator(ParseEntry* specs, ParseEntry* declarator);
void declareSimpleParameter(ParseEntry* specs, ParseEntry* declarator, uint8_t qualifierBits);
void declareDerivedParameter(ParseEntry* specs, ParseEntry* declarator, uint8_t qualifierBits);
