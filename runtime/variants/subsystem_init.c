/* The load entry of the subsystem library, which keeps no state: it accepts
   every load at once. */
#include <stdint.h>

uint32_t _DllInitTerm(uint32_t handle, uint32_t flag) {
  (void)handle;
  (void)flag;
  return 1;
}
