/* Starting programs and waiting for them, the exit functions, the process
   identifier and the immediate end. Every start resolves the program file
   (_FindProgram), builds the argument block (_BuildArgBlock): the program-name
   string and its zero byte, the further arguments joined by single blanks as
   they are (no quoting) and a zero byte, then one more zero byte; and hands
   both to _execpgm, which builds the environment block, starts the program and
   turns the outcome into the result. Mode 0 waits for the child and gives its
   exit code (99 when a signal ended it), mode 1 gives the child's process
   identifier for cwait, mode 2 starts the child and ends the caller with exit
   code 0 after closing its streams: the child runs on. */
#include <process.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "migration.h"
#include "vtx386.h"

enum { NAME_AREA = 260, EXTENSION_LIMIT = NAME_AREA - 5, ABNORMAL_END = 99 };
enum { MODE_WAIT = 0, MODE_NO_WAIT = 1, MODE_OVERLAY = 2 };
enum { FORM_LIST = 0, FORM_VECTOR = 1 };

char* _FindProgram(const char* name, int search);
char* _BuildArgBlock(int form, char* const* arguments, const char* name, char* const** environment);
int _execpgm(int mode, char* name, char* block, char* const* environment);

static char* nullName(int error) {
  errno = error;
  return 0;
}

static char* copyOf(const char* text) {
  char* copy = malloc(strlen(text) + 1);
  if (copy == 0) return nullName(ERR0013);
  return strcpy(copy, text);
}

/* The program found through the current directory and PATH: a block of 260
   bytes, or null. */
static char* searched(const char* name) {
  char* found = malloc(NAME_AREA);
  if (found == 0) return nullName(ERR0013);
  const char* path = getenv("PATH");
  VtxRc rc = vtxSearchPath(VTX_SEARCH_CURRENT_DIRECTORY, path != 0 ? path : "", name, found, NAME_AREA);
  if (rc == VTX_RC_OK) return found;
  free(found);
  if (rc == VTX_RC_FILE_NOT_FOUND) return nullName(ERR0023);
  _SetSystemError(rc);
  return 0;
}

/* A copy of the name when it is a file and no directory, or null. */
static char* existing(const char* name) {
  VtxPathInfo info;
  VtxRc rc = vtxQueryPathInfo(name, &info);
  if (rc == VTX_RC_OK) return (info.attributes & VTX_FILE_DIRECTORY) ? nullName(ERR0023) : copyOf(name);
  if (rc == VTX_RC_FILE_NOT_FOUND || rc == VTX_RC_PATH_NOT_FOUND || rc == 18) return nullName(ERR0023);
  _SetSystemError(rc);
  return 0;
}

/* The name without its trailing blanks; a final dot goes too, and a name with
   no extension in its last component gets ".EXE". 0 when it is only blanks or
   too long for the work area with the extension. */
static int trimmed(char* work) {
  size_t end = strlen(work);
  while (end > 0 && work[end - 1] == ' ') --end;
  if (end == 0) return 0;
  if (work[end - 1] == '.') {
    work[end - 1] = 0;
    return 1;
  }
  size_t at = end;
  while (at > 0 && work[at - 1] != '.' && work[at - 1] != '\\' && work[at - 1] != '/') --at;
  if (at > 0 && work[at - 1] == '.') {
    work[end] = 0;
    return 1;
  }
  if (end > EXTENSION_LIMIT) return 0;
  strcpy(work + end, ".EXE");
  return 1;
}

char* _FindProgram(const char* name, int search) {
  char work[NAME_AREA];
  if (name == 0 || *name == 0 || strlen(name) + 1 > NAME_AREA) return nullName(ERR0023);
  strcpy(work, name);
  if (!trimmed(work)) return nullName(ERR0023);
  if (search && work[0] != '/' && work[0] != '\\' && work[1] != ':') return searched(work);
  return existing(work);
}

/* Where the list's environment array lies: the element after its null
   pointer. */
static char* const* behindList(char* const* list) {
  while (*list != 0) ++list;
  return (char* const*)list[1];
}

char* _BuildArgBlock(int form, char* const* arguments, const char* name, char* const** environment) {
  int none = arguments == 0 || arguments[0] == 0;
  const char* program = none || arguments[0][0] == 0 ? name : arguments[0];
  size_t size = strlen(program) + 2;
  if (!none)
    for (char* const* a = arguments + 1; *a != 0; ++a) size += strlen(*a) + 1;
  char* block = malloc(size);
  if (block == 0) return nullName(ERR0013);
  char* at = block + strlen(program) + 1;
  memcpy(block, program, (size_t)(at - block));
  if (!none && arguments[1] != 0) {
    for (char* const* a = arguments + 1; *a != 0; ++a) {
      size_t n = strlen(*a);
      memcpy(at, *a, n);
      at[n] = ' ';
      at += n + 1;
    }
    --at;
  }
  at[0] = 0;
  at[1] = 0;
  if (form == FORM_LIST && environment != 0) *environment = behindList(arguments);
  return block;
}

