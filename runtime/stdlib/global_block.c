/* The process-wide block of the standard library and its initial image, the
   exit-function table, and the exported words that tell programs about the
   library and the system. */
#include "crt_internal.h"

/* The sentinel of the per-thread list; new nodes go right behind it. */
static ThreadNode threadListSentinel = {0xFFFFFFFFu, 0, 0};

AtexitTable _CrtAtexitTable = {.capacity = 32};

static uint8_t dbcsArea[16];
static char defaultLocaleName[DEFAULT_LOCALE_NAME_AREA] = "C";

GlobalBlock _CrtGlobal = {
    .eyeCatcher = {'K', 'J', 'T', '3', 'G', 'L', 'O', 'B'},
    .stamp = GLOBAL_STAMP,
    .timeZoneSeconds = 18000,
    .localeState = {.categoryNames = {"C"}, .defaultLocaleName = defaultLocaleName},
    .atexitTable = &_CrtAtexitTable,
    .dbcsTable = dbcsArea,
    .threadList = &threadListSentinel,
};

CRT_EXPORTED_DATA GlobalBlock* _PGLOBAL_PTR = &_CrtGlobal;
CRT_EXPORTED_DATA char** _environ;
CRT_EXPORTED_DATA unsigned char _osmajor;
CRT_EXPORTED_DATA unsigned char _osminor;

CrtSemField _HeapSem;
CRT_EXPORTED_DATA CrtSemField _tmemory_sem;

/* Marker words: each says 1. */
CRT_EXPORTED_DATA uint32_t _osmode = 1;
CRT_EXPORTED_DATA uint32_t _fltused = 1;
CRT_EXPORTED_DATA uint32_t _ddused = 1;
CRT_EXPORTED_DATA uint32_t _fopenused = 1;
CRT_EXPORTED_DATA uint32_t _cputsused = 1;
CRT_EXPORTED_DATA uint32_t _getcheused = 1;
CRT_EXPORTED_DATA uint32_t _ungetchused = 1;
