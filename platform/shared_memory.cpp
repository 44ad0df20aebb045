// Named shared memory over POSIX shared-memory objects: "\SHAREMEM\A\B" is the
// object "/mqz7.A.B".
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "mapping_registry.h"
#include "errno_codes.h"
#include "vtx.h"

namespace {

constexpr char kPrefixWord[] = "SHAREMEM";
constexpr size_t kPrefixWordLength = sizeof kPrefixWord - 1;
constexpr char kHostPrefix[] = "/mqz7.";

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "\SHAREMEM\" in any case and with either slash; returns the NAME after it.
const char* afterSharedMemPrefix(const char* name) {
  if (name == nullptr || !isSeparator(name[0])) return nullptr;
  for (size_t i = 0; i < kPrefixWordLength; ++i) {
    if (upperAscii(name[1 + i]) != kPrefixWord[i]) return nullptr;
  }
  const char* rest = name + 1 + kPrefixWordLength;
  return isSeparator(rest[0]) ? rest + 1 : nullptr;
}

constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, VTX_RC_FILE_NOT_FOUND},     {EEXIST, VTX_RC_ALREADY_EXISTS},
    {EACCES, VTX_RC_ACCESS_DENIED},      {EPERM, VTX_RC_ACCESS_DENIED},
    {ENAMETOOLONG, VTX_RC_INVALID_NAME}, {EINVAL, VTX_RC_INVALID_NAME},
};

// Anything else (no descriptors, no space) is a shortage of resources.
VtxRc rcForErrno(int error) { return rcForErrno(kErrnoCodes, error, VTX_RC_NOT_ENOUGH_MEMORY); }

VtxRc mapShared(int fd, size_t size, int protection, void** base) {
  void* view = mmap(nullptr, size, protection, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) return VTX_RC_NOT_ENOUGH_MEMORY;
  if (!registerMapping(view, size)) {
    munmap(view, size);
    return VTX_RC_NOT_ENOUGH_MEMORY;
  }
  *base = view;
  return VTX_RC_OK;
}

// A block of no bytes cannot be mapped, and the system's sizes are 32 bits.
VtxRc checkBlockSize(off_t size) {
  if (size <= 0) return VTX_RC_ACCESS_DENIED;
  if (static_cast<uint64_t>(size) > UINT32_MAX) return VTX_RC_NOT_ENOUGH_MEMORY;
  return VTX_RC_OK;
}

// Commits the pages now, so that a full host store fails the creation instead of
// faulting a later write into the block.
VtxRc sizeNewBlock(int fd, uint32_t size) {
  if (ftruncate(fd, size) != 0) return rcForErrno(errno);
  return posix_fallocate(fd, 0, size) == 0 ? VTX_RC_OK : VTX_RC_NOT_ENOUGH_MEMORY;
}

}  // namespace

std::string vtxSharedMemObjectName(const char* name) {
  const char* blockName = afterSharedMemPrefix(name);
  if (blockName == nullptr || blockName[0] == '\0') return "";
  std::string host = kHostPrefix;
  for (const char* p = blockName; *p != '\0'; ++p) host += isSeparator(*p) ? '.' : *p;
  // The object is a file name of the host, without the leading slash.
  if (host.size() - 1 > NAME_MAX) return "";
  return host;
}

namespace {

VtxRc getSharedMem(const char* name, bool writable, void** base, uint32_t* size) {
  if (base == nullptr || size == nullptr) return VTX_RC_INVALID_PARAMETER;
  *base = nullptr;
  *size = 0;
  std::string host = vtxSharedMemObjectName(name);
  if (host.empty()) return VTX_RC_INVALID_NAME;
  int fd = shm_open(host.c_str(), writable ? O_RDWR : O_RDONLY, 0);
  if (fd < 0) return rcForErrno(errno);
  struct stat status {};
  VtxRc rc = fstat(fd, &status) == 0 ? checkBlockSize(status.st_size) : rcForErrno(errno);
  int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
  if (rc == VTX_RC_OK) rc = mapShared(fd, static_cast<size_t>(status.st_size), protection, base);
  close(fd);
  if (rc == VTX_RC_OK) *size = static_cast<uint32_t>(status.st_size);
  return rc;
}

}  // namespace

VtxRc vtxGetSharedMem(const char* name, void** base, uint32_t* size) {
  return getSharedMem(name, true, base, size);
}

VtxRc vtxGetSharedMemReadOnly(const char* name, const void** base, uint32_t* size) {
  if (base == nullptr) return VTX_RC_INVALID_PARAMETER;
  void* view = nullptr;
  VtxRc rc = getSharedMem(name, false, &view, size);
  *base = view;
  return rc;
}

VtxRc vtxAllocSharedMem(const char* name, uint32_t size, void** base) {
  if (base == nullptr || size == 0) return VTX_RC_INVALID_PARAMETER;
  *base = nullptr;
  std::string host = vtxSharedMemObjectName(name);
  if (host.empty()) return VTX_RC_INVALID_NAME;
  int fd = shm_open(host.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return rcForErrno(errno);
  VtxRc rc = sizeNewBlock(fd, size);
  if (rc == VTX_RC_OK) rc = mapShared(fd, size, PROT_READ | PROT_WRITE, base);
  close(fd);
  if (rc != VTX_RC_OK) shm_unlink(host.c_str());
  return rc;
}

VtxRc vtxRemoveSharedMem(const char* name) {
  std::string host = vtxSharedMemObjectName(name);
  if (host.empty()) return VTX_RC_INVALID_NAME;
  return shm_unlink(host.c_str()) == 0 ? VTX_RC_OK : rcForErrno(errno);
}
