/* The end of a process: exit with the exit functions, atexit, abort, _assert
   and _terminate. The library without a run-time environment (CRT_SUBSYSTEM)
   has no exit functions: its exit is _terminate. */
#include <signal.h>

#include "crt_internal.h"
#include "mqz7_messages.h"

#if CRT_SUBSYSTEM
void exit(int status) { _terminate(status); }
#else
/* The semaphore is held while the exit functions run: an exit function must
   not call atexit or exit. */
void exit(int status) {
  AtexitTable* table = &_CrtAtexitTable;
  if (_CrtLock(&table->lock) != 0) _internal_err("exit", 137);
  while (table->count > 0) {
    --table->count;
    table->functions[table->count]();
  }
  if (_CrtUnlock(&table->lock) != 0) _internal_err("exit", 150);
  _terminate(status);
}

int atexit(void (*function)(void)) {
  AtexitTable* table = &_CrtAtexitTable;
  int rc = _CrtLock(&table->lock);
  if (rc != 0) {
    _CrtSetSystemError((uint32_t)rc);
    return 1;
  }
  if (table->count == table->capacity) {
    if (_CrtUnlock(&table->lock) != 0) _internal_err("atexit", 149);
    return 1;
  }
  table->functions[table->count++] = function;
  if (_CrtUnlock(&table->lock) != 0) _internal_err("atexit", 159);
  return 0;
}

/* Ends without the termination sequence, so that no stream is flushed. */
void abort(void) {
  raise(SIGABRT);
  __sync_fetch_and_or(&_CrtGlobal.libraryFlags, LIBRARY_TERMINATING);
  _terminate(3);
}

void _assert(const char* expression, const char* fileName, unsigned int line) {
  char number[12];
  _CrtFormatDecimal((int32_t)line, number);
  const char* inserts[3] = {expression, fileName, number};
  _PrintErrMsg(RTL0101, inserts, 3);
  abort();
}
#endif

void _terminate(int status) { vtxExitProcess((uint32_t)status); }
