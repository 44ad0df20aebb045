/* Threads: a table of slots, slot n for thread n (the main thread 1), each with
   its thread block, reached through FS. A new thread gets FS from clone with the
   same descriptor entry as the main thread and its own block as the base. Each
   thread has an alternate stack for the exception handlers; the signals of the
   keyboard and of kill requests go to the main thread only. Stacks lie below
   512 MB, so that 16-bit code called on them reaches them through the tiles. */
#include "substitute.h"

enum { THREAD_SLOTS = 256, GUARD = 4096, HANDLER_STACK = 65536 };

typedef struct {
  VtxThreadInfo block;
  volatile int32_t alive;   /* the kernel clears it when the thread has ended */
  uint32_t inUse;
  uint32_t linuxThread;
  void* stack;
  uint32_t stackSize;
  void* handlerStack;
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

static void useHandlerStack(void* stack) {
  LxSignalStack alternate = {(uint32_t)stack, 0, HANDLER_STACK};
  _vtxSyscall(LX_SIGALTSTACK, (uint32_t)&alternate, 0, 0, 0, 0, 0);
}

void _vtxThreadsInit(void) {
  ThreadSlot* main = &threads[1];
  main->inUse = 1;
  main->alive = 1;
  main->block.exceptionChain = VTX_CHAIN_END;
  main->block.self = &main->block;
  main->block.threadId = 1;
  main->block.process = &_vtxProcess.info;
  fsEntry = (uint32_t)-1;
  if (!setThreadArea(&main->block, &fsEntry)) _vtxDie("cannot set the thread block", 0, 127);
  loadFs(fsEntry);
  main->linuxThread = (uint32_t)_vtxSyscall(LX_SET_TID_ADDRESS, (uint32_t)&main->alive, 0, 0, 0, 0, 0);
  main->handlerStack = _vtxPages(HANDLER_STACK);
  if (main->handlerStack == 0) _vtxDie("no memory for the handler stack", 0, 127);
  useHandlerStack(main->handlerStack);
}

__attribute__((noreturn, used)) void _vtxThreadMain(ThreadSlot* slot) {
  loadFs(fsEntry);
  useHandlerStack(slot->handlerStack);
  /* Set, not added to: the creating thread held the substitute's lock, under
     which every asynchronous signal waits. */
  uint32_t keyboardAndKill[2] = {(1u << (LX_SIGINT - 1)) | (1u << (LX_SIGHUP - 1)) | (1u << (LX_SIGTERM - 1)), 0};
  _vtxSyscall(LX_RT_SIGPROCMASK, LX_SIG_SETMASK, (uint32_t)keyboardAndKill, 0, 8, 0, 0);
  slot->start(slot->argument);
  vtxExitThread(0);
}

/* A slot whose thread has ended gives its stack back and can be used again. */
static ThreadSlot* freeSlot(uint32_t* id) {
  for (uint32_t i = 2; i < THREAD_SLOTS; ++i) {
    ThreadSlot* slot = &threads[i];
    if (slot->inUse && slot->alive == 0) {
      _vtxUnpages(slot->stack, slot->stackSize);
      _vtxUnpages(slot->handlerStack, HANDLER_STACK);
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
  void* stack = slot != 0 ? _vtxTiledPages(size) : 0;
  void* handlerStack = stack != 0 ? _vtxPages(HANDLER_STACK) : 0;
  if (handlerStack == 0) {
    _vtxUnlock();
    if (stack != 0) _vtxUnpages(stack, size);
    return VTX_RC_NOT_ENOUGH_MEMORY;
  }
  /* The lowest page stays out of reach, so that running off the stack faults. */
  _vtxSyscall(LX_MPROTECT, (uint32_t)stack, GUARD, LX_PROT_NONE, 0, 0, 0);
  _vtxFill(slot, 0, sizeof *slot);
  slot->inUse = 1;
  slot->alive = 1;
  slot->stack = stack;
  slot->stackSize = size;
  slot->handlerStack = handlerStack;
  slot->start = start;
  slot->argument = argument;
  slot->block.exceptionChain = VTX_CHAIN_END;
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
    _vtxUnpages(handlerStack, HANDLER_STACK);
    return _vtxRcFromLinux(-r);
  }
  slot->linuxThread = (uint32_t)r;
  _vtxUnlock();
  *threadId = id;
  return VTX_RC_OK;
}

VTX_EXPORT void vtxExitThread(uint32_t code) {
  if (_vtxCurrentThread()->threadId == 1) vtxExitProcess(code);
  _vtxEndThread(code);
}

void _vtxEndThread(uint32_t code) {
  for (;;) _vtxSyscall(LX_EXIT, code, 0, 0, 0, 0, 0);
}

/* The kernel wakes the word that it clears at a thread's end as a shared one. */
static void waitForEnd(ThreadSlot* slot) {
  while (slot->alive != 0) _vtxSyscall(LX_FUTEX, (uint32_t)&slot->alive, LX_FUTEX_WAIT, 1, 0, 0, 0);
}

void _vtxEndOtherThreads(void) {
  uint32_t self = _vtxCurrentThread()->threadId;
  uint32_t process = (uint32_t)_vtxSyscall(LX_GETPID, 0, 0, 0, 0, 0, 0);
  _vtxLock();
  for (uint32_t i = 1; i < THREAD_SLOTS; ++i)
    if (i != self && threads[i].inUse && threads[i].alive != 0)
      _vtxSyscall(LX_TGKILL, process, threads[i].linuxThread, LX_SIGTHREADEND, 0, 0, 0);
  _vtxUnlock();
  for (uint32_t i = 1; i < THREAD_SLOTS; ++i)
    if (i != self && threads[i].inUse) waitForEnd(&threads[i]);
}

uint32_t _vtxLinuxThread(void) { return threads[_vtxCurrentThread()->threadId].linuxThread; }

VTX_EXPORT VtxRc vtxWaitThread(uint32_t threadId) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_WaitThread, &rc)) return rc;
  if (threadId < 2 || threadId >= THREAD_SLOTS || !threads[threadId].inUse) return VTX_RC_INVALID_THREAD;
  waitForEnd(&threads[threadId]);
  return VTX_RC_OK;
}
