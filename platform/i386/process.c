/* The process block, the environment, the exit list and the end of the process. */
#include "substitute.h"

#include "../dbcs_ranges.h"

VtxProcess _vtxProcess;

const char* _vtxEnv(const char* name) {
  size_t length = _vtxStrLen(name);
  for (char** entry = _vtxProcess.environment; entry != 0 && *entry != 0; ++entry)
    if (_vtxStrNEq(*entry, name, length) && (*entry)[length] == '=') return *entry + length + 1;
  return 0;
}

VTX_EXPORT const char* vtxScanEnv(const char* name) { return name == 0 ? 0 : _vtxEnv(name); }

VTX_EXPORT VtxRc vtxQueryDBCSEnv(uint32_t size, uint32_t country, uint32_t codePage, uint8_t* buffer) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_QueryDBCSEnv, &rc)) return rc;
  (void)country, (void)codePage;
  return (VtxRc)_vtxReadDbcsRanges(_vtxEnv("VTX_DBCS_RANGES"), buffer, size);
}

VTX_EXPORT VtxRc vtxGetInfoBlocks(VtxThreadInfo** thread, VtxProcessInfo** process) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_GetInfoBlocks, &rc)) return rc;
  if (thread != 0) *thread = _vtxCurrentThread();
  if (process != 0) *process = &_vtxProcess.info;
  return VTX_RC_OK;
}

enum { EXIT_LIST_SIZE = 64 };

static struct {
  VtxExitListFunction* functions[EXIT_LIST_SIZE];
  uint32_t count;
  volatile int32_t ending;
} exitList;

VTX_EXPORT VtxRc vtxExitList(uint32_t action, VtxExitListFunction* function) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_ExitList, &rc)) return rc;
  if (function == 0) return VTX_RC_INVALID_PARAMETER;
  rc = VTX_RC_OK;
  _vtxLock();
  if (action == VTX_EXITLIST_ADD) {
    if (exitList.count == EXIT_LIST_SIZE) rc = VTX_RC_NOT_ENOUGH_MEMORY;
    else exitList.functions[exitList.count++] = function;
  } else if (action == VTX_EXITLIST_REMOVE) {
    rc = VTX_RC_INVALID_PARAMETER;
    for (uint32_t i = 0; i < exitList.count; ++i) {
      if (exitList.functions[i] == function) {
        for (uint32_t j = i + 1; j < exitList.count; ++j) exitList.functions[j - 1] = exitList.functions[j];
        --exitList.count;
        rc = VTX_RC_OK;
        break;
      }
    }
  } else {
    rc = VTX_RC_INVALID_PARAMETER;
  }
  _vtxUnlock();
  return rc;
}

/* The first thread to end the process ends the other threads, then runs the
   exit list and the unload entries; a second one ends its own thread. A
   function of the list that ends the process again ends it at once with its
   code. */
VTX_EXPORT void vtxExitProcess(uint32_t code) {
  static uint32_t ender;
  uint32_t self = _vtxCurrentThread()->threadId;
  if (__sync_lock_test_and_set(&exitList.ending, 1) != 0) {
    if (ender == self) _vtxSyscall(LX_EXIT_GROUP, code, 0, 0, 0, 0, 0);
    _vtxEndThread(code);
  }
  ender = self;
  _vtxEndOtherThreads();
  while (exitList.count > 0) exitList.functions[--exitList.count](code);
  _vtxRunUnloadEntries();
  for (;;) _vtxSyscall(LX_EXIT_GROUP, code, 0, 0, 0, 0, 0);
}
