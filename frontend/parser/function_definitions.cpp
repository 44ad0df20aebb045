#include "parser/function_definitions.h"

FunctionDefinitionState functionDefinition;
