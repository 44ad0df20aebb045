/* Threads and their per-thread data: threads [errno|lifecycle|heapsem|xexit|services]. */
#include <errno.h>
#include <stdlib.h>

#include "test_output.h"
#include "vtx386.h"

enum { THREADS = 4 };
static volatile int seen[THREADS];
static volatile int ready;

static void setAndKeep(void* argument) {
  int index = (int)argument;
  errno = 10 + index;
  __sync_fetch_and_add(&ready, 1);
  while (ready < THREADS) vtxSleep(1);
  vtxSleep(10);
  seen[index] = errno;
}

/* errno is per thread: several threads set and read their own at once. */
static void perThreadErrno(void) {
  errno = 99;
  int ids[THREADS];
  for (int i = 0; i < THREADS; ++i) ids[i] = _beginthread(setAndKeep, 0, 65536, (void*)i);
  for (int i = 0; i < THREADS; ++i) vtxWaitThread((uint32_t)ids[i]);
  for (int i = 0; i < THREADS; ++i) sayValue("thread errno", seen[i]);
  sayValue("main errno", errno);
}

static volatile int freshErrno = -1;
static volatile int sameBlock;
static volatile unsigned long startArgument;

static void fresh(void* argument) {
  startArgument = (unsigned long)argument;
  freshErrno = errno;
  sameBlock = _errno() == _errno();
}

static void endAtOnce(void* argument) {
  (void)argument;
  _endthread();
}

/* The _Optlink shape of a start function: its argument only in EAX. */
void optlinkStart(void);
__asm__(
    "\t.text\n\t.globl optlinkStart\n\t.type optlinkStart, @function\noptlinkStart:\n"
    "\tcall 1f\n1:\tpop %ecx\n\taddl $_GLOBAL_OFFSET_TABLE_+[.-1b], %ecx\n"
    "\tmov %eax, startArgument@GOTOFF(%ecx)\n\tret\n");

/* A new thread's block is its own, with errno 0; a thread that never touched
   its block ends through _endthread without freeing anything. */
static void lifecycle(void) {
  sayValue("main thread", (long)*__threadid());
  errno = 5;
  vtxWaitThread((uint32_t)_beginthread(fresh, 0, 65536, (void*)1234));
  sayValue("new thread errno", freshErrno);
  sayValue("same block twice", sameBlock);
  sayValue("C start argument", (long)startArgument);
  vtxWaitThread((uint32_t)_beginthread((void (*)(void*))optlinkStart, 0, 65536, (void*)4321));
  sayValue("optlink start argument", (long)startArgument);
  int id = _beginthread(endAtOnce, 0, 65536, 0);
  sayValue("ended thread", id > 1);
  vtxWaitThread((uint32_t)id);
  sayValue("main errno kept", errno);
}

static void allocateBig(void* argument) {
  (void)argument;
  free(malloc(2000000));
}

static void makeBlock(void* argument) {
  (void)argument;
  errno = 1;
}

/* A thread's large allocation (VTX_DELAY on the first system allocation after
   the library's initialisation) holds _HeapSem while a thread that the library
   did not start makes its per-thread block, whose _HeapSem request then fails
   (VTX_FAIL): the internal error, not a wait for ever. */
static void heapSemaphoreFailure(void) {
  _beginthread(allocateBig, 0, 65536, 0);
  vtxSleep(300);
  uint32_t id;
  vtxCreateThread(&id, makeBlock, 0, 65536);
  vtxSleep(3000);
  say("not reached\n");
}

static volatile int allocating;

static void allocateSlowly(void* argument) {
  (void)argument;
  allocating = 1;
  free(malloc(2000000));
  say("not reached: the thread ended when malloc returned\n");
}

/* exit while another thread is inside malloc (VTX_DELAY holds the system
   allocation): the thread ends when malloc returns, and then the library's
   termination (which frees through the heap) runs. */
static void exitDuringAllocation(void) {
  _beginthread(allocateSlowly, 0, 65536, 0);
  while (!allocating) vtxSleep(1);
  vtxSleep(50);
  say("exit\n");
  exit(6);
}

static void commitAndRelease(void* argument) {
  (void)argument;
  allocating = 1;
  for (;;) {
    void* pages = 0;
    vtxAllocMem(&pages, 4096);
    vtxFreeMem(pages);
  }
}

/* exit while a thread that the library did not start keeps calling the
   system's memory services: outside library code it is ended at once (between
   two calls), and the termination runs. */
static void exitDuringServices(void) {
  uint32_t id;
  vtxCreateThread(&id, commitAndRelease, 0, 65536);
  while (!allocating) vtxSleep(1);
  vtxSleep(20);
  exit(7);
}

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (test[0] == 'e') perThreadErrno();
  if (test[0] == 'l') lifecycle();
  if (test[0] == 'h') heapSemaphoreFailure();
  if (test[0] == 'x') exitDuringAllocation();
  if (test[0] == 's') exitDuringServices();
  return 0;
}
