// The library's generator for the compilers: the libraries' step over one
// process-wide seed.
#include "crt_stdlib.h"

namespace crt {
namespace {

#include "rand_step.h"

uint32_t randState = 1;

}  // namespace

void srand(uint32_t seed) { randState = seed; }

int rand() { return _CrtRandStep(&randState); }

}  // namespace crt
