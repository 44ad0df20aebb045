// Function definitions: the state of the procedure being defined, and what the
// definitions of a unit leave for its end.
#pragma once
#include <cstdint>

struct DeclRecord;

struct FunctionDefinitionState {
  int32_t labelCounter = 1;  // the next code-label number of the current procedure
  int32_t exitLabel = 0;     // the procedure's exit label, drawn at the end of its prologue
  DeclRecord* currentFunctionDecl = nullptr;  // the function being defined
  // The statement kind (1 to 4) that the next statement's line record marks; cleared at
  // the end of each definition.
  uint8_t statementLineKind = 0;
  // Set once for the unit: a _Far16 function was defined or called; a floating value
  // was passed or stored.
  bool far16CallsUsed = false;
  bool floatingPointUsed = false;
  // Function bodies and, with debug blocks, blocks opened so far: the scope numbers of
  // the debug information.
  int32_t debugBlockCounter = 0;
};
extern FunctionDefinitionState functionDefinition;

inline int32_t& labelCounter = functionDefinition.labelCounter;
inline int32_t& exitLabel = functionDefinition.exitLabel;
inline DeclRecord*& currentFunctionDecl = functionDefinition.currentFunctionDecl;
inline uint8_t& statementLineKind = functionDefinition.statementLineKind;
inline bool& far16CallsUsed = functionDefinition.far16CallsUsed;
inline bool& floatingPointUsed = functionDefinition.floatingPointUsed;
inline int32_t& debugBlockCounter = functionDefinition.debugBlockCounter;

// The name of the function being defined; empty outside a definition.
const char* currentFunctionName();
