/* The migration library's error and lock conventions and _strerror. */
#include "migration.h"

int _MapDosError(uint32_t rc, int value) {
  if (rc == 0) return value;
  if (rc == 5 || rc == 6 || rc == 33) {
    errno = ERR0043;
  } else {
    _SetSystemError(rc);
  }
  return -1;
}

int _MigLock(CrtSemField* sem) {
#if CRT_MULTITHREAD
  int rc = _RequestSem(sem);
  if (rc == 0) return 0;
  _SetSystemError((uint32_t)rc);
  return -1;
#else
  (void)sem;
  return 0;
#endif
}

void _MigUnlock(CrtSemField* sem, const char* functionName, int line) {
#if CRT_MULTITHREAD
  if (_ReleaseSem(sem) != 0) _internal_err(functionName, line);
#else
  (void)sem, (void)functionName, (void)line;
#endif
}

#if !CRT_SUBSYSTEM
/* The text of the current errno, after "prefix: " when there is a prefix, and
   a line feed, in the buffer that describes the current errno (which keeps
   room for the line feed); null when there is no buffer. */
char* _strerror(const char* prefix) {
  char* text = _GetErrMsg(0, prefix);
  if (text == 0) return 0;
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  text[n] = '\n';
  text[n + 1] = 0;
  return text;
}
#endif
