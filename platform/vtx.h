// The Veltix services the system uses, one function per service, implemented over
// Linux. This is the only code that calls the host system directly (apart from the
// C++ standard library).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Return codes of the services.
using VtxRc = uint32_t;
enum : VtxRc {
  VTX_RC_OK = 0,
  VTX_RC_FILE_NOT_FOUND = 2,
  VTX_RC_PATH_NOT_FOUND = 3,
  VTX_RC_TOO_MANY_OPEN_FILES = 4,
  VTX_RC_ACCESS_DENIED = 5,
  VTX_RC_INVALID_HANDLE = 6,
  VTX_RC_NOT_ENOUGH_MEMORY = 8,
  VTX_RC_WRITE_PROTECT = 19,
  VTX_RC_WRITE_FAULT = 29,
  VTX_RC_READ_FAULT = 30,
  VTX_RC_SHARING_VIOLATION = 32,
  VTX_RC_INVALID_PARAMETER = 87,
  VTX_RC_OPEN_FAILED = 110,
  VTX_RC_BUFFER_OVERFLOW = 111,
  VTX_RC_DISK_FULL = 112,
  VTX_RC_INVALID_NAME = 123,
  VTX_RC_ALREADY_EXISTS = 183,
  VTX_RC_ENVVAR_NOT_FOUND = 203,
  VTX_RC_FILENAME_TOO_LONG = 206,
  VTX_RC_MESSAGE_TOO_LONG = 316,   // the text was cut to the buffer
  VTX_RC_NO_SUCH_MESSAGE = 317,
  VTX_RC_MESSAGE_FILE_UNREADABLE = 318,
  VTX_RC_TOO_MANY_INSERTS = 320,
};

// ---- Memory ---------------------------------------------------------------------
// Committed, zero-filled, read-write pages.
VtxRc vtxAllocMem(uint32_t size, void** base);
// Frees pages from vtxAllocMem, or gives up access to a shared-memory block.
VtxRc vtxFreeMem(void* base);

// Named shared memory. Names have the Veltix form "\SHAREMEM\NAME" (either slash).
// Get-access never creates a block; it reports the block's size so that readers can
// check offsets against it.
VtxRc vtxGetSharedMem(const char* name, void** base, uint32_t* size);
// Creation and removal, for the compiler driver and the tests.
VtxRc vtxAllocSharedMem(const char* name, uint32_t size, void** base);
VtxRc vtxRemoveSharedMem(const char* name);
// The host object behind a Veltix name: "\SHAREMEM\A\B" -> "/mqz7.A.B"; empty when
// the name is not a shared-memory name.
std::string vtxSharedMemObjectName(const char* name);

// ---- Back-end input -------------------------------------------------------------
// Read-only access to a named shared-memory block, for a reader that must not change
// what another program wrote: a store into the view faults. Otherwise as
// vtxGetSharedMem; vtxFreeMem gives the access up.
VtxRc vtxGetSharedMemReadOnly(const char* name, const void** base, uint32_t* size);

// ---- Processes and environment --------------------------------------------------
// Ends the process at once with the code: no exit functions, no stream flushing; only
// the files that go with the process (vtxCreateTemporaryFile) are removed.
[[noreturn]] void vtxExitProcess(uint32_t code);
uint32_t vtxQueryProcessId();
// The directory of the running program, without a trailing '/'; empty when unknown.
std::string vtxProgramDirectory();
struct VtxProgramResult {
  int error = 0;     // the host's error number when it could not be started or waited for
  int exitCode = 0;
  int signal = 0;    // the signal that ended it, 0 when it exited
};
// Starts the program with the arguments (argv[0] included) and waits for it to end. The
// program gets a termination signal (SIGTERM, SIGKILL where SIGTERM is ignored) should
// the caller end before it.
VtxProgramResult vtxRunProgram(const std::string& path, const std::vector<std::string>& args);
// From now on SIGINT, SIGTERM and SIGHUP do not end the caller: each is passed on to the
// program that vtxRunProgram waits for (one that arrives before it starts, when it
// starts), and the wait goes on until that program ends. A signal that was ignored stays
// ignored, for the caller and the programs it starts; the others reach the programs at
// their default action.
void vtxForwardTerminationSignals();
// The last of those signals that arrived since then, or 0.
int vtxTerminationSignalReceived();
// From now on a file that would grow past the process's file-size limit makes the call
// fail (VTX_RC_DISK_FULL from vtxWrite) instead of ending the process, here and in the
// programs it starts.
void vtxIgnoreFileSizeSignal();

