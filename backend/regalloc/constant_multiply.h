// REGCMUL, a multiplication by a constant, as the register walk meets it: an IMUL, or at
// level 3 the cheapest sequence of ADD, SUB, NEG, MOV, SAL and LEA found for the constant.
#pragma once

void expandConstantMultiply();
