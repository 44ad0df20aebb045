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
  VTX_RC_BAD_FORMAT = 11,
  VTX_RC_INVALID_DRIVE = 15,
  VTX_RC_NOT_SAME_DEVICE = 17,
  VTX_RC_NO_MORE_FILES = 18,
  VTX_RC_WRITE_FAULT = 29,
  VTX_RC_READ_FAULT = 30,
  VTX_RC_SHARING_VIOLATION = 32,
  VTX_RC_SHARING_BUFFER_EXCEEDED = 36,
  VTX_RC_FILE_EXISTS = 80,
  VTX_RC_INVALID_PARAMETER = 87,
  VTX_RC_NO_PROC_SLOTS = 89,
  VTX_RC_INTERRUPT = 95,
  VTX_RC_DEVICE_IN_USE = 99,
  VTX_RC_TOO_MANY_SEMAPHORES = 100,
  VTX_RC_OPEN_FAILED = 110,
  VTX_RC_BUFFER_OVERFLOW = 111,
  VTX_RC_DISK_FULL = 112,
  VTX_RC_INVALID_TARGET_HANDLE = 114,
  VTX_RC_INVALID_NAME = 123,
  VTX_RC_MOD_NOT_FOUND = 126,
  VTX_RC_PROC_NOT_FOUND = 127,
  VTX_RC_WAIT_NO_CHILDREN = 128,
  VTX_RC_NEGATIVE_SEEK = 131,
  VTX_RC_SEEK_ON_DEVICE = 132,
  VTX_RC_FILENAME_TOO_LONG = 206,
  VTX_RC_INVALID_PATH = 253,
  VTX_RC_INVALID_THREAD = 309,
  VTX_RC_MESSAGE_TOO_LONG = 316, /* the text was cut to the caller's area */
  VTX_RC_NO_SUCH_MESSAGE = 317,
  VTX_RC_MESSAGE_FILE_UNREADABLE = 318,
  VTX_RC_MESSAGE_FILE_INVALID = 319,
  VTX_RC_TOO_MANY_INSERTS = 320,
  VTX_RC_ALREADY_EXISTS = 183,
  VTX_RC_INVALID_PROCID = 184,
  VTX_RC_NOT_OWNER = 288,
  VTX_RC_TIMEOUT = 640,
};

/* ---- Committed memory ------------------------------------------------------
   Pages are 4 KB-aligned, zero-filled, readable and writable. The substitute
   counts the pages it has committed, so that tests see what comes and goes. */
VtxRc vtxAllocMem(void** base, uint32_t size);
/* The same from a 64 KB boundary below 512 MB, so that 16-bit code can reach
   every byte of it through the tiles. */
VtxRc vtxAllocTiledMem(void** base, uint32_t size);
VtxRc vtxFreeMem(void* base);
uint32_t vtxQueryCommittedPages(void);
/* Changes the access of whole pages of one allocation. */
enum { VTX_PAGE_READ = 0x1, VTX_PAGE_WRITE = 0x2, VTX_PAGE_EXECUTE = 0x4, VTX_PAGE_COMMIT = 0x10 };
VtxRc vtxSetMem(void* base, uint32_t size, uint32_t access);

/* ---- Named shared memory -----------------------------------------------------
   A block by name, "\SHAREMEM\NAME", for every process that asks for it by
   that name. The reservation is read and write with no page committed; pages
   are committed with vtxSetMem(VTX_PAGE_COMMIT) inside it. Getting access
   reports the block's size (size may be null); a block that does not exist
   gives VTX_RC_FILE_NOT_FOUND, allocating one that exists VTX_RC_ALREADY_EXISTS, a name of another form
   VTX_RC_INVALID_NAME. A block lives as long as some process has access to it:
   the end of a process gives up its access, and one left behind by a process
   that a trap or a kill ended is removed by the next process that looks for it. */
VtxRc vtxAllocSharedMem(const char* name, uint32_t size, void** base);
VtxRc vtxGetSharedMem(const char* name, void** base, uint32_t* size);

