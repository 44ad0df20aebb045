// omfdump: an object module's records as text, for the tests of the object writer.
#include <cstdio>
#include <string>
#include <vector>

#include "omf_dump.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  int code = runOmfdump(args, &out, &err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  if (std::fflush(stdout) != 0 && code == 0) {
    std::fputs("omfdump: cannot write the standard output\n", stderr);
    return omfdumpBadRecordCode;
  }
  return code;
}
