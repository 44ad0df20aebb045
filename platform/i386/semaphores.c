/* Mutex and event semaphores over futex words. A handle is a slot of one table:
   the kind in the high half, the slot number in the low half. */
#include "substitute.h"

enum { SLOTS = 4096, KIND_MUTEX = 0x10000, KIND_EVENT = 0x20000 };

typedef struct {
  uint32_t kind;            /* 0 free slot */
  volatile int32_t word;    /* mutex: 0 free, 1 held, 2 held with waiters; event: posted */
  uint32_t owner;           /* mutex: owning thread */
  uint32_t nesting;         /* mutex: requests of the owner */
  uint32_t postCount;       /* event */
} Semaphore;

/* Stays null until the first create, so find must test it before it looks at a slot. */
static Semaphore* table;

/* Takes the lowest free slot under the lock. The handle is the kind with the slot number in its
   low half: an event semaphore in slot 5 gets 0x20005. */
static VtxRc allocate(uint32_t kind, uint32_t* handle, Semaphore** semaphore) {
  if (handle == 0) return VTX_RC_INVALID_PARAMETER;
  VtxRc rc = VTX_RC_TOO_MANY_SEMAPHORES;
  _vtxLock();
  if (table == 0) table = _vtxPages(SLOTS * sizeof(Semaphore));
  for (uint32_t i = 0; table != 0 && i < SLOTS; ++i) {
    if (table[i].kind == 0) {
      /* Closing clears only the kind, so the last user's word, owner and counts are wiped here. */
      _vtxFill(&table[i], 0, sizeof table[i]);
      table[i].kind = kind;
      *handle = kind | i;
      *semaphore = &table[i];
      rc = VTX_RC_OK;
      break;
    }
  }
  _vtxUnlock();
  return rc;
}

static Semaphore* find(uint32_t handle, uint32_t kind) {
  uint32_t slot = handle & 0xFFFF;
  /* The range test matters because the low half can exceed the table: 0x11000 has the mutex kind
     but slot 4096, one past the last. */
  if ((handle & ~0xFFFFu) != kind || slot >= SLOTS || table == 0 || table[slot].kind != kind) return 0;
  return &table[slot];
}

static uint32_t currentThread(void) { return _vtxCurrentThread()->threadId; }

/* Waits while *word equals expected, up to timeout milliseconds. */
static VtxRc waitWhile(volatile int32_t* word, int32_t expected, uint32_t timeout) {
  /* The limit is relative, in seconds and nanoseconds: 2500 ms gives 2 and 500000000. */
  LxTimespec limit = {(int32_t)(timeout / 1000), (int32_t)(timeout % 1000) * 1000000};
  int32_t r = _vtxSyscall(LX_FUTEX, (uint32_t)word, LX_FUTEX_WAIT | LX_FUTEX_PRIVATE, (uint32_t)expected,
                          timeout == VTX_WAIT_FOREVER ? 0 : (uint32_t)&limit, 0, 0);
  if (r == -LX_EINTR) return VTX_RC_INTERRUPT;
  if (r == -110 /* ETIMEDOUT */) return VTX_RC_TIMEOUT;
  /* This also covers a word that no longer held the expected value at the call, so success proves
     nothing about the word and callers test it again. */
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxCreateMutexSem(uint32_t* handle, uint32_t owned) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_CreateMutexSem, &rc)) return rc;
  Semaphore* s;
  rc = allocate(KIND_MUTEX, handle, &s);
  if (rc == VTX_RC_OK && owned) {
    /* The same state that an uncontended request leaves behind. */
    s->word = 1;
    s->owner = currentThread();
    s->nesting = 1;
  }
  return rc;
}

