/* The records of the i386 run-time libraries that cross deliverables: the
   migration libraries and the test programs read them as the standard library
   lays them out. Exact layouts with 4-byte pointers; each size and offset is
   asserted. CRT_MULTITHREAD selects the multithread layouts (1) or the
   single-thread ones (0), where every library semaphore is one word. C, for
   gcc -m32 and the libraries alike. */
#ifndef CRT_RECORDS_H
#define CRT_RECORDS_H
#include <stddef.h>
#include <stdint.h>

#ifndef CRT_MULTITHREAD
#error "CRT_MULTITHREAD must be 1 (multithread build) or 0 (single-thread build)"
#endif

#ifdef __cplusplus
#define CRT_ASSERT(condition, what) static_assert(condition, what)
#else
#define CRT_ASSERT(condition, what) _Static_assert(condition, what)
#endif
CRT_ASSERT(sizeof(void*) == 4, "the run-time records are laid out for 4-byte pointers");
#define CRT_SIZE(record, size) CRT_ASSERT(sizeof(record) == size, #record)
#define CRT_AT(record, field, offset) CRT_ASSERT(offsetof(record, field) == offset, #record "." #field)

/* A library semaphore: count -1 free, 0 owned, n > 0 owned with n waiting; the
   event that hands it over and the mutex that lets one waiter wait at a time. */
typedef struct RamSem {
  volatile int32_t count;
  uint32_t event;
  uint32_t mutex;
} RamSem;
CRT_SIZE(RamSem, 12);
CRT_AT(RamSem, count, 0);
CRT_AT(RamSem, event, 4);
CRT_AT(RamSem, mutex, 8);

/* Where a multithread record holds a RamSem, the single-thread one holds a word. */
#if CRT_MULTITHREAD
typedef RamSem CrtSemField;
#else
typedef uint32_t CrtSemField;
#endif

/* The per-thread block, 17 words, allocated zeroed. */
typedef struct CrtLocalData {
  uint32_t stamp;
  int32_t errnoValue;
  int32_t doserrnoValue;
  char* strtokPosition;
  char* asctimeBuffer;
  void* tmBuffer;
  char* tmpnamBuffer;
  uint32_t timeFlags;
  char* explicitMessageBuffer; /* _GetErrMsg with an error number */
  char* errnoMessageBuffer;    /* _GetErrMsg for the current errno */
  char* cvtBuffer;
  void* spareBuffer1;
  void* spareBuffer2;
  uint32_t randSeed;
  uint32_t pendingSignals;
  uint32_t deferredReturn;
  uint32_t* signalTable;
} CrtLocalData;
CRT_SIZE(CrtLocalData, 68);
CRT_AT(CrtLocalData, stamp, 0);
CRT_AT(CrtLocalData, errnoValue, 4);
CRT_AT(CrtLocalData, doserrnoValue, 8);
CRT_AT(CrtLocalData, strtokPosition, 12);
CRT_AT(CrtLocalData, asctimeBuffer, 16);
CRT_AT(CrtLocalData, tmBuffer, 20);
CRT_AT(CrtLocalData, tmpnamBuffer, 24);
CRT_AT(CrtLocalData, timeFlags, 28);
CRT_AT(CrtLocalData, explicitMessageBuffer, 32);
CRT_AT(CrtLocalData, errnoMessageBuffer, 36);
CRT_AT(CrtLocalData, cvtBuffer, 40);
CRT_AT(CrtLocalData, spareBuffer1, 44);
CRT_AT(CrtLocalData, spareBuffer2, 48);
CRT_AT(CrtLocalData, randSeed, 52);
CRT_AT(CrtLocalData, pendingSignals, 56);
CRT_AT(CrtLocalData, deferredReturn, 60);
CRT_AT(CrtLocalData, signalTable, 64);

/* A node of the per-thread list; the list starts at a sentinel {0xFFFFFFFF}. */
typedef struct ThreadNode {
  uint32_t threadId;
  CrtLocalData* data;
  struct ThreadNode* next;
} ThreadNode;
CRT_SIZE(ThreadNode, 12);
CRT_AT(ThreadNode, threadId, 0);
CRT_AT(ThreadNode, data, 4);
CRT_AT(ThreadNode, next, 8);