/* The must-complete section defers the asynchronous signals (Ctrl-C,
   Ctrl-Break, kill requests, the end of a thread at the process's end) on the
   calling thread until it is left as often as it was entered; *nesting is the
   thread's count after the call. The critical section is one process-wide
   lock, held with the asynchronous signals deferred; both nest. Leaving a
   section that the thread is not in gives VTX_RC_NOT_OWNER. */
VtxRc vtxEnterMustComplete(uint32_t* nesting);
VtxRc vtxExitMustComplete(uint32_t* nesting);
VtxRc vtxEnterCritSec(void);
VtxRc vtxExitCritSec(void);

/* ---- Files ----------------------------------------------------------------- */
enum {
  VTX_OPEN_READ = 0x1,
  VTX_OPEN_WRITE = 0x2,
  VTX_OPEN_CREATE = 0x4,   /* create when missing */
  VTX_OPEN_TRUNCATE = 0x8, /* an existing file is emptied */
  VTX_OPEN_EXCLUSIVE = 0x10,     /* with VTX_OPEN_CREATE: an existing file is an error */
  VTX_OPEN_WRITE_THROUGH = 0x20, /* each write reaches the disk before it returns */
  VTX_OPEN_PRIVATE = 0x40,       /* a file created gets the owner's access only */
  VTX_OPEN_DENY_READ = 0x100,    /* other handles may not read while this one is open */
  VTX_OPEN_DENY_WRITE = 0x200,   /* nor write; a conflict is VTX_RC_SHARING_VIOLATION */
};
/* What vtxOpenFile did. Handles are never inherited by child processes; a
   missing file that is not to be created gives VTX_RC_OPEN_FAILED; the name
   CON (as the last component) is the terminal. */
enum { VTX_ACTION_EXISTED = 1, VTX_ACTION_CREATED = 2, VTX_ACTION_REPLACED = 3 };
enum { VTX_SEEK_BEGIN = 0, VTX_SEEK_CURRENT = 1, VTX_SEEK_END = 2 };
enum { VTX_HANDLE_FILE = 0, VTX_HANDLE_DEVICE = 1, VTX_HANDLE_PIPE = 2 };
VtxRc vtxOpen(const char* name, uint32_t mode, uint32_t* handle);
VtxRc vtxRead(uint32_t handle, void* buffer, uint32_t length, uint32_t* actual);
VtxRc vtxWrite(uint32_t handle, const void* buffer, uint32_t length, uint32_t* actual);
VtxRc vtxSetFilePtr(uint32_t handle, int32_t distance, uint32_t origin, uint32_t* position);
VtxRc vtxClose(uint32_t handle);
VtxRc vtxQueryHType(uint32_t handle, uint32_t* type);
VtxRc vtxOpenFile(const char* name, uint32_t mode, uint32_t* handle, uint32_t* action);
VtxRc vtxSetFileSize(uint32_t handle, uint32_t size);
/* Writes the file's data out to the disk. */
VtxRc vtxResetBuffer(uint32_t handle);
/* The file-status record of an open handle. Each date and time is packed:
   date = day | month << 5 | (year - 1980) << 9, time = seconds / 2 | minutes
   << 5 | hours << 11, as the local clock (vtxGetDateTime) shows the host's
   time; a time before 1980 is 1 January 1980 00:00, and a file system that
   keeps no creation time gives that date and time 0. The attributes are
   VTX_FILE_ARCHIVED always, VTX_FILE_DIRECTORY, and VTX_FILE_READ_ONLY when
   the file has no write permission. */
