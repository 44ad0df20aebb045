// Scopes.
#pragma once
#include <cstdint>

struct ScopeState {
  int32_t scopeTop = -1;  // no scope open
  uint32_t scopeCapacity = 0;
  bool inFunction = false;
};
extern ScopeState scopes;

void initScopeState();