/* The 16 bytes in front of every heap block. */
typedef struct HeapHeader {
  uint32_t linkOrSize; /* allocated: the size asked for; free: the next free block */
  const char* file;
  uint16_t lineLow;
  uint8_t lineHigh;
  uint8_t sideBits; /* bit (level - 7): the lower half of its pair at that level */
  uint8_t sizeClass;
  uint8_t depthFlags; /* bits 0-4 split depth, 0x20 dirty, 0x40 merge mark */
  uint16_t magic;     /* 0xA5D5 allocated, 0 free */
} HeapHeader;
CRT_SIZE(HeapHeader, 16);
CRT_AT(HeapHeader, linkOrSize, 0);
CRT_AT(HeapHeader, file, 4);
CRT_AT(HeapHeader, lineLow, 8);
CRT_AT(HeapHeader, lineHigh, 10);
CRT_AT(HeapHeader, sideBits, 11);
CRT_AT(HeapHeader, sizeClass, 12);
CRT_AT(HeapHeader, depthFlags, 13);
CRT_AT(HeapHeader, magic, 14);

/* A code range of a library's source module. */
typedef struct CodeRange {
  uint32_t start;
  uint32_t end; /* exclusive */
  uint16_t functionId;
  uint16_t flags; /* 0x8000 library code, 0x4000 math fixup, 0x2000 semaphore routine */
} CodeRange;
CRT_SIZE(CodeRange, 12);
CRT_AT(CodeRange, start, 0);
CRT_AT(CodeRange, end, 4);
CRT_AT(CodeRange, functionId, 8);
CRT_AT(CodeRange, flags, 10);

/* A stream position: the byte offset, or {block, offset} of a memory file
   (runtime/include/stdio.h gives programs the same record). */
#ifndef _FPOS_T_DEFINED
#define _FPOS_T_DEFINED
typedef struct fpos_t {
  uint32_t word[2];
} fpos_t;
#endif
CRT_SIZE(fpos_t, 8);
CRT_AT(fpos_t, word, 0);

/* The time-zone record, also the layout of compiled locale files. */
#include "crt_time_zone.h"
CRT_SIZE(TimeZoneRecord, 48);
CRT_AT(TimeZoneRecord, minutesWest, 0);
CRT_AT(TimeZoneRecord, standardName, 4);
CRT_AT(TimeZoneRecord, startMonth, 8);
CRT_AT(TimeZoneRecord, endMonth, 12);
CRT_AT(TimeZoneRecord, startWeek, 16);
CRT_AT(TimeZoneRecord, endWeek, 20);
CRT_AT(TimeZoneRecord, startDay, 24);
CRT_AT(TimeZoneRecord, endDay, 28);
CRT_AT(TimeZoneRecord, startTime, 32);
CRT_AT(TimeZoneRecord, endTime, 36);
CRT_AT(TimeZoneRecord, shift, 40);
CRT_AT(TimeZoneRecord, daylightName, 44);

/* The per-process handle flags in named shared memory: a header, then one entry
   per handle (its flag word in the low 16 bits). */
typedef struct HandleFlagTable {
  uint8_t reserved[60];
  uint32_t usableEntries;
  uint32_t entry[1]; /* entry h at offset 64 + 4h */
} HandleFlagTable;
CRT_AT(HandleFlagTable, reserved, 0);
CRT_AT(HandleFlagTable, usableEntries, 60);
CRT_AT(HandleFlagTable, entry, 64);

/* A stream control block. The fields add up to 96 bytes (88 single-thread); the
   block is 104 (96), so the last 8 bytes are reserved. */
