// wcode: W-code streams as text and back, for the tests of the compiler's programs.
#include <cstdio>
#include <string>
#include <vector>

#include "wcode_command.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  int code = runWcode(args, &out, &err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  if (std::fflush(stdout) != 0 && code == 0) {
    std::fputs("wcode: cannot write the standard output\n", stderr);
    return wcodeErrorCode;
  }
  return code;
}