enum { VTX_FILE_READ_ONLY = 0x01, VTX_FILE_ARCHIVED = 0x20 };
typedef struct VtxFileStatus {
  uint16_t creationDate, creationTime;
  uint16_t accessDate, accessTime;
  uint16_t writeDate, writeTime;
  uint32_t size;      /* the largest value for a file of 4 GB or more */
  uint32_t allocated; /* the same */
  uint32_t attributes;
} VtxFileStatus;
VtxRc vtxQueryFileInfo(uint32_t handle, VtxFileStatus* status);
/* Sets the last-write and last-access times of the record's packed pairs (a
   pair of zeros leaves its time) and its read-only attribute: with it nobody
   may write the file, without it the owner may when nobody could. The
   creation pair, the sizes and the other attributes are not used; a pair that
   is no date and time gives VTX_RC_INVALID_PARAMETER. */
VtxRc vtxSetFileInfo(uint32_t handle, const VtxFileStatus* status);
/* Duplicates the handle into *target: VTX_NEW_HANDLE there asks for a new
   handle, any other value makes that handle the duplicate (closed first when
   open), with the open mode of the handle. A target that cannot be a handle
   gives VTX_RC_INVALID_TARGET_HANDLE. */
#define VTX_NEW_HANDLE 0xFFFFFFFFu
VtxRc vtxDupHandle(uint32_t handle, uint32_t* target);
VtxRc vtxDelete(const char* name);
/* Moves a file; another device gives VTX_RC_NOT_SAME_DEVICE. */
VtxRc vtxMove(const char* from, const char* to);
/* The system's open request: the action codes say what happens to an existing
   file (low four bits: VTX_EXISTING_...) and to a missing one (high four:
   VTX_MISSING_...), the open mode word gives the access, the sharing and
   VTX_MODE_... bits. A file created or replaced gets the initial size, and a
   file created with VTX_ATTRIBUTE_READ_ONLY keeps its host write permission
   off (the handle that creates it may write all the same); write access to an
   existing file without write permission is VTX_RC_ACCESS_DENIED, also for
   root. A missing file that is not to be created and an existing one that is
   not to be opened give VTX_RC_OPEN_FAILED; a request not valid
   VTX_RC_INVALID_PARAMETER. *action is a VTX_ACTION_... */
enum { VTX_EXISTING_FAIL = 0x00, VTX_EXISTING_OPEN = 0x01, VTX_EXISTING_REPLACE = 0x02 };
enum { VTX_MISSING_FAIL = 0x00, VTX_MISSING_CREATE = 0x10 };
enum {
  VTX_MODE_READ_ONLY = 0,
  VTX_MODE_WRITE_ONLY = 1,
  VTX_MODE_READ_WRITE = 2,
  VTX_MODE_DENY_READ_WRITE = 0x10,
  VTX_MODE_DENY_WRITE = 0x20,
  VTX_MODE_DENY_READ = 0x30,
  VTX_MODE_DENY_NONE = 0x40,
  VTX_MODE_NO_INHERIT = 0x80,      /* without it child processes get the handle */
  VTX_MODE_FAIL_ON_ERROR = 0x2000, /* media errors as codes: the substitute has no other way */
  VTX_MODE_WRITE_THROUGH = 0x4000,
  VTX_MODE_WORD_BITS = 0x7 | 0x70 | 0x80 | 0x2000 | 0x4000,
};
enum { VTX_ATTRIBUTE_NORMAL = 0, VTX_ATTRIBUTE_READ_ONLY = 1 };
VtxRc vtxOpenRequest(const char* name, uint32_t* handle, uint32_t* action, uint32_t size, uint32_t attribute,
                     uint32_t actions, uint32_t openMode);
/* The open mode word of an open handle: access, sharing and VTX_MODE_NO_INHERIT
   as its open asked for them (a handle that no open made: its access, and
   VTX_MODE_DENY_NONE). */
VtxRc vtxQueryOpenMode(uint32_t handle, uint32_t* openMode);
/* Raises (or lowers) the process's handle limit by add and gives the new one;
   a limit the system refuses gives VTX_RC_TOO_MANY_OPEN_FILES. */
VtxRc vtxSetRelMaxFH(int32_t add, uint32_t* total);

