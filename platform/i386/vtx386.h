/* The system's services under the i386 libraries: the substitute that stands in
   for Veltix, over raw Linux calls. The program loader (VTXSYS) exports every
   function here; the libraries and the test programs import them by name, as a
   Veltix module imports its system services. Each service returns the system's
   code (VTX_RC_...) that its callers test, mapped from the Linux error number by
   one table. Services call no library code: they run below the libraries. */
#ifndef VTX386_H
#define VTX386_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t VtxRc;
enum {
  VTX_RC_OK = 0,
  VTX_RC_FILE_NOT_FOUND = 2,
  VTX_RC_PATH_NOT_FOUND = 3,
  VTX_RC_TOO_MANY_OPEN_FILES = 4,
  VTX_RC_ACCESS_DENIED = 5,
  VTX_RC_INVALID_HANDLE = 6,
  VTX_RC_NOT_ENOUGH_MEMORY = 8,
  VTX_RC_NOT_SAME_DEVICE = 17,
  VTX_RC_WRITE_FAULT = 29,
  VTX_RC_READ_FAULT = 30,
  VTX_RC_SHARING_VIOLATION = 32,
  VTX_RC_FILE_EXISTS = 80,
  VTX_RC_INVALID_PARAMETER = 87,
  VTX_RC_INTERRUPT = 95,
  VTX_RC_TOO_MANY_SEMAPHORES = 100,
  VTX_RC_OPEN_FAILED = 110,
  VTX_RC_DISK_FULL = 112,
  VTX_RC_INVALID_NAME = 123,
  VTX_RC_MOD_NOT_FOUND = 126,
  VTX_RC_PROC_NOT_FOUND = 127,
  VTX_RC_NEGATIVE_SEEK = 131,
  VTX_RC_SEEK_ON_DEVICE = 132,
  VTX_RC_FILENAME_TOO_LONG = 206,
  VTX_RC_INVALID_THREAD = 309,
  VTX_RC_MESSAGE_TOO_LONG = 316, /* the text was cut to the caller's area */
  VTX_RC_NO_SUCH_MESSAGE = 317,
  VTX_RC_MESSAGE_FILE_UNREADABLE = 318,
  VTX_RC_MESSAGE_FILE_INVALID = 319,
  VTX_RC_TOO_MANY_INSERTS = 320,
  VTX_RC_NOT_OWNER = 288,
  VTX_RC_TIMEOUT = 640,
};

/* ---- Committed memory ------------------------------------------------------
   Pages are 4 KB-aligned, zero-filled, readable and writable. The substitute
   counts the pages it has committed, so that tests see what comes and goes. */
VtxRc vtxAllocMem(void** base, uint32_t size);
VtxRc vtxFreeMem(void* base);
uint32_t vtxQueryCommittedPages(void);

/* ---- Files ----------------------------------------------------------------- */
enum {
  VTX_OPEN_READ = 0x1,
  VTX_OPEN_WRITE = 0x2,
  VTX_OPEN_CREATE = 0x4,   /* create when missing */
  VTX_OPEN_TRUNCATE = 0x8, /* an existing file is emptied */
};
enum { VTX_SEEK_BEGIN = 0, VTX_SEEK_CURRENT = 1, VTX_SEEK_END = 2 };
enum { VTX_HANDLE_FILE = 0, VTX_HANDLE_DEVICE = 1, VTX_HANDLE_PIPE = 2 };
VtxRc vtxOpen(const char* name, uint32_t mode, uint32_t* handle);
VtxRc vtxRead(uint32_t handle, void* buffer, uint32_t length, uint32_t* actual);
VtxRc vtxWrite(uint32_t handle, const void* buffer, uint32_t length, uint32_t* actual);
VtxRc vtxSetFilePtr(uint32_t handle, int32_t distance, uint32_t origin, uint32_t* position);
VtxRc vtxClose(uint32_t handle);
VtxRc vtxQueryHType(uint32_t handle, uint32_t* type);

/* ---- Process and thread information blocks ---------------------------------
   One thread block per thread, reached through FS: the exception-registration
   chain at FS:0. Thread identifiers are small integers, the main thread 1. */
typedef struct VtxProcessInfo {
  uint32_t processId;
  uint32_t parentId;
  uint32_t moduleHandle;   /* the program's module */
  const char* commandLine; /* the program name, a zero byte, the arguments */
  const char* environment; /* zero-terminated strings, ended by an empty one */
} VtxProcessInfo;

typedef struct VtxThreadInfo {
  void* exceptionChain; /* FS:0 */
  void* stackBase;
  void* stackLimit;
  struct VtxThreadInfo* self;
  uint32_t threadId;
  VtxProcessInfo* process;
} VtxThreadInfo;
VtxRc vtxGetInfoBlocks(VtxThreadInfo** thread, VtxProcessInfo** process);

