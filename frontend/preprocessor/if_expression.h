// The conditions of #if and #elif: integral constant expressions over preprocessing
// tokens, evaluated in 32-bit target arithmetic with a signed/unsigned mark.
#pragma once
#include <cstdint>

#include "base/diagnostics.h"
#include "model/constant_overflow.h"  // the overflow checks that + - * apply

// Reads the first token and a conditional expression into value (null: syntax only,
// nothing computed or reported but failures). False when the tokens do not form an
// expression; the current token is then the offending one, else the one that follows.
bool evaluateCondition(int32_t* value);

// The next preprocessing token; while macro expansion is on, a macro name starts its
// expansion and the token is read from the replacement.
void nextExpandedPpToken();
