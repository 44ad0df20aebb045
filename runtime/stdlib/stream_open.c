/* Opening and closing streams on disk files, devices and pipes: fopen, freopen,
   fclose, _fcloseall, _rmtmp; full names; remove and rename; temporary files
   and names. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "crt_internal.h"

/* Turns names and mode texts into open FCBs and takes them apart again. An open goes from
   openStream, which parses the name and sets up the block, through openDisk to openByte, and each
   of them undoes its own work when a later step fails. The functions that look up, add or remove
   streams hold streamListSem from start to end, and the static helpers below them rely on that
   without locking. FCB_TEMPORARY ties making and closing together: openByte keeps it only for a
   file it created, and _CloseStream deletes the file that carries it. Temporary names come from a
   process prefix and a shared counter, under two further semaphores. */
enum { PATH_BUFFER = 260, CTRL_Z = 0x1A, HANDLE_STEP = 64 };

/* The result is always 1, so a caller can return it as a failure or follow it with a comma and its
   own value, such as -1 or a null pointer. */
static int failWith(int value) {
  *_errno() = value;
  return 1;
}

static int lockList(void) {
  int rc = _CrtLock(&_CrtGlobal.streamListSem);
  if (rc != 0) _CrtSetSystemError((uint32_t)rc);
  return rc;
}

static void unlockList(const char* functionName) {
  if (_CrtUnlock(&_CrtGlobal.streamListSem) != 0) _internal_err(functionName, 0);
}

/* Whether the stream is in the list. */
static int listed(const FCB* stream) {
  /* Only addresses are compared, so a pointer to a block already freed is not followed. The list
     lock must be held. */
  for (FCB* fcb = _CrtGlobal.streamList; fcb != 0; fcb = fcb->next)
    if (fcb == stream) return 1;
  return 0;
}

/* ---- Full names ---- */

char* _fullpath(char* buffer, const char* path, size_t size) {
  if (path == 0) path = ".";
  if (_CrtLength(path) >= PATH_BUFFER) return failWith(CRT_EPATH_TOO_LONG), (char*)0;
  char* own = 0;
  /* Without a buffer the size argument is ignored and a block of PATH_BUFFER bytes is allocated,
     which the caller must free. It stays in own, so that the failure path frees it but not a
     caller's buffer. */
  if (buffer == 0) {
    buffer = own = malloc(PATH_BUFFER);
    if (buffer == 0) return failWith(CRT_ENOMEM), (char*)0;
    size = PATH_BUFFER;
  }
  VtxRc rc = vtxQueryFullName(path, buffer, (uint32_t)size);
  if (rc != VTX_RC_OK) {
    if (rc == VTX_RC_BUFFER_OVERFLOW) failWith(CRT_EPATH_TOO_LONG);
    else _CrtSetSystemError(rc);
    free(own);
    return 0;
  }
  for (char* c = buffer; *c != 0; ++c)
    if (*c == '/') *c = '\\';
  return buffer;
}

/* ---- Opening a disk file ---- */

/* The system's open for each access: the access and what happens to an
   existing file and a missing one. */
static uint32_t openModeOf(uint32_t access) {
  switch (access) {
    case FCB_READ:
      return VTX_OPEN_READ;
    case FCB_WRITE:
      return VTX_OPEN_WRITE | VTX_OPEN_CREATE | VTX_OPEN_TRUNCATE;
    case FCB_READ | FCB_UPDATE:
      return VTX_OPEN_READ | VTX_OPEN_WRITE;
    case FCB_WRITE | FCB_UPDATE:
      return VTX_OPEN_READ | VTX_OPEN_WRITE | VTX_OPEN_CREATE | VTX_OPEN_TRUNCATE;
    default:
      /* Appending, with or without update, keeps an existing file's contents. It asks for read
         access even when the stream only adds, because positionAfterOpen reads the last byte of a
         text file. */
      return VTX_OPEN_READ | VTX_OPEN_WRITE | VTX_OPEN_CREATE;
  }
}