typedef struct FCB {
  uint8_t* cursor;
  uint32_t count;
  uint32_t state;
  uint32_t bufferSize;
  int32_t ungetCount;
  uint32_t putcSlot;
  uint8_t ungetBytes[2];
  uint8_t lastOp;
  uint8_t padding;
  CrtSemField lock;
  uint32_t handle;
  struct FCB* next;
  struct FCB* prev;
  char* ddName;
  char* fileName;
  uint8_t textMode;
  uint8_t kind;
  int16_t pendingByte;
  uint32_t access;
  uint8_t* sideBuffer;
  uint32_t bufferMode;
  uint32_t flags;
  uint32_t filePosition;
  uint8_t* bufferBase;
  void* memBlock;
  uint32_t memOffset;
  uint32_t reserved[2];
} FCB;
CRT_AT(FCB, cursor, 0);
CRT_AT(FCB, count, 4);
CRT_AT(FCB, state, 8);
CRT_AT(FCB, bufferSize, 12);
CRT_AT(FCB, ungetCount, 16);
CRT_AT(FCB, putcSlot, 20);
CRT_AT(FCB, ungetBytes, 24);
CRT_AT(FCB, lastOp, 26);
CRT_AT(FCB, padding, 27);
CRT_AT(FCB, lock, 28);
#if CRT_MULTITHREAD
CRT_SIZE(FCB, 104);
CRT_AT(FCB, handle, 40);
CRT_AT(FCB, next, 44);
CRT_AT(FCB, prev, 48);
CRT_AT(FCB, ddName, 52);
CRT_AT(FCB, fileName, 56);
CRT_AT(FCB, textMode, 60);
CRT_AT(FCB, kind, 61);
CRT_AT(FCB, pendingByte, 62);
CRT_AT(FCB, access, 64);
CRT_AT(FCB, sideBuffer, 68);
CRT_AT(FCB, bufferMode, 72);
CRT_AT(FCB, flags, 76);
CRT_AT(FCB, filePosition, 80);
CRT_AT(FCB, bufferBase, 84);
CRT_AT(FCB, memBlock, 88);
CRT_AT(FCB, memOffset, 92);
CRT_AT(FCB, reserved, 96);
#else
CRT_SIZE(FCB, 96);
CRT_AT(FCB, handle, 32);
CRT_AT(FCB, next, 36);
CRT_AT(FCB, prev, 40);
CRT_AT(FCB, ddName, 44);
CRT_AT(FCB, fileName, 48);
CRT_AT(FCB, textMode, 52);
CRT_AT(FCB, kind, 53);
CRT_AT(FCB, pendingByte, 54);
CRT_AT(FCB, access, 56);
CRT_AT(FCB, sideBuffer, 60);
CRT_AT(FCB, bufferMode, 64);
CRT_AT(FCB, flags, 68);
CRT_AT(FCB, filePosition, 72);
CRT_AT(FCB, bufferBase, 76);
CRT_AT(FCB, memBlock, 80);
CRT_AT(FCB, memOffset, 84);
CRT_AT(FCB, reserved, 88);
#endif

/* A memory file's block: 4096 bytes of system memory, the chain links and
   the data. Every block but the last is full. */
enum { MEM_BLOCK_DATA = 4088 };
typedef struct MemFileBlock {
  struct MemFileBlock* next;
  struct MemFileBlock* prev;
  uint8_t data[MEM_BLOCK_DATA];
} MemFileBlock;
CRT_SIZE(MemFileBlock, 4096);
CRT_AT(MemFileBlock, data, 8);

/* A named file in the process's memory; the files form a list headed in the
   global block. */
typedef struct MemFile {
  struct MemFile* next;
  struct MemFile* prev;
  uint32_t openCount;
  char* name;
  MemFileBlock* firstBlock;
  MemFileBlock* lastBlock;
  uint32_t lastUsed;
  CrtSemField lock;
  uint32_t blockCount;
} MemFile;
CRT_AT(MemFile, lastUsed, 24);
CRT_AT(MemFile, lock, 28);
#if CRT_MULTITHREAD
CRT_SIZE(MemFile, 44);
CRT_AT(MemFile, blockCount, 40);
#else
CRT_SIZE(MemFile, 36);
CRT_AT(MemFile, blockCount, 32);
#endif

