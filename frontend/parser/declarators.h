// Declarators and declarations: the grammar actions that build each declarator's
// type, level by level from the name outwards, and hand the finished declaration to
// declaration merging.
#pragma once
#include <cstdint>

#include "parser/parser_engine.h"

struct DeclRecord;
struct TypeDesc;

// What the first declarator of a declaration saves of its specifiers, so that every
// further declarator starts from the same specifiers.
struct SavedSpecifiers {
  TypeDesc type;
  DeclRecord* decl = nullptr;
  DeclRecord* typedefDecl = nullptr;
  bool plainMark = false;
  bool typeFromTypedef = false;
};

struct DeclaratorState {
  SavedSpecifiers fileScopeSpecifiers;
  SavedSpecifiers blockScopeSpecifiers;
  // The last block-scope declarator redeclared a static record of its block.
  bool redeclaredStatic = false;
};
extern DeclaratorState declarators;

// The function level that a parameter list is building: the entry's own type, or a
// level appended below its derived levels.
TypeDesc* functionLevel(ParseEntry& entry);
// Code 20 with its parameters; the unit's default linkage when none was given.
void finishFunctionType(TypeDesc* function, DeclRecord* first, int32_t count);

// Declarations.
void endFileScopeDeclaration(int production);     // 14
void fileScopeSpecifiersOnly(int production);     // 15
void firstFileDeclaratorDone(int production);     // 17
void initializedDeclaratorDone(int production);   // 18, 19, 28, 29
void fileDeclaratorAssign(int production);        // 20, 21
void declaratorWithoutSpecifiers(int production); // 23
void declareFileDeclarator(int production);       // 24, 25
void blockDeclaratorDone(int production);         // 26, 27
void blockDeclaratorAssign(int production);       // 30, 31
void declareBlockDeclarator(int production);      // 32, 33
void blockSpecifiersOnly(int production);         // 34
void typeNameDone(int production);                // 36, 37

// Names, linkage keywords, parentheses.
void declareDeclaratorName(int production);       // 44
void declareLinkedName(int production);           // 45
void linkageKeyword(int production);              // 46 ... 53
void parenthesizedDeclarator(int production);     // 42, 43

// Function declarators and parameter lists.
void emptyListDeclarator(int production);         // 100, 101
void identifierListDone(int production);          // 103
void identifierListEntry(int production);         // 104, 105
void parameterListDone(int production);           // 107 ... 112
void parameterListPrefix(int production);         // 113 ... 116
void abstractEmptyList(int production);           // 117
void bareParameterList(int production);           // 119 ... 123
void openParameterList(int production);           // 125, 126
void parameterDeclaration(int production);        // 127, 128, 129
void emptyParameterList(int production);          // 130, 131

// Pointers and arrays.
void pointerDeclarator(int production);           // 132 ... 135
void abstractPointer(int production);             // 136 ... 139
void addQualifier(int production);                // 140
void arrayDeclarator(int production);             // 142, 143
void abstractArray(int production);               // 144
void arraySuffix(int production);                 // 145, 146