// ---- Clean-up after the caller ---------------------------------------------------
// Starts a process of its own that removes the named shared-memory blocks
// ("\SHAREMEM\...") and files once the caller has ended, and every program that it
// starts with vtxRunProgram from now on, unless vtxCancelCleanup came first: what a
// caller that is killed leaves behind goes all the same. One at a time.
VtxRc vtxStartCleanup(const std::vector<std::string>& blocks, const std::vector<std::string>& files);
void vtxCancelCleanup();
// The value of an environment variable, or VTX_RC_ENVVAR_NOT_FOUND.
VtxRc vtxScanEnv(const char* name, const char** value);

// ---- National language ----------------------------------------------------------
// The DBCS lead-byte ranges of the current code page: first/last byte pairs ending
// with a pair of zeros (only the zeros for a single-byte code page). On this host the
// ranges come from VTX_DBCS_RANGES ("81-9F,E0-FC", hexadecimal); unset means a
// single-byte code page, a malformed value VTX_RC_INVALID_PARAMETER, and a list that
// does not fit VTX_RC_BUFFER_OVERFLOW.
VtxRc vtxQueryDbcsEnv(uint8_t* buffer, uint32_t size);

// ---- Files and paths ------------------------------------------------------------
// A Veltix path for the host: '\' becomes '/'.
std::string vtxHostPath(const char* veltixPath);
// The Veltix path of a file in the temporary directory: TMP's first ';'-separated entry
// (or the text between a leading double quote and the next one), a '\' unless it ends
// with one, then the name; the name alone when TMP is unset. VTX_RC_INVALID_NAME for
// an unterminated quote, VTX_RC_FILENAME_TOO_LONG when directory, name and terminator
// would not be shorter than limit.
VtxRc vtxTempFilePath(const char* name, size_t limit, std::string* path);

// ---- Files ----------------------------------------------------------------------
// Handles are the host's descriptors; -1 is never a valid one.
using VtxHandle = int32_t;
// Opens an existing file (a Veltix path) for reading: shared for reading, not
// inherited by started programs. A directory is VTX_RC_ACCESS_DENIED.
VtxRc vtxOpenRead(const char* path, VtxHandle* handle);
// Reads up to size bytes; *bytesRead 0 with VTX_RC_OK is the end of the file.
VtxRc vtxRead(VtxHandle handle, void* buffer, uint32_t size, uint32_t* bytesRead);
VtxRc vtxClose(VtxHandle handle);
enum VtxHandleKind { VTX_HANDLE_FILE, VTX_HANDLE_DEVICE, VTX_HANDLE_PIPE };
struct VtxFileInfo {
  uint64_t size;
  int64_t lastWriteTime;  // seconds since 1970-01-01 00:00 UTC
  uint64_t device;        // device and fileId together tell one file from another
  uint64_t fileId;
  VtxHandleKind kind;     // a character device; a pipe or socket; a file or directory
};
// The size, last-write time and identity of an open file.
VtxRc vtxQueryFileInfo(VtxHandle handle, VtxFileInfo* info);
// The same of a file by its name (links followed); VTX_RC_FILE_NOT_FOUND when none.
VtxRc vtxQueryPathFileInfo(const char* path, VtxFileInfo* info);
// Whether two file informations are of the same file (by any names or links).
inline bool vtxSameFile(const VtxFileInfo& a, const VtxFileInfo& b) {
  return a.device == b.device && a.fileId == b.fileId;
}
// The full name of an existing file: absolute, without "." and ".." parts or links;
// terminated in the buffer, VTX_RC_BUFFER_OVERFLOW when it does not fit.
VtxRc vtxQueryPathInfo(const char* path, char* buffer, uint32_t size);
// The first directory of a ';'-separated list that holds the file: its name there
// (the directory, a '\' unless the directory ends with '\', '/' or ':', the file),
// terminated in the buffer. Empty entries are skipped; the current directory is
// searched only when it is in the list. VTX_RC_FILE_NOT_FOUND when no directory holds
// it, VTX_RC_BUFFER_OVERFLOW when the found name does not fit.
VtxRc vtxSearchPath(const char* pathList, const char* name, char* buffer, uint32_t size);
// Creates a file (a Veltix path) for writing, not inherited by started programs; with
// readWrite it may be read back too. replace: an existing file is emptied and taken;
// otherwise an existing name (a link included) is VTX_RC_ALREADY_EXISTS and only a new
// file is made, readable by its owner alone.
VtxRc vtxCreateFile(const char* path, bool readWrite, bool replace, VtxHandle* handle);
// Writes size bytes; *written is how many reached the file. A full disk, or the
// process's file-size limit, stops the write with VTX_RC_DISK_FULL (or, after a part,
// VTX_RC_OK and the shorter count).
VtxRc vtxWrite(VtxHandle handle, const void* buffer, uint32_t size, uint32_t* written);
// Moves the file position to the byte offset from the beginning.
VtxRc vtxSetFilePosition(VtxHandle handle, uint32_t offset);
// Deletes the file; one made by vtxCreateTemporaryFile or vtxCreateOutputFile is no
// longer removed at the end of the process.
VtxRc vtxDeleteFile(const char* path);