/* The process may hold 64 handles more. */
static VtxRc moreHandles(void) {
  uint32_t total;
  return vtxSetRelMaxFH(HANDLE_STEP, &total);
}

static int openFailed(VtxRc rc) {
  if (rc == VTX_RC_SHARING_VIOLATION) return failWith(CRT_ESHARING);
  if (rc == VTX_RC_OPEN_FAILED) return failWith(CRT_ENOFILE);
  _CrtSetSystemError(rc);
  return 1;
}

/* A text stream opened to add or update loses a final Ctrl-Z, then the stream
   goes to the end for appending, else to the beginning. */
static int positionAfterOpen(FCB* fcb) {
  uint32_t at = 0;
  VtxRc rc = VTX_RC_OK;
  if (fcb->textMode && (fcb->access & (FCB_APPEND | FCB_UPDATE))) {
    rc = vtxSetFilePtr(fcb->handle, -1, VTX_SEEK_END, &at);
    /* An empty file has no last byte to look at. Its beginning is also its end, so the pointer
       already stands right for both cases. */
    if (rc == VTX_RC_NEGATIVE_SEEK) return 0;
    uint8_t last = 0;
    uint32_t got = 0;
    if (rc == VTX_RC_OK) rc = vtxRead(fcb->handle, &last, 1, &got);
    if (rc == VTX_RC_OK && got == 1 && last == CTRL_Z) {
      /* The seek left at on the last byte, which makes it the new size: a file of 10 bytes that
         ends in Ctrl-Z gives at = 9 and is cut to 9. The flag makes _ReadRaw take a Ctrl-Z that
         later ends the file as data. */
      rc = vtxSetFileSize(fcb->handle, at);
      fcb->flags |= FCB_CTRL_Z_CUT;
    }
  }
  if (rc == VTX_RC_OK) rc = vtxSetFilePtr(fcb->handle, 0, (fcb->access & FCB_APPEND) ? VTX_SEEK_END : VTX_SEEK_BEGIN, &at);
  if (rc == VTX_RC_OK) return 0;
  _CrtSetSystemError(rc);
  return 1;
}

/* A new file only (a temporary file's name taken in between is not replaced). */
static int openByte(FCB* fcb, uint32_t sharing, int createNew) {
  uint32_t mode = openModeOf(fcb->access);
  /* Sharing 0 keeps others from reading and writing, 1 from writing only, and other values deny
     nothing. */
  if (sharing == 0) mode |= VTX_OPEN_DENY_READ | VTX_OPEN_DENY_WRITE;
  else if (sharing == 1) mode |= VTX_OPEN_DENY_WRITE;
  if (fcb->flags & FCB_WRITE_THROUGH) mode |= VTX_OPEN_WRITE_THROUGH;
  if (createNew) mode |= VTX_OPEN_CREATE | VTX_OPEN_EXCLUSIVE | VTX_OPEN_PRIVATE;
  /* The block keeps the full name, so that _CloseStream still finds a temporary file after the
     current directory has changed. The old name is freed only once the new one exists, so on
     failure the block still owns a valid name. */
  char* full = _fullpath(0, fcb->fileName, PATH_BUFFER);
  if (full == 0) return 1;
  free(fcb->fileName);
  fcb->fileName = full;
  uint32_t action = 0;
  VtxRc rc = vtxOpenFile(full, mode, &fcb->handle, &action);
  if (rc == VTX_RC_TOO_MANY_OPEN_FILES) {
    rc = moreHandles();
    if (rc == VTX_RC_OK) rc = vtxOpenFile(full, mode, &fcb->handle, &action);
  }
  if (rc != VTX_RC_OK) return openFailed(rc);
  /* A file that was there before is not the stream's to delete, so it loses the temporary mark. */
  if (action != VTX_ACTION_CREATED) fcb->flags &= ~(uint32_t)FCB_TEMPORARY;
  _test_handle(fcb);
  if (fcb->flags & FCB_DEVICE_OR_PIPE) return 0;
  if (positionAfterOpen(fcb) == 0) return 0;
  /* The caller treats a failure as nothing opened and will not close the handle. */
  vtxClose(fcb->handle);
  return 1;
}

