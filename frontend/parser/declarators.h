// Declarators and declarations: the grammar actions that build each declarator's type
// and hand the finished declaration on.
#pragma once

// ';' after the declarators of a file-scope declaration.
void endFileScopeDeclaration(int production);
// Declaration specifiers and ';' at file scope: a tag declaration or nothing.
void fileScopeSpecifiersOnly(int production);
// declaratorName: identifier. The name is declared in the current scope.
void declareDeclaratorName(int production);