// ---- Files that go with the process ---------------------------------------------
// A new file, made as vtxCreateFile makes one without replace, that is removed when the
// process ends before vtxDeleteFile or vtxCommitOutputFile took it: at exit, at
// vtxExitProcess, and so when an exception handler ends the process (not when the
// process is killed outright).
VtxRc vtxCreateTemporaryFile(const char* path, bool readWrite, VtxHandle* handle);

// An output file that replaces its target whole or not at all: a regular file, or a name
// that does not exist yet, is written as a temporary file in the target's directory
// (links followed) and put in its place by vtxCommitOutputFile once complete; until
// then it goes with the process as with vtxCreateTemporaryFile, and the target stays as
// it was. A target that exists and is no regular file (a device, a pipe) is opened for
// writing directly.
struct VtxOutputFile {
  VtxHandle handle = -1;  // open for writing
  std::string written;    // the host path being written: the temporary file, or the target
  std::string target;     // the host path it replaces
};
VtxRc vtxCreateOutputFile(const char* target, VtxOutputFile* file);
// Puts the written file in the target's place in one step (the caller has closed the
// handle); nothing to do for a target written directly.
VtxRc vtxCommitOutputFile(VtxOutputFile* file);
// Gives up an output file that is not to replace its target (the caller has closed the
// handle): the written file goes and the target stays as it was; nothing to do for a
// target written directly.
VtxRc vtxDiscardOutputFile(VtxOutputFile* file);
// A C stream for writing over a handle; closing the stream closes the handle. Null when
// none can be made.
std::FILE* vtxWriteStreamOf(VtxHandle handle);
// Raises the process's limit of open handles to at least count (never lowers it);
// VTX_RC_TOO_MANY_OPEN_FILES when the system allows fewer.
VtxRc vtxSetMaxFileHandles(uint32_t count);

// ---- Date and time --------------------------------------------------------------
// Seconds since 1970-01-01 00:00 UTC; VTX_FIXED_TIME, when set, fixes the value.
int64_t vtxQueryTime();
struct VtxDateTime {
  uint8_t hours, minutes, seconds, hundredths;
  uint8_t day, month;
  uint16_t year;
  int16_t timeZone;  // minutes west of UTC
  uint8_t weekday;   // 0 Sunday
};
// The local date and time of vtxQueryTime() (TZ of the host environment).
VtxRc vtxGetDateTime(VtxDateTime* out);

// ---- Message retrieval ----------------------------------------------------------
// Message files are text files, one message a line: "NNNN text", NNNN the message
// number, markers %1 to %9 in the text. The file is looked up in each directory of
// DPATH (';' separated), then in the directory of the running program. Markers are
// filled from the inserts; a marker without an insert stays as it is. The text,
// without its line end, goes to the buffer (not terminated); *length is its length.
// A text longer than the buffer is cut to it and gives VTX_RC_MESSAGE_TOO_LONG.
VtxRc vtxGetMessage(const char* const* inserts, uint32_t insertCount, char* buffer,
                    uint32_t bufferSize, uint32_t messageNumber, const char* fileName,
                    uint32_t* length);

