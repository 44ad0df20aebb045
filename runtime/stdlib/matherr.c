/* The library's own matherr function: it takes no error, so that the default
   result stands. */
#include "crt_internal.h"

int _matherr(void* record) {
  (void)record;
  return 0;
}
