/* The library semaphores: semaphores [quiet|handover|counter|failed]. */
#include "runtime_internals.h"
#include "test_output.h"
#include "vtx386.h"

static RamSem sem;

static void makeSemaphore(void) {
  /* The count is -1 while the semaphore is free. An owner brings it to 0 and each waiter adds one,
     which is why handover waits for 2. */
  sem.count = -1;
  vtxCreateMutexSem(&sem.mutex, 0);
  vtxCreateEventSem(&sem.event, 0);
}

static uint32_t start(VtxThreadStart* function, void* argument) {
  uint32_t id = 0;
  if (vtxCreateThread(&id, function, argument, 65536) != VTX_RC_OK) say("cannot start a thread\n");
  return id;
}

/* Polls for the exact value, so no other thread may be moving the count past it meanwhile. */
static void waitForCount(int count) {
  while (sem.count != count) vtxSleep(1);
}

/* These are running totals for the process. Callers compare two readings, which leaves out
   whatever was called before the first. */
static uint32_t systemCalls(void) {
  return vtxHookCount("vtxRequestMutexSem") + vtxHookCount("vtxWaitEventSem") + vtxHookCount("vtxPostEventSem") +
         vtxHookCount("vtxResetEventSem") + vtxHookCount("vtxReleaseMutexSem");
}

/* Nobody else interested: no call of the system at all. */
static void quiet(void) {
  uint32_t before = systemCalls();
  for (int i = 0; i < 3; ++i) {
    sayValue("request", _RequestSem(&sem));
    sayValue("release", _ReleaseSem(&sem));
  }
  sayValue("system calls", (long)(systemCalls() - before));
  sayValue("count", sem.count);
}

static volatile int handovers[2];

static void waiter(void* argument) {
  /* The argument is the index itself, not a pointer to one. */
  int index = (int)argument;
  _RequestSem(&sem);
  ++handovers[index];
  _ReleaseSem(&sem);
}

/* One owner, two waiters: each release hands the semaphore to one of them. */
static void handover(void) {
  /* Taken before the threads start, so that both of them have to queue. */
  _RequestSem(&sem);
  uint32_t a = start(waiter, (void*)0);
  uint32_t b = start(waiter, (void*)1);
  waitForCount(2);
  /* Read only once both waiters are counted. The difference then covers this release and those the
     waiters make themselves. */
  uint32_t postsBefore = vtxHookCount("vtxPostEventSem");
  _ReleaseSem(&sem);
  vtxWaitThread(a);
  vtxWaitThread(b);
  sayValue("first waiter got it", handovers[0]);
  sayValue("second waiter got it", handovers[1]);
  sayValue("posts", (long)(vtxHookCount("vtxPostEventSem") - postsBefore));
  sayValue("count", sem.count);
}

enum { COUNTERS = 4, ROUNDS = 20000 };
static volatile long counter;

static void incrementer(void* argument) {
  (void)argument;
  for (int i = 0; i < ROUNDS; ++i) {
    _RequestSem(&sem);
    long seen = counter;
    /* Giving up the processor between the load and the store invites the other threads in. If the
       semaphore let one through, it would read the same value and an increment would be lost. Kept
       exclusive, the total is 4 * 20000 = 80000. */
    if (i % 64 == 0) vtxSleep(0);
    counter = seen + 1;
    _ReleaseSem(&sem);
  }
}

/* Threads that increment one counter under the semaphore lose nothing. */
static void count(void) {
  uint32_t ids[COUNTERS];
  for (int i = 0; i < COUNTERS; ++i) ids[i] = start(incrementer, 0);
  for (int i = 0; i < COUNTERS; ++i) vtxWaitThread(ids[i]);
  sayValue("counter", counter);
  sayValue("count", sem.count);
}

/* Stays at -1 if the requesting thread never stores a result. */
static volatile int failedRc = -1;
static volatile int waiterIn;

static void failingRequester(void* argument) {
  (void)argument;
  /* There is no release here, since a failed request owns nothing. */
  failedRc = _RequestSem(&sem);
}

static void lateWaiter(void* argument) {
  (void)argument;
  _RequestSem(&sem);
  waiterIn = 1;
  _ReleaseSem(&sem);
}

/* The first mutex request of the system fails (VTX_FAIL): that request gives
   its claim back without letting the next waiter in past the owner. */
static void failed(void) {
  /* Holding the semaphore forces the next request to turn to the system, where the failure is set
     up. */
  _RequestSem(&sem);
  /* Needs the failure to be set: a request that waited normally would wait for this owner, which
     is itself waiting for the thread to end. */
  vtxWaitThread(start(failingRequester, 0));
  sayValue("failed request", failedRc);
  sayValue("count after the failure", sem.count);
  uint32_t w = start(lateWaiter, 0);
  /* One owner and one waiter make 1, provided the failed request left nothing behind in the count. */
  waitForCount(1);
  /* Leaves the waiter time to get in wrongly before the flag is read. */
  vtxSleep(200);
  sayValue("waiter in while the owner holds", waiterIn);
  _ReleaseSem(&sem);
  vtxWaitThread(w);
  sayValue("waiter in after the release", waiterIn);
  sayValue("count", sem.count);
}

int main(int argc, char** argv) {
  static const struct {
    const char* name;
    void (*run)(void);
  } tests[] = {{"quiet", quiet}, {"handover", handover}, {"counter", count}, {"failed", failed}};
  makeSemaphore();
  for (unsigned i = 0; i < sizeof tests / sizeof tests[0]; ++i) {
    const char* a = tests[i].name;
    /* Without an argument b is empty and matches no name, so no test runs. */
    const char* b = argc > 1 ? argv[1] : "";
    while (*a != 0 && *a == *b) ++a, ++b;
    /* Equal characters here mean that both strings ended together, so a mere prefix such as "qui"
       does not match. */
    if (*a == *b) tests[i].run();
  }
  return 0;
}
