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

/* A library semaphore: count -1 free, 0 owned, n > 0 owned with n waiting; the
   event that hands it over and the mutex that lets one waiter wait at a time. */
typedef struct RamSem {
  volatile int32_t count;
  uint32_t event;
  uint32_t mutex;
} RamSem;
CRT_ASSERT(sizeof(RamSem) == 12, "RamSem");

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
CRT_ASSERT(sizeof(CrtLocalData) == 68, "CrtLocalData");
CRT_ASSERT(offsetof(CrtLocalData, errnoValue) == 4, "CrtLocalData.errno");
CRT_ASSERT(offsetof(CrtLocalData, doserrnoValue) == 8, "CrtLocalData._doserrno");
CRT_ASSERT(offsetof(CrtLocalData, explicitMessageBuffer) == 32, "CrtLocalData message buffers");
CRT_ASSERT(offsetof(CrtLocalData, randSeed) == 52, "CrtLocalData.randSeed");
CRT_ASSERT(offsetof(CrtLocalData, signalTable) == 64, "CrtLocalData.signalTable");

/* A node of the per-thread list; the list starts at a sentinel {0xFFFFFFFF}. */
typedef struct ThreadNode {
  uint32_t threadId;
  CrtLocalData* data;
  struct ThreadNode* next;
} ThreadNode;
CRT_ASSERT(sizeof(ThreadNode) == 12, "ThreadNode");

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
CRT_ASSERT(sizeof(HeapHeader) == 16, "HeapHeader");
CRT_ASSERT(offsetof(HeapHeader, sideBits) == 11, "HeapHeader.sideBits");
CRT_ASSERT(offsetof(HeapHeader, magic) == 14, "HeapHeader.magic");

/* A code range of a library's source module. */
typedef struct CodeRange {
  uint32_t start;
  uint32_t end; /* exclusive */
  uint16_t functionId;
  uint16_t flags; /* 0x8000 library code, 0x4000 math fixup, 0x2000 semaphore routine */
} CodeRange;
CRT_ASSERT(sizeof(CodeRange) == 12, "CodeRange");

/* A stream position: the byte offset, or {block, offset} of a memory file. */
typedef struct fpos_t {
  uint32_t word[2];
} fpos_t;
CRT_ASSERT(sizeof(fpos_t) == 8, "fpos_t");

/* The time-zone record, also the layout of compiled locale files. */
typedef struct TimeZoneRecord {
  int32_t minutesWest;
  char standardName[4];
  int32_t startMonth, endMonth;
  int32_t startWeek, endWeek;
  int32_t startDay, endDay;
  int32_t startTime, endTime;
  int32_t shift;
  char daylightName[4];
} TimeZoneRecord;
CRT_ASSERT(sizeof(TimeZoneRecord) == 48, "TimeZoneRecord");
CRT_ASSERT(offsetof(TimeZoneRecord, shift) == 40, "TimeZoneRecord.shift");

/* The per-process handle flags in named shared memory: a header, then one entry
   per handle (its flag word in the low 16 bits). */
typedef struct HandleFlagTable {
  uint8_t reserved[60];
  uint32_t usableEntries;
  uint32_t entry[1]; /* entry h at offset 64 + 4h */
} HandleFlagTable;
CRT_ASSERT(offsetof(HandleFlagTable, usableEntries) == 60, "HandleFlagTable.usableEntries");
CRT_ASSERT(offsetof(HandleFlagTable, entry) == 64, "HandleFlagTable.entry");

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
#if CRT_MULTITHREAD
CRT_ASSERT(sizeof(FCB) == 104, "FCB");
CRT_ASSERT(offsetof(FCB, handle) == 40, "FCB.handle");
#else
CRT_ASSERT(sizeof(FCB) == 96, "FCB");
CRT_ASSERT(offsetof(FCB, handle) == 32, "FCB.handle");
#endif
CRT_ASSERT(offsetof(FCB, lock) == 28, "FCB.lock");

/* The exit-function table. */
typedef struct AtexitTable {
  CrtSemField lock;
  uint32_t capacity;
  uint32_t count;
  void (*functions[32])(void);
} AtexitTable;
CRT_ASSERT(sizeof(AtexitTable) == sizeof(CrtSemField) + 8 + 128, "AtexitTable");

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
  uint8_t localeState[356];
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
  uint32_t consoleState[4];
  CrtSemField umaskSem;
  uint32_t umaskValue;
} GlobalBlock;
#if CRT_MULTITHREAD
CRT_ASSERT(sizeof(GlobalBlock) == 548, "GlobalBlock");
CRT_ASSERT(offsetof(GlobalBlock, localeState) == 84, "GlobalBlock.localeState");
CRT_ASSERT(offsetof(GlobalBlock, threadListSem) == 492, "GlobalBlock.threadListSem");
CRT_ASSERT(offsetof(GlobalBlock, libraryFlags) == 44, "GlobalBlock.libraryFlags");
#else
CRT_ASSERT(offsetof(GlobalBlock, libraryFlags) == 36, "GlobalBlock.libraryFlags");
CRT_ASSERT(sizeof(GlobalBlock) == 484, "GlobalBlock");
CRT_ASSERT(offsetof(GlobalBlock, localeState) == 60, "GlobalBlock.localeState");
#endif

enum {
  GLOBAL_STAMP = 0x01000000,
  LIBRARY_TERMINATING = 0x2,
  LIBRARY_TERMINATED = 0x40000000,
  LIBRARY_INITIALISED = 0x80000000u,
};

#endif
