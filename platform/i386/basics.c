/* Byte helpers, the substitute's own pages and lock, futex waits, and the lines
   that the substitute writes itself when it cannot go on. */
#include "substitute.h"

size_t _vtxStrLen(const char* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

int _vtxStrNEq(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return 0;
    if (a[i] == 0) return 1;
  }
  return 1;
}

int _vtxStrEq(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

void _vtxCopy(void* to, const void* from, size_t n) {
  uint8_t* t = to;
  const uint8_t* f = from;
  for (size_t i = 0; i < n; ++i) t[i] = f[i];
}

void _vtxFill(void* to, int byte, size_t n) {
  uint8_t* t = to;
  for (size_t i = 0; i < n; ++i) t[i] = (uint8_t)byte;
}

static int isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

/* A drive prefix "X:" names the root directory for every letter. */
static const char* withoutDrive(const char* text, size_t* length, int* root) {
  *root = *length >= 2 && isDriveLetter(text[0]) && text[1] == ':';
  if (!*root) return text;
  *length -= 2;
  return text + 2;
}

int _vtxJoinPath(char* path, size_t size, const char* dir, size_t dirLength, const char* name) {
  size_t nameLength = _vtxStrLen(name), at = 0;
  int root = 0;
  if (dirLength > 0) dir = withoutDrive(dir, &dirLength, &root);
  else name = withoutDrive(name, &nameLength, &root);
  if (dirLength + nameLength + 3 > size) return 0;
  if (root) path[at++] = '/';
  for (size_t i = 0; i < dirLength; ++i) path[at++] = dir[i] == '\\' ? '/' : dir[i];
  if (at > 0 && path[at - 1] != '/' && dirLength > 0) path[at++] = '/';
  for (size_t i = 0; i <= nameLength; ++i) path[at++] = name[i] == '\\' ? '/' : name[i];
  return 1;
}

void _vtxSay(const char* text) {
  _vtxSyscall(LX_WRITE, 2, (uint32_t)text, _vtxStrLen(text), 0, 0, 0);
}

uint32_t _vtxDecimal(uint32_t value, char* text) {
  char digits[10];
  uint32_t n = 0, length = 0;
  do {
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) text[length++] = digits[--n];
  return length;
}

void _vtxSayNumber(uint32_t value) {
  char digits[11];
  digits[_vtxDecimal(value, digits)] = 0;
  _vtxSay(digits);
}

void _vtxSayHex(uint32_t value, int digits) {
  char text[9];
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 15];
  text[digits] = 0;
  _vtxSay(text);
}

void _vtxDie(const char* what, const char* name, uint32_t code) {
  _vtxSay("VTXSYS: ");
  _vtxSay(what);
  if (name != 0) {
    _vtxSay(": ");
    _vtxSay(name);
  }
  _vtxSay("\n");
  _vtxSyscall(LX_EXIT_GROUP, code, 0, 0, 0, 0, 0);
  for (;;) {
  }
}

void* _vtxPages(uint32_t size) {
  int32_t base = _vtxSyscall(LX_MMAP2, 0, size, LX_PROT_READ | LX_PROT_WRITE,
                             LX_MAP_PRIVATE | LX_MAP_ANONYMOUS, (uint32_t)-1, 0);
  return _vtxFailed(base) ? 0 : (void*)base;
}

enum { TILE = 0x10000, TILED_FIRST = 0x01000000, TILED_LIMIT = 0x20000000 };
static uint32_t tiledCursor = TILED_FIRST;

/* The first free place from where the last one ended, once round the area from
   16 MB to 512 MB. A kernel without MAP_FIXED_NOREPLACE takes the address as a
   hint and may answer elsewhere: that place is given back and the next tried. */
void* _vtxTiledPages(uint32_t size) {
  if (size == 0 || size > TILED_LIMIT - TILED_FIRST) return 0;
  uint32_t span = (size + TILE - 1) & ~(uint32_t)(TILE - 1);
  uint32_t at = __atomic_load_n(&tiledCursor, __ATOMIC_RELAXED);
  for (uint32_t tries = (TILED_LIMIT - TILED_FIRST) / TILE; tries > 0; --tries, at += TILE) {
    if (at < TILED_FIRST || at > TILED_LIMIT - span) at = TILED_FIRST;
    int32_t base = _vtxSyscall(LX_MMAP2, at, size, LX_PROT_READ | LX_PROT_WRITE,
                               LX_MAP_PRIVATE | LX_MAP_ANONYMOUS | LX_MAP_FIXED_NOREPLACE, (uint32_t)-1, 0);
    if (_vtxFailed(base)) {
      if (base != -LX_EEXIST) return 0;
      continue;
    }
    if ((uint32_t)base == at) {
      __atomic_store_n(&tiledCursor, at + span, __ATOMIC_RELAXED);
      return (void*)base;
    }
    _vtxUnpages((void*)base, size);
  }
  return 0;
}

void _vtxUnpages(void* base, uint32_t size) {
  _vtxSyscall(LX_MUNMAP, (uint32_t)base, size, 0, 0, 0, 0);
}

int32_t _vtxFutexWait(volatile int32_t* word, int32_t expected) {
  return _vtxSyscall(LX_FUTEX, (uint32_t)word, LX_FUTEX_WAIT | LX_FUTEX_PRIVATE,
                     (uint32_t)expected, 0, 0, 0);
}

void _vtxFutexWake(volatile int32_t* word, int32_t count) {
  _vtxSyscall(LX_FUTEX, (uint32_t)word, LX_FUTEX_WAKE | LX_FUTEX_PRIVATE, (uint32_t)count, 0, 0, 0);
}

/* 0 free, 1 held, 2 held with waiters. The asynchronous signals wait while the
   lock is held, so that no handler runs into it on the holder's thread and no
   thread ends holding it; the holder keeps the mask it had before. */
static volatile int32_t substituteLock;
static uint32_t maskBeforeLock[2];

const uint32_t _vtxAsynchronousSignals[2] = {
    (1u << (LX_SIGHUP - 1)) | (1u << (LX_SIGINT - 1)) | (1u << (LX_SIGTERM - 1)),
    1u << (LX_SIGTHREADEND - 33)};

void _vtxLock(void) {
  uint32_t before[2];
  _vtxSyscall(LX_RT_SIGPROCMASK, LX_SIG_BLOCK, (uint32_t)_vtxAsynchronousSignals, (uint32_t)before, 8, 0, 0);
  int32_t seen = __sync_val_compare_and_swap(&substituteLock, 0, 1);
  while (seen != 0) {
    if (seen == 2 || __sync_val_compare_and_swap(&substituteLock, 1, 2) != 0)
      _vtxFutexWait(&substituteLock, 2);
    seen = __sync_val_compare_and_swap(&substituteLock, 0, 2);
  }
  maskBeforeLock[0] = before[0];
  maskBeforeLock[1] = before[1];
}

void _vtxUnlock(void) {
  uint32_t before[2] = {maskBeforeLock[0], maskBeforeLock[1]};
  if (__sync_fetch_and_sub(&substituteLock, 1) != 1) {
    substituteLock = 0;
    _vtxFutexWake(&substituteLock, 1);
  }
  _vtxSyscall(LX_RT_SIGPROCMASK, LX_SIG_SETMASK, (uint32_t)before, 0, 8, 0, 0);
}

/* What gcc may call for copies and clears even in freestanding code. */
__attribute__((used)) void* memcpy(void* to, const void* from, size_t n) {
  _vtxCopy(to, from, n);
  return to;
}

__attribute__((used)) void* memset(void* to, int byte, size_t n) {
  _vtxFill(to, byte, n);
  return to;
}
