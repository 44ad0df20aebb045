/* The program's start: the main thread's exception handler, the library's
   initialisation, the arguments, main and exit. */
#include "startup.h"

enum { START_FAILED = 8, RUNTIME_INIT_FAILED_MESSAGE = 100 };

const CrtStartupLinks* _CrtStartupLinks;

void _CrtStartProgram(const CrtStartupLinks* links, void* main, void* matherr) {
  _CrtStartupLinks = links;
  /* The record stays registered for the whole run: this frame never returns. */
  VtxRegistration handler = {0, links->exeException};
  vtxSetExceptionHandler(&handler);
  if ((int32_t)_CrtCallProgram3(links->crtInit, 0, 0, 0) != 0) _CrtCallProgram3(links->terminate, START_FAILED, 0, 0);
  _CrtCallProgram3(links->exceptionProcinit, (uint32_t)(matherr != 0 ? matherr : links->libraryMatherr), 0, 0);
  _SetupArgs();
  uint32_t result = _CrtCallProgram3(main, (uint32_t)_CrtArgc, (uint32_t)_CrtArgv, (uint32_t)*links->environ);
  _CrtCallProgram3(links->exit, result, 0, 0);
  for (;;) {
  }
}