int _OpenByte(FCB* fcb, uint32_t sharing) { return openByte(fcb, sharing, 0); }

/* The name record of the empty name: the defaults and the name itself. */
static int emptyName(FileNameSpec* spec) {
  spec->ddName = 0;
  spec->blksize = STREAM_BUFFER_SIZE;
  spec->lrecl = 0;
  spec->share = 1;
  spec->nameFlags = NAME_NO_LRECL | NAME_NO_BLKSIZE;
  /* The name is an allocated block, not a literal, because it is later released with free like a
     parsed name. */
  spec->fileName = calloc(1, 1);
  return spec->fileName == 0 ? failWith(CRT_ENOMEM) : 0;
}

/* The disk half of an open: the file, the side buffer and the buffer. */
static int openDisk(FCB* fcb, uint32_t sharing, int createNew) {
  if (openByte(fcb, sharing, createNew) != 0) return 1;
  void* side = 0;
  if (vtxAllocMem(&side, SIDE_BUFFER_SIZE) != VTX_RC_OK) {
    vtxClose(fcb->handle);
    return failWith(CRT_ENOMEM);
  }
  fcb->sideBuffer = side;
  /* An unbuffered stream is complete here, as it needs only the side buffer. Otherwise a failed
     _InitBuf undoes both earlier steps, and the side buffer goes back through vtxFreeMem because
     vtxAllocMem supplied it. */
  if (fcb->bufferMode == FCB_NO_BUFFERING || _InitBuf(fcb) == 0) return 0;
  vtxClose(fcb->handle);
  vtxFreeMem(side);
  fcb->sideBuffer = 0;
  return 1;
}

/* On failure the block is gone, a reused one too. */
static FCB* openStream(const char* name, OpenModeSpec* mode, int temporary, FCB* reuse, int createNew) {
  FileNameSpec spec;
  if ((*name == 0 ? emptyName(&spec) : _Fnprs(name, &spec, 1)) != 0) {
    if (reuse != 0) _CrtDropFCB(reuse);
    return 0;
  }
  FCB* fcb = reuse;
  if (_InitFCB(&fcb, &spec, mode) != 0) {
    if (reuse != 0) _CrtDropFCB(reuse);
    else free(spec.ddName), free(spec.fileName);
    return 0;
  }
  if (temporary) fcb->flags |= FCB_TEMPORARY;
  if (fcb->kind == FCB_MEMORY) {
    failWith(CRT_EBADMODE);
    _FreeFCB(fcb, 0);
    return 0;
  }
  if (openDisk(fcb, spec.share, createNew) == 0) return fcb;
  /* openDisk has closed the handle on each of its failures, so only the block is left to release. */
  _FreeFCB(fcb, 0);
  return 0;
}

/* Takes no list lock of its own: fopen and freopen hold it around the call. */
FCB* _OpenStream(const char* name, OpenModeSpec* mode, int temporary, FCB* reuse) {
  return openStream(name, mode, temporary, reuse, 0);
}

FILE* fopen(const char* name, const char* mode) {
  if (name == 0 || *name == 0) return failWith(CRT_EBADNAME), (FILE*)0;
  if (mode == 0) return failWith(CRT_EBADMODE), (FILE*)0;
  if (lockList() != 0) return 0;
  OpenModeSpec spec;
  FCB* fcb = 0;
  if (_Fmprs(mode, &spec) == 0) fcb = _OpenStream(name, &spec, 0, 0);
  unlockList("fopen");
  return fcb;
}

/* ---- Closing ---- */

static int closeFailed(FCB* fcb, VtxRc rc) {
  fcb->state |= FCB_ERROR;
  _CrtSetSystemError(rc);
  return -1;
}

