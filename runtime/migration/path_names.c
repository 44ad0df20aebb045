/* Path names: splitting and joining them, looking a file up along a path
   variable, and unique temporary names. */
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "migration.h"
#include "vtx386.h"

void* _CheckIfMem(const char* name);
char* getcwd(char* buffer, int size);

/* The caller's buffers of a full path: 260 bytes, the terminator included. */
enum { PATH_BUFFER = 260, TEMP_NAME_LENGTH = 8, TEMP_ATTEMPTS = 32 };
static const char tempExtension[] = ".ZVT";
static const char tempAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

static int isSeparator(char c) { return c == '\\' || c == '/'; }

/* n bytes of from and a terminator at out (nothing without out), at most
   what a full path's buffer holds. */
static void copyPart(char* out, const char* from, size_t n) {
  if (out == 0) return;
  if (n > PATH_BUFFER - 1) n = PATH_BUFFER - 1;
  memcpy(out, from, n);
  out[n] = 0;
}

void _splitpath(const char* path, char* drive, char* directory, char* name, char* extension) {
  if (path == 0) path = "";
  size_t driveLength = path[0] != 0 && path[1] == ':' ? 2 : 0;
  const char *rest = path + driveLength, *nameStart = rest, *dot = 0, *end = rest;
  for (; *end != 0; ++end) {
    if (isSeparator(*end)) nameStart = end + 1;
    else if (*end == '.') dot = end;
  }
  if (dot == 0 || dot < nameStart) dot = end;
  copyPart(drive, path, driveLength);
  copyPart(directory, rest, (size_t)(nameStart - rest));
  copyPart(name, nameStart, (size_t)(dot - nameStart));
  copyPart(extension, dot, (size_t)(end - dot));
}

/* Appends the text to the result of size bytes, as far as it goes. */
static void append(char* result, size_t size, size_t* at, const char* text, size_t n) {
  if (n > size - 1 - *at) n = size - 1 - *at;
  memcpy(result + *at, text, n);
  *at += n;
  result[*at] = 0;
}

static int present(const char* part) { return part != 0 && *part != 0; }

/* The path of the parts that are present, in the result of size bytes. */
static void makePath(char* result, size_t size, const char* drive, const char* directory, const char* name,
                     const char* extension) {
  size_t at = 0;
  result[0] = 0;
  if (present(drive)) append(result, size, &at, drive, 1), append(result, size, &at, ":", 1);
  if (present(directory)) {
    size_t n = strlen(directory);
    append(result, size, &at, directory, n);
    if (!isSeparator(directory[n - 1])) append(result, size, &at, "\\", 1);
  }
  if (present(name)) append(result, size, &at, name, strlen(name));
  if (present(extension)) {
    if (*extension != '.') append(result, size, &at, ".", 1);
    append(result, size, &at, extension, strlen(extension));
  }
}

void _makepath(char* result, const char* drive, const char* directory, const char* name, const char* extension) {
  if (result != 0) makePath(result, PATH_BUFFER, drive, directory, name, extension);
}

/* Whether the entry of the path variable, joined with the file name, is a
   normal file: the joined name in result. 0 found, 1 not there (or too long
   to join), -1 with errno when the search fails. */
static int searchEntry(const char* entry, size_t n, const char* file, char* result) {
  int joint = n > 0 && !isSeparator(entry[n - 1]) && entry[n - 1] != ':';
  if (n + (size_t)joint + strlen(file) + 1 > PATH_BUFFER) return 1;
  memcpy(result, entry, n);
  if (joint) result[n++] = '\\';
  strcpy(result + n, file);
  VtxPathInfo found;
  VtxRc rc = vtxFindFirst(result, VTX_FIND_NORMAL, &found);
  if (rc == VTX_RC_OK) return 0;
  if (rc == VTX_RC_PATH_NOT_FOUND || rc == VTX_RC_NO_MORE_FILES || rc == VTX_RC_FILENAME_TOO_LONG) return 1;
  _SetSystemError(rc);
  return -1;
}

