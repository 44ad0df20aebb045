// Function definitions: the state of the procedure being defined.
#pragma once
#include <cstdint>

struct DeclRecord;

struct FunctionDefinitionState {
  int32_t labelCounter = 1;  // the next code-label number of the current procedure
  int32_t exitLabel = 0;
  DeclRecord* currentFunctionDecl = nullptr;  // the function being defined
};
extern FunctionDefinitionState functionDefinition;

inline int32_t& labelCounter = functionDefinition.labelCounter;
inline DeclRecord*& currentFunctionDecl = functionDefinition.currentFunctionDecl;
