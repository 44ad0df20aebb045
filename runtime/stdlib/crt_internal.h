/* What the files of the standard library share and do not export. */
#ifndef CRT_INTERNAL_H
#define CRT_INTERNAL_H
#include <stddef.h>
#include <stdint.h>

#include <stdlib.h>

#include "crt_records.h"
#include "float_format.h"
#include "vtx386.h"

/* Exported data, and the exported functions without an entry stub (those that
   the system calls, such as exception handlers), keep the default visibility;
   everything else is hidden, and the other exported functions are reached
   through their entry stubs. */
#define CRT_EXPORTED_DATA __attribute__((visibility("default")))
#define CRT_EXPORTED __attribute__((visibility("default")))

/* The library without a run-time environment (CRT_SUBSYSTEM, MQZ7NBS) builds
   the same sources without locks, streams or locale: its engines format to
   standard output or a string and scan strings, and its case-insensitive
   comparison is ASCII's. */
#ifndef CRT_SUBSYSTEM
#define CRT_SUBSYSTEM 0
#endif
#if CRT_SUBSYSTEM
#define __dofmto _StdoutFormat
#define _FmtFlush _FmtFlushStdout
#define __goscan _StringScan
#define strnicmp _AsciiStrnicmp
int _AsciiStrnicmp(const char* a, const char* b, size_t n);
/* Standard output's write of the formatter's buffer, each line feed as CR LF:
   the bytes written, or -1. */
int _StdoutWrite(const char* text, uint32_t length);
#endif

/* The process-wide block (statically allocated), the exit-function table and
   the heap's semaphore. In the single-thread build each semaphore is a word
   that nothing takes. */
extern GlobalBlock _CrtGlobal;
extern AtexitTable _CrtAtexitTable;
extern CrtSemField _HeapSem;
extern CrtSemField _tmemory_sem;
extern char** _environ;
extern unsigned char _osmajor, _osminor;

/* The library's initialisation and termination, and the environment vector. */
int _CRT_init(void);
void _CrtShutdown(void);
/* The library's 16-bit code (thunks.S), its 16-bit code segment once the library starts. */
extern const char _Code16Start[], _Code16End[];
/* The single-thread library's termination in a statically linked program,
   which the start-up's exit-list routine calls (kept global in the static
   archive, outside the exports): _heapmin's result, or 0. */
CRT_EXPORTED int _CrtShutdownStatic(void);
int _setupenv(GlobalBlock* g);

