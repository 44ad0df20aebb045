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

/* The routines sorted by their invocation order, highest first, and within one
   order in the order they were added, so that the end of the process takes
   them from the back: lowest order first, and of one order the last added. */
typedef struct ExitListEntry {
  VtxExitListFunction* function;
  uint32_t order;
} ExitListEntry;

static struct {
  ExitListEntry entries[EXIT_LIST_SIZE];
  uint32_t count;
  volatile int32_t ending;
  int inRoutine;   /* a routine of the list is running */
  uint32_t code;   /* the exit code of the process's end */
} exitList;

static VtxRc addRoutine(VtxExitListFunction* function, uint32_t order) {
  if (exitList.count == EXIT_LIST_SIZE) return VTX_RC_NOT_ENOUGH_MEMORY;
  uint32_t at = 0;
  while (at < exitList.count && exitList.entries[at].order >= order) ++at;
  for (uint32_t i = exitList.count; i > at; --i) exitList.entries[i] = exitList.entries[i - 1];
  exitList.entries[at] = (ExitListEntry){function, order};
  ++exitList.count;
  return VTX_RC_OK;
}

static VtxRc removeRoutine(VtxExitListFunction* function) {
  for (uint32_t i = 0; i < exitList.count; ++i) {
    if (exitList.entries[i].function != function) continue;
    for (uint32_t j = i + 1; j < exitList.count; ++j) exitList.entries[j - 1] = exitList.entries[j];
    --exitList.count;
    return VTX_RC_OK;
  }
  return VTX_RC_INVALID_PARAMETER;
}

/* Each routine leaves the list before it runs; one that says it is done goes
   on here (its frame stays below), as one that returns does. */
__attribute__((noreturn)) static void runExitList(void) {
  while (exitList.count > 0) {
    VtxExitListFunction* function = exitList.entries[--exitList.count].function;
    exitList.inRoutine = 1;
    function(VTX_END_NORMAL);
    exitList.inRoutine = 0;
  }
  _vtxRunUnloadEntries();
  _vtxReleaseSharedMem();
  for (;;) _vtxSyscall(LX_EXIT_GROUP, exitList.code, 0, 0, 0, 0, 0);
}

VTX_EXPORT VtxRc vtxExitList(uint32_t orderCode, VtxExitListFunction* function) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_ExitList, &rc)) return rc;
  uint32_t action = orderCode & 0xFF;
  if (action == VTX_EXITLIST_DONE) {
    if (!exitList.inRoutine) return VTX_RC_INVALID_PARAMETER;
    exitList.inRoutine = 0;
    runExitList();
  }
  if (function == 0 || (action != VTX_EXITLIST_ADD && action != VTX_EXITLIST_REMOVE))
    return VTX_RC_INVALID_PARAMETER;
  _vtxLock();
  rc = action == VTX_EXITLIST_ADD ? addRoutine(function, (orderCode >> 8) & 0xFF) : removeRoutine(function);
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
  exitList.code = code;
  _vtxEndOtherThreads();
  runExitList();
}
