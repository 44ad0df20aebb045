// The grammar actions by production number. Each subsystem lists the productions its
// actions serve; productions without an entry reduce without an action.
#include <initializer_list>

#include "parser/declaration_specifiers.h"
#include "parser/declarators.h"
#include "parser/parser_engine.h"
#include "parser/structs_and_enums.h"

namespace {

// Pairs a grammar production with the function to run for it, so the lists below can stay sparse
// and name only the productions that need one.
struct ProductionAction {
  // Used directly as an index into the finished table, so it must lie from 0 to productionCount -
  // 1 and has to follow the grammar whenever productions are renumbered.
  int production;
  GrammarAction action;
};

// Each row is an initializer_list because the groups differ in length; a plain two-dimensional
// array would pad short rows with entries for production 0 and a null action. The order of groups
// and entries carries no meaning as long as each number appears once.
constexpr std::initializer_list<ProductionAction> actionLists[] = {
    // Declaration specifiers.
    {{63, combineStorageClass}, {64, combineTypeSpecifier}, {65, typedefNameSpecifier},
     {68, startSpecifier}, {69, startSpecifier}, {70, startSpecifier}, {71, startSpecifier},
     {72, startSpecifier}, {73, startSpecifier}, {74, startSpecifier}, {75, startSpecifier},
     {76, startSpecifier}, {78, typedefNameToken}, {79, startSpecifier}, {80, startSpecifier},
     {81, startSpecifier}, {82, startSpecifier}, {83, startSpecifier}, {84, startSpecifier},
     {85, startSpecifier}, {86, startSpecifier}, {87, startSpecifier}},
    // Declarators and declarations.
    {{14, endFileScopeDeclaration},   {15, fileScopeSpecifiersOnly},    {17, firstFileDeclaratorDone},
     {18, initializedDeclaratorDone}, {19, initializedDeclaratorDone},  {20, fileDeclaratorAssign},
     {21, fileDeclaratorAssign},      {23, declaratorWithoutSpecifiers}, {24, declareFileDeclarator},
     {25, declareFileDeclarator},     {26, blockDeclaratorDone},        {27, blockDeclaratorDone},
     {28, initializedDeclaratorDone}, {29, initializedDeclaratorDone},  {30, blockDeclaratorAssign},
     {31, blockDeclaratorAssign},     {32, declareBlockDeclarator},     {33, declareBlockDeclarator},
     {34, blockSpecifiersOnly},       {36, typeNameDone},               {37, typeNameDone},
     {42, parenthesizedDeclarator},   {43, parenthesizedDeclarator},    {44, declareDeclaratorName},
     {45, declareLinkedName},         {46, linkageKeyword},             {47, linkageKeyword},
     {48, linkageKeyword},            {49, linkageKeyword},             {50, linkageKeyword},
     {51, linkageKeyword},            {52, linkageKeyword},             {53, linkageKeyword}},
    // Function declarators and parameter lists.
    {{100, emptyListDeclarator}, {101, emptyListDeclarator}, {103, identifierListDone},
     {104, identifierListEntry}, {105, identifierListEntry}, {107, parameterListDone},
     {108, parameterListDone},   {109, parameterListDone},   {110, parameterListDone},
     {111, parameterListDone},   {112, parameterListDone},   {113, parameterListPrefix},
     {114, parameterListPrefix}, {115, parameterListPrefix}, {116, parameterListPrefix},
     {117, abstractEmptyList},   {119, bareParameterList},   {120, bareParameterList},
     {121, bareParameterList},   {122, bareParameterList},   {123, bareParameterList},
     {125, openParameterList},   {126, openParameterList},   {127, parameterDeclaration},
     {128, parameterDeclaration}, {129, parameterDeclaration}, {130, emptyParameterList},
     {131, emptyParameterList}},
    // Structures, unions and enumerations.
    {{152, structOrUnionKeyword}, {153, structOrUnionKeyword}, {165, enumKeyword}},
    // Pointers and arrays.
    {{132, pointerDeclarator}, {133, pointerDeclarator}, {134, pointerDeclarator},
     {135, pointerDeclarator}, {136, abstractPointer},   {137, abstractPointer},
     {138, abstractPointer},   {139, abstractPointer},   {140, addQualifier},
     {142, arrayDeclarator},   {143, arrayDeclarator},   {144, abstractArray},
     {145, arraySuffix},       {146, arraySuffix}},
};

// Turns the sparse lists into a dense array with one slot per production. The braces on the local
// table set every slot to null first, so a number that no list mentions, such as 66 or 77, stays
// null.
constexpr std::array<GrammarAction, productionCount> makeGrammarActions() {
  std::array<GrammarAction, productionCount> table{};
  // Entry {63, combineStorageClass} lands in table[63]. A number listed twice gets no diagnostic:
  // the later entry replaces the earlier one. A new group added to actionLists is picked up here
  // without further changes.
  for (const auto& list : actionLists)
    for (const ProductionAction& entry : list) table[size_t(entry.production)] = entry.action;
  return table;
}

}  // namespace

// Being constexpr, the table is built during compilation, so it needs no start-up call, and a
// production number outside the array stops the build instead of writing out of bounds.
constexpr std::array<GrammarAction, productionCount> grammarActions = makeGrammarActions();