/* The FCB's state bits, lastOp values, access bits, buffer modes and flags. */
enum {
  FCB_EOF = 0x1,
  FCB_ERROR = 0x2,
  FCB_OP_NONE = 0,
  FCB_OP_READ = 1,
  FCB_OP_WRITE = 2,
  FCB_OP_POSITIONED = 3,
  FCB_OP_FLUSHED = 4,
  FCB_READ = 0x1,
  FCB_WRITE = 0x2,
  FCB_APPEND = 0x4,
  FCB_UPDATE = 0x8,
  FCB_FULL_BUFFERING = 1,
  FCB_LINE_BUFFERING = 2,
  FCB_NO_BUFFERING = 3,
  FCB_DISK = 0,
  FCB_MEMORY = 1,
  FCB_TEMPORARY = 0x0001,
  FCB_CALLER_BUFFER = 0x0002,
  FCB_WRITE_THROUGH = 0x0004,
  FCB_RECFM_VARIABLE = 0x0010,
  FCB_STATIC = 0x0020,
  FCB_DEVICE_OR_PIPE = 0x0080,
  FCB_NO_LRECL = 0x0200,
  FCB_NO_BLKSIZE = 0x0400,
  FCB_NO_RECFM = 0x0800,
  FCB_END_MARKER = 0x1000,
  FCB_CTRL_Z_CUT = 0x2000,
};

/* A parsed open mode. */
typedef struct OpenModeSpec {
  uint8_t textMode;
  uint8_t kind; /* 3 not given, 1 memory file */
  uint32_t access;
  uint32_t lrecl;
  uint32_t blksize;
  uint32_t modeFlags;
} OpenModeSpec;
CRT_SIZE(OpenModeSpec, 20);
CRT_AT(OpenModeSpec, textMode, 0);
CRT_AT(OpenModeSpec, kind, 1);
CRT_AT(OpenModeSpec, access, 4);
CRT_AT(OpenModeSpec, lrecl, 8);
CRT_AT(OpenModeSpec, blksize, 12);
CRT_AT(OpenModeSpec, modeFlags, 16);
enum { MODE_KIND_NOT_GIVEN = 3, MODE_RECFM_VARIABLE = 0x1, MODE_NO_LRECL = 0x2, MODE_NO_BLKSIZE = 0x4, MODE_NO_RECFM = 0x8 };

/* A parsed file name. */
typedef struct FileNameSpec {
  char* ddName;
  uint32_t blksize;
  uint32_t lrecl;
  uint8_t share; /* 0 none, 1 read, 3 all */
  uint32_t nameFlags;
  char* fileName;
} FileNameSpec;
CRT_SIZE(FileNameSpec, 24);
CRT_AT(FileNameSpec, ddName, 0);
CRT_AT(FileNameSpec, blksize, 4);
CRT_AT(FileNameSpec, lrecl, 8);
CRT_AT(FileNameSpec, share, 12);
CRT_AT(FileNameSpec, nameFlags, 16);
CRT_AT(FileNameSpec, fileName, 20);
enum { NAME_WRITE_THROUGH = 0x01, NAME_MEMORY = 0x04, NAME_NO_LRECL = 0x08, NAME_NO_BLKSIZE = 0x10 };

/* The exit-function table. */
typedef struct AtexitTable {
  CrtSemField lock;
  uint32_t capacity;
  uint32_t count;
  void (*functions[32])(void);
} AtexitTable;
CRT_AT(AtexitTable, lock, 0);
#if CRT_MULTITHREAD
CRT_SIZE(AtexitTable, 148);
CRT_AT(AtexitTable, capacity, 12);
CRT_AT(AtexitTable, count, 16);
CRT_AT(AtexitTable, functions, 20);
#else
CRT_SIZE(AtexitTable, 140);
CRT_AT(AtexitTable, capacity, 4);
CRT_AT(AtexitTable, count, 8);
CRT_AT(AtexitTable, functions, 12);
#endif

enum { LOCALE_STRINGS = 10, LOCALE_VALUES = 8, LOCALE_TIME_NAMES = 43, LOCALE_CATEGORIES = 6 };

/* The numeric and monetary conventions of the current locale, laid out as
   struct lconv: the strings decimal_point, thousands_sep, grouping,
   int_curr_symbol, currency_symbol, mon_decimal_point, mon_thousands_sep,
   mon_grouping, positive_sign, negative_sign, then the values int_frac_digits,
   frac_digits, p_cs_precedes, p_sep_by_space, n_cs_precedes, n_sep_by_space,
   p_sign_posn, n_sign_posn. */
