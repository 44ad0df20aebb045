// Process end and the environment.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "end_removals.h"
#include "vtx.h"

void vtxExitProcess(uint32_t code) {
  removeFilesAtEnd();
  _exit(static_cast<int>(code));
}

VtxRc vtxScanEnv(const char* name, const char** value) {
  if (name == nullptr || value == nullptr) return VTX_RC_INVALID_PARAMETER;
  *value = nullptr;
  // A name holding '=' would match the tail of another variable's entry.
  if (name[0] == '\0' || std::strchr(name, '=') != nullptr) return VTX_RC_ENVVAR_NOT_FOUND;
  const char* found = std::getenv(name);
  if (found == nullptr) return VTX_RC_ENVVAR_NOT_FOUND;
  *value = found;
  return VTX_RC_OK;
}
