/*
 * Keeps the state of the procedure being defined and supplies its name.
 */
#include "model/function_definitions.h"
#include "base/front_end_state.h"
#include "model/declarations.h"

FunctionDefinitionState functionDefinition;

const char* currentFunctionName() {
  return currentFunctionDecl && currentFunctionDecl->name ? currentFunctionDecl->name : "";
}

namespace {

void releaseFunctionDefinition() {
  // Assigning in place keeps the header's references to the members valid.
  functionDefinition = FunctionDefinitionState{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseFunctionDefinition);

}  // namespace
