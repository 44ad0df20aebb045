/* The environment vector: pointers to the strings of the system's environment
   block, and the entries that _putenv adds or replaces (the caller's strings
   themselves, which must stay alive). envSem guards the count, the size and the
   vector. */
#include <errno.h>

#include "crt_internal.h"

/* Builds a null-terminated vector of pointers into the system's environment block, which lookups
   and changes then share under one lock. Strings are not copied, so a lookup returns a pointer
   into the stored entry itself. Room comes in steps of ENV_GROUP entries plus a slot for the
   ending null, and setup and growth must use the same step, because the count alone shows when the
   vector is full. */
enum { ENV_GROUP = 16 };

int _setupenv(GlobalBlock* g) {
  const char* block = ((const VtxProcessInfo*)g->processInfo)->environment;
  uint32_t count = 0, size = 0;
  for (const char* s = block; *s != 0; s += _CrtLength(s) + 1) {
    ++count;
    size += _CrtLength(s) + 1;
  }
  /* Rounds the count up to a multiple of 16 and adds the null's slot: 20 entries get 33 slots, 16
     get 17. */
  char** vector = malloc((((count + ENV_GROUP - 1) & ~(uint32_t)(ENV_GROUP - 1)) + 1) * sizeof(char*));
  if (vector == 0) return -1;
  g->envCount = 0;
  for (const char* s = block; *s != 0; s += _CrtLength(s) + 1) vector[g->envCount++] = (char*)s;
  vector[g->envCount] = 0;
  g->envSize = size;
  g->envVector = vector;
  _environ = vector;
  return 0;
}

/* Whether the entry's first length bytes are the name's. */
static int startsWith(const char* entry, const char* name, uint32_t length) {
  /* A shorter entry stops the loop at its final zero, so nothing past it is read. */
  for (uint32_t i = 0; i < length; ++i)
    if (entry[i] != name[i]) return 0;
  return 1;
}

char* getenv(const char* name) {
  if (name == 0) return 0;
  GlobalBlock* g = &_CrtGlobal;
  int rc = _CrtLock(&g->envSem);
  if (rc != 0) {
    _CrtSetSystemError((uint32_t)rc);
    return 0;
  }
  uint32_t length = _CrtLength(name);
  char* value = 0;
  for (char** entry = g->envVector; entry != 0 && *entry != 0 && value == 0; ++entry)
    if (startsWith(*entry, name, length) && (*entry)[length] == '=') value = *entry + length + 1;
  if (_CrtUnlock(&g->envSem) != 0) _internal_err("getenv", value != 0 ? 194 : 199);
  return value;
}

int _putenv(const char* entry) {
  if (entry == 0) return -1;
  GlobalBlock* g = &_CrtGlobal;
  uint32_t nameLength = 0;
  while (entry[nameLength] != 0 && entry[nameLength] != '=') ++nameLength;
  int rc = _CrtLock(&g->envSem);
  if (rc != 0) {
    _CrtSetSystemError((uint32_t)rc);
    return -1;
  }
  for (uint32_t i = 0; i < g->envCount; ++i) {
    char* old = g->envVector[i];
    if (startsWith(old, entry, nameLength) && (old[nameLength] == '=' || old[nameLength] == 0)) {
      /* Unsigned wraparound keeps the sum right when the new string is shorter than the old. */
      g->envSize += _CrtLength(entry) - _CrtLength(old);
      g->envVector[i] = (char*)entry;
      if (_CrtUnlock(&g->envSem) != 0) _internal_err("_putenv", 243);
      return 0;
    }
  }
  /* At a multiple of 16 the vector is full: 32 entries and the null fill 33 slots, so it grows to
     49. */
  if (g->envCount % ENV_GROUP == 0) {
    char** grown = realloc(g->envVector, (g->envCount + ENV_GROUP + 1) * sizeof(char*));
    if (grown == 0) {
      errno = CRT_ENOMEM;
      if (_CrtUnlock(&g->envSem) != 0) _internal_err("_putenv", 266);
      return -1;
    }
    g->envVector = grown;
    /* realloc may have moved the vector, so _environ must follow it. */
    _environ = grown;
  }
  g->envVector[g->envCount++] = (char*)entry;
  g->envVector[g->envCount] = 0;
  g->envSize += _CrtLength(entry) + 1;
  if (_CrtUnlock(&g->envSem) != 0) _internal_err("_putenv", 294);
  return 0;
}
