/* The load and unload entry of the standard library. */
#include "crt_internal.h"

void _CrtCreateSemaphores(void);

uint32_t _DllInitTerm(uint32_t handle, uint32_t flag) {
  (void)handle;
  if (flag == 0) _CrtCreateSemaphores();
  return 1;
}
