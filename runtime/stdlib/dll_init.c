/* The load and unload entry of the standard library. */
#include "crt_internal.h"

uint32_t _DllInitTerm(uint32_t handle, uint32_t flag) {
  (void)handle;
  (void)flag;
  return 1;
}
