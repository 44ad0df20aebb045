/* Named shared memory: "\SHAREMEM\NAME" is the host's POSIX shared-memory
   object "mqz7.NAME" (each '\' or '/' of NAME a '.'), as platform/ names it.
   Linux keeps such an object after its processes end and reuses process
   identifiers, so a block lives as long as a process holds access to it: each
   holder keeps a shared open-file-description lock on a byte of the object far
   beyond any data; an object without a holder is left over from a process that
   ended without giving it up, and the next one to find it removes it; at the
   end of a process each block whose lock it holds alone is removed. A new
   object gets its size and its holder's lock under a name of its own and is
   then linked into place, so that no process ever finds a new block without a
   holder. The whole reservation is mapped read and write at once, so that a
   commit only checks its range. */
#include "substitute.h"

enum {
  PAGE = 4096,
  MAX_BLOCKS = 16,
  PATH_SIZE = 300,
  HOST_NAME_MAX = 255, /* the object's name, a file name of the host */
  LX_LINK = 9,
  LX_O_NOFOLLOW = 0400000,
  LX_MAP_SHARED = 0x01,
  LX_F_OFD_SETLK = 37,
  LX_F_OFD_SETLKW = 38,
  LX_F_RDLCK = 0,
  LX_F_WRLCK = 1,
  LX_F_UNLCK = 2,
  LX_STAT64_DEVICE = 0,
  LX_STAT64_INODE = 88,
  OPEN_ATTEMPTS = 8,
};
static const uint32_t HOLDER_BYTE_HIGH = 0x7FFFFFFF;
static const char hostDirectory[] = "/dev/shm/mqz7.";

typedef struct {
  int32_t fd; /* -1 for a free record */
  uint32_t base;
  uint32_t size;
  char path[PATH_SIZE];
} SharedBlock;

static SharedBlock blocks[MAX_BLOCKS];
static uint32_t blockCount;
static uint32_t temporaryCounter;

