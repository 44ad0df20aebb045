/* The program's start: the main thread's exception handler, the library's
   initialisation (and a statically linked library's end on the exit list), the
   arguments, main and exit. */
#include "startup.h"

enum { START_FAILED = 8, RUNTIME_INIT_FAILED_MESSAGE = 100 };

const CrtStartupLinks* _CrtStartupLinks;

/* The invocation order of the static library's end: after the exit-list
   routines of lower order. */
enum { STATIC_END_ORDER_CODE = 0xFF01 };

/* Nothing unloads a statically linked library: its termination runs from the
   exit list, at a normal end only. */
static void staticEnd(uint32_t reason) {
  if (reason == VTX_END_NORMAL) ((int (*)(void))_CrtStartupLinks->shutdownStatic)();
  vtxExitList(VTX_EXITLIST_DONE, 0);
}

void _CrtStartFailed(void) {
  _CrtCallProgram3(_CrtStartupLinks->printErrMsg, RUNTIME_INIT_FAILED_MESSAGE, 0, 0);
  _CrtCallProgram3(_CrtStartupLinks->terminate, START_FAILED, 0, 0);
  for (;;) {
  }
}

/* Without the routine a static library's streams would stay unwritten at the
   end, so a refused registration fails the start. */
static void registerStaticEnd(const CrtStartupLinks* links) {
  if (links->shutdownStatic != 0 && vtxExitList(STATIC_END_ORDER_CODE, staticEnd) != VTX_RC_OK) _CrtStartFailed();
}

void _CrtStartProgram(const CrtStartupLinks* links, void* main, void* matherr) {
  _CrtStartupLinks = links;
  /* The record stays registered for the whole run: this frame never returns. */
  VtxRegistration handler = {0, links->exeException};
  vtxSetExceptionHandler(&handler);
  if ((int32_t)_CrtCallProgram3(links->crtInit, 0, 0, 0) != 0) _CrtCallProgram3(links->terminate, START_FAILED, 0, 0);
  registerStaticEnd(links);
  _CrtCallProgram3(links->exceptionProcinit, (uint32_t)(matherr != 0 ? matherr : links->libraryMatherr), 0, 0);
  _SetupArgs();
  uint32_t result = _CrtCallProgram3(main, (uint32_t)_CrtArgc, (uint32_t)_CrtArgv, (uint32_t)*links->environ);
  _CrtCallProgram3(links->exit, result, 0, 0);
  for (;;) {
  }
}
