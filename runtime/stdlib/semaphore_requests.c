/* Requesting and releasing a library semaphore (see semaphores.c). */
#include "crt_internal.h"
#include "vtx386.h"

/* A request that fails before the semaphore was handed over takes its claim
   back by a decrement alone: a release would post the event and let a waiter
   in while the owner still holds the semaphore. */
static int withdraw(RamSem* sem, uint32_t rc) {
  __sync_sub_and_fetch(&sem->count, 1);
  return (int)rc;
}

int _RequestSem(RamSem* sem) {
  if (__sync_add_and_fetch(&sem->count, 1) == 0) return 0;
  uint32_t rc;
  do rc = vtxRequestMutexSem(sem->mutex, VTX_WAIT_FOREVER);
  while (rc == VTX_RC_INTERRUPT);
  if (rc != VTX_RC_OK) return withdraw(sem, rc);
  do rc = vtxWaitEventSem(sem->event, VTX_WAIT_FOREVER);
  while (rc == VTX_RC_INTERRUPT);
  if (rc != VTX_RC_OK) {
    vtxReleaseMutexSem(sem->mutex);
    return withdraw(sem, rc);
  }
  /* Handed over: from here on the caller owns the semaphore, and a failure
     passes it on as its owner would. */
  uint32_t posts;
  rc = vtxResetEventSem(sem->event, &posts);
  if (rc != VTX_RC_OK) {
    vtxReleaseMutexSem(sem->mutex);
    _ReleaseSem(sem);
    return (int)rc;
  }
  rc = vtxReleaseMutexSem(sem->mutex);
  if (rc != VTX_RC_OK) {
    _ReleaseSem(sem);
    return (int)rc;
  }
  return 0;
}

int _ReleaseSem(RamSem* sem) {
  if (__sync_sub_and_fetch(&sem->count, 1) < 0) return 0;
  return (int)vtxPostEventSem(sem->event);
}
