/* What the files of the substitute share: the process state, the test hooks,
   the error table and a few byte helpers (the substitute links no C library). */
#ifndef VTX386_SUBSTITUTE_H
#define VTX386_SUBSTITUTE_H
#include <stddef.h>
#include <stdint.h>

#include "linux.h"
#include "vtx386.h"

#define VTX_EXPORT __attribute__((visibility("default")))

enum {
#define VTX_SERVICE(name) VTX_SVC_##name,
#include "services.def"
#undef VTX_SERVICE
  VTX_SERVICE_COUNT
};

/* Counts the call; true when the fault hook fails it, with the code in *rc. */
int _vtxHookEnter(int service, VtxRc* rc);
void _vtxHooksInit(void);
/* The path of VTX_TRACE_WRITES, or null. */
const char* _vtxTracePath(void);

/* The system's code for a Linux error number (the positive number). */
VtxRc _vtxRcFromLinux(int32_t linuxError);
/* A raw call's result as a system code: 0, or the mapped error. */
static inline VtxRc _vtxRcOf(int32_t result) {
  return _vtxFailed(result) ? _vtxRcFromLinux(-result) : VTX_RC_OK;
}

/* The open mode word that vtxQueryOpenMode gives for a handle an open made,
   and its end when the handle is closed. */
void _vtxNoteOpenMode(uint32_t handle, uint32_t mode);
void _vtxForgetOpenMode(uint32_t handle);
/* A duplicate's: the mode noted for the handle it duplicates. */
void _vtxCopyOpenMode(uint32_t from, uint32_t to);

/* Bytes and strings. */
size_t _vtxStrLen(const char* s);
int _vtxStrEq(const char* a, const char* b);
int _vtxStrNEq(const char* a, const char* b, size_t n);
void _vtxCopy(void* to, const void* from, size_t n);
void _vtxFill(void* to, int byte, size_t n);
/* dir, a '/' when needed, then name into path, every '\\' made '/'; 0 when the
   result and its terminator do not fit size bytes. */
int _vtxJoinPath(char* path, size_t size, const char* dir, size_t dirLength, const char* name);
/* Writes text to handle 2, bypassing the hooks. */
void _vtxSay(const char* text);
void _vtxSayNumber(uint32_t value);
/* The decimal digits of the value at text (at most 10, no terminator); their count. */
uint32_t _vtxDecimal(uint32_t value, char* text);
/* The value in upper-case hexadecimal, digits of them (at most 8). */
void _vtxSayHex(uint32_t value, int digits);
__attribute__((noreturn)) void _vtxDie(const char* what, const char* name, uint32_t code);

/* Pages straight from Linux for the substitute's own records (not counted). */
void* _vtxPages(uint32_t size);
void _vtxUnpages(void* base, uint32_t size);
/* The same from a 64 KB boundary below 512 MB, where every page has a 16:16
   address; 0 when no such place is free. */
void* _vtxTiledPages(uint32_t size);

/* Named shared memory: whether the range lies in one block of this process;
   the end of the process gives up every block. */
int _vtxInSharedBlock(uint32_t start, uint32_t size);
void _vtxReleaseSharedMem(void);

/* The signal mask of the asynchronous signals (Ctrl-C, Ctrl-Break, kill
   requests, the end of a thread), which the lock and the sections hold back. */
extern const uint32_t _vtxAsynchronousSignals[2];
/* One lock for the substitute's own tables. */
void _vtxLock(void);
void _vtxUnlock(void);
/* Futex waits and wakes on a word. */
int32_t _vtxFutexWait(volatile int32_t* word, int32_t expected);
void _vtxFutexWake(volatile int32_t* word, int32_t count);

/* The process: environment and program path, set by the loader at start. */
typedef struct VtxProcess {
  char** environment;      /* the Linux environment vector */
  char programPath[4096];  /* the running program */
  VtxProcessInfo info;
} VtxProcess;
extern VtxProcess _vtxProcess;
const char* _vtxEnv(const char* name);

/* The local clock: VTX_CLOCK_OFFSET, the seconds it lies ahead of the host's
   UTC clock (0 when unset); the date and weekday of a day since 1970. */
int64_t _vtxClockOffset(void);
void _vtxCivilDate(uint32_t days, VtxDateTime* out);

/* Threads: the thread block of the main thread is made by the loader. */
void _vtxThreadsInit(void);
VtxThreadInfo* _vtxCurrentThread(void);
/* The calling thread's Linux thread identifier. */
uint32_t _vtxLinuxThread(void);
__attribute__((noreturn)) void _vtxEndThread(uint32_t code);
/* Sends every other thread the end of its thread and waits until each has ended. */
void _vtxEndOtherThreads(void);

/* Exceptions: the handlers of the signals, installed by the loader. */
void _vtxExceptionsInit(void);
/* Raises a Veltix signal (VTX_SIGNAL_...) on the calling thread. */
void _vtxRaiseSignal(uint32_t signal);

/* Modules: the loader's. */
void _vtxRunUnloadEntries(void);

#endif
