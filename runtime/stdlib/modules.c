/* Modules that programs load and free through the system's module loader. */
#include <errno.h>

#include "crt_internal.h"

enum { CRT_ENOMODULE = 47 };

int _loadmod(const char* moduleName, unsigned long* handle) {
  uint32_t loaded = 0;
  uint32_t rc = vtxLoadModule(moduleName, &loaded);
  if (rc == VTX_RC_OK) {
    *handle = loaded;
    return 0;
  }
  if (rc == VTX_RC_FILE_NOT_FOUND) errno = CRT_ENOMODULE;
  else _CrtSetSystemError(rc);
  return -1;
}

int _freemod(unsigned long handle) {
  uint32_t rc = vtxFreeModule((uint32_t)handle);
  if (rc == VTX_RC_OK) return 0;
  _CrtSetSystemError(rc);
  return -1;
}
