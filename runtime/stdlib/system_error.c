/* The errno of a failed system call or library semaphore. */
#include "crt_internal.h"

void _CrtSetSystemError(uint32_t rc) {
  *_errno() = CRT_ESYSTEM;
  *__doserrno() = (int)rc;
}