static const char emptyEnvironment[1] = {0};

/* The strings of the array, each with its zero byte, and one more zero byte:
   a block from malloc, the empty block when there are none, or null. */
static char* blockOf(char* const* strings, size_t size) {
  if (size == 0) return (char*)emptyEnvironment;
  char* block = malloc(size + 1);
  if (block == 0) return nullName(ERR0013);
  char* at = block;
  for (char* const* s = strings; *s != 0; ++s) {
    size_t n = strlen(*s) + 1;
    memcpy(at, *s, n);
    at += n;
  }
  *at = 0;
  return block;
}

static char* givenEnvironment(char* const* environment) {
  size_t size = 0;
  for (char* const* s = environment; *s != 0; ++s) size += strlen(*s) + 1;
  return blockOf(environment, size);
}

/* The library's environment, copied under its semaphore. */
static char* libraryEnvironment(void) {
  GlobalBlock* g = _PGLOBAL_PTR;
  if (_MigLock(&g->envSem) != 0) return 0;
  char* block = blockOf(g->envCount != 0 ? g->envVector : 0, g->envCount != 0 ? g->envSize : 0);
  _MigUnlock(&g->envSem, "_execpgm", __LINE__);
  return block;
}

static void release(char* name, char* block, char* environment) {
  free(name);
  free(block);
  if (environment != emptyEnvironment) free(environment);
}

/* The errno of a start that the system refused: -1. */
static int startFailure(VtxRc rc) {
  switch (rc) {
    case VTX_RC_BAD_FORMAT:
    case 191:
    case 192: errno = ERR0037; break;
    case VTX_RC_ACCESS_DENIED: errno = ERR0024; break;
    case VTX_RC_NOT_ENOUGH_MEMORY: errno = ERR0013; break;
    case VTX_RC_NO_PROC_SLOTS: errno = ERR0038; break;
    default: _SetSystemError(rc);
  }
  return -1;
}

typedef struct Start {
  int mode;
  char* name;
  char* block;
  char* const* environment;
} Start;

static uint32_t startInFrame(uint32_t argument) {
  Start* s = (Start*)argument;
  char* environment = s->environment != 0 ? givenEnvironment(s->environment) : libraryEnvironment();
  if (environment == 0) {
    release(s->name, s->block, 0);
    return (uint32_t)-1;
  }
  char failure[NAME_AREA];
  VtxResultCodes result = {0, 0};
  uint32_t flags = s->mode == MODE_WAIT ? VTX_EXEC_SYNC : VTX_EXEC_ASYNC;
  VtxRc rc = vtxExecProgram(failure, sizeof failure, flags, s->block, environment, &result, s->name);
  release(s->name, s->block, environment);
  if (rc != VTX_RC_OK) return (uint32_t)startFailure(rc);
  if (s->mode == MODE_OVERLAY) {
    _fcloseall();
    exit(0);
  }
  if (s->mode == MODE_NO_WAIT) return result.termination;
  return result.termination != VTX_END_NORMAL ? ABNORMAL_END : result.result;
}

int _execpgm(int mode, char* name, char* block, char* const* environment) {
  Start start = {mode, name, block, environment};
  return (int)_MigFrameCall(startInFrame, (uint32_t)&start);
}

/* A start of any form: the mode checked, the program found, the block built
   (with a list's environment when the function takes one), the program
   started. */
static int spawn(int mode, const char* name, int search, int form, char* const* arguments,
                 char* const* environment, int listEnvironment) {
  if (mode != MODE_WAIT && mode != MODE_NO_WAIT && mode != MODE_OVERLAY) {
    errno = ERR0036;
    return -1;
  }
  char* program = _FindProgram(name, search);
  if (program == 0) return -1;
  char* block = _BuildArgBlock(form, arguments, program, listEnvironment ? &environment : 0);
  if (block == 0) {
    free(program);
    return -1;
  }
  return _execpgm(mode, program, block, environment);
}

/* The list of a list form: its first element, with the rest in the slots
   behind it. */
#define LIST(first) ((char* const*)&(first))

