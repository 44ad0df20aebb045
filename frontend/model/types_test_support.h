// For tests that need scalar type descriptors: a completed scalar of a code, size kind,
// sign and qualifiers.
#pragma once
#include "model/types.h"

inline TypeDesc scalar(int16_t code, uint8_t sizeKind, uint8_t sign, uint8_t qualifiers = 0) {
  TypeDesc t;
  t.code = code;
  t.sizeKind = sizeKind;
  t.sign = sign;
  t.qualifiers = qualifiers;
  completeScalarType(&t);
  return t;
}
