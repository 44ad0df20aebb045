/* The single-thread build's per-thread state: errno and _doserrno are exported
   data words, and one process-wide block holds the buffers; _version, the
   library's version word, is exported beside them. The library without a
   run-time environment (CRT_SUBSYSTEM) exports none of them: its words take
   what its shared code stores as errno, and only results report failures. */
#include "crt_internal.h"

CRT_EXPORTED_DATA int errno;
CRT_EXPORTED_DATA int _doserrno;
CRT_EXPORTED_DATA uint32_t _version = GLOBAL_STAMP;

static CrtLocalData processData = {.stamp = GLOBAL_STAMP, .randSeed = 1};

CrtLocalData* _CrtGetLocalData(void) { return &processData; }
int* _errno(void) { return &errno; }
int* __doserrno(void) { return &_doserrno; }

#if !CRT_SUBSYSTEM
uint32_t** _CrtSignalTableSlot(void) { return &_CrtGlobal.signalTable; }
#endif