void _searchenv(const char* file, const char* variable, char* result) {
  if (result == 0) return;
  VtxRc rc = vtxSearchPath(VTX_SEARCH_CURRENT_DIRECTORY, 0, file, result, PATH_BUFFER);
  if (rc == VTX_RC_OK) return;
  result[0] = 0;
  if (rc != VTX_RC_FILE_NOT_FOUND) {
    _SetSystemError(rc);
    return;
  }
  const char* value = variable != 0 ? getenv(variable) : 0;
  while (value != 0 && *value != 0) {
    size_t n = strcspn(value, ";");
    int found = n > 0 ? searchEntry(value, n, file, result) : 1;
    if (found == 0) return;
    if (found < 0) break;
    value += value[n] == ';' ? n + 1 : n;
  }
  result[0] = 0;
}

static int isDirectory(const char* name) {
  VtxPathInfo info;
  return present(name) && vtxQueryPathInfo(name, &info) == VTX_RC_OK && (info.attributes & VTX_FILE_DIRECTORY);
}

/* Whether the temporary name is free: 0 when neither a memory file nor a
   file has it, 1 when one does, -1 with errno when the memory-file lock or
   the system fails. */
static int nameTaken(const char* name) {
  GlobalBlock* g = _PGLOBAL_PTR;
  if (_MigLock(&g->memFileSem) != 0) return -1;
  int inMemory = _CheckIfMem(name) != 0;
  _MigUnlock(&g->memFileSem, "tempnam", __LINE__);
  if (inMemory) return 1;
  VtxPathInfo info;
  VtxRc rc = vtxQueryPathInfo(name, &info);
  if (rc == VTX_RC_FILE_NOT_FOUND) return 0;
  if (rc == VTX_RC_OK) return 1;
  _SetSystemError(rc);
  return -1;
}

/* The prefix followed by generated characters and the extension behind the
   stem at name: 0 for a free name, 1 when every attempt is taken, -1 with
   errno. The generator runs on from character to character and from attempt
   to attempt. */
static int generateName(char* name, size_t prefixLength) {
  size_t stem = strlen(name), count = TEMP_NAME_LENGTH - prefixLength;
  uint32_t x = (uint32_t)time(0);
  for (int attempt = 0; attempt < TEMP_ATTEMPTS; ++attempt) {
    for (size_t i = 0; i < count; ++i) {
      x = (x * 98765u + 4321u) & 0x7FFF;
      name[stem + i] = tempAlphabet[x % 36];
    }
    strcpy(name + stem + count, tempExtension);
    int taken = nameTaken(name);
    if (taken <= 0) return taken;
  }
  return 1;
}

/* The directory of a temporary name: TMP, the caller's, the root, or the
   current directory (made in *made); null when none can be had. */
static const char* tempDirectory(const char* directory, char** made) {
  const char* tmp = getenv("TMP");
  if (isDirectory(tmp)) return tmp;
  if (isDirectory(directory)) return directory;
  if (isDirectory("\\")) return "\\";
  return *made = getcwd(0, 0);
}

char* tempnam(const char* directory, const char* prefix) {
  char* made = 0;
  const char* chosen = tempDirectory(directory, &made);
  if (chosen == 0) return 0;
  size_t prefixLength = prefix != 0 ? strlen(prefix) : 0;
  size_t size = (prefixLength > TEMP_NAME_LENGTH ? prefixLength : TEMP_NAME_LENGTH) + strlen(chosen) + 6;
  char* name = malloc(size);
  int state = -1;
  if (name == 0) {
    errno = ERR0013;
  } else if (prefixLength >= TEMP_NAME_LENGTH) {
    makePath(name, size, 0, chosen, prefix, tempExtension);
    state = nameTaken(name);
  } else {
    makePath(name, size, 0, chosen, prefix, 0);
    state = generateName(name, prefixLength);
  }
  free(made);
  if (state == 0) return name;
  free(name);
  return 0;
}