/* ---- Paths -------------------------------------------------------------------
   Names may use '\' or '/'. The path information of a file or directory; a
   missing one gives VTX_RC_FILE_NOT_FOUND, a file taken for a directory on the
   way VTX_RC_PATH_NOT_FOUND. */
enum { VTX_FILE_DIRECTORY = 0x10 };
typedef struct VtxPathInfo {
  uint32_t attributes;
  uint32_t size;
} VtxPathInfo;
VtxRc vtxQueryPathInfo(const char* path, VtxPathInfo* info);
/* The file-status record of a file or directory by name, as vtxQueryFileInfo
   gives it for a handle; and setting its times and attribute, as
   vtxSetFileInfo does. */
VtxRc vtxQueryPathStatus(const char* path, VtxFileStatus* status);
VtxRc vtxSetPathInfo(const char* path, const VtxFileStatus* status);
/* The directory search for normal files (VTX_FIND_NORMAL: no directories):
   the substitute matches the one name, without wildcards. A name not found
   gives VTX_RC_NO_MORE_FILES, a directory missing on the way
   VTX_RC_PATH_NOT_FOUND, a name too long VTX_RC_FILENAME_TOO_LONG. */
enum { VTX_FIND_NORMAL = 0 };
VtxRc vtxFindFirst(const char* name, uint32_t attributes, VtxPathInfo* found);
/* The full name of a path, 'C:\dir\file' (also of one that does not exist yet):
   '.' and '..' resolved, a final '\' only for the root. A name that does not
   fit the buffer: VTX_RC_BUFFER_OVERFLOW. */
VtxRc vtxQueryFullName(const char* path, char* buffer, uint32_t size);
/* Looks for the file name (not a directory) in the current directory when the
   flags ask for it, then in each directory of the ';'-separated list; the name
   found goes into the buffer. Not found: VTX_RC_FILE_NOT_FOUND; a name that
   does not fit the buffer: VTX_RC_BUFFER_OVERFLOW. */
enum { VTX_SEARCH_CURRENT_DIRECTORY = 0x1 };
VtxRc vtxSearchPath(uint32_t flags, const char* pathList, const char* fileName, char* buffer, uint32_t size);

/* ---- Directories and drives ------------------------------------------------
   Drives are numbered from 1 (A). Every letter names the host's root, so that
   each drive's current directory is the process's one: the current drive is
   3 (C), each of 1 to 26 can be made the default (another is
   VTX_RC_INVALID_DRIVE) and the current drive stays 3. The current directory
   of a drive (0: the current one) comes without the drive and the first '\'
   ("" at the root); *length is the buffer's size, and a buffer too small gives
   VTX_RC_BUFFER_OVERFLOW with the size needed in *length. A directory missing,
   or missing on the way, gives VTX_RC_PATH_NOT_FOUND. */
VtxRc vtxQueryCurrentDisk(uint32_t* drive, uint32_t* logicalMap);
VtxRc vtxSetDefaultDisk(uint32_t drive);
VtxRc vtxQueryCurrentDir(uint32_t drive, char* buffer, uint32_t* length);
VtxRc vtxSetCurrentDir(const char* path);
VtxRc vtxCreateDir(const char* path);
VtxRc vtxDeleteDir(const char* path);

/* ---- Process and thread information blocks ---------------------------------
   One thread block per thread, reached through FS: the exception-registration
   chain at FS:0. Thread identifiers are small integers, the main thread 1.
   The command line is the program name, a zero byte, the argument string and a
   zero byte; the argument string holds the arguments joined by blanks, each
   quoted so that the start-up's splitting gives it back unchanged (a program
   started by vtxExecProgram gets the argument string it was given). */
typedef struct VtxProcessInfo {
  uint32_t processId;
  uint32_t parentId;
  uint32_t moduleHandle;   /* the program's module */
  const char* commandLine; /* the program name, a zero byte, the arguments */
  const char* environment; /* zero-terminated strings, ended by an empty one */
} VtxProcessInfo;

