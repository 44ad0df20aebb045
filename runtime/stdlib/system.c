/* system: runs a command through the command processor, COMSPEC's or CMD.EXE
   found in the current directory or along PATH, and waits for it. A failure of
   the path query or the path search other than a missing or unusable name is a
   failure of system (errno 60), not of the whole program. */
#include <errno.h>

#include "crt_internal.h"

enum { NAME_BUFFER = 260, CRT_ENOCMD = 26 };

static const char processorName[] = "CMD.EXE";
static const char processorArgument0[] = "cmd.exe";
static const char commandSwitch[] = "/c ";

/* The errors of a name that does not lead to a command processor: the search
   takes over. */
static int missingName(uint32_t rc) {
  return rc == VTX_RC_FILE_NOT_FOUND || rc == VTX_RC_PATH_NOT_FOUND || rc == VTX_RC_INVALID_NAME ||
         rc == VTX_RC_FILENAME_TOO_LONG || rc == VTX_RC_INVALID_PATH;
}

/* 1 when COMSPEC names a usable command processor, 0 when the search takes
   over (unset, too long for the name buffer, missing, a directory), -1 when its
   path information cannot be had (errno set). */
static int comspecUsable(const char* comspec) {
  if (comspec == 0 || _CrtLength(comspec) >= NAME_BUFFER) return 0;
  VtxPathInfo info;
  uint32_t rc = vtxQueryPathInfo(comspec, &info);
  if (rc == VTX_RC_OK) return (info.attributes & VTX_FILE_DIRECTORY) ? 0 : 1;
  if (missingName(rc)) return 0;
  _CrtSetSystemError(rc);
  return -1;
}

/* CMD.EXE in the current directory, then along PATH, into the name buffer: 1
   found, 0 none (errno 26, also for a name that does not fit the buffer), -1
   the search failed (errno set). */
static int searchProcessor(char* name) {
  const char* path = getenv("PATH");
  if (path == 0) {
    errno = CRT_ENOCMD;
    return 0;
  }
  uint32_t rc = vtxSearchPath(VTX_SEARCH_CURRENT_DIRECTORY, path, processorName, name, NAME_BUFFER);
  if (rc == VTX_RC_OK) return 1;
  if (rc == VTX_RC_FILE_NOT_FOUND || rc == VTX_RC_BUFFER_OVERFLOW) {
    errno = CRT_ENOCMD;
    return 0;
  }
  _CrtSetSystemError(rc);
  return -1;
}

static char* append(char* at, const char* text, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) at[i] = text[i];
  return at + length;
}

/* argument 0, a zero byte, "/c ", the command and two zero bytes */
static char* argumentBlock(const char* argument0, const char* command) {
  uint32_t first = _CrtLength(argument0), rest = _CrtLength(command);
  char* block = malloc(first + rest + 6);
  if (block == 0) return 0;
  char* at = append(block, argument0, first + 1);
  at = append(at, commandSwitch, sizeof commandSwitch - 1);
  at = append(at, command, rest);
  at[0] = 0;
  at[1] = 0;
  return block;
}

/* Every environment entry with its zero byte, then one more zero byte. */
static char* environmentBlock(void) {
  GlobalBlock* g = &_CrtGlobal;
  int rc = _CrtLock(&g->envSem);
  if (rc != 0) {
    _CrtSetSystemError((uint32_t)rc);
    return 0;
  }
  char* block = malloc(g->envSize + 1);
  if (block == 0) {
    errno = CRT_ENOMEM;
    if (_CrtUnlock(&g->envSem) != 0) _internal_err("system", 411);
    return 0;
  }
  char* at = block;
  for (char** entry = g->envVector; *entry != 0; ++entry) at = append(at, *entry, _CrtLength(*entry) + 1);
  *at = 0;
  if (_CrtUnlock(&g->envSem) != 0) _internal_err("system", 439);
  return block;
}

int system(const char* command) {
  char name[NAME_BUFFER];
  const char* comspec = getenv("COMSPEC");
  int usable = comspecUsable(comspec);
  if (command == 0) {
    if (usable != 0) return usable > 0;
    return searchProcessor(name) > 0;
  }
  if (usable < 0) return -1;
  if (usable == 0 && searchProcessor(name) <= 0) return -1;
  const char* program = usable ? comspec : name;
  char* arguments = argumentBlock(usable ? comspec : processorArgument0, command);
  if (arguments == 0) {
    errno = CRT_ENOMEM;
    return -1;
  }
  char* environment = environmentBlock();
  if (environment == 0) {
    free(arguments);
    return -1;
  }
  VtxResultCodes result = {0, 0};
  uint32_t rc = vtxExecProgram(name, NAME_BUFFER, VTX_EXEC_SYNC, arguments, environment, &result, program);
  free(arguments);
  free(environment);
  if (rc != VTX_RC_OK) {
    _CrtSetSystemError(rc);
    return -1;
  }
  return result.termination != VTX_END_NORMAL ? 99 : (int)result.result;
}
