// The conditions of #if and #elif: integral constant expressions over preprocessing
// tokens, evaluated in 32-bit target arithmetic with a signed/unsigned mark.
#pragma once
#include <cstdint>

#include "base/diagnostics.h"

// Reads the first token and a conditional expression into value (null: syntax only,
// nothing computed or reported but failures). False when the tokens do not form an
// expression; the current token is then the offending one, else the one that follows.
bool evaluateCondition(int32_t* value);

// The next preprocessing token; while macro expansion is on, a macro name starts its
// expansion and the token is read from the replacement.
void nextExpandedPpToken();

// The overflow checks of integral constant expressions; on overflow msg::KJT0417 is
// reported at the place given and the result is 1.
// Addition (and subtraction as the addition of the negated right operand): the
// operands' signs, the signedness, the size kind of the type (2 char, 3 short,
// 4 int, 5 long) and the wrapped result.
int checkConstOverflow(bool aNonNegative, bool bNonNegative, bool isSigned, int sizeKind,
                       int32_t result, const SourcePosition& at);
// Multiplication of two magnitudes.
int checkConstMultiplyOverflow(uint32_t magnitudeA, uint32_t magnitudeB, bool isSigned,
                               const SourcePosition& at);
