// Type descriptors.
#pragma once
#include <cstdint>

// The size kinds of a descriptor.
enum SizeKind : uint8_t {
  SK_NONE = 0,
  SK_BITFIELD = 1,
  SK_CHAR = 2,
  SK_SHORT = 3,
  SK_FLOAT = 3,
  SK_INT = 4,
  SK_POINTER = 4,
  SK_LONG = 5,
  SK_DOUBLE = 5,
  SK_LONG_DOUBLE = 6,
};

void initSharedTypes();