typedef struct LocaleConv {
  char* strings[LOCALE_STRINGS];
  char values[LOCALE_VALUES];
} LocaleConv;
CRT_SIZE(LocaleConv, 48);
CRT_AT(LocaleConv, values, 40);
/* A loaded locale (LocaleBlob): the bytes of a compiled locale file behind its
   size word, its offsets turned into addresses. The built-in "C" locale has the
   same header. */
typedef struct LocaleBlob {
  uint32_t word;
  uint8_t* mbMaxByte;
  int16_t* classTable;
  int16_t* collationWeights;
  char* strings[LOCALE_STRINGS];
  char values[LOCALE_VALUES];
  char** timeNames;
  TimeZoneRecord* timeZone;
} LocaleBlob;
CRT_SIZE(LocaleBlob, 72);
CRT_AT(LocaleBlob, mbMaxByte, 4);
CRT_AT(LocaleBlob, classTable, 8);
CRT_AT(LocaleBlob, collationWeights, 12);
CRT_AT(LocaleBlob, strings, 16);
CRT_AT(LocaleBlob, values, 56);
CRT_AT(LocaleBlob, timeNames, 64);
CRT_AT(LocaleBlob, timeZone, 68);

/* The locale state of the standard library. A category name is at most four
   characters; an empty categoryNames[1] is the single-name state, where
   categoryNames[0] names all six. The last word points to the name that an
   empty locale name selects: a 6-byte area of five characters and a terminator
   that is always there. */
typedef struct LocaleState {
  char localeNameText[60];
  char categoryNames[LOCALE_CATEGORIES][5];
  LocaleBlob* categoryData[LOCALE_CATEGORIES];
  LocaleBlob* previousData[LOCALE_CATEGORIES];
  char previousNames[LOCALE_CATEGORIES][5];
  uint8_t* mbMaxByte;
  int16_t* classTable;
  int16_t* collationWeights;
  uint32_t* collationLists;
  LocaleConv lconvData;
  char** timeNames;
  TimeZoneRecord* timeZoneInfo;
  LocaleBlob* builtinLocale;
  uint8_t unusedSpace[104];
  char* defaultLocaleName;
} LocaleState;
CRT_SIZE(LocaleState, 356);
CRT_AT(LocaleState, localeNameText, 0);
CRT_AT(LocaleState, categoryNames, 60);
CRT_AT(LocaleState, categoryData, 92);
CRT_AT(LocaleState, previousData, 116);
CRT_AT(LocaleState, previousNames, 140);
CRT_AT(LocaleState, mbMaxByte, 172);
CRT_AT(LocaleState, classTable, 176);
CRT_AT(LocaleState, collationWeights, 180);
CRT_AT(LocaleState, collationLists, 184);
CRT_AT(LocaleState, lconvData, 188);
CRT_AT(LocaleState, timeNames, 236);
CRT_AT(LocaleState, timeZoneInfo, 240);
CRT_AT(LocaleState, builtinLocale, 244);
CRT_AT(LocaleState, unusedSpace, 248);
CRT_AT(LocaleState, defaultLocaleName, 352);
enum { DEFAULT_LOCALE_NAME_AREA = 6 };

/* The process-wide block of the standard library. */
typedef struct GlobalBlock {
  char eyeCatcher[8]; /* "KJT3GLOB", no terminator */
  uint32_t stamp;
  CrtSemField tempNameSem;
  int32_t timeZoneSeconds;
  uint32_t startSeconds;
  uint32_t startMilliseconds;
  uint32_t tempNameCounter;
  uint32_t unused;
  volatile uint32_t libraryFlags;
  CrtSemField envSem;
  uint32_t envCount;
  uint32_t envSize;
  char** envVector;
  CrtSemField localeSem;
  LocaleState localeState;
  uint32_t* signalTable;
  AtexitTable* atexitTable;
  uint8_t* dbcsTable;
  CrtSemField streamListSem;
  FCB* streamList;
  CrtSemField memFileSem;
  void* memFileList;
  void* processInfo;
  ThreadNode* threadList;
  CrtSemField threadListSem;
  CrtSemField consoleSem;
  uint32_t consoleState[4]; /* CONSOLE_PUSHED_BACK... below */
  CrtSemField umaskSem;
  uint32_t umaskValue;
} GlobalBlock;
/* The words of consoleState: the pushed-back character, the pending scan code
   of an extended key, and the counts of the two (0 or 1). */
