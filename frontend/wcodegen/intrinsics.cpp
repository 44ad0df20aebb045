#include "wcodegen/intrinsics.h"

#include <cstring>

uint16_t findIntrinsic(const char* name) {
  int low = 1, high = intrinsicCount - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    int order = std::strcmp(name, intrinsicNames[middle]);
    if (order == 0) return uint16_t(middle);
    if (order < 0) high = middle - 1;
    else low = middle + 1;
  }
  return 0;
}
