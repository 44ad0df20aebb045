/* The must-complete section and the critical section. The first holds back the
   asynchronous signals on the calling thread, nested per thread; the second is
   one process-wide lock (0 free, 1 held, 2 held with waiters) that its owner
   may take again, held inside a must-complete section of its own. */
#include "substitute.h"

enum { THREAD_SLOTS = 256 };

static struct {
  uint32_t nesting;
  uint32_t maskBefore[2];
} mustComplete[THREAD_SLOTS];

static struct {
  volatile int32_t word;
  uint32_t owner;
  uint32_t depth;
} critical;

static uint32_t selfId(void) { return _vtxCurrentThread()->threadId; }

static VtxRc enterMustComplete(uint32_t* nesting) {
  uint32_t self = selfId();
  if (self >= THREAD_SLOTS) return VTX_RC_INVALID_THREAD;
  if (mustComplete[self].nesting == 0)
    _vtxSyscall(LX_RT_SIGPROCMASK, LX_SIG_BLOCK, (uint32_t)_vtxAsynchronousSignals, (uint32_t)mustComplete[self].maskBefore,
                8, 0, 0);
  ++mustComplete[self].nesting;
  if (nesting != 0) *nesting = mustComplete[self].nesting;
  return VTX_RC_OK;
}

/* The signals that arrived meanwhile come when the mask goes back. */
static VtxRc exitMustComplete(uint32_t* nesting) {
  uint32_t self = selfId();
  if (self >= THREAD_SLOTS || mustComplete[self].nesting == 0) return VTX_RC_NOT_OWNER;
  if (--mustComplete[self].nesting == 0)
    _vtxSyscall(LX_RT_SIGPROCMASK, LX_SIG_SETMASK, (uint32_t)mustComplete[self].maskBefore, 0, 8, 0, 0);
  if (nesting != 0) *nesting = mustComplete[self].nesting;
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxEnterMustComplete(uint32_t* nesting) { return enterMustComplete(nesting); }
VTX_EXPORT VtxRc vtxExitMustComplete(uint32_t* nesting) { return exitMustComplete(nesting); }

VTX_EXPORT VtxRc vtxEnterCritSec(void) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_EnterCritSec, &rc)) return rc;
  rc = enterMustComplete(0);
  if (rc != VTX_RC_OK) return rc;
  uint32_t self = selfId();
  if (critical.owner != self) {
    int32_t seen = __sync_val_compare_and_swap(&critical.word, 0, 1);
    while (seen != 0) {
      if (seen == 2 || __sync_val_compare_and_swap(&critical.word, 1, 2) != 0) _vtxFutexWait(&critical.word, 2);
      seen = __sync_val_compare_and_swap(&critical.word, 0, 2);
    }
    critical.owner = self;
  }
  ++critical.depth;
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxExitCritSec(void) {
  if (critical.owner != selfId() || critical.depth == 0) return VTX_RC_NOT_OWNER;
  if (--critical.depth == 0) {
    critical.owner = 0;
    if (__sync_fetch_and_sub(&critical.word, 1) != 1) {
      critical.word = 0;
      _vtxFutexWake(&critical.word, 1);
    }
  }
  return exitMustComplete(0);
}
