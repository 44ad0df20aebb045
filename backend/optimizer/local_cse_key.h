// The key of a value that local common subexpressions look up: the node's operator and
// fields, and its operands by node.
#pragma once

#include <cstddef>
#include <cstdint>

struct CseKey {
  uint8_t op, type, modifier, pad;
  int32_t size, value1, value2, value3;
  const void* symbol;
  const void* aux;
  const void* right;  // operand 0
  const void* left;   // operand 1
  // Member by member: a copy of a key need not keep the padding bytes before symbol, so
  // two copies of one key may differ there.
  bool operator==(const CseKey& o) const {
    return op == o.op && type == o.type && modifier == o.modifier && size == o.size &&
           value1 == o.value1 && value2 == o.value2 && value3 == o.value3 && symbol == o.symbol &&
           aux == o.aux && right == o.right && left == o.left;
  }
};

struct CseKeyHash {
  size_t operator()(const CseKey& k) const {
    size_t h = k.op * 31u + k.type;
    for (const void* p : {k.symbol, k.aux, k.right, k.left}) h = h * 1000003u ^ size_t(p);
    return h * 31u + size_t(uint32_t(k.size) ^ uint32_t(k.value1) * 7u ^ uint32_t(k.value2) * 13u ^
                            uint32_t(k.value3) * 17u);
  }
};
