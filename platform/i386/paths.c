/* Path information, the path search and the directory search. */
#include "substitute.h"

/* Answers questions about paths by turning system names into host paths with _vtxJoinPath and
   asking Linux through statName. The path search tries one directory after another with tryIn, and
   vtxFindFirst looks up a single name. vtxQueryFullName works on the text alone, apart from
   fetching the current directory, and does not check that the file exists. Results reach the
   caller's buffer only once they are known to fit. */
enum { MAX_PATH = 4096 };

/* stat64 of a system name; the mode and the low word of the size. */
static int32_t statName(const char* name, uint32_t* mode, uint32_t* size) {
  /* Gives 0 or a negative Linux error; mode and size are written only on success. */
  char path[MAX_PATH];
  if (!_vtxJoinPath(path, sizeof path, "", 0, name)) return -LX_ENAMETOOLONG;
  uint32_t status[LX_STAT64_SIZE / 4];
  int32_t r = _vtxSyscall(LX_STAT64, (uint32_t)path, (uint32_t)status, 0, 0, 0, 0);
  if (_vtxFailed(r)) return r;
  *mode = status[LX_STAT64_MODE / 4];
  *size = status[LX_STAT64_SIZE_LOW / 4];
  return 0;
}

VTX_EXPORT VtxRc vtxQueryPathInfo(const char* path, VtxPathInfo* info) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_QueryPathInfo, &rc)) return rc;
  if (path == 0 || info == 0) return VTX_RC_INVALID_PARAMETER;
  if (*path == 0) return VTX_RC_INVALID_NAME;
  uint32_t mode = 0, size = 0;
  int32_t r = statName(path, &mode, &size);
  /* The error is negated because _vtxRcFromLinux is given the positive number. */
  if (_vtxFailed(r)) return _vtxRcFromLinux(-r);
  info->attributes = (mode & LX_S_IFMT) == LX_S_IFDIR ? VTX_FILE_DIRECTORY : 0;
  info->size = size;
  return VTX_RC_OK;
}

/* Whether dir/name is a file that is not a directory; the name in buffer. */
static VtxRc tryIn(const char* dir, size_t dirLength, const char* fileName, char* buffer, uint32_t size) {
  char path[MAX_PATH];
  if (!_vtxJoinPath(path, sizeof path, dir, dirLength, fileName)) return VTX_RC_FILE_NOT_FOUND;
  uint32_t mode = 0, length = 0;
  /* Any failure of the status call counts as not found here, so the search moves on to the next
     directory. */
  if (statName(path, &mode, &length) != 0 || (mode & LX_S_IFMT) == LX_S_IFDIR) return VTX_RC_FILE_NOT_FOUND;
  size_t n = _vtxStrLen(path);
  /* The zero byte needs room too: a path of 10 characters takes a buffer of 11. */
  if (n + 1 > size) return VTX_RC_BUFFER_OVERFLOW;
  _vtxCopy(buffer, path, n + 1);
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxSearchPath(uint32_t flags, const char* pathList, const char* fileName, char* buffer,
                               uint32_t size) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_SearchPath, &rc)) return rc;
  if (fileName == 0 || buffer == 0 || *fileName == 0) return VTX_RC_INVALID_PARAMETER;
  /* The current directory comes before the list, and only when the flag asks for it. */
  if (flags & VTX_SEARCH_CURRENT_DIRECTORY) {
    char cwd[MAX_PATH];
    int32_t n = _vtxSyscall(LX_GETCWD, (uint32_t)cwd, sizeof cwd, 0, 0, 0, 0);
    if (!_vtxFailed(n)) {
      rc = tryIn(cwd, _vtxStrLen(cwd), fileName, buffer, size);
      /* Only "not found" goes on. A match that does not fit the buffer ends the search, so a later
         directory's file is not returned in its place. */
      if (rc != VTX_RC_FILE_NOT_FOUND) return rc;
    }
  }
  while (pathList != 0 && *pathList != 0) {
    const char* end = pathList;
    while (*end != 0 && *end != ';') ++end;
    if (end > pathList) {
      rc = tryIn(pathList, (size_t)(end - pathList), fileName, buffer, size);
      if (rc != VTX_RC_FILE_NOT_FOUND) return rc;
    }
    pathList = *end == ';' ? end + 1 : end;
  }
  return VTX_RC_FILE_NOT_FOUND;
}

