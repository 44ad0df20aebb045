// The library's linear congruential generator.
#include "crt_stdlib.h"

namespace crt {
namespace {

uint32_t randState = 1;

}  // namespace

void srand(uint32_t seed) { randState = seed; }

int rand() {
  randState = randState * 1103515245u + 12345u;
  return int(randState >> 16 & 0x7FFF);
}

}  // namespace crt