static int isSeparator(char c) { return c == '\\' || c == '/'; }
static char upperAscii(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

/* The host path of the object, or 0 for a name that is not "\SHAREMEM\NAME"
   (the word in any case, either slash) or too long for the host. */
static int hostPath(const char* name, char* path) {
  static const char word[] = "SHAREMEM";
  if (name == 0 || !isSeparator(name[0])) return 0;
  for (size_t i = 0; i < sizeof word - 1; ++i)
    if (upperAscii(name[1 + i]) != word[i]) return 0;
  const char* rest = name + sizeof word;
  if (!isSeparator(rest[0]) || rest[1] == 0) return 0;
  size_t prefix = sizeof hostDirectory - 1, length = _vtxStrLen(rest + 1);
  if (length > HOST_NAME_MAX - (sizeof "mqz7." - 1)) return 0;
  _vtxCopy(path, hostDirectory, prefix);
  for (size_t i = 0; i < length; ++i) path[prefix + i] = isSeparator(rest[1 + i]) ? '.' : rest[1 + i];
  path[prefix + length] = 0;
  return 1;
}

static int32_t lockHolder(int32_t fd, uint32_t command, uint32_t type) {
  uint32_t lock[6] = {type, 0, HOLDER_BYTE_HIGH, 1, 0, 0};
  return _vtxSyscall(LX_FCNTL64, (uint32_t)fd, command, (uint32_t)lock, 0, 0, 0);
}

/* Whether the path still names the object open at fd. */
static int samePlace(const char* path, int32_t fd) {
  uint32_t atPath[LX_STAT64_SIZE / 4], open[LX_STAT64_SIZE / 4];
  if (_vtxFailed(_vtxSyscall(LX_STAT64, (uint32_t)path, (uint32_t)atPath, 0, 0, 0, 0)) ||
      _vtxFailed(_vtxSyscall(LX_FSTAT64, (uint32_t)fd, (uint32_t)open, 0, 0, 0, 0)))
    return 0;
  return atPath[LX_STAT64_DEVICE / 4] == open[LX_STAT64_DEVICE / 4] &&
         atPath[LX_STAT64_INODE / 4] == open[LX_STAT64_INODE / 4] &&
         atPath[LX_STAT64_INODE / 4 + 1] == open[LX_STAT64_INODE / 4 + 1];
}

static void closeFd(int32_t fd) { _vtxSyscall(LX_CLOSE, (uint32_t)fd, 0, 0, 0, 0, 0); }

/* Removes the object at fd when nobody holds it (this descriptor's own lock
   aside): its holder lock becomes exclusive only then. True when removed. */
static int removeUnheld(const char* path, int32_t fd) {
  if (_vtxFailed(lockHolder(fd, LX_F_OFD_SETLK, LX_F_WRLCK))) return 0;
  if (samePlace(path, fd)) _vtxSyscall(LX_UNLINK, (uint32_t)path, 0, 0, 0, 0, 0);
  return 1;
}

static VtxRc mapBlock(int32_t fd, uint32_t size, const char* path, void** base) {
  int32_t view = _vtxSyscall(LX_MMAP2, 0, size, LX_PROT_READ | LX_PROT_WRITE, LX_MAP_SHARED, (uint32_t)fd, 0);
  if (_vtxFailed(view)) return VTX_RC_NOT_ENOUGH_MEMORY;
  _vtxLock();
  uint32_t slot = 0;
  while (slot < blockCount && blocks[slot].fd >= 0) ++slot;
  int kept = slot < MAX_BLOCKS;
  if (kept) {
    blocks[slot].fd = fd;
    blocks[slot].base = (uint32_t)view;
    blocks[slot].size = size;
    _vtxCopy(blocks[slot].path, path, _vtxStrLen(path) + 1);
    if (slot == blockCount) ++blockCount;
  }
  _vtxUnlock();
  if (!kept) {
    _vtxSyscall(LX_MUNMAP, (uint32_t)view, size, 0, 0, 0, 0);
    return VTX_RC_NOT_ENOUGH_MEMORY;
  }
  *base = (void*)view;
  return VTX_RC_OK;
}

/* The object's size in whole pages; 0 when it cannot be told or leaves 32 bits. */
static uint32_t objectSize(int32_t fd) {
  uint32_t status[LX_STAT64_SIZE / 4];
  if (_vtxFailed(_vtxSyscall(LX_FSTAT64, (uint32_t)fd, (uint32_t)status, 0, 0, 0, 0))) return 0;
  if (status[LX_STAT64_SIZE_LOW / 4 + 1] != 0) return 0;
  return status[LX_STAT64_SIZE_LOW / 4] & ~(uint32_t)(PAGE - 1);
}

/* Opens the existing object as one more holder: 0 with its descriptor, or the
   code; a left-over object is removed and reported as not found. */
static VtxRc holdExisting(const char* path, int32_t* held) {
  for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
    int32_t fd = _vtxSyscall(LX_OPEN, (uint32_t)path, LX_O_RDWR | LX_O_CLOEXEC | LX_O_NOFOLLOW, 0, 0, 0, 0);
    if (_vtxFailed(fd)) return _vtxRcFromLinux(-fd);
    if (removeUnheld(path, fd)) {
      closeFd(fd);
      return VTX_RC_FILE_NOT_FOUND;
    }
    /* Waits while a holder that is ending removes the object. */
    if (!_vtxFailed(lockHolder(fd, LX_F_OFD_SETLKW, LX_F_RDLCK)) && samePlace(path, fd)) {
      *held = fd;
      return VTX_RC_OK;
    }
    closeFd(fd);
  }
  return VTX_RC_SHARING_VIOLATION;
}

VTX_EXPORT VtxRc vtxGetSharedMem(const char* name, void** base, uint32_t* size) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_GetSharedMem, &rc)) return rc;
  char path[PATH_SIZE];
  if (base == 0) return VTX_RC_INVALID_PARAMETER;
  *base = 0;
  if (!hostPath(name, path)) return VTX_RC_INVALID_NAME;
  int32_t fd = -1;
  rc = holdExisting(path, &fd);
  if (rc != VTX_RC_OK) return rc;
  uint32_t bytes = objectSize(fd);
  rc = bytes == 0 ? VTX_RC_ACCESS_DENIED : mapBlock(fd, bytes, path, base);
  if (rc != VTX_RC_OK) closeFd(fd);
  else if (size != 0) *size = bytes;
  return rc;
}

/* The new object under a name of its own (from the host's thread identifier,
   unique among the running processes) beside the place. */