typedef struct VtxRegistration VtxRegistration;

typedef struct VtxThreadInfo {
  VtxRegistration* exceptionChain; /* FS:0 */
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

/* ---- Exceptions ----------------------------------------------------------------
   Each thread has a chain of registration records from FS:0, the newest first,
   ended by VTX_CHAIN_END. A fault, Ctrl-C (SIGINT), Ctrl-Break (SIGHUP), a kill
   request (SIGTERM), the end of a thread at the process's end, and a raised
   exception go to the handlers from the head down, each with the report, its
   record, the context and a dispatcher word, until one answers
   VTX_EXC_CONTINUE_EXECUTION: execution then goes on from the context, changes
   included. Handlers run on an alternate stack for faults, so that a stack that
   cannot grow is reported too. An exception that no handler takes ends the
   process (the end of a thread ends the thread). */
enum { VTX_EXC_CONTINUE_SEARCH = 0, VTX_EXC_CONTINUE_EXECUTION = 0xFFFFFFFFu };
enum {
  VTX_EH_NONCONTINUABLE = 0x01,
  VTX_EH_UNWINDING = 0x02,
  VTX_EH_EXIT_UNWIND = 0x04,
  VTX_EH_NESTED_CALL = 0x10,
};
enum {
  VTX_EXC_GUARD_PAGE = 0x80000001u,
  VTX_EXC_BREAKPOINT = 0x80000003u,
  VTX_EXC_SINGLE_STEP = 0x80000004u,
  VTX_EXC_STACK_CANNOT_GROW = 0x80010001u,
  VTX_EXC_ACCESS_VIOLATION = 0xC0000005u,   /* parameters: 1 write or 0 read, the address */
  VTX_EXC_IN_PAGE_ERROR = 0xC0000006u,
  VTX_EXC_ILLEGAL_INSTRUCTION = 0xC000001Cu,
  VTX_EXC_INVALID_LOCK_SEQUENCE = 0xC000001Du,
  VTX_EXC_NONCONTINUABLE = 0xC0000024u,
  VTX_EXC_INVALID_DISPOSITION = 0xC0000025u,
  VTX_EXC_UNWIND = 0xC0000026u,
  VTX_EXC_BAD_STACK = 0xC0000027u,
  VTX_EXC_INVALID_UNWIND_TARGET = 0xC0000028u,
  VTX_EXC_ARRAY_BOUNDS_EXCEEDED = 0xC0000093u,
  VTX_EXC_FLOAT_DENORMAL_OPERAND = 0xC0000094u,
  VTX_EXC_FLOAT_DIVIDE_BY_ZERO = 0xC0000095u,
  VTX_EXC_FLOAT_INEXACT_RESULT = 0xC0000096u,
  VTX_EXC_FLOAT_INVALID_OPERATION = 0xC0000097u,
  VTX_EXC_FLOAT_OVERFLOW = 0xC0000098u,
  VTX_EXC_FLOAT_STACK_CHECK = 0xC0000099u,
  VTX_EXC_FLOAT_UNDERFLOW = 0xC000009Au,
  VTX_EXC_INTEGER_DIVIDE_BY_ZERO = 0xC000009Bu,
  VTX_EXC_INTEGER_OVERFLOW = 0xC000009Cu,
  VTX_EXC_PRIVILEGED_INSTRUCTION = 0xC000009Du,
  VTX_EXC_DATA_MISALIGNMENT = 0xC000009Eu,
  VTX_EXC_PROCESS_TERMINATE = 0xC0010001u,
  VTX_EXC_ASYNC_PROCESS_TERMINATE = 0xC0010002u,
  VTX_EXC_SIGNAL = 0xC0010003u, /* parameter: a VTX_SIGNAL_... */
};
enum { VTX_SIGNAL_CTRL_C = 1, VTX_SIGNAL_KILL = 3, VTX_SIGNAL_CTRL_BREAK = 4 };

typedef struct VtxExceptionReport {
  uint32_t code;
  uint32_t flags;
  struct VtxExceptionReport* nested;
  void* address;
  uint32_t parameterCount;
  uint32_t parameters[4];
} VtxExceptionReport;

/* The register groups that a context holds. */
enum {
  VTX_CONTEXT_CONTROL = 0x1,  /* EBP, EIP, CS, EFLAGS, ESP, SS */
  VTX_CONTEXT_INTEGER = 0x2,  /* EDI, ESI, EAX, EBX, ECX, EDX */
  VTX_CONTEXT_SEGMENTS = 0x4, /* GS, FS, ES, DS */
  VTX_CONTEXT_FLOATING_POINT = 0x8,
};
typedef struct VtxContext {
  uint32_t flags;
  uint8_t floatState[108]; /* the x87 state as FNSAVE stores it */
  uint32_t gs, fs, es, ds;
  uint32_t edi, esi, eax, ebx, ecx, edx;
  uint32_t ebp, eip, cs, eflags, esp, ss;
} VtxContext;

typedef uint32_t VtxExceptionHandler(VtxExceptionReport* report, VtxRegistration* registration,
                                     VtxContext* context, void* dispatcher);
struct VtxRegistration {
  VtxRegistration* previous;
  VtxExceptionHandler* handler;
};
#define VTX_CHAIN_END ((VtxRegistration*)0xFFFFFFFFu)

/* Links the record as the head of the thread's chain; takes it out again. */
VtxRc vtxSetExceptionHandler(VtxRegistration* registration);
VtxRc vtxUnsetExceptionHandler(VtxRegistration* registration);
/* Dispatches the report with the caller's context; returns when a handler
   continues execution. */
VtxRc vtxRaiseException(VtxExceptionReport* report);
/* Calls every handler above the target record with VTX_EH_UNWINDING and takes
   it out of the chain; a null target unwinds the whole chain as an exit unwind.
   With a resume address the caller goes on there, as if the service had
   returned there; otherwise the service returns. A target that is not in the
   chain changes nothing and gives VTX_RC_INVALID_PARAMETER. */
VtxRc vtxUnwindException(VtxRegistration* target, void* resume, VtxExceptionReport* report);
/* The focus for Ctrl-C and Ctrl-Break, and the acknowledgement of a signal:
   the substitute's process always has the one and needs no other. */
VtxRc vtxSetSignalFocus(uint32_t on);
VtxRc vtxAcknowledgeSignal(uint32_t signal);

/* ---- Programs ------------------------------------------------------------------
   Starts the program. The argument block is the program name and the argument
   string, each ended by a zero byte; the environment block zero-terminated
   strings ended by an empty one. A program on the libraries gets the block as
   its command line; any other program gets the name and the argument string
   split as the start-up splits it as its arguments. VTX_EXEC_SYNC waits for the
   program's end and gives its result pair; VTX_EXEC_ASYNC gives the child's
   process identifier as the termination code and keeps its result for
   vtxWaitChild (at most 64 children at a time, then VTX_RC_NO_PROC_SLOTS). A
   start that fails names the program in the failure buffer; a file that is no
   program gives VTX_RC_BAD_FORMAT. */
enum { VTX_EXEC_SYNC = 0, VTX_EXEC_ASYNC = 2 };
enum { VTX_END_NORMAL = 0 };
typedef struct VtxResultCodes {
  uint32_t termination; /* VTX_END_NORMAL, or the number of the signal that ended it */
  uint32_t result;      /* the exit code (0 after a signal) */
} VtxResultCodes;
VtxRc vtxExecProgram(char* failureName, uint32_t failureSize, uint32_t flags, const char* arguments,
                     const char* environment, VtxResultCodes* result, const char* program);
/* Waits until the asynchronous child (0: any of them) has ended: its identifier
   into *ended and its result pair. VTX_WAIT_DESCENDANTS then waits on until no
   process of the child's process group is left (each asynchronous child leads
   a group of its own, and the process adopts the orphans of its descendants).
   No child left: VTX_RC_WAIT_NO_CHILDREN; an identifier that is no
   asynchronous child's: VTX_RC_INVALID_PROCID. */
enum { VTX_WAIT_CHILD = 0, VTX_WAIT_DESCENDANTS = 1 };
VtxRc vtxWaitChild(uint32_t action, VtxResultCodes* result, uint32_t* ended, uint32_t processId);

/* ---- Process end --------------------------------------------------------------
   vtxExitProcess first ends the other threads of the process: each gets the
   asynchronous process termination (VTX_EXC_ASYNC_PROCESS_TERMINATE) and is
   waited for; then it runs the exit-list routines, then the unload entries of
   the loaded libraries in reverse load order. A second thread that asks to end
   the process meanwhile ends. A process that a trap or a kill ends runs neither.
   vtxExitList's order code holds the action in its low byte and, for
   VTX_EXITLIST_ADD, the invocation order in the next: the routines run lowest
   order first, and of one order the last added first, each with the
   termination reason (VTX_END_NORMAL). A running routine ends with
   VTX_EXITLIST_DONE (the function is not used), which goes on with the next
   routine and does not return; outside a routine it fails with
   VTX_RC_INVALID_PARAMETER. */
typedef void VtxExitListFunction(uint32_t reason);
enum { VTX_EXITLIST_ADD = 1, VTX_EXITLIST_REMOVE = 2, VTX_EXITLIST_DONE = 3 };
VtxRc vtxExitList(uint32_t orderCode, VtxExitListFunction* function);
__attribute__((noreturn)) void vtxExitProcess(uint32_t code);

/* ---- Date, time, counters, version ------------------------------------------- */
typedef struct VtxDateTime {
  uint8_t hours, minutes, seconds, hundredths;
  uint8_t day, month;
  uint16_t year;
  int16_t timeZone; /* minutes west of UTC; the substitute gives 0 */
  uint8_t weekday;  /* 0 Sunday */
} VtxDateTime;
/* The local date and time: the host's UTC clock moved by VTX_CLOCK_OFFSET
   seconds, or VTX_FIXED_TIME (seconds since 1970) as the local clock reading;
   each a decimal number, else ignored. VTX_RC_INVALID_PARAMETER when the
   reading leaves 32 bits. */
VtxRc vtxGetDateTime(VtxDateTime* out);
/* Seconds since 1970, UTC (VTX_FIXED_TIME, when set, instead). */
uint32_t vtxQueryTime(void);
/* Milliseconds of the host's monotonic clock. */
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

/* ---- Environment and national language ------------------------------------------ */
/* The value of a variable of the process environment, or null. */
const char* vtxScanEnv(const char* name);
/* The lead-byte ranges of double-byte characters for a country and code page
   (0 and 0: the current ones), as pairs of first and last byte ended by a pair
   of zeros, into the buffer. The substitute takes them from VTX_DBCS_RANGES
   ("81-9F,E0-FC", hexadecimal): unset is a single-byte code page, a malformed
   value VTX_RC_INVALID_PARAMETER, a list that does not fit VTX_RC_BUFFER_OVERFLOW. */
VtxRc vtxQueryDBCSEnv(uint32_t size, uint32_t country, uint32_t codePage, uint8_t* buffer);

/* ---- Modules ---------------------------------------------------------------------
   A library by its module name (MQZ7MBS), found as NAME.DLL along LIBPATH (';'
   separated) and then beside the program; loading runs its load entry. The last
   free of a library loaded by name runs its unload entry and unmaps it. */
VtxRc vtxLoadModule(const char* name, uint32_t* handle);
VtxRc vtxFreeModule(uint32_t handle);
VtxRc vtxQueryProcAddr(uint32_t handle, const char* name, void** address);

/* ---- Console --------------------------------------------------------------------
   The process's terminal, video and keyboard handle 0 (another handle is
   VTX_RC_INVALID_HANDLE, as is a process without a terminal). The teletype
   write writes the bytes as they are. The key read waits for a key in raw mode:
   a character key gives its character with scan code 0 and status 0; the
   arrows, Home, End, Page Up, Page Down, Insert and Delete give 0xE0 and F1 to
   F10 give 0, each with its scan code and VTX_KEY_EXTENDED; ESC gives 0x1B with
   scan code 1. The terminal's interrupt character raises Ctrl-C once the
   terminal is back in its own mode, and the read goes on. The peek gives the next key without taking it, with
   VTX_KEY_WAITING, or a zero record when none waits. The line read takes a line
   as the terminal edits it, without its end, at most maximum characters kept. */
enum { VTX_KEY_EXTENDED = 0x02, VTX_KEY_WAITING = 0x40 };
typedef struct VtxKey {
  uint8_t character;
  uint8_t scanCode;
  uint8_t status;
} VtxKey;
VtxRc vtxConsoleWrite(const char* text, uint32_t length, uint32_t handle);
VtxRc vtxKeyRead(VtxKey* key, uint32_t handle);
VtxRc vtxKeyPeek(VtxKey* key, uint32_t handle);
VtxRc vtxLineRead(char* buffer, uint32_t maximum, uint32_t* length, uint32_t handle);
/* ---- 16-bit segments -------------------------------------------------------------
   16-bit code sees the flat addresses below 512 MB through 64 KB tiles: the tile
   of a flat address is the 16-bit data segment of selector (flat >> 16) << 3 | 7
   in the process's LDT, made when its first address is handed out, and the
   offset is the address's low 16 bits. The lowest 64 KB are never handed out,
   so their LDT entry (selector 7) holds the 16-bit code segment instead. */
/* The 16:16 address of a flat one; 0 for 0, for an address below 64 KB or from
   512 MB on, and when the tile cannot be made. */
uint32_t vtxFlatToSel(uint32_t flat);
/* The flat address of a 16:16 one in a tile; 0 for any other. */
uint32_t vtxSelToFlat(uint32_t far16);
/* Makes selector 7 the 16-bit code segment of size bytes (at most 64 KB) at base,
   for the library's 16-bit code. */
VtxRc vtxSetCode16(const void* base, uint32_t size);
/* The 16:16 address of a flat address inside that code segment, 0 outside it. */
uint32_t vtxCode16Address(const void* flat);
/* Makes the tile that starts at base (a 64 KB boundary below 512 MB) a 16-bit
   code segment of size bytes (at most 64 KB) instead of a data segment; its
   selector, or 0 when base is no tile's start or the segment cannot be made. */
uint32_t vtxSetCodeTile16(const void* base, uint32_t size);

/* ---- Test hooks ------------------------------------------------------------------
   Set through the environment of the test:
     VTX_FAIL=service:n:code[,...]   the n-th call of the service gives code
     VTX_DELAY=service:n:ms[,...]    the n-th call of the service waits ms first
     VTX_TRACE_WRITES=path           every vtxWrite appends "handle length" to path
     VTX_PID=n                       the process identifier
     VTX_KEYS=path                   the keyboard reads the key records of the file, one a
                                     line, "CC SS TT" (character, scan code, status in
                                     hexadecimal); after the last a key read gives
                                     VTX_RC_READ_FAULT, and a line read ends at a CR
     VTX_CONSOLE_LOG=path            every teletype write appends a line to path instead of
                                     the terminal: its length, a blank and its bytes, each
                                     outside ' ' to '~' and '\' as \xHH
   Calls of every service are counted. */
uint32_t vtxHookCount(const char* service);
/* The calls-th call of the service from now on raises the signal (a
   VTX_SIGNAL_...) on the calling thread while the service runs. */
VtxRc vtxHookSignal(const char* service, uint32_t calls, uint32_t signal);

#ifdef __cplusplus
}
#endif
#endif
