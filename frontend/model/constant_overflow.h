// The overflow checks of integral constant expressions, shared by the #if evaluator
// and the constant folds. On overflow "30 KJT0417" is reported at the place given and
// the result is 1.
#pragma once
#include <cstdint>

#include "base/diagnostics.h"

// Addition (and subtraction as the addition of the negated right operand): the
// operands' signs (for unsigned operands: whether the top bit is clear), the
// signedness, the size kind of the type (2 char, 3 short, 4 int, 5 long) and the
// wrapped result.
int checkConstOverflow(bool aNonNegative, bool bNonNegative, bool isSigned, int sizeKind,
                       int32_t result, const SourcePosition& at);
// Multiplication of two magnitudes: the product must fit 32 bits, and 31 when signed.
int checkConstMultiplyOverflow(uint32_t magnitudeA, uint32_t magnitudeB, bool isSigned,
                               const SourcePosition& at);