/* With keep set the block survives for reopen. A failed flush or a failed close of the handle
   returns -1 with the block still in place; once the handle is closed the block is released, even
   if the delete then makes the result -1. */
int _CloseStream(FCB* fcb, int keep) {
  if (_CrtLockStream(fcb) != 0) return -1;
  int buffered = fcb->bufferMode != FCB_NO_BUFFERING;
  /* Unwritten bytes of a temporary file are dropped, since the file is about to be deleted. */
  if (buffered && !(fcb->flags & FCB_TEMPORARY) && fcb->lastOp == FCB_OP_WRITE && _Flush(fcb) != 0) {
    _CrtUnlockStream(fcb, "_CloseStream", 0);
    return -1;
  }
  VtxRc rc = vtxClose(fcb->handle);
  if (rc != VTX_RC_OK) {
    closeFailed(fcb, rc);
    _CrtUnlockStream(fcb, "_CloseStream", 0);
    return -1;
  }
  /* The handle is closed: the block goes even when the file stays. */
  int result = 0;
  if (fcb->flags & FCB_TEMPORARY) {
    rc = vtxDelete(fcb->fileName);
    if (rc != VTX_RC_OK) result = closeFailed(fcb, rc);
  }
  if (fcb->sideBuffer != 0) vtxFreeMem(fcb->sideBuffer);
  fcb->sideBuffer = 0;
  _FreeFCB(fcb, keep);
  return result;
}

int fclose(FILE* stream) {
  if (stream == 0) return failWith(CRT_ENULLSTREAM), -1;
  if (lockList() != 0) return -1;
  /* A stream that is not listed, such as one closed before, gives -1 without being touched. */
  int result = listed(stream) ? _CloseStream(stream, 0) : -1;
  unlockList("fclose");
  return result;
}

/* Closes the streams that the test selects, each that it can: the number
   closed and whether one failed. */
static int closeEach(int (*selected)(const FCB*), int* failed) {
  int closed = 0;
  *failed = 0;
  for (FCB* fcb = _CrtGlobal.streamList; fcb != 0;) {
    /* Taken before the close, which may free the block. A stream that fails to close is passed
       over, so the loop still ends. */
    FCB* next = fcb->next;
    if (selected(fcb)) {
      if (_CloseStream(fcb, 0) == 0) ++closed;
      else *failed = 1;
    }
    fcb = next;
  }
  return closed;
}

static int notStatic(const FCB* fcb) { return !(fcb->flags & FCB_STATIC); }
static int temporary(const FCB* fcb) { return (fcb->flags & FCB_TEMPORARY) != 0; }

int _fcloseall(void) {
  if (lockList() != 0) return -1;
  int failed;
  int closed = closeEach(notStatic, &failed);
  unlockList("_fcloseall");
  return failed ? -1 : closed;
}

int _rmtmp(void) {
  if (lockList() != 0) return 0;
  int failed;
  int closed = closeEach(temporary, &failed);
  unlockList("_rmtmp");
  return closed;
}

/* ---- Reopening ---- */

/* The name that an empty name reopens, and the mode's kind against the old one. */
static const char* sameFile(FCB* stream, const char* ddName, const char* fileName, OpenModeSpec* mode) {
  const char* name = ddName != 0 ? ddName : fileName;
  if (name == 0 || *name == 0) return failWith(CRT_EBADNAME), (const char*)0;
  if (mode->kind == MODE_KIND_NOT_GIVEN) mode->kind = stream->kind;
  else if (mode->kind != stream->kind) return failWith(CRT_EBADMODE), (const char*)0;
  return name;
}