VTX_EXPORT VtxRc vtxRequestMutexSem(uint32_t handle, uint32_t timeout) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_RequestMutexSem, &rc)) return rc;
  Semaphore* s = find(handle, KIND_MUTEX);
  if (s == 0) return VTX_RC_INVALID_HANDLE;
  uint32_t self = currentThread();
  /* Needs no lock: a thread's own identifier is stored here only by that thread. */
  if (s->owner == self) {
    ++s->nesting;
    return VTX_RC_OK;
  }
  int32_t seen = __sync_val_compare_and_swap(&s->word, 0, 1);
  while (seen != 0) {
    if (timeout == 0) return VTX_RC_TIMEOUT;
    /* A holder's 1 becomes 2 before the sleep, so that its release knows to wake someone. If the
       swap finds 0, the mutex has just come free and the sleep is skipped. */
    if (seen == 2 || __sync_val_compare_and_swap(&s->word, 1, 2) != 0) {
      rc = waitWhile(&s->word, 2, timeout);
      if (rc != VTX_RC_OK) return rc;
    }
    /* Takes the mutex as 2, not 1, since other threads may still be asleep; at worst the release
       makes one needless wake. */
    seen = __sync_val_compare_and_swap(&s->word, 0, 2);
  }
  s->owner = self;
  s->nesting = 1;
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxReleaseMutexSem(uint32_t handle) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_ReleaseMutexSem, &rc)) return rc;
  Semaphore* s = find(handle, KIND_MUTEX);
  if (s == 0) return VTX_RC_INVALID_HANDLE;
  if (s->owner != currentThread()) return VTX_RC_NOT_OWNER;
  if (--s->nesting != 0) return VTX_RC_OK;
  /* Must precede the freeing of the word, or it could erase the next owner's identifier. */
  s->owner = 0;
  /* An old value of 1 means nobody waits and the word is now 0. From 2 it has only dropped to 1,
     so it is set free here and one waiter is woken. */
  if (__sync_fetch_and_sub(&s->word, 1) != 1) {
    s->word = 0;
    _vtxFutexWake(&s->word, 1);
  }
  return VTX_RC_OK;
}

static VtxRc release(uint32_t handle, uint32_t kind) {
  Semaphore* s = find(handle, kind);
  if (s == 0) return VTX_RC_INVALID_HANDLE;
  _vtxLock();
  s->kind = 0;
  _vtxUnlock();
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxCloseMutexSem(uint32_t handle) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_CloseMutexSem, &rc)) return rc;
  return release(handle, KIND_MUTEX);
}

VTX_EXPORT VtxRc vtxCreateEventSem(uint32_t* handle, uint32_t posted) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_CreateEventSem, &rc)) return rc;
  Semaphore* s;
  rc = allocate(KIND_EVENT, handle, &s);
  /* Any nonzero argument counts as posted and is stored as 1. */
  if (rc == VTX_RC_OK) s->word = posted != 0;
  return rc;
}

VTX_EXPORT VtxRc vtxPostEventSem(uint32_t handle) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_PostEventSem, &rc)) return rc;
  Semaphore* s = find(handle, KIND_EVENT);
  if (s == 0) return VTX_RC_INVALID_HANDLE;
  /* Posts to an already posted event count too. */
  __sync_add_and_fetch(&s->postCount, 1);
  s->word = 1;
  /* The largest count wakes every waiter. */
  _vtxFutexWake(&s->word, 0x7FFFFFFF);
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxResetEventSem(uint32_t handle, uint32_t* postCount) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_ResetEventSem, &rc)) return rc;
  Semaphore* s = find(handle, KIND_EVENT);
  if (s == 0) return VTX_RC_INVALID_HANDLE;
  s->word = 0;
  /* Reads and clears in one step, so a concurrent post falls into this count or the next. After
     three posts a reset reports 3. */
  uint32_t count = __sync_lock_test_and_set(&s->postCount, 0);
  if (postCount != 0) *postCount = count;
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxWaitEventSem(uint32_t handle, uint32_t timeout) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_WaitEventSem, &rc)) return rc;
  Semaphore* s = find(handle, KIND_EVENT);
  if (s == 0) return VTX_RC_INVALID_HANDLE;
  /* A wait leaves the event posted, so later waits pass at once until a reset. */
  while (s->word == 0) {
    if (timeout == 0) return VTX_RC_TIMEOUT;
    rc = waitWhile(&s->word, 0, timeout);
    if (rc != VTX_RC_OK) return rc;
  }
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxCloseEventSem(uint32_t handle) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_CloseEventSem, &rc)) return rc;
  return release(handle, KIND_EVENT);
}
