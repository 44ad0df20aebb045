#include "model/function_definitions.h"

FunctionDefinitionState functionDefinition;
