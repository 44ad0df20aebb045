// mqz7cc [options] FILE.c: runs one compilation through the front end.
#include <cstdio>
#include <random>
#include <string>

#include "command_line.h"
#include "compilation.h"
#include "vtx.h"

namespace {
constexpr int badCommandLineCode = 2;
}

int main(int argc, char** argv) {
  DriverSettings settings;
  std::string error;
  if (!parseDriverCommandLine(argc, argv, settings, error)) {
    std::fprintf(stderr, "mqz7cc: %s\n", error.c_str());
    return badCommandLineCode;
  }
  // One base, with the process id and a random number in it, names both the streams and the .DRV
  // block. The streams must be named before runCompilation takes the settings.
  std::string base = runName(vtxQueryProcessId(), std::random_device{}());
  assignStreamNames(settings, base);
  return runCompilation(settings, "\\SHAREMEM\\" + base + ".DRV", vtxProgramDirectory());
}
