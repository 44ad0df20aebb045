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
void endFileScopeDeclaration(int production);
void fileScopeSpecifiersOnly(int production);
void firstFileDeclaratorDone(int production);
void initializedDeclaratorDone(int production);
void fileDeclaratorAssign(int production);
void declaratorWithoutSpecifiers(int production);
void declareFileDeclarator(int production);
void blockDeclaratorDone(int production);
void blockDeclaratorAssign(int production);
void declareBlockDeclarator(int production);
void blockSpecifiersOnly(int production);
void typeNameDone(int production);

// Names, linkage keywords, parentheses.
void declareDeclaratorName(int production);
void declareLinkedName(int production);
void linkageKeyword(int production);
void parenthesizedDeclarator(int production);

// Function declarators and parameter lists.
void emptyListDeclarator(int production);
void identifierListDone(int production);
void identifierListEntry(int production);
void parameterListDone(int production);
void parameterListPrefix(int production);
void abstractEmptyList(int production);
void bareParameterList(int production);
void openParameterList(int production);
void parameterDeclaration(int production);
void emptyParameterList(int production);

// Pointers and arrays.
void pointerDeclarator(int production);
void abstractPointer(int production);
void addQualifier(int production);
void arrayDeclarator(int production);
void abstractArray(int production);
void arraySuffix(int production);
