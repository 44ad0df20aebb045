/* Threads and their per-thread blocks, found by thread identifier in a list
   behind a sentinel. */
#include "crt_internal.h"
#include "vtx386.h"

unsigned long* __threadid(void) {
  VtxThreadInfo* thread = 0;
  vtxGetInfoBlocks(&thread, 0);
  return (unsigned long*)&thread->threadId;
}

/* The list's node and the block come from the heap's worker under _HeapSem
   taken here: through malloc, a failed _HeapSem would set errno, which asks for
   this thread's block again while the list's semaphore is held. */
static void* allocateForList(uint32_t size, int zeroed) {
  if (_CrtLock(&_HeapSem) != 0) return 0;
  void* block = zeroed ? _HeapAllocZeroed(size) : _HeapAlloc(size);
  if (_CrtUnlock(&_HeapSem) != 0) return 0;
  return block;
}

/* The thread that holds the list's semaphore. An exception handler that
   interrupts that thread finds the thread's block without asking for the
   semaphore again: the list is whole at every instruction, since a node is
   linked only once its block is made. */
static volatile uint32_t threadListOwner;

static void lockThreadList(int line) {
  if (_RequestSem(&_CrtGlobal.threadListSem) != 0) _internal_err("_CrtGetLocalData", line);
  threadListOwner = *__threadid();
}

static int unlockThreadList(void) {
  threadListOwner = 0;
  return _ReleaseSem(&_CrtGlobal.threadListSem);
}

static CrtLocalData* findLocalData(uint32_t id) {
  for (ThreadNode* node = _CrtGlobal.threadList->next; node != 0; node = node->next)
    if (node->threadId == id) return node->data;
  return 0;
}

CrtLocalData* _CrtGetLocalData(void) {
  uint32_t id = *__threadid();
  GlobalBlock* g = &_CrtGlobal;
  if (threadListOwner == id) return findLocalData(id);
  lockThreadList(635);
  CrtLocalData* found = findLocalData(id);
  if (found != 0) {
    if (unlockThreadList() != 0) _internal_err("_CrtGetLocalData", 649);
    return found;
  }
  ThreadNode* node = allocateForList(sizeof(ThreadNode), 0);
  if (node == 0) {
    if (unlockThreadList() != 0) _internal_err("_CrtGetLocalData", 663);
    _internal_err("_CrtGetLocalData", 664);
  }
  CrtLocalData* data = allocateForList(sizeof(CrtLocalData), 1);
  if (data == 0) _internal_err("_CrtGetLocalData", 672);
  data->stamp = g->stamp;
  data->randSeed = 1;
  node->threadId = id;
  node->data = data;
  node->next = g->threadList->next;
  __sync_synchronize();
  g->threadList->next = node;
  if (unlockThreadList() != 0) _internal_err("_CrtGetLocalData", 669);
  return data;
}

uint32_t** _CrtSignalTableSlot(void) { return &_CrtGetLocalData()->signalTable; }

int* _errno(void) { return &_CrtGetLocalData()->errnoValue; }
int* __doserrno(void) { return &_CrtGetLocalData()->doserrnoValue; }

/* The start record of _beginthread, freed by the new thread. */
typedef struct {
  void (*start)(void*);
  void* argument;
} StartRecord;

/* The thread's block is made before its start function runs, so that an
   exception handler never has to make it. */
void _ThreadStart(void* record) {
  VtxRegistration handler = {0, _Exception};
  vtxSetExceptionHandler(&handler);
  _fpreset();
  _CrtGetLocalData();
  StartRecord* r = record;
  void (*start)(void*) = r->start;
  void* argument = r->argument;
  free(r);
  _CrtCallProgram1((void*)start, (uint32_t)argument);
  _endthread();
}

int _beginthread(void (*start)(void*), void* stack, unsigned stackSize, void* argument) {
  (void)stack;
  StartRecord* record = malloc(sizeof *record);
  if (record == 0) _internal_err("_beginthread", 280);
  record->start = start;
  record->argument = argument;
  uint32_t id = 0;
  if (vtxCreateThread(&id, _ThreadStart, record, stackSize) != VTX_RC_OK) {
    free(record);
    return -1;
  }
  return (int)id;
}

/* The buffers of a per-thread block, each only when it was made. */
void _FreeThreadData(CrtLocalData* data) {
  void* buffers[] = {data->asctimeBuffer, data->tmBuffer,    data->tmpnamBuffer, data->explicitMessageBuffer,
                     data->errnoMessageBuffer, data->cvtBuffer, data->spareBuffer1, data->spareBuffer2,
                     data->signalTable};
  for (size_t i = 0; i < sizeof buffers / sizeof buffers[0]; ++i)
    if (buffers[i] != 0) free(buffers[i]);
}

void _endthread(void) {
  GlobalBlock* g = &_CrtGlobal;
  uint32_t id = *__threadid();
  if (_RequestSem(&g->threadListSem) != 0) _internal_err("_endthread", 121);
  threadListOwner = id;
  if (g->threadList->next == 0) {
    if (unlockThreadList() != 0) _internal_err("_endthread", 127);
  } else {
    for (ThreadNode* previous = g->threadList; previous->next != 0; previous = previous->next) {
      ThreadNode* node = previous->next;
      if (node->threadId != id) continue;
      previous->next = node->next;
      if (node->data != 0) {
        _FreeThreadData(node->data);
        free(node->data);
      }
      free(node);
      break;
    }
    if (unlockThreadList() != 0) _internal_err("_endthread", 154);
  }
  vtxExitThread(0);
}
