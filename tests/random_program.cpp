// Prints the random arithmetic program of a seed, to reproduce a run of the random
// programs' test: random_program SEED > p.c
#include <cstdio>
#include <cstdlib>

#include "random_programs_test_support.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: random_program SEED\n");
    return 2;
  }
  std::fputs(randomArithmeticProgram(uint32_t(std::strtoul(argv[1], nullptr, 0))).c_str(), stdout);
  return 0;
}
