#include "model/function_definitions.h"
#include "base/front_end_state.h"

FunctionDefinitionState functionDefinition;

namespace {

void releaseFunctionDefinition() {
  functionDefinition = FunctionDefinitionState{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseFunctionDefinition);

}  // namespace