static int32_t newObject(char* temporary) {
  _vtxCopy(temporary, hostDirectory, sizeof hostDirectory - 1);
  char* at = temporary + sizeof hostDirectory - 1;
  _vtxCopy(at, "new.", 4);
  at += 4;
  at += _vtxDecimal((uint32_t)_vtxSyscall(LX_GETTID, 0, 0, 0, 0, 0, 0), at);
  *at++ = '.';
  at += _vtxDecimal(__sync_add_and_fetch(&temporaryCounter, 1), at);
  *at = 0;
  return _vtxSyscall(LX_OPEN, (uint32_t)temporary, LX_O_RDWR | LX_O_CREAT | LX_O_EXCL | LX_O_CLOEXEC | LX_O_NOFOLLOW,
                     0600, 0, 0, 0);
}

/* Links the held object into place; a left-over object there is removed first. */
static VtxRc publish(const char* temporary, const char* path) {
  for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
    int32_t r = _vtxSyscall(LX_LINK, (uint32_t)temporary, (uint32_t)path, 0, 0, 0, 0);
    if (!_vtxFailed(r)) return VTX_RC_OK;
    if (r != -LX_EEXIST) return _vtxRcFromLinux(-r);
    int32_t old = _vtxSyscall(LX_OPEN, (uint32_t)path, LX_O_RDWR | LX_O_CLOEXEC | LX_O_NOFOLLOW, 0, 0, 0, 0);
    if (_vtxFailed(old)) continue;
    int removed = removeUnheld(path, old);
    closeFd(old);
    if (!removed) return VTX_RC_ALREADY_EXISTS;
  }
  return VTX_RC_ALREADY_EXISTS;
}

/* Reserves the whole block; its pages take host memory only when touched. */
VTX_EXPORT VtxRc vtxAllocSharedMem(const char* name, uint32_t size, void** base) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_AllocSharedMem, &rc)) return rc;
  char path[PATH_SIZE], temporary[64];
  if (base == 0) return VTX_RC_INVALID_PARAMETER;
  *base = 0;
  if (size == 0 || size > 0x7FFFF000u) return VTX_RC_INVALID_PARAMETER;
  if (!hostPath(name, path)) return VTX_RC_INVALID_NAME;
  uint32_t rounded = (size + PAGE - 1) & ~(uint32_t)(PAGE - 1);
  int32_t fd = newObject(temporary);
  if (_vtxFailed(fd)) return _vtxRcFromLinux(-fd);
  rc = _vtxFailed(_vtxSyscall(LX_FTRUNCATE64, (uint32_t)fd, rounded, 0, 0, 0, 0)) ? VTX_RC_NOT_ENOUGH_MEMORY
       : _vtxFailed(lockHolder(fd, LX_F_OFD_SETLK, LX_F_RDLCK))               ? VTX_RC_NOT_ENOUGH_MEMORY
                                                                                : publish(temporary, path);
  _vtxSyscall(LX_UNLINK, (uint32_t)temporary, 0, 0, 0, 0, 0);
  if (rc == VTX_RC_OK) {
    rc = mapBlock(fd, rounded, path, base);
    if (rc != VTX_RC_OK) removeUnheld(path, fd);
  }
  if (rc != VTX_RC_OK) closeFd(fd);
  return rc;
}

int _vtxInSharedBlock(uint32_t start, uint32_t size) {
  int within = 0;
  _vtxLock();
  for (uint32_t i = 0; i < blockCount && !within; ++i)
    within = blocks[i].fd >= 0 && start >= blocks[i].base && start - blocks[i].base < blocks[i].size &&
             size <= blocks[i].size - (start - blocks[i].base);
  _vtxUnlock();
  return within;
}

/* The end of the process gives up every block; the last holder removes it.
   A mapping keeps its open file description, and so the lock, alive: each
   lock goes explicitly, so that the process's other access to the same block
   is the last one. */
void _vtxReleaseSharedMem(void) {
  for (uint32_t i = 0; i < blockCount; ++i) {
    if (blocks[i].fd < 0) continue;
    if (!removeUnheld(blocks[i].path, blocks[i].fd)) lockHolder(blocks[i].fd, LX_F_OFD_SETLK, LX_F_UNLCK);
    closeFd(blocks[i].fd);
    blocks[i].fd = -1;
  }
}
