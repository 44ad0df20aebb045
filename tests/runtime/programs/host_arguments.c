/* A program on the host's C library that the process tests start: it prints
   its arguments as the host split them. */
#include "test_output.h"

int main(int argc, char** argv) {
  int i;
  sayValue("host argc", argc);
  for (i = 0; i < argc; ++i) sayText("host argument", argv[i]);
  return 3;
}
