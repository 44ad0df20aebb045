// qwopt and qwplain: the back end's entry.
#include "base/messages.h"
#include "driver/command_line.h"
#include "driver/compilation_driver.h"

namespace {

// The system's hard-error and exception pop-up windows would hold a failure in a
// dialog; this host has none, so there is nothing to switch off.
void switchOffErrorPopups() {}

}  // namespace

int main(int argc, char** argv) {
  installExceptionHandler();
  switchOffErrorPopups();
  parseCommandLine(argc, argv);
  const BackEndCommandLine& cl = backEndCommandLine;
  startCompilation(cl.wcodeStreamNames[0], cl.wcodeStreamNames[1], cl.wcodeStreamNames[2],
                   cl.objectFilePath, cl.asmListingPath, cl.level, cl.useSharedMemory);
  compileProcedures();
  removeExceptionHandler();
  backEndExit(highestSeverity);
}