/* ---- Threads ----------------------------------------------------------------
   The new thread runs start(argument) on a stack of stackSize bytes (rounded up
   to whole pages) and ends when start returns or calls vtxExitThread. */
typedef void VtxThreadStart(void* argument);
VtxRc vtxCreateThread(uint32_t* threadId, VtxThreadStart* start, void* argument, uint32_t stackSize);
__attribute__((noreturn)) void vtxExitThread(uint32_t code);
/* Waits until the thread has ended. */
VtxRc vtxWaitThread(uint32_t threadId);

/* ---- Semaphores --------------------------------------------------------------
   Handles of anonymous semaphores. Timeouts in milliseconds; VTX_WAIT_FOREVER
   waits without a limit. A wait that Linux interrupts gives VTX_RC_INTERRUPT. */
enum { VTX_WAIT_FOREVER = 0xFFFFFFFFu };
VtxRc vtxCreateMutexSem(uint32_t* handle, uint32_t owned);
VtxRc vtxRequestMutexSem(uint32_t handle, uint32_t timeout);
VtxRc vtxReleaseMutexSem(uint32_t handle);
VtxRc vtxCloseMutexSem(uint32_t handle);
VtxRc vtxCreateEventSem(uint32_t* handle, uint32_t posted);
VtxRc vtxPostEventSem(uint32_t handle);
VtxRc vtxResetEventSem(uint32_t handle, uint32_t* postCount);
VtxRc vtxWaitEventSem(uint32_t handle, uint32_t timeout);
VtxRc vtxCloseEventSem(uint32_t handle);

/* ---- Process end --------------------------------------------------------------
   vtxExitProcess runs the exit-list functions (last added first, each with the
   exit code), then the unload entries of the loaded libraries in reverse load
   order, then ends every thread of the process. */
typedef void VtxExitListFunction(uint32_t code);
enum { VTX_EXITLIST_ADD = 1, VTX_EXITLIST_REMOVE = 2 };
VtxRc vtxExitList(uint32_t action, VtxExitListFunction* function);
__attribute__((noreturn)) void vtxExitProcess(uint32_t code);

/* ---- Date, time, counters, version ------------------------------------------- */
typedef struct VtxDateTime {
  uint8_t hours, minutes, seconds, hundredths;
  uint8_t day, month;
  uint16_t year;
  int16_t timeZone; /* minutes west of UTC; the substitute gives 0 */
  uint8_t weekday;  /* 0 Sunday */
} VtxDateTime;
/* The date and time in UTC; VTX_FIXED_TIME (seconds since 1970) fixes it. */
VtxRc vtxGetDateTime(VtxDateTime* out);
/* Seconds since 1970, UTC (VTX_FIXED_TIME as above). */
uint32_t vtxQueryTime(void);
/* Milliseconds since some fixed point; VTX_FIXED_TIME stops it at 0. */
uint32_t vtxQueryMilliseconds(void);
void vtxQueryVersion(uint32_t* major, uint32_t* minor);
/* Gives up the processor for at least the time given. */
void vtxSleep(uint32_t milliseconds);

/* ---- Message retrieval --------------------------------------------------------
   Message files are text files, one message a line: "NNNN text", markers %1 to
   %9 in the text. The file is looked up in each directory of DPATH (';'
   separated), then beside the program. The text, without its line end and not
   terminated, goes to the buffer; *length is its length. A text longer than the
   buffer is cut to it and gives VTX_RC_MESSAGE_TOO_LONG. */
VtxRc vtxGetMessage(const char* const* inserts, uint32_t insertCount, char* buffer,
                    uint32_t bufferSize, uint32_t messageNumber, const char* fileName,
                    uint32_t* length);

/* ---- Environment ---------------------------------------------------------------- */
/* The value of a variable of the process environment, or null. */
const char* vtxScanEnv(const char* name);

/* ---- Modules ---------------------------------------------------------------------
   A library by its module name (MQZ7MBS), found as NAME.DLL along LIBPATH (';'
   separated) and then beside the program; loading runs its load entry. The last
   free of a library loaded by name runs its unload entry and unmaps it. */
VtxRc vtxLoadModule(const char* name, uint32_t* handle);
VtxRc vtxFreeModule(uint32_t handle);
VtxRc vtxQueryProcAddr(uint32_t handle, const char* name, void** address);

/* ---- Test hooks ------------------------------------------------------------------
   Set through the environment of the test:
     VTX_FAIL=service:n:code[,...]   the n-th call of the service gives code
     VTX_DELAY=service:n:ms[,...]    the n-th call of the service waits ms first
     VTX_TRACE_WRITES=path           every vtxWrite appends "handle length" to path
     VTX_PID=n                       the process identifier
   Calls of every service are counted. */
uint32_t vtxHookCount(const char* service);

#ifdef __cplusplus
}
#endif
#endif
