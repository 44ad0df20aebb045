#include "parser/scopes.h"

ScopeState scopes;

void initScopeState() { scopes = ScopeState{-1, 10, false}; }
