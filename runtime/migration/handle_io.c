/* Reading, writing and moving on handles: read and write with the text-mode
   conventions (CR LF line ends on disk, Ctrl-Z the end of text), lseek, tell
   and eof, and the single system reads and writes beneath them. */
#include "handle_io.h"
#include "migration.h"
#include "vtx386.h"

enum { CTRL_Z = 0x1A, CR = 0x0D, LF = 0x0A, TEXT_BUFFER = 4096 };

int _RawRead(int handle, void* buffer, uint32_t count) {
  uint32_t actual = 0;
  VtxRc rc = vtxRead((uint32_t)handle, buffer, count, &actual);
  return _MapDosError(rc, (int)actual);
}

int _RawWrite(int handle, const void* buffer, uint32_t count) {
  uint32_t actual = 0;
  VtxRc rc = vtxWrite((uint32_t)handle, buffer, count, &actual);
  if (rc == VTX_RC_OK && actual < count) return errno = ERR0045, -1;
  return _MapDosError(rc, (int)actual);
}

/* The errno of a failed move. */
static long moveFailed(VtxRc rc) {
  if (rc == VTX_RC_INVALID_HANDLE) errno = ERR0043;
  else if (rc == VTX_RC_NEGATIVE_SEEK) errno = ERR0036;
  else _SetSystemError(rc);
  return -1;
}

long lseek(int handle, long offset, int origin) {
  uint32_t position = 0;
  if (origin < VTX_SEEK_BEGIN || origin > VTX_SEEK_END) return errno = ERR0036, -1;
  VtxRc rc = vtxSetFilePtr((uint32_t)handle, (int32_t)offset, (uint32_t)origin, &position);
  if (rc == VTX_RC_SEEK_ON_DEVICE) _OrHandleFlags(handle, HANDLE_DEVICE);
  return rc == VTX_RC_OK ? (long)position : moveFailed(rc);
}

long tell(int handle) {
  uint32_t position = 0;
  VtxRc rc = vtxSetFilePtr((uint32_t)handle, 0, VTX_SEEK_CURRENT, &position);
  return rc == VTX_RC_OK ? (long)position : moveFailed(rc);
}

int eof(int handle) {
  uint32_t position = 0, end = 0;
  VtxRc rc = vtxSetFilePtr((uint32_t)handle, 0, VTX_SEEK_CURRENT, &position);
  if (rc == VTX_RC_OK) rc = vtxSetFilePtr((uint32_t)handle, 0, VTX_SEEK_END, &end);
  if (rc == VTX_RC_OK && end == position) return 1;
  if (rc == VTX_RC_OK) rc = vtxSetFilePtr((uint32_t)handle, (int32_t)position, VTX_SEEK_BEGIN, &end);
  return rc == VTX_RC_OK ? 0 : (int)moveFailed(rc);
}

/* A text read whose buffer was filled up to a final Ctrl-Z of a disk file
   reads one byte more: at the end of the file the Ctrl-Z goes; otherwise it
   is data and the byte is given back. A device found by the move back loses
   that byte (errno stays as it was). The count kept, or -1. */
static int settleCtrlZ(int handle, int got) {
  unsigned char extra;
  int more = _RawRead(handle, &extra, 1), saved;
  if (more <= 0) return more < 0 ? -1 : got - 1;
  saved = errno;
  if (lseek(handle, -1, VTX_SEEK_CURRENT) == -1) {
    if (!_TestHandleFlags(handle, HANDLE_DEVICE)) return -1;
    errno = saved;
  }
  return got;
}

/* Drops every CR from the bytes; their new count. */
static int dropCarriageReturns(char* bytes, int count) {
  int kept = 0;
  for (int i = 0; i < count; ++i)
    if (bytes[i] != CR) bytes[kept++] = bytes[i];
  return kept;
}

/* The count of the bytes before the first Ctrl-Z; count when there is none. */
static int beforeCtrlZ(const char* bytes, int count) {
  int i = 0;
  while (i < count && bytes[i] != CTRL_Z) ++i;
  return i;
}

int read(int handle, void* buffer, uint32_t count) {
  char* bytes = buffer;
  int flags = _GetHandleFlags(handle);
  if (!(flags & HANDLE_TEXT)) return _RawRead(handle, buffer, count);
  if (flags & HANDLE_CTRLZ_SEEN) return 0;
  for (;;) {
    int got = _RawRead(handle, buffer, count);
    if (got <= 0) return got;
    if (bytes[got - 1] == CTRL_Z && !(flags & (HANDLE_DEVICE | HANDLE_CTRLZ_REMOVED))) {
      got = (uint32_t)got < count ? got - 1 : settleCtrlZ(handle, got);
      if (got <= 0) return got;
    }
    if (flags & HANDLE_DEVICE) {
      int data = beforeCtrlZ(bytes, got);
      if (data < got) _OrHandleFlags(handle, HANDLE_CTRLZ_SEEN);
      if (data == 0) return 0;
      got = data;
    }
    got = dropCarriageReturns(bytes, got);
    if (got > 0) return got;
  }
}

/* Writes the bytes with a CR before each LF, through a buffer of the system's
   that is written each time it fills; the count, or -1 once a write failed. */
static int writeText(int handle, const char* bytes, uint32_t count) {
  char* buffer = 0;
  uint32_t used = 0, i;
  int result = (int)count;
  VtxRc rc = vtxAllocMem((void**)&buffer, TEXT_BUFFER);
  if (rc != VTX_RC_OK) return _MapDosError(rc, 0);
  for (i = 0; i < count && result != -1; ++i) {
    if (bytes[i] == LF) {
      buffer[used++] = CR;
      if (used == TEXT_BUFFER && _RawWrite(handle, buffer, used) == -1) result = -1;
      if (used == TEXT_BUFFER) used = 0;
    }
    buffer[used++] = bytes[i];
    if (used == TEXT_BUFFER && result != -1 && _RawWrite(handle, buffer, used) == -1) result = -1;
    if (used == TEXT_BUFFER) used = 0;
  }
  if (used > 0 && result != -1 && _RawWrite(handle, buffer, used) == -1) result = -1;
  vtxFreeMem(buffer);
  return result;
}

int write(int handle, const void* buffer, uint32_t count) {
  int flags = _GetHandleFlags(handle);
  uint32_t end = 0;
  if ((flags & HANDLE_APPEND) && !(flags & HANDLE_DEVICE)) {
    VtxRc rc = vtxSetFilePtr((uint32_t)handle, 0, VTX_SEEK_END, &end);
    if (rc == VTX_RC_SEEK_ON_DEVICE) _OrHandleFlags(handle, HANDLE_DEVICE);
    else if (rc != VTX_RC_OK) return _MapDosError(rc, 0);
  }
  if (count == 0xFFFFFFFFu) count = 0xFFFFFFFEu;
  if (!(flags & HANDLE_TEXT)) return _RawWrite(handle, buffer, count);
  return writeText(handle, buffer, count);
}