enum { CONSOLE_PUSHED_BACK, CONSOLE_PENDING_SCAN, CONSOLE_PUSHED_BACK_COUNT, CONSOLE_PENDING_COUNT };
CRT_AT(GlobalBlock, eyeCatcher, 0);
CRT_AT(GlobalBlock, stamp, 8);
CRT_AT(GlobalBlock, tempNameSem, 12);
#if CRT_MULTITHREAD
CRT_SIZE(GlobalBlock, 548);
CRT_AT(GlobalBlock, timeZoneSeconds, 24);
CRT_AT(GlobalBlock, startSeconds, 28);
CRT_AT(GlobalBlock, startMilliseconds, 32);
CRT_AT(GlobalBlock, tempNameCounter, 36);
CRT_AT(GlobalBlock, unused, 40);
CRT_AT(GlobalBlock, libraryFlags, 44);
CRT_AT(GlobalBlock, envSem, 48);
CRT_AT(GlobalBlock, envCount, 60);
CRT_AT(GlobalBlock, envSize, 64);
CRT_AT(GlobalBlock, envVector, 68);
CRT_AT(GlobalBlock, localeSem, 72);
CRT_AT(GlobalBlock, localeState, 84);
CRT_AT(GlobalBlock, signalTable, 440);
CRT_AT(GlobalBlock, atexitTable, 444);
CRT_AT(GlobalBlock, dbcsTable, 448);
CRT_AT(GlobalBlock, streamListSem, 452);
CRT_AT(GlobalBlock, streamList, 464);
CRT_AT(GlobalBlock, memFileSem, 468);
CRT_AT(GlobalBlock, memFileList, 480);
CRT_AT(GlobalBlock, processInfo, 484);
CRT_AT(GlobalBlock, threadList, 488);
CRT_AT(GlobalBlock, threadListSem, 492);
CRT_AT(GlobalBlock, consoleSem, 504);
CRT_AT(GlobalBlock, consoleState, 516);
CRT_AT(GlobalBlock, umaskSem, 532);
CRT_AT(GlobalBlock, umaskValue, 544);
#else
CRT_SIZE(GlobalBlock, 484);
CRT_AT(GlobalBlock, timeZoneSeconds, 16);
CRT_AT(GlobalBlock, startSeconds, 20);
CRT_AT(GlobalBlock, startMilliseconds, 24);
CRT_AT(GlobalBlock, tempNameCounter, 28);
CRT_AT(GlobalBlock, unused, 32);
CRT_AT(GlobalBlock, libraryFlags, 36);
CRT_AT(GlobalBlock, envSem, 40);
CRT_AT(GlobalBlock, envCount, 44);
CRT_AT(GlobalBlock, envSize, 48);
CRT_AT(GlobalBlock, envVector, 52);
CRT_AT(GlobalBlock, localeSem, 56);
CRT_AT(GlobalBlock, localeState, 60);
CRT_AT(GlobalBlock, signalTable, 416);
CRT_AT(GlobalBlock, atexitTable, 420);
CRT_AT(GlobalBlock, dbcsTable, 424);
CRT_AT(GlobalBlock, streamListSem, 428);
CRT_AT(GlobalBlock, streamList, 432);
CRT_AT(GlobalBlock, memFileSem, 436);
CRT_AT(GlobalBlock, memFileList, 440);
CRT_AT(GlobalBlock, processInfo, 444);
CRT_AT(GlobalBlock, threadList, 448);
CRT_AT(GlobalBlock, threadListSem, 452);
CRT_AT(GlobalBlock, consoleSem, 456);
CRT_AT(GlobalBlock, consoleState, 460);
CRT_AT(GlobalBlock, umaskSem, 476);
CRT_AT(GlobalBlock, umaskValue, 480);
#endif

enum {
  GLOBAL_STAMP = 0x01000000,
  LIBRARY_TEMPMEM = 0x1,
  LIBRARY_TERMINATING = 0x2,
  LIBRARY_TERMINATED = 0x40000000,
  LIBRARY_INITIALISED = 0x80000000u,
};

#endif
