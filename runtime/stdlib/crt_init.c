/* The initialisation of the library, once per process, and its termination,
   once at the process's end. */
#include <stdio.h>

#include "crt_internal.h"
#include "mqz7_messages.h"

/* The library semaphores, in the order they are made; the standard streams'
   are closed with their control blocks, the others in this order at the end. */
static CrtSemField* const librarySemaphores[] = {
    &_CrtGlobal.tempNameSem, &_CrtGlobal.localeSem, &_CrtGlobal.envSem,      &_CrtGlobal.streamListSem,
    &_CrtGlobal.memFileSem,  &_CrtStdin.lock,       &_CrtStdout.lock,        &_CrtStderr.lock,
    &_CrtGlobal.threadListSem, &_HeapSem,           &_tmemory_sem,           &_CrtGlobal.consoleSem,
    &_CrtGlobal.umaskSem,    &_CrtAtexitTable.lock,
};
enum { LIBRARY_SEMAPHORES = sizeof librarySemaphores / sizeof librarySemaphores[0] };

#if CRT_MULTITHREAD
static int standardStreamSemaphore(const CrtSemField* sem) {
  return sem == &_CrtStdin.lock || sem == &_CrtStdout.lock || sem == &_CrtStderr.lock;
}
#endif

static int initFailed(void) {
  _PrintErrMsg(RTL0100, 0, 0);
  return -1;
}

/* The name that an empty locale name selects: at most five characters, the
   rest of the area zero, so that the area's last byte always ends it. */
static void setDefaultLocaleName(void) {
  const char* value = getenv("DEFAULT_LOCALE");
  if (value == 0) return;
  char* area = _CrtGlobal.localeState.defaultLocaleName;
  int ended = 0;
  for (int i = 0; i < DEFAULT_LOCALE_NAME_AREA - 1; ++i) {
    area[i] = ended ? 0 : value[i];
    ended |= value[i] == 0;
  }
  area[DEFAULT_LOCALE_NAME_AREA - 1] = 0;
}

/* TEMPMEM "on" in any case, followed by nothing but blanks and tabs. */
static int tempMemOn(const char* value) {
  if (value == 0 || (value[0] != 'o' && value[0] != 'O') || (value[1] != 'n' && value[1] != 'N')) return 0;
  for (const char* c = value + 2; *c != 0; ++c)
    if (*c != ' ' && *c != '\t') return 0;
  return 1;
}

/* Every call, the start-up's among them, leaves the calling thread with the
   library's control word, so that main starts under it as new threads do. */
int _CRT_init(void) {
  GlobalBlock* g = &_CrtGlobal;
  _fpreset();
  if (__sync_fetch_and_or(&g->libraryFlags, LIBRARY_INITIALISED) & LIBRARY_INITIALISED) return 0;
#if CRT_MULTITHREAD
  for (int i = 0; i < LIBRARY_SEMAPHORES; ++i) _CreateSem(librarySemaphores[i], 0);
#endif
  VtxThreadInfo* thread = 0;
  VtxProcessInfo* process = 0;
  if (vtxGetInfoBlocks(&thread, &process) != VTX_RC_OK) return initFailed();
  g->processInfo = process;
  if (_setupenv(g) != 0) return initFailed();
  if (_CrtLocaleInit() != 0) return initFailed();
  /* The block of the thread that starts the process, before any handler needs it. */
  _CrtGetLocalData();
  setDefaultLocaleName();
  _CrtFillDbcsTable(g);
  if (tempMemOn(getenv("TEMPMEM"))) __sync_fetch_and_or(&g->libraryFlags, LIBRARY_TEMPMEM);
  if (_CrtStreamsInit() != 0) return initFailed();
  uint32_t major = 0, minor = 0;
  vtxQueryVersion(&major, &minor);
  _osmajor = (unsigned char)major;
  _osminor = (unsigned char)minor;
  /* Without the segment only calls between 32-bit and 16-bit code fail. */
  (void)vtxSetCode16(_Code16Start, (uint32_t)(_Code16End - _Code16Start));
  g->startMilliseconds = vtxQueryMilliseconds();
  g->startSeconds = vtxQueryTime();
  return 0;
}

#if CRT_MULTITHREAD
static void freeThreadBlocks(GlobalBlock* g) {
  for (ThreadNode* node = g->threadList->next; node != 0;) {
    ThreadNode* next = node->next;
    if (node->data != 0) {
      _FreeThreadData(node->data);
      free(node->data);
    }
    free(node);
    node = next;
  }
  g->threadList->next = 0;
}
#endif

/* The termination, once, and not after an abnormal end: _heapmin's result, or
   0 when there was nothing to do. */
static int endLibrary(void) {
  GlobalBlock* g = &_CrtGlobal;
  uint32_t before = __sync_fetch_and_or(&g->libraryFlags, LIBRARY_TERMINATED);
  if ((before & LIBRARY_TERMINATED) || (before & LIBRARY_TERMINATING)) return 0;
  _fcloseall();
  fflush(stdout);
  fflush(stderr);
#if CRT_MULTITHREAD
  freeThreadBlocks(g);
#endif
  _CrtStreamsEnd();
  free(g->envVector);
  g->envVector = 0;
  _environ = 0;
  _CrtLocaleFree();
  int rc = _heapmin();
#if CRT_MULTITHREAD
  for (int i = 0; i < LIBRARY_SEMAPHORES; ++i)
    if (!standardStreamSemaphore(librarySemaphores[i])) _CloseSem(librarySemaphores[i]);
#endif
  return rc;
}

void _CrtShutdown(void) { (void)endLibrary(); }

#if !CRT_MULTITHREAD
int _CrtShutdownStatic(void) { return endLibrary(); }
#endif
