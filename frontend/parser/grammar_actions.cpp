// The grammar actions by production number. Each subsystem lists the productions its
// actions serve; productions without an entry reduce without an action.
#include <initializer_list>

#include "parser/declaration_specifiers.h"
#include "parser/declarators.h"
#include "parser/parser_engine.h"

namespace {

struct ProductionAction {
  int production;
  GrammarAction action;
};

constexpr std::initializer_list<ProductionAction> actionLists[] = {
    // Declaration specifiers.
    {{63, combineStorageClass}, {64, combineTypeSpecifier}, {65, typedefNameSpecifier},
     {68, startSpecifier}, {69, startSpecifier}, {70, startSpecifier}, {71, startSpecifier},
     {72, startSpecifier}, {73, startSpecifier}, {74, startSpecifier}, {75, startSpecifier},
     {76, startSpecifier}, {78, typedefNameToken}, {79, startSpecifier}, {80, startSpecifier},
     {81, startSpecifier}, {82, startSpecifier}, {83, startSpecifier}, {84, startSpecifier},
     {85, startSpecifier}, {86, startSpecifier}, {87, startSpecifier}},
    // Declarators and declarations.
    {{14, endFileScopeDeclaration}, {15, fileScopeSpecifiersOnly}, {44, declareDeclaratorName}},
};

constexpr std::array<GrammarAction, productionCount> makeGrammarActions() {
  std::array<GrammarAction, productionCount> table{};
  for (const auto& list : actionLists)
    for (const ProductionAction& entry : list) table[size_t(entry.production)] = entry.action;
  return table;
}

}  // namespace

constexpr std::array<GrammarAction, productionCount> grammarActions = makeGrammarActions();
