/* Threads: a table of slots, slot n for thread n (the main thread 1), each with
   its thread block, reached through FS. A new thread gets FS from clone with the
   same descriptor entry as the main thread and its own block as the base. */
#include "substitute.h"

enum { THREAD_SLOTS = 256, GUARD = 4096 };

typedef struct {
  VtxThreadInfo block;
  volatile int32_t alive;   /* the kernel clears it when the thread has ended */
  uint32_t inUse;
  void* stack;
  uint32_t stackSize;
  VtxThreadStart* start;
  void* argument;
} ThreadSlot;

static ThreadSlot threads[THREAD_SLOTS];
static uint32_t fsEntry;

/* Starts a thread: clone, then in the child _vtxThreadMain(slot). */
int32_t _vtxCloneThread(uint32_t flags, void* stackTop, LxUserDesc* tls, volatile int32_t* clearOnExit);

static void loadFs(uint32_t entry) {
  uint32_t selector = entry * 8 + 3;
  __asm__ volatile("movw %w0, %%fs" : : "r"(selector));
}

static int setThreadArea(VtxThreadInfo* block, uint32_t* entry) {
  LxUserDesc desc = {*entry, (uint32_t)block, 0xFFFFF, LX_DESC_32BIT_PAGES_USABLE};
  if (_vtxFailed(_vtxSyscall(LX_SET_THREAD_AREA, (uint32_t)&desc, 0, 0, 0, 0, 0))) return 0;
  *entry = desc.entryNumber;
  return 1;
}

VtxThreadInfo* _vtxCurrentThread(void) {
  VtxThreadInfo* self;
  __asm__ volatile("movl %%fs:12, %0" : "=r"(self));
  return self;
}

void _vtxThreadsInit(void) {
  ThreadSlot* main = &threads[1];
  main->inUse = 1;
  main->alive = 1;
  main->block.self = &main->block;
  main->block.threadId = 1;
  main->block.process = &_vtxProcess.info;
  fsEntry = (uint32_t)-1;
  if (!setThreadArea(&main->block, &fsEntry)) _vtxDie("cannot set the thread block", 0, 127);
  loadFs(fsEntry);
}

__attribute__((noreturn, used)) void _vtxThreadMain(ThreadSlot* slot) {
  loadFs(fsEntry);
  slot->start(slot->argument);
  vtxExitThread(0);
}

/* A slot whose thread has ended gives its stack back and can be used again. */
static ThreadSlot* freeSlot(uint32_t* id) {
  for (uint32_t i = 2; i < THREAD_SLOTS; ++i) {
    ThreadSlot* slot = &threads[i];
    if (slot->inUse && slot->alive == 0) {
      _vtxUnpages(slot->stack, slot->stackSize);
      slot->inUse = 0;
    }
    if (!slot->inUse) {
      *id = i;
      return slot;
    }
  }
  return 0;
}

VTX_EXPORT VtxRc vtxCreateThread(uint32_t* threadId, VtxThreadStart* start, void* argument, uint32_t stackSize) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_CreateThread, &rc)) return rc;
  if (threadId == 0 || start == 0 || stackSize == 0 || stackSize > 0x10000000u) return VTX_RC_INVALID_PARAMETER;
  uint32_t size = ((stackSize + 4095) & ~4095u) + GUARD;
  _vtxLock();
  uint32_t id = 0;
  ThreadSlot* slot = freeSlot(&id);
  void* stack = slot != 0 ? _vtxPages(size) : 0;
  if (stack == 0) {
    _vtxUnlock();
    return VTX_RC_NOT_ENOUGH_MEMORY;
  }
  _vtxFill(slot, 0, sizeof *slot);
  slot->inUse = 1;
  slot->alive = 1;
  slot->stack = stack;
  slot->stackSize = size;
  slot->start = start;
  slot->argument = argument;
  slot->block.self = &slot->block;
  slot->block.threadId = id;
  slot->block.process = &_vtxProcess.info;
  slot->block.stackBase = (uint8_t*)stack + GUARD;
  slot->block.stackLimit = (uint8_t*)stack + size;
  /* The child starts with its slot as the argument of _vtxThreadMain. */
  uint32_t* top = (uint32_t*)((uint8_t*)stack + size) - 4;
  top[0] = (uint32_t)slot;
  LxUserDesc tls = {fsEntry, (uint32_t)&slot->block, 0xFFFFF, LX_DESC_32BIT_PAGES_USABLE};
  uint32_t flags = LX_CLONE_VM | LX_CLONE_FS | LX_CLONE_FILES | LX_CLONE_SIGHAND | LX_CLONE_THREAD |
                   LX_CLONE_SYSVSEM | LX_CLONE_SETTLS | LX_CLONE_CHILD_CLEARTID;
  int32_t r = _vtxCloneThread(flags, top, &tls, &slot->alive);
  if (_vtxFailed(r)) {
    slot->inUse = 0;
    _vtxUnlock();
    _vtxUnpages(stack, size);
    return _vtxRcFromLinux(-r);
  }
  _vtxUnlock();
  *threadId = id;
  return VTX_RC_OK;
}

VTX_EXPORT void vtxExitThread(uint32_t code) {
  if (_vtxCurrentThread()->threadId == 1) vtxExitProcess(code);
  for (;;) _vtxSyscall(LX_EXIT, code, 0, 0, 0, 0, 0);
}

VTX_EXPORT VtxRc vtxWaitThread(uint32_t threadId) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_WaitThread, &rc)) return rc;
  if (threadId < 2 || threadId >= THREAD_SLOTS || !threads[threadId].inUse) return VTX_RC_INVALID_THREAD;
  /* The kernel wakes the word that it clears at the thread's end as a shared one. */
  while (threads[threadId].alive != 0)
    _vtxSyscall(LX_FUTEX, (uint32_t)&threads[threadId].alive, LX_FUTEX_WAIT, 1, 0, 0, 0);
  return VTX_RC_OK;
}