// ---- Exceptions -----------------------------------------------------------------
// Exception numbers.
enum : uint32_t {
  VTX_XCPT_ACCESS_VIOLATION = 0xC0000005,
  VTX_XCPT_ILLEGAL_INSTRUCTION = 0xC000001C,
  VTX_XCPT_FLOAT_INVALID_OPERATION = 0xC0000090,
  VTX_XCPT_INTEGER_DIVIDE_BY_ZERO = 0xC000009B,
  VTX_XCPT_BREAKPOINT = 0xC000009F,
  VTX_XCPT_SINGLE_STEP = 0xC00000A0,
  VTX_XCPT_UNWIND = 0xC0000026,
  VTX_XCPT_PROCESS_TERMINATE = 0xC0010001,
  VTX_XCPT_ASYNC_PROCESS_TERMINATE = 0xC0010002,
  VTX_XCPT_SIGNAL = 0xC0010003,
  VTX_XCPT_GUARD_PAGE = 0x80000001,
  VTX_XCPT_UNABLE_TO_GROW_STACK = 0x80010001,
};
// Report flags.
enum : uint32_t {
  VTX_EH_UNWINDING = 0x02,
  VTX_EH_EXIT_UNWIND = 0x04,
  VTX_EH_NESTED_CALL = 0x10,
};
// Kinds of VTX_XCPT_SIGNAL, in info[0].
enum : uint32_t {
  VTX_SIGNAL_INTR = 1,       // Ctrl-C (SIGINT)
  VTX_SIGNAL_KILLPROC = 3,   // kill request (SIGTERM)
  VTX_SIGNAL_BREAK = 4,      // Ctrl-Break (SIGHUP)
};
// Context flags.
enum : uint32_t { VTX_CONTEXT_CONTROL = 0x1 };

struct VtxExceptionReport {
  uint32_t number;
  uint32_t flags;
  uintptr_t address;      // faulting address, 0 when unknown
  uint32_t info[4];       // VTX_XCPT_SIGNAL: info[0] is the signal kind
};
struct VtxContextRecord {
  uint32_t flags;               // VTX_CONTEXT_CONTROL: instructionAddress is valid
  uintptr_t instructionAddress;
};
struct VtxRegistrationRecord;
// Returns 0 to continue the search for a handler.
using VtxExceptionHandler = uint32_t (*)(VtxExceptionReport*, VtxRegistrationRecord*,
                                          VtxContextRecord*);
struct VtxRegistrationRecord {
  VtxRegistrationRecord* previous;
  VtxExceptionHandler handler;
};
// Registers a handler for the thread, newest first. The host signals arrive as:
// SIGINT, SIGTERM, SIGHUP as VTX_XCPT_SIGNAL (one that was ignored when the first
// handler was registered stays ignored, as under nohup); SIGSEGV and SIGBUS as
// VTX_XCPT_ACCESS_VIOLATION, SIGILL as VTX_XCPT_ILLEGAL_INSTRUCTION, SIGFPE as the
// division or floating-point exception; faults run on an alternate stack, so that a
// stack overflow is reported too. Registration unblocks those signals. When every
// handler returns 0 the signal takes its default action.
VtxRc vtxSetExceptionHandler(VtxRegistrationRecord* record);
VtxRc vtxUnsetExceptionHandler(VtxRegistrationRecord* record);

// Async-signal-safe output for handlers: writes the bytes to a file descriptor.
void vtxWriteSafe(int fd, const char* text, size_t length);

// ---- Floating-point operations --------------------------------------------------
// The exceptions that a protected operation reports (the x87 status bits).
enum : uint32_t {
  VTX_FLOAT_INVALID = 0x01,      // invalid operation, such as 0/0 or inf - inf
  VTX_FLOAT_ZERO_DIVIDE = 0x04,  // a finite non-zero value divided by zero
  VTX_FLOAT_OVERFLOW = 0x08,     // a result too large for its format
};
// Runs operation(context) with every floating-point exception masked (x87 and SSE) and
// its flags clear, and returns the exceptions it raised: the VTX_FLOAT_ bits above, 0
// when none. Denormal operands, underflow and inexact results are not reported. The
// operation runs under the caller's rounding and precision control; it must compute
// from and store into memory that context reaches, so that nothing of it is done
// outside the call. Afterwards the floating-point environment (control words, and
// flags raised before the call) is as it was, so no trap is pending.
uint32_t vtxProtectedFloatOperation(void (*operation)(void* context), void* context);