static FCB* reopen(const char* name, const char* modeText, FCB* stream) {
  char* ddName = stream->ddName;
  char* fileName = stream->fileName;
  _CloseStream(stream, 1);
  /* Cleared only after the close, because _CloseStream deletes a temporary file by fileName. From
     here the two locals own the old names. */
  stream->ddName = stream->fileName = 0;
  OpenModeSpec mode;
  int temporaryFile = (stream->flags & FCB_TEMPORARY) != 0;
  FCB* result = 0;
  if (_Fmprs(modeText, &mode) == 0) {
    /* Only a reopen under the old name stays temporary. The close has then already deleted the
       file, so a mode that creates makes it anew and openByte keeps the mark, while a mode that
       only reads finds no file. */
    if (*name != 0) temporaryFile = 0;
    else name = sameFile(stream, ddName, fileName, &mode);
    if (name != 0) result = _OpenStream(name, &mode, temporaryFile, stream);
    else _CrtDropFCB(stream);
  } else {
    /* The mode was bad, so _OpenStream, which drops a reused block on failure, is not reached and
       the kept block must go here. */
    _CrtDropFCB(stream);
  }
  /* The old names are freed last because name may point to one of them while _OpenStream parses
     it. */
  free(ddName);
  free(fileName);
  return result;
}

FILE* freopen(const char* name, const char* mode, FILE* stream) {
  if (stream == 0) return failWith(CRT_ENULLSTREAM), (FILE*)0;
  if (name == 0) return failWith(CRT_EBADNAME), (FILE*)0;
  if (mode == 0) return failWith(CRT_EBADMODE), (FILE*)0;
  if (lockList() != 0) return 0;
  FCB* result = listed(stream) ? reopen(name, mode, stream) : 0;
  unlockList("freopen");
  return result;
}

/* ---- Removing and renaming ---- */

/* The errno of a failed delete or move. */
static int fileOpFailed(VtxRc rc) {
  switch (rc) {
    case VTX_RC_ACCESS_DENIED:
      return failWith(CRT_EACCESS);
    case VTX_RC_FILE_NOT_FOUND:
    case VTX_RC_PATH_NOT_FOUND:
    case VTX_RC_FILENAME_TOO_LONG:
      return failWith(CRT_ENOTFOUND);
    case VTX_RC_NOT_SAME_DEVICE:
      return failWith(CRT_ENOT_SAME_DEVICE);
    case VTX_RC_SHARING_VIOLATION:
      return failWith(CRT_ESHARING);
    default:
      _CrtSetSystemError(rc);
      return 1;
  }
}

static void releaseName(FileNameSpec* spec) {
  free(spec->ddName);
  free(spec->fileName);
}

int remove(const char* name) {
  if (name == 0 || *name == 0) return failWith(CRT_ENOTFOUND), -1;
  FileNameSpec spec;
  if (_Fnprs(name, &spec, 0) != 0) return failWith(CRT_EBADNAME), -1;
  VtxRc rc = vtxDelete(spec.fileName);
  releaseName(&spec);
  return rc == VTX_RC_OK ? 0 : (fileOpFailed(rc), -1);
}

static int moveFile(const char* from, const char* to) {
  VtxPathInfo info;
  VtxRc rc = vtxQueryPathInfo(to, &info);
  if (rc == VTX_RC_TOO_MANY_OPEN_FILES && moreHandles() == VTX_RC_OK) rc = vtxQueryPathInfo(to, &info);
  /* An existing target is refused, not replaced. If the query fails in another way the move is
     still tried, and its own result is the one reported. */
  if (rc == VTX_RC_OK) return failWith(CRT_EACCESS);
  rc = vtxMove(from, to);
  return rc == VTX_RC_OK ? 0 : fileOpFailed(rc);
}

int rename(const char* oldName, const char* newName) {
  if (oldName == 0 || *oldName == 0 || newName == 0 || *newName == 0) return failWith(CRT_ENOTFOUND);
  FileNameSpec from, to;
  if (_Fnprs(oldName, &from, 0) != 0) return failWith(CRT_EBADNAME);
  if (_Fnprs(newName, &to, 0) != 0) {
    /* The first name is already parsed and allocated when the second one fails. */
    releaseName(&from);
    return failWith(CRT_EBADNAME);
  }
  int result = moveFile(from.fileName, to.fileName);
  releaseName(&from);
  releaseName(&to);
  return result;
}

