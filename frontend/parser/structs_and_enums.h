// Structures, unions and enumerations: their specifiers, bodies, members and
// enumerators. Every struct and union is laid out twice, in its natural form and in
// the packed form that _Packed selects; every enumeration gets the size its values
// need.
#pragma once
#include <cstdint>

struct DeclRecord;
struct ParseEntry;

struct EnumState {
  DeclRecord* currentEnumTag = nullptr;  // the enum being defined
  int32_t lastEnumValue = -1;            // the value of the latest enumerator
};
extern EnumState enumState;

inline DeclRecord*& currentEnumTag = enumState.currentEnumTag;
inline int32_t& lastEnumValue = enumState.lastEnumValue;

// The widest bit-field, in bits.
inline constexpr int32_t maximumBitFieldWidth = 32;

// `struct` and `union` (152, 153): a fresh value of the aggregate's kind. After the
// keyword a name is a tag, even a typedef's name.
void structOrUnionKeyword(int production);
// `enum` (165).
void enumKeyword(int production);

// Gives every member of the struct or union of the entry's type (its members chained
// through scopeLink from type.firstMember, its tag in type.tag) its natural and packed
// offsets and alignments and its place in the run list, and the type its two sizes;
// the tag takes the two alignments and the member count. An erroneous member, or no
// member at all, makes the type and the tag erroneous.
void layoutStructMembers(ParseEntry* entry);