/* Whether the directory part of a host path (up to its last '/') exists. */
static int directoryExists(char* path) {
  /* Cuts the path just after its last '/', so "/a/b" is checked as "/a/". The byte is put back
     afterwards, so the path must be writable but ends up unchanged. */
  size_t n = _vtxStrLen(path);
  while (n > 0 && path[n - 1] != '/') --n;
  /* Without a '/' the name lies in the current directory, which is taken to exist. */
  if (n == 0) return 1;
  char kept = path[n];
  path[n] = 0;
  uint32_t mode = 0, size = 0;
  int exists = statName(path, &mode, &size) == 0 && (mode & LX_S_IFMT) == LX_S_IFDIR;
  path[n] = kept;
  return exists;
}

VTX_EXPORT VtxRc vtxFindFirst(const char* name, uint32_t attributes, VtxPathInfo* found) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_FindFirst, &rc)) return rc;
  if (name == 0 || found == 0 || attributes != VTX_FIND_NORMAL) return VTX_RC_INVALID_PARAMETER;
  char path[MAX_PATH];
  if (!_vtxJoinPath(path, sizeof path, "", 0, name)) return VTX_RC_FILENAME_TOO_LONG;
  uint32_t mode = 0, size = 0;
  int32_t r = statName(path, &mode, &size);
  if (r == -LX_ENAMETOOLONG) return VTX_RC_FILENAME_TOO_LONG;
  /* Linux reports ENOENT both for a missing file and for a missing directory before it. Checking
     the directory part separates them: "/a/b" is path not found when /a is missing, and no more
     files when only b is. */
  if (r == -LX_ENOTDIR || (r == -LX_ENOENT && !directoryExists(path))) return VTX_RC_PATH_NOT_FOUND;
  if (r == -LX_ENOENT || (r == 0 && (mode & LX_S_IFMT) == LX_S_IFDIR)) return VTX_RC_NO_MORE_FILES;
  if (_vtxFailed(r)) return _vtxRcFromLinux(-r);
  /* Read-only means that no write bit is set, for owner, group or others. */
  found->attributes = VTX_FILE_ARCHIVED | ((mode & 0222) ? 0 : VTX_FILE_READ_ONLY);
  found->size = size;
  return VTX_RC_OK;
}

/* The components of a host path onto the full name at *at: '.' dropped, '..'
   back to the previous separator. */
static int appendComponents(char* full, size_t* at, size_t size, const char* path) {
  while (*path != 0) {
    while (*path == '/') ++path;
    const char* end = path;
    while (*end != 0 && *end != '/') ++end;
    size_t n = (size_t)(end - path);
    /* The first three characters, "C:\", are never removed. From "C:\A\B" the length goes from 6
       to 4, leaving "C:\A"; from "C:\A" it goes to 3, and a further ".." changes nothing. */
    if (n == 2 && path[0] == '.' && path[1] == '.') {
      while (*at > 3 && full[*at - 1] != '\\') --*at;
      if (*at > 3) --*at;
    } else if (n > 0 && !(n == 1 && path[0] == '.')) {
      /* The 2 allows for a separator and the closing zero byte, which the caller adds. */
      if (*at + n + 2 > size) return 0;
      /* Right after "C:\" there is a separator already, so none is added. */
      if (full[*at - 1] != '\\') full[(*at)++] = '\\';
      _vtxCopy(full + *at, path, n);
      *at += n;
    }
    path = end;
  }
  return 1;
}

VTX_EXPORT VtxRc vtxQueryFullName(const char* name, char* buffer, uint32_t size) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_QueryFullName, &rc)) return rc;
  if (name == 0 || buffer == 0 || *name == 0) return VTX_RC_INVALID_PARAMETER;
  char path[MAX_PATH], full[MAX_PATH] = "C:\\";
  if (!_vtxJoinPath(path, sizeof path, "", 0, name)) return VTX_RC_FILENAME_TOO_LONG;
  /* The length of "C:\"; appendComponents relies on at never being less. */
  size_t at = 3;
  /* A relative name is put after the current directory: "../x" in /home/u gives "C:\home\x". */
  if (path[0] != '/') {
    char cwd[MAX_PATH];
    int32_t n = _vtxSyscall(LX_GETCWD, (uint32_t)cwd, sizeof cwd, 0, 0, 0, 0);
    if (_vtxFailed(n)) return _vtxRcFromLinux(-n);
    if (!appendComponents(full, &at, sizeof full, cwd)) return VTX_RC_FILENAME_TOO_LONG;
  }
  if (!appendComponents(full, &at, sizeof full, path)) return VTX_RC_FILENAME_TOO_LONG;
  if (at + 1 > size) return VTX_RC_BUFFER_OVERFLOW;
  full[at] = 0;
  _vtxCopy(buffer, full, at + 1);
  return VTX_RC_OK;
}