/* ---- Temporary names and files ---- */

static int isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
static int isSeparator(char c) { return c == '\\' || c == '/'; }

static uint32_t fallbackDir(char* buffer) {
  memcpy(buffer, ".\\", 3);
  return 3;
}

/* The directory of TMP, or ".\": its length with the separator that ends it. */
uint32_t _TempDir(char* buffer) {
  const char* value = getenv("TMP");
  const char* p = value;
  while (p != 0 && isBlank(*p)) ++p;
  if (p == 0 || *p == 0) return fallbackDir(buffer);
  /* Trailing blanks go first, then one semicolon, so "C:\TEMP; " becomes "C:\TEMP". */
  uint32_t n = _CrtLength(value);
  while (n > 0 && isBlank(value[n - 1])) --n;
  if (n > 0 && value[n - 1] == ';') --n;
  if (n == 0) return fallbackDir(buffer);
  int separator = isSeparator(value[n - 1]);
  /* A closing separator is taken off for the query and put back at the end: "C:\TEMP\" has n = 8,
     is queried with 7 characters and returns 8. A root such as "C:\" or "\" keeps its separator,
     since without it the name would mean something else. A second separator at the end leads to
     the fallback. */
  if (separator && n > 1 && value[n - 2] != ':') {
    --n, separator = 0;
    if (isSeparator(value[n - 1])) return fallbackDir(buffer);
  }
  /* Room for a separator, a name of 12 characters and the terminating zero: n = 246 gives 260 and
     just fits, 247 falls back. */
  if (n + 1 + 12 + 1 > PATH_BUFFER) return fallbackDir(buffer);
  memcpy(buffer, value, n);
  buffer[n] = 0;
  VtxPathInfo info;
  if (vtxQueryPathInfo(buffer, &info) != VTX_RC_OK || !(info.attributes & VTX_FILE_DIRECTORY))
    return fallbackDir(buffer);
  if (!separator) buffer[n++] = '\\', buffer[n] = 0;
  return n;
}

/* Whether the name is free: 1 free, 0 taken, -1 an error (errno set). */
static int nameFree(const char* path) {
  VtxPathInfo info;
  VtxRc rc = vtxQueryPathInfo(path, &info);
  if (rc == VTX_RC_TOO_MANY_OPEN_FILES) {
    rc = moreHandles();
    if (rc != VTX_RC_OK) return _CrtSetSystemError(rc), -1;
    rc = vtxQueryPathInfo(path, &info);
    if (rc != VTX_RC_FILE_NOT_FOUND) rc = VTX_RC_OK;
  }
  if (rc == VTX_RC_FILE_NOT_FOUND) return 1;
  if (rc == VTX_RC_OK) return 0;
  _CrtSetSystemError(rc);
  return -1;
}

/* Fills exactly n places from the right with leading zeros and writes no terminator: 42 in 5
   places gives "00042". */
static void putDigits(char* at, uint32_t value, int n) {
  while (n-- > 0) at[n] = (char)('0' + value % 10), value /= 10;
}

/* As many values as the five digits of a name can show, 00000 to 99999. */
enum { NAME_COUNTS = 100000 };

static int findName(char* path, char* digits) {
  GlobalBlock* g = &_CrtGlobal;
  uint32_t start = g->tempNameCounter % NAME_COUNTS;
  uint32_t counter = start;
  int found = 0;
  do {
    putDigits(digits, counter, 5);
    /* Moved on before the test, so the stored counter is already past the name returned and the
       next call does not offer it again, even if no file was made. After 99999 it wraps to 0, and
       the search gives up when it is back at start. */
    counter = (counter + 1) % NAME_COUNTS;
    found = nameFree(path);
  } while (found == 0 && counter != start);
  g->tempNameCounter = counter;
  if (found < 0) return 1;
  return found ? 0 : failWith(CRT_ENO_TEMPNAME);
}

