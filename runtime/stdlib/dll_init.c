/* The load and unload entry of the standard library: the system calls it with
   flag 0 when a process attaches the library and with 1 when the process ends. */
#include "crt_internal.h"

uint32_t _DllInitTerm(uint32_t handle, uint32_t flag) {
  (void)handle;
  if (flag == 0) return _CRT_init() == -1 ? 0 : 1;
  _CrtShutdown();
  return 1;
}
