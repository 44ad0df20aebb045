// Declaration merging and linkage: a parsed declarator takes the type of its
// declaration specifiers, is checked, merged into the name's record, given its
// storage kind (and so its linkage) and its external name.
#pragma once
#include <cstdint>

#include "base/options.h"
#include "model/types.h"

struct DeclRecord;
struct ParseEntry;

enum DeclarationContext : int { DC_FILE = 1, DC_BLOCK = 2, DC_MEMBER = 4 };

// One entry of a bodyless tag's list of incomplete uses: completing the tag
// completes every type listed.
struct IncompleteUse {
  TypeDesc* type;
  IncompleteUse* next;
};

struct MergeState {
  // The file-scope record that the last block-scope extern was linked to.
  DeclRecord* outerDeclaration = nullptr;
};
extern MergeState declarationMerging;

inline DeclRecord*& outerDeclaration = declarationMerging.outerDeclaration;

// The linkage code of functions declared without one (/M, #pragma linkage).
inline uint8_t& defaultLinkage = driverImport.defaultLinkage;

// Every declarator of a declaration once it has been parsed: the specifiers are the
// entry at parseValue, the declarator the entry at parseTop. A function definition
// passes definition true: its record is then defined with external linkage unless it
// is static.
void declareDeclarator(ParseEntry* specs, ParseEntry* declarator, int context,
                       bool definition = false);

// The steps of declareDeclarator.
void checkDeclaratorType(ParseEntry* specs, ParseEntry* declarator);
void declareBitField(ParseEntry* specs, ParseEntry* declarator);
void declareSimpleDeclarator(ParseEntry* specs, ParseEntry* declarator, uint8_t qualifierBits);
void declareDerivedDeclarator(ParseEntry* specs, ParseEntry* declarator, uint8_t qualifierBits);
void checkFunctionResult(ParseEntry* declarator);
void setFunctionStorage(ParseEntry* specs, ParseEntry* declarator, int context, bool definition);
void setObjectStorage(ParseEntry* specs, ParseEntry* declarator, int context);

// Specifiers whose type is a typedef name take the type it stands for; the record
// takes the typedef's seg16 mark. Returns the qualifier bits that are still to be
// applied to an array's element or a function's result (applyTypedefQualifiers),
// 0 when none are.
uint8_t takeTypedefSpecifiers(ParseEntry* specs, DeclRecord* record);
// Qualifiers of a typedef'd array or function go to its element or result; the
// typedef's own descriptors are copied first, so that the typedef is not changed.
void applyTypedefQualifiers(ParseEntry* declarator, TypeDesc* type, uint8_t qualifierBits);
// A struct or union type takes its tag's packed size and alignment when it is
// _Packed, the normal ones otherwise; the record takes the alignment.
void takeAggregateLayout(TypeDesc* type, DeclRecord* record);
// Enters a use of a bodyless struct or union type in its tag's list.
IncompleteUse* noteIncompleteUse(TypeDesc* use);

DeclRecord* linkBlockExtern(ParseEntry* declarator, bool compare);
void registerExternalName(DeclRecord* decl);
void copyTypeChainInPlace(TypeDesc* source, TypeDesc* target);
void warnHiddenDeclaration(ParseEntry* declarator, DeclRecord* decl);
