/* The library semaphores: a count that the uncontended path changes alone, an
   event that hands the semaphore over and a mutex that lets one waiter at a time
   wait on the event. Making and closing them; requests and releases are in
   semaphore_requests.c, a code range of their own. */
#include "crt_internal.h"
#include "vtx386.h"

uint32_t _CreateSem(RamSem* sem, int owned) {
  sem->count = owned ? 0 : -1;
  uint32_t rc = vtxCreateMutexSem(&sem->mutex, 0);
  if (rc != VTX_RC_OK) return rc;
  rc = vtxCreateEventSem(&sem->event, 0);
  if (rc != VTX_RC_OK) vtxCloseMutexSem(sem->mutex);
  return rc;
}

uint32_t _CloseSem(RamSem* sem) {
  uint32_t eventRc = vtxCloseEventSem(sem->event);
  uint32_t mutexRc = vtxCloseMutexSem(sem->mutex);
  return eventRc != VTX_RC_OK ? eventRc : mutexRc;
}
