// Small steps shared by the declarator actions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "base/options.h"
#include "model/types.h"
#include "parser/parser_engine.h"

struct DeclRecord;

// An earlier prototype of the declarator's function is visible.
inline bool hasEarlierPrototype(const ParseEntry& f) {
  return (f.value.earlierPrototypeFlags & TF_PROTOTYPE) != 0;
}

// Messages at an entry's position.
void reportAt(const msg::MessageId& id, const ParseEntry& at, const char* insert = "",
              const TypeDesc* type = nullptr);

// Every one of the debug option bytes is on.
bool debugOptionsOn(std::initializer_list<size_t> bytes);

// The declaration of a declarator's name in the current scope: a member inside a
// struct or union body, else an ordinary name of the block.
DeclRecord* declareDeclaredName(const ParseEntry& declarator, const ParseEntry& identifier);
// A record with a generated name at the depth, for an abstract declarator.
DeclRecord* newGeneratedRecord(int32_t depth);
// _Far16 alone takes the _Cdecl convention where it takes effect.
uint8_t effectiveLinkage(uint8_t linkage);

// `int` given to a name or a level that has no type.
void makeImplicitInt(TypeDesc& t);
TypeDesc& makePointerLevel(TypeDesc& t, uint8_t qualifiers);
TypeDesc& makeArrayLevel(TypeDesc& t, int32_t count);
// The last derived level of a declarator's chain: the level that takes the base type.
// The empty node that ends a chain until the specifiers are attached is not a level.
TypeDesc* innermostLevel(TypeDesc* t);
// _Packed belongs only on a struct or union (or a tag before its body), _Seg16 only on
// a pointer. The first of them that t carries in the given nibbles out of its place is
// reported at the entry and taken off t; false then.
bool qualifiersInPlace(TypeDesc& t, const ParseEntry& at, uint8_t nibbles);
// Appends a pointer level below the innermost one of the declarator's chain.
void appendPointerLevel(ParseValue& declarator, TypeDesc& level);
// The value of an integer constant expression's entry.
bool constantIntegerValue(const ParseEntry& expression, int32_t& value);