/* Appends to the directory in path, which must end in its separator and have 13 bytes of room: 3
   for the prefix, 5 for digits, 4 for the extension and the zero. findName fills in the digits.
   The semaphores are taken in this order and released in reverse; code that needs both must keep
   to it. */
int _NewName(char* path, const char* extension) {
  GlobalBlock* g = &_CrtGlobal;
  int rc = _CrtLock(&g->memFileSem);
  if (rc != 0) return _CrtSetSystemError((uint32_t)rc), 1;
  rc = _CrtLock(&g->tempNameSem);
  if (rc != 0) {
    _CrtUnlock(&g->memFileSem);
    return _CrtSetSystemError((uint32_t)rc), 1;
  }
  static char prefix[4];
  if (prefix[0] == 0) {
    VtxProcessInfo* process = 0;
    vtxGetInfoBlocks(0, &process);
    /* Three hexadecimal digits hold the process id modulo 4096: 4660 leaves 564, which is "234".
       Processes whose ids differ by 4096 share a prefix, so the check of each name is still
       needed. */
    uint32_t id = process != 0 ? process->processId % 4096 : 0;
    for (int i = 2; i >= 0; --i, id >>= 4) prefix[i] = "0123456789abcdef"[id & 15];
  }
  uint32_t n = _CrtLength(path);
  memcpy(path + n, prefix, 3);
  memcpy(path + n + 8, extension, _CrtLength(extension) + 1);
  int result = findName(path, path + n + 3);
  _CrtUnlock(&g->tempNameSem);
  _CrtUnlock(&g->memFileSem);
  return result;
}

/* Makes no file, so the name is known to be free only at the time of the check. */
char* tmpnam(char* buffer) {
  if (buffer == 0) {
    CrtLocalData* data = _CrtGetLocalData();
    /* Allocated once and used again, so a later call without a buffer overwrites the name returned
       before. */
    if (data->tmpnamBuffer == 0) data->tmpnamBuffer = malloc(PATH_BUFFER);
    if (data->tmpnamBuffer == 0) return failWith(CRT_ENOMEM), (char*)0;
    buffer = data->tmpnamBuffer;
  }
  _TempDir(buffer);
  return _NewName(buffer, ".CTN") == 0 ? buffer : 0;
}

/* A new file under each free name until one is made that no one else made. */
static FCB* openTemporary(void) {
  char dir[PATH_BUFFER];
  uint32_t n = _TempDir(dir);
  char* path = malloc(n + 13);
  if (path == 0) return failWith(CRT_ENOMEM), (FCB*)0;
  OpenModeSpec mode = {.textMode = 0, .kind = FCB_DISK, .access = FCB_WRITE | FCB_UPDATE,
                       .modeFlags = MODE_NO_LRECL | MODE_NO_BLKSIZE | MODE_NO_RECFM};
  FCB* fcb = 0;
  for (;;) {
    /* The directory is copied anew in each round because _NewName appends to whatever path holds,
       which after a failed round is a complete name. */
    memcpy(path, dir, n + 1);
    if (_NewName(path, ".CTF") != 0) break;
    fcb = openStream(path, &mode, 1, 0, 1);
    /* Only a file that appeared between the check and the exclusive open is worth another round,
       and the counter has moved on by then. openFailed passes that code to _CrtSetSystemError, so
       it is recognized by errno and __doserrno together. Success and other errors end the loop. */
    if (fcb != 0 || *_errno() != CRT_ESYSTEM || *__doserrno() != VTX_RC_FILE_EXISTS) break;
  }
  free(path);
  return fcb;
}

FILE* tmpfile(void) {
  if (lockList() != 0) return 0;
  FCB* fcb = openTemporary();
  unlockList("tmpfile");
  return fcb;
}