static inline uint32_t _CrtLength(const char* text) {
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

#if CRT_MULTITHREAD
uint32_t _CreateSem(RamSem* sem, int owned);
uint32_t _CloseSem(RamSem* sem);
int _RequestSem(RamSem* sem);
int _ReleaseSem(RamSem* sem);
#endif

/* Takes and gives back a library semaphore: 0 or the system's code. The
   single-thread build goes straight to the work. */
static inline int _CrtLock(CrtSemField* sem) {
#if CRT_MULTITHREAD
  return _RequestSem(sem);
#else
  (void)sem;
  return 0;
#endif
}
static inline int _CrtUnlock(CrtSemField* sem) {
#if CRT_MULTITHREAD
  return _ReleaseSem(sem);
#else
  (void)sem;
  return 0;
#endif
}

/* Per-thread state: the calling thread's block (the process-wide one in the
   single-thread build), and its errno and _doserrno. */
CrtLocalData* _CrtGetLocalData(void);
/* Frees the buffers that a per-thread block holds (not the block). */
void _FreeThreadData(CrtLocalData* data);
/* The system's DBCS lead-byte ranges into the block's table; a null table when
   the system cannot give them. */
void _CrtFillDbcsTable(GlobalBlock* g);
int* _errno(void);
int* __doserrno(void);
/* errno 60 with the system's code in _doserrno. */
void _CrtSetSystemError(uint32_t rc);

/* The heap's workers, which assume that _HeapSem is held. */
void* _HeapAlloc(uint32_t size);
void _HeapFree(void* pointer);
void* _HeapRealloc(void* pointer, uint32_t size);
void _HeapSplit(int targetClass, int currentClass, HeapHeader* block);
/* _HeapAlloc, with the block cleared when it may hold old bytes. */
void* _HeapAllocZeroed(uint32_t size);

/* Messages and the fatal internal error. */
uint32_t _BuildErrMsg(uint32_t messageNumber, char* buffer, const char* prefix, const char* const* inserts,
                      uint32_t insertCount);
void _PrintErrMsg(uint32_t messageNumber, const char* const* inserts, uint32_t insertCount);
__attribute__((noreturn)) void _internal_err(const char* functionName, int line);
char* _GetErrMsg(const int* errorNumber, const char* prefix);
/* The decimal form of value ("%d") into digits, at least 12 bytes; its length. */
uint32_t _CrtFormatDecimal(int32_t value, char* digits);

/* The end of the process, and the x87's reset to the library's control word. */
__attribute__((noreturn)) void _terminate(int status);
void _fpreset(void);

/* Calls into program code (program_calls.S): each argument both in its register
   (EAX, EDX, ECX) and in its slot. */
uint32_t _CrtCallProgram1(void* function, uint32_t argument);
uint32_t _CrtCallProgram2(void* function, uint32_t first, uint32_t second);
uint32_t _CrtCallProgram3(void* function, uint32_t first, uint32_t second, uint32_t third);

/* Exceptions, code ranges and signals. */
static inline int _CrtTerminating(void) { return (_CrtGlobal.libraryFlags & LIBRARY_TERMINATING) != 0; }
const CodeRange* _FindCodeRange(uint32_t address);
CRT_EXPORTED uint32_t _EXE_Exception(VtxExceptionReport* report, VtxRegistration* registration,
                                     VtxContext* context, void* dispatcher);
CRT_EXPORTED uint32_t _Exception(VtxExceptionReport* report, VtxRegistration* registration, VtxContext* context,
                                 void* dispatcher);
CRT_EXPORTED uint32_t _critlib_except(VtxExceptionReport* report, VtxRegistration* registration,
                                      VtxContext* context, void* dispatcher);
uint32_t _Lib_excpt(VtxExceptionReport* report, VtxRegistration* registration, VtxContext* context,
                    void* dispatcher);
/* 1 when the caller takes the default action. */
int _DispatchSignal(int sig, int subCode, int fromException);
/* The place of the calling thread's signal-handler table (the process's in the
   single-thread build). */
uint32_t** _CrtSignalTableSlot(void);
void _ExceptionAbort(VtxExceptionReport* report, VtxContext* context, uint32_t libraryReturn);
/* count pairs of (width, value) follow: see exception_report.c. */
void _PrintExceptMsg(uint32_t messageNumber, int count, ...);
uint32_t _RaiseDeferredSignal(void);
void _DeferredSignalReturn(void);
__attribute__((noreturn)) void _CrtUnwindFailed(void);
int _matherr(void* record);
void _exception_dllinit(int (*matherrHook)(void*));
void _exception_procinit(int (*matherrHook)(void*));
/* The matherr hook, and the math trap that the exception handler calls for a
   math function's floating-point fault (_MathTrap: -1 when it took the fault,
   0 when the context holds no floating-point state). */
extern int (*_CrtMatherrHook)(void*);
extern uint32_t (*_CrtMathTrap)(uint32_t functionId, VtxExceptionReport* report, VtxContext* context);
uint32_t _MathTrap(uint32_t functionId, VtxExceptionReport* report, VtxContext* context);
/* The value class of a double: 1 finite, 2 infinite, 3 signalling NaN, 4 quiet NaN. */
int _ClassifyDouble(double value);
/* The math error fixup: the result, errno and the matherr hook of a math
   function's error. frame is the function's frame (saved frame pointer, return
   address, then its argument slots), x87State a 108-byte saved x87 state in
   which the result becomes ST(0). */
void _MathErrorFixup(uint32_t functionId, uint32_t kind, void* frame, void* x87State);
/* The error of a Bessel function: the matherr hook's result, or the default
   with errno set. */
double _BesselError(int type, const char* name, int errnoValue, double first, double second, double result);
/* The bodies behind the entries of the Bessel functions (bessel_entries.S) and
   of _erf, _erfc and _gamma (function 0, 1, 2; erf.S, erfc.S, gamma.S). */
double _CrtBessel(int function, int n, double x);
long double _CrtSpecialValue(double x, int function);

/* The locale: its start-up and end, the built-in "C" locale's tables, and the
   loading of a category's locale file. */
extern const int16_t* _ctype;
int _CrtLocaleInit(void);
void _CrtLocaleFree(void);
LocaleBlob* _LoadLocaleFile(int category);
int _SetLocaleNames(int category, const char* name);
int _LocaleObtain(int category);
int _LocaleApplyAll(void);
void _LocaleRelease(int category);
char* _LocaleName(int category);

/* Streams: the standard streams' blocks, the buffer rule, the semaphore of a
   stream, their start-up and end, and the layers beneath the stream functions
   (none of which takes a semaphore: their callers hold the stream's). */
enum { STREAM_BUFFER_SIZE = 4096, SIDE_BUFFER_SIZE = 8192, HEAP_BUFFER_LIMIT = 4080 };
extern FCB _CrtStdin, _CrtStdout, _CrtStderr;
uint8_t* _CrtAllocBuffer(uint32_t size);
void _CrtFreeBuffer(uint8_t* buffer);
/* 0, or the system's code with errno 60 set. */
int _CrtLockStream(FCB* fcb);
void _CrtUnlockStream(FCB* fcb, const char* functionName, int line);
int _CrtStreamsInit(void);
void _CrtStreamsEnd(void);
int _InitFCB(FCB** slot, FileNameSpec* name, OpenModeSpec* mode);
void _FreeFCB(FCB* fcb, int keep);
int _InitBuf(FCB* fcb);
void _test_handle(FCB* fcb);
int _Fmprs(const char* mode, OpenModeSpec* spec);
int _Fnprs(const char* name, FileNameSpec* spec, int defaults);
int _FnprsPlain(const char* name, FileNameSpec* spec, int defaults);
/* Which entry checks a stream function makes (see stream_checks.c). */
enum { CHECK_GETC, CHECK_FREAD, CHECK_UNGETC, CHECK_PUTC, CHECK_WRITE };
int _CrtStreamCheck(FCB* fcb, int kind);
uint32_t _ReadRaw(FCB* fcb, uint8_t* destination, uint32_t count);
uint32_t _ReadText(FCB* fcb, uint8_t* destination, uint32_t count);
int _getcx(FCB* fcb);
int _CrtUngetc(int c, FCB* fcb);
uint32_t _WriteBuffered(FCB* fcb, const uint8_t* bytes, uint32_t count);
uint32_t _WriteRaw(FCB* fcb, const uint8_t* bytes, uint32_t count);
uint32_t _WriteString(FCB* fcb, const char* string);
/* An unbuffered stream's write. */
uint32_t _CrtWriteUnbuffered(FCB* fcb, const uint8_t* bytes, uint32_t count);
int _Flush(FCB* fcb);
/* The raw bytes of the file behind the unread bytes of the buffer. */
uint32_t _CrtUnreadRawBytes(const FCB* fcb);
int _FmtStreamWrite(const char* bytes, FCB* fcb, uint32_t count);
/* Opening and closing (stream_open.c); the callers hold streamListSem. */
FCB* _OpenStream(const char* name, OpenModeSpec* mode, int temporary, FCB* reuse);
int _OpenByte(FCB* fcb, uint32_t sharing);
int _CloseStream(FCB* fcb, int keep);
/* Positioning (stream_position.c). */
int _SeekFile(FCB* fcb, int origin, int32_t offset);
long _FilePosition(FCB* fcb);
/* A block without a semaphore or buffers out of the list and freed (a standard
   stream's block stays, without its names). */
void _CrtDropFCB(FCB* fcb);
/* Memory files. */
MemFile* _CheckIfMem(const char* name);
int _OpenMemory(FCB* fcb, MemFile** slot);
int _MemFileNewBlock(MemFile* mf);
uint32_t _MemFileWrite(FCB* fcb, const uint8_t* bytes, uint32_t count);
uint32_t _CrtReadMemory(FCB* fcb, uint8_t* destination, uint32_t count);
int _SeekMem(FCB* fcb, int origin, int32_t offset);
void _MemFileFree(MemFile* mf);
long _CrtMemPosition(FCB* fcb);
int _CrtMemGetPos(FCB* fcb, fpos_t* pos);
int _CrtMemSetPos(FCB* fcb, const fpos_t* pos);
void _CrtMemRewind(FCB* fcb);
int _CrtCloseMemory(FCB* fcb);

/* The console primitives: _cputs writes length bytes to the screen (0, or -1
   with errno 60), _getche reads a key and echoes it (0 to 255, a pushed-back
   value, or -1), _ungetch pushes one character back (the character, or -1
   when one is already pushed back). */
int _cputs(const char* text, uint32_t length);
int _getche(void);
int _ungetch(int character);


/* The formatting engine behind the printf family: the characters produced, a
   negative count after a sink failure, or -1 for a bad call. arguments points
   at the first variable-argument slot. */
int __dofmto(uint32_t kind, void* destination, const char* format, const void* arguments, int ieee);
int _FmtCopyToString(FmtSink* sink, const char* text, int length, int pad, char padCharacter);
int _FmtCopyToBuffer(FmtSink* sink, const char* text, int length, int pad, char padCharacter);
int _FmtFlush(FmtSink* sink);
int _FmtWideString(const wchar_t* text, FmtSink* sink, int flags, int width, int precision);

/* The input engine's source: get gives the next character (0 to 255) or -1 at
   the end of the input; unget pushes one character back so that the next get
   returns it (-1 is ignored); source is the stream or the string's cursor. */
typedef struct ScanSource ScanSource;
struct ScanSource {
  int (*get)(ScanSource* source);
  void (*unget)(int c, ScanSource* source);
  void* source;
};
/* The source kinds of __goscan: 1 a stream (FCB*), 2 the console; any other
   kind reads a zero-terminated string. */
enum { SCAN_STRING = 0, SCAN_STREAM = 1, SCAN_CONSOLE = 2 };

/* One directive of a format: suppress is 1 for '*' and for directives that
   never count as an assignment; width is the field's limit; size is 'h', 'l',
   'L' or ' '; conversion is '^' for a negated scan set, whose members are the
   setLength characters at set; arguments is advanced as pointers are taken. */
typedef struct {
  int suppress;
  int width;
  char size;
  char conversion;
  const char* set;
  int setLength;
  void** arguments;
  int ieee;
} ScanSpec;

/* The input engine: reads from the source of the kind, matches the format and
   stores the fields through the pointers at arguments (the first variable
   argument slot). The number of assignments, or -1 when the input ended before
   the first one or the source is null; 0 for a null format. */
int __goscan(int kind, void* source, const char* format, void** arguments, int ieee);

/* Library errno values that this library sets. */
enum {
  CRT_EDOM = 1,
  CRT_ERANGE = 2,
  CRT_EPATH_TOO_LONG = 2, /* the same message: the result does not fit */
  CRT_EBADMODE = 3,
  CRT_EBADNAME = 4,
  CRT_EBUFFER_MODE = 7,
  CRT_ESTREAM_ERROR = 8,
  CRT_ESHARING = 9,
  CRT_ENOFILE = 10,
  CRT_EBUFFER_IN_USE = 11,
  CRT_ENULLSTREAM = 12,
  CRT_ENOMEM = 13,
  CRT_EBUFFER_SIZE = 14,
  CRT_EMEMNAME_TAKEN = 16,
  CRT_ENO_TEMPNAME = 17,
  CRT_ENOT_POSITIONABLE = 19,
  CRT_EBAD_POSITION = 20,
  CRT_EBAD_SEEK = 22,
  CRT_ENOTFOUND = 23,
  CRT_EACCESS = 24,
  CRT_EREAD_AFTER_WRITE = 28,
  CRT_EEOF = 29,
  CRT_ENOT_READABLE = 30,
  CRT_EUNGET_FULL = 31,
  CRT_EUNGET_EOF = 32,
  CRT_EUNGET_AFTER_WRITE = 33,
  CRT_EMEMFILE_BUFFER = 39,
  CRT_ENOT_WRITABLE = 40,
  CRT_EWRITE_AFTER_READ = 41,
  CRT_ENOT_SAME_DEVICE = 44,
  CRT_ERECORD_LIMIT = 49,
  CRT_EBADLOCALE = 50,
  CRT_ERECORD_ORDER = 51,
  CRT_ESYSTEM = 60,
};

#endif
