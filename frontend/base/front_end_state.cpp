#include "base/front_end_state.h"

#include <cstdio>
#include <cstdlib>

FrontEndState frontEnd;

void frontEndExit(int code) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("mqz7fe: cannot write standard output\n", stderr);
    if (code < 12) code = 12;
  }
  std::exit(code);
}
