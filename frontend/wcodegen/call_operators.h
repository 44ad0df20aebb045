// Function calls: the check of a call node (its callee, its arguments against a
// prototype or the default promotions, its result) and the code of calls and of their
// argument links.
#pragma once
#include <cstdint>

#include "wcodegen/expression_tree.h"

struct DeclRecord;

// The whole check of a call: callee, arguments from the first to the last, result.
int checkCallTree(ExprNode* call);

// Registers the external name of a function declared implicitly by its call (the
// declaration code sets it; null leaves the name unregistered).
inline void (*implicitExternalNameHook)(DeclRecord* decl) = nullptr;

// The number of calls through pointers so far, which names their procedure symbols.
struct CallState {
  int32_t fpCallCounter = 0;
};
extern CallState callState;

// The code of a callee and of the arguments of a call that does not go through
// CUP or CFP of its own (the intrinsic expansions).
void walkCallArguments(ExprNode* call);
