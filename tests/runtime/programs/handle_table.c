/* The handle-flag table and the conventions of the migration libraries, on the
   library's own sources compiled into the program: handle_table names | table |
   instances | ended | child-exit | child-killed | errors | lock | unlock |
   load-free | interrupted | frame | threads. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include "migration.h"
#include "test_output.h"
#include "vtx386.h"

/* The same table code as a second library instance (second_instance.c). */
uint16_t second_SetHandleFlags(int handle, uint16_t flags);
uint16_t second_GetHandleFlags(int handle);
void* second_OpenHandleTable(void);

static unsigned long countOf(const void* table) { return table == 0 ? 0 : *(const uint32_t*)((const char*)table + 60); }

static void names(void) {
  static const uint32_t identifiers[] = {1234, 50000, 60466176, 4294967295u};
  char name[HANDLE_TABLE_NAME_SIZE];
  unsigned i;
  for (i = 0; i < sizeof identifiers / sizeof identifiers[0]; ++i) {
    _HandleTableName(identifiers[i], name);
    sayText("name", name);
  }
}

/* Entries of the first page, the second page, the last handle and the three
   without a slot; the entry's upper half stays zero. */
static void table(void) {
  static const int handles[] = {0, 1007, 1008, 2031, 2032, 65535, 65536, -1, -65536};
  void* base;
  unsigned i;
  sayValue("flags before", _GetHandleFlags(5));
  base = _OpenHandleTable();
  sayValue("count", (long)countOf(base));
  say("handle: set, or 0x8001, get, test 4, test 0x8000, upper half, count\n");
  for (i = 0; i < sizeof handles / sizeof handles[0]; ++i) {
    int h = handles[i];
    uint32_t* slot;
    long results[7];
    unsigned r;
    results[0] = _SetHandleFlags(h, 0x12);
    results[1] = _OrHandleFlags(h, 0x8001);
    results[2] = _GetHandleFlags(h);
    results[3] = _TestHandleFlags(h, 4);
    results[4] = _TestHandleFlags(h, 0x8000);
    slot = _HandleFlagSlot(h);
    results[5] = slot == 0 ? -1 : (long)(*slot >> 16);
    results[6] = (long)countOf(base);
    sayNumber(h);
    say(":");
    for (r = 0; r < 7; ++r) {
      say(" ");
      sayNumber(results[r]);
    }
    say("\n");
  }
  sayValue("same base", _OpenHandleTable() == base);
  sayValue("critical sections", (long)vtxHookCount("vtxEnterCritSec"));
}

/* A second instance finds the table by its name and sees the first's flags. */
static void instances(void) {
  _SetHandleFlags(3, HANDLE_TEXT | HANDLE_APPEND);
  _SetHandleFlags(1500, HANDLE_DEVICE);
  sayValue("other base differs", second_OpenHandleTable() != _OpenHandleTable());
  sayValue("other sees 3", second_GetHandleFlags(3));
  sayValue("other sees 1500", second_GetHandleFlags(1500));
  second_SetHandleFlags(4, HANDLE_TEXT);
  sayValue("first sees 4", _GetHandleFlags(4));
}

/* The program itself as a child with the argument: its exit code. */
static long runChild(const char* argument) {
  VtxProcessInfo* process;
  char arguments[600];
  char failure[64];
  VtxResultCodes result;
  unsigned long n = 0, i;
  vtxGetInfoBlocks(0, &process);
  for (; process->commandLine[n] != 0 && n < 500; ++n) arguments[n] = process->commandLine[n];
  arguments[n++] = 0;
  for (i = 0; argument[i] != 0; ++i) arguments[n++] = argument[i];
  arguments[n++] = 0;
  arguments[n] = 0;
  if (vtxExecProgram(failure, sizeof failure, VTX_EXEC_SYNC, arguments, process->environment, &result,
                     process->commandLine) != 0)
    return -1;
  return (long)result.termination * 1000 + (long)result.result;
}

/* Whether this process's table exists as the host's object. */
static long tableObjectExists(void) {
  VtxProcessInfo* process;
  char name[HANDLE_TABLE_NAME_SIZE];
  char path[64] = "/dev/shm/mqz7.";
  VtxPathInfo info;
  unsigned long n = 14, i;
  vtxGetInfoBlocks(0, &process);
  _HandleTableName(process->processId, name);
  for (i = 10; name[i] != 0; ++i) path[n++] = name[i];
  path[n] = 0;
  return vtxQueryPathInfo(path, &info) == 0;
}

/* Children with this process's identifier: one that ends normally leaves no
   table behind; one that is killed leaves its table, which this process does
   not take over. */
static void ended(void) {
  sayValue("child exit", runChild("child-exit"));
  sayValue("object after it", tableObjectExists());
  sayValue("child killed", runChild("child-killed"));
  sayValue("object after it", tableObjectExists());
  sayValue("flags of 3", _GetHandleFlags(3));
  sayValue("count", (long)countOf(_OpenHandleTable()));
  sayValue("object now", tableObjectExists());
}

/* A child with two instances of the table. One that is killed ends at once,
   without the end of its process: as here, where it leaves through the host's
   exit_group. */
static void child(int killed) {
  _SetHandleFlags(3, HANDLE_TEXT);
  second_SetHandleFlags(1100, HANDLE_TEXT);
  if (killed) __asm__ volatile("int $0x80" : : "a"(252), "b"(5));
}