int _spawnl_ansi(int mode, const char* name, const char* argument0, ...) {
  return spawn(mode, name, 0, FORM_LIST, LIST(argument0), 0, 0);
}
int _spawnle_ansi(int mode, const char* name, const char* argument0, ...) {
  return spawn(mode, name, 0, FORM_LIST, LIST(argument0), 0, 1);
}
int _spawnlp_ansi(int mode, const char* name, const char* argument0, ...) {
  return spawn(mode, name, 1, FORM_LIST, LIST(argument0), 0, 0);
}
int _spawnlpe_ansi(int mode, const char* name, const char* argument0, ...) {
  return spawn(mode, name, 1, FORM_LIST, LIST(argument0), 0, 1);
}
int _execl_ansi(const char* name, const char* argument0, ...) {
  return spawn(MODE_OVERLAY, name, 0, FORM_LIST, LIST(argument0), 0, 0);
}
int _execle_ansi(const char* name, const char* argument0, ...) {
  return spawn(MODE_OVERLAY, name, 0, FORM_LIST, LIST(argument0), 0, 1);
}
int _execlp_ansi(const char* name, const char* argument0, ...) {
  return spawn(MODE_OVERLAY, name, 1, FORM_LIST, LIST(argument0), 0, 0);
}
int _execlpe_ansi(const char* name, const char* argument0, ...) {
  return spawn(MODE_OVERLAY, name, 1, FORM_LIST, LIST(argument0), 0, 1);
}

int spawnv(int mode, const char* name, char* const* arguments) {
  return spawn(mode, name, 0, FORM_VECTOR, arguments, 0, 0);
}
int spawnve(int mode, const char* name, char* const* arguments, char* const* environment) {
  return spawn(mode, name, 0, FORM_VECTOR, arguments, environment, 0);
}
int spawnvp(int mode, const char* name, char* const* arguments) {
  return spawn(mode, name, 1, FORM_VECTOR, arguments, 0, 0);
}
int spawnvpe(int mode, const char* name, char* const* arguments, char* const* environment) {
  return spawn(mode, name, 1, FORM_VECTOR, arguments, environment, 0);
}
int execv(const char* name, char* const* arguments) {
  return spawn(MODE_OVERLAY, name, 0, FORM_VECTOR, arguments, 0, 0);
}
int execve(const char* name, char* const* arguments, char* const* environment) {
  return spawn(MODE_OVERLAY, name, 0, FORM_VECTOR, arguments, environment, 0);
}
int execvp(const char* name, char* const* arguments) {
  return spawn(MODE_OVERLAY, name, 1, FORM_VECTOR, arguments, 0, 0);
}
int execvpe(const char* name, char* const* arguments, char* const* environment) {
  return spawn(MODE_OVERLAY, name, 1, FORM_VECTOR, arguments, environment, 0);
}

int cwait(int* status, int processId, int action) {
  if (action != VTX_WAIT_CHILD && action != VTX_WAIT_DESCENDANTS) {
    errno = ERR0036;
    return -1;
  }
  VtxResultCodes result = {0, 0};
  uint32_t ended = 0;
  VtxRc rc = vtxWaitChild((uint32_t)action, &result, &ended, (uint32_t)processId);
  if (rc == VTX_RC_WAIT_NO_CHILDREN || rc == VTX_RC_INVALID_PROCID) {
    errno = ERR0034;
    return -1;
  }
  if (rc != VTX_RC_OK) {
    _SetSystemError(rc);
    return -1;
  }
  if (result.termination != VTX_END_NORMAL) {
    if (status != 0) *status = (int)(result.termination & 0xFF);
    errno = ERR0035;
    return -1;
  }
  if (status != 0) *status = (int)((result.result & 0xFF) << 8);
  return (int)ended;
}

int wait(int* status) { return cwait(status, 0, VTX_WAIT_CHILD); }

onexit_t onexit(onexit_t function) {
  AtexitTable* table = _PGLOBAL_PTR->atexitTable;
  if (_MigLock(&table->lock) != 0) return 0;
  onexit_t registered = 0;
  if (table->count < table->capacity) {
    table->functions[table->count++] = function;
    registered = function;
  }
  _MigUnlock(&table->lock, "onexit", __LINE__);
  return registered;
}

int getpid(void) { return (int)((const VtxProcessInfo*)_PGLOBAL_PTR->processInfo)->processId; }

void _exit(int code) {
  __sync_fetch_and_or(&_PGLOBAL_PTR->libraryFlags, LIBRARY_TERMINATING);
  _terminate(code);
}
