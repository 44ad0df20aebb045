/* The process-wide block of the standard library, and the semaphores it needs
   before anything else runs. */
#include "crt_internal.h"
#include "vtx386.h"

/* The sentinel of the per-thread list; new nodes go right behind it. */
static ThreadNode threadListSentinel = {0xFFFFFFFFu, 0, 0};

GlobalBlock _CrtGlobal = {
    .eyeCatcher = {'K', 'J', 'T', '3', 'G', 'L', 'O', 'B'},
    .stamp = GLOBAL_STAMP,
    .timeZoneSeconds = 18000,
    .threadList = &threadListSentinel,
};

CrtSemField _HeapSem;

/* The semaphores of the thread list and the heap, made usable at load. */
void _CrtCreateSemaphores(void) {
#if CRT_MULTITHREAD
  _CreateSem(&_CrtGlobal.threadListSem, 0);
  _CreateSem(&_HeapSem, 0);
#endif
}