/* Each code, straight and through the fault hook of a read. */
static void errors(void) {
  static const uint32_t codes[] = {0, 5, 6, 33, 2, 112};
  unsigned i;
  uint32_t actual;
  char byte;
  for (i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
    errno = 0;
    _doserrno = 0;
    say("rc ");
    sayNumber((long)codes[i]);
    sayValue(" result", _MapDosError(codes[i], 7));
    sayValue("  errno", errno);
    sayValue("  _doserrno", _doserrno);
  }
  errno = 0;
  sayValue("read hook", _MapDosError(vtxRead(0, &byte, 1, &actual), 1));
  sayValue("  errno", errno);
  sayValue("  _doserrno", _doserrno);
}

/* With the semaphore held, a second request fails at the system's request. */
static void lock(void) {
  CrtSemField* sem = &_PGLOBAL_PTR->umaskSem;
  uint32_t before = _PGLOBAL_PTR->umaskValue;
  errno = 0;
  sayValue("first", _MigLock(sem));
#if CRT_MULTITHREAD
  {
    int32_t count = sem->count;
    sayValue("second", _MigLock(sem));
    sayValue("  count kept", sem->count == count);
  }
#endif
  sayValue("  errno", errno);
  sayValue("  _doserrno", _doserrno);
  sayValue("  umask kept", _PGLOBAL_PTR->umaskValue == before);
  _MigUnlock(sem, "umask", 1);
  say("released\n");
}

/* A release whose post fails (a waiter stands in the count) is an internal
   error of the function. */
static void unlock(void) {
  CrtSemField* sem = &_PGLOBAL_PTR->umaskSem;
  _MigLock(sem);
#if CRT_MULTITHREAD
  ++sem->count;
#endif
  say("before\n");
  _MigUnlock(sem, "umask", 77);
  say("after\n");
}

#if CRT_MULTITHREAD
enum { RACERS = 6 };

/* Each thread registers handles spread over the table, each in another page. */
static void race(void* argument) {
  int first = (int)argument, h;
  for (h = first; h <= 65535; h += RACERS * 1024) _SetHandleFlags(h, (uint16_t)(1 + first % 16));
}

/* Threads that all find no table yet make one table, grown page by page once:
   every flag stays, and the count is that of the pages the highest handle
   needs. */
static void threads(void) {
  int ids[RACERS], i, h, lost = 0;
  for (i = 0; i < RACERS; ++i) ids[i] = _beginthread(race, 0, 65536, (void*)(i * 1024 + i));
  for (i = 0; i < RACERS; ++i) vtxWaitThread((uint32_t)ids[i]);
  for (i = 0; i < RACERS; ++i)
    for (h = i * 1024 + i; h <= 65535; h += RACERS * 1024) lost += _GetHandleFlags(h) != (uint16_t)(1 + (i * 1024 + i) % 16);
  sayValue("flags lost", lost);
  sayValue("count", (long)countOf(_OpenHandleTable()));
  sayValue("tables allocated", (long)vtxHookCount("vtxAllocSharedMem"));
}
#endif

static void onInterrupt(int signalNumber) {
  (void)signalNumber;
  sayValue("Ctrl-C, tables allocated by then", (long)vtxHookCount("vtxAllocSharedMem"));
}

/* Ctrl-C while the table is being made waits until it is whole. */
static void interrupted(void) {
  signal(SIGINT, onInterrupt);
  vtxHookSignal("vtxGetSharedMem", 1, VTX_SIGNAL_CTRL_C);
  sayValue("count", (long)countOf(_OpenHandleTable()));
}

static void onFrameInterrupt(int signalNumber) {
  (void)signalNumber;
  say("Ctrl-C\n");
}

static uint32_t frameWork(uint32_t argument) {
  uint32_t type;
  vtxQueryHType(0, &type);
  say("work done\n");
  return argument + 1;
}

/* Ctrl-C during a worker run in the library frame comes when it returns. */
static void frame(void) {
  signal(SIGINT, onFrameInterrupt);
  vtxHookSignal("vtxQueryHType", 1, VTX_SIGNAL_CTRL_C);
  sayValue("result", (long)_MigFrameCall(frameWork, 41));
}

/* The migration library of this build loaded and freed again; a fault in the
   program afterwards gets the standard library's report. */
static void loadFree(void) {
  static volatile int* volatile unmapped = (volatile int*)16;
  uint32_t handle = 0;
  sayValue("load", (long)vtxLoadModule(CRT_MULTITHREAD ? "MQZ7MBM" : "MQZ7SBM", &handle));
  sayValue("free", (long)vtxFreeModule(handle));
  *unmapped = 1;
}

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "names")) names();
  else if (sameText(test, "table")) table();
  else if (sameText(test, "instances")) instances();
  else if (sameText(test, "ended")) ended();
  else if (sameText(test, "child-exit")) child(0);
  else if (sameText(test, "child-killed")) child(1);
  else if (sameText(test, "errors")) errors();
  else if (sameText(test, "lock")) lock();
  else if (sameText(test, "unlock")) unlock();
  else if (sameText(test, "load-free")) loadFree();
  else if (sameText(test, "interrupted")) interrupted();
  else if (sameText(test, "frame")) frame();
#if CRT_MULTITHREAD
  else if (sameText(test, "threads")) threads();
#endif
  return 0;
}
