// The preprocessing directives: conditional compilation with the skipping of groups,
// #define and #undef, #include, #line, #error, the null and unknown directives; #pragma
// goes on to the pragmas (pragmaDirectiveHook).
#pragma once
#include <cstdint>

inline constexpr uint32_t conditionalStackGrowth = 25;
inline constexpr uint32_t errorTextSize = 4096;

struct DirectiveState {
  int32_t conditionalLevel = 0;  // open conditionals; 0 outside
  // A byte per level: 1 while #elif or #else may still follow, 0 after #else.
  // Entry 0 stays 0, so #elif and #else outside a conditional are errors.
  uint8_t* conditionalStack = nullptr;
  uint32_t conditionalCapacity = 0;
  bool firstDirectiveSeen = false;
  char errorText[errorTextSize + 1] = {};
};
extern DirectiveState directives;

// The conditional stack of a fresh compilation.
void initDirectiveState();
// With the current character after the '#': reads and executes the directive and
// returns with the current character at the start of the next line.
void preprocessorDirective();
// Called after the directive name.
void defineDirective();
void undefDirective();
