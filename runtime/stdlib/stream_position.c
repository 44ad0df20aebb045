/* Positioning disk streams: fseek, ftell, fgetpos, fsetpos and rewind. A
   position is a byte offset in the file as stored (a text stream's CR LF
   counts two); a binary stream that may write can go beyond the end of its
   file, the gap filled with zeros at once. */
#include <stdio.h>
#include <stdlib.h>

#include "crt_internal.h"

enum { ZERO_PAGE = 4096 };

static int failWith(int value) {
  *_errno() = value;
  return 1;
}

static int systemFailed(VtxRc rc) {
  _CrtSetSystemError(rc);
  return (int)rc;
}

/* The checks of a locked stream before it is positioned. */
static int cannotPosition(const FCB* fcb) {
  if (fcb->state & FCB_ERROR) return failWith(CRT_ESTREAM_ERROR);
  if (fcb->flags & FCB_DEVICE_OR_PIPE) return failWith(CRT_ENOT_POSITIONABLE);
  return 0;
}

/* After a successful positioning: nothing read ahead or pushed back. */
static void positioned(FCB* fcb) {
  fcb->state &= ~(uint32_t)FCB_EOF;
  fcb->lastOp = FCB_OP_POSITIONED;
  fcb->ungetCount = 0;
  fcb->pendingByte = -1;
}

static int moveTo(FCB* fcb, int32_t distance, uint32_t origin, uint32_t* position) {
  VtxRc rc = vtxSetFilePtr(fcb->handle, distance, origin, position);
  return rc == VTX_RC_OK ? 0 : systemFailed(rc);
}

/* Writes gap zero bytes at the end of the file, where it stands. */
static int fillZeros(FCB* fcb, uint32_t gap) {
  void* page = 0;
  VtxRc rc = vtxAllocMem(&page, ZERO_PAGE);
  if (rc != VTX_RC_OK) return systemFailed(rc);
  int result = 0;
  while (gap > 0 && result == 0) {
    uint32_t chunk = gap < ZERO_PAGE ? gap : ZERO_PAGE, written = 0;
    rc = vtxWrite(fcb->handle, page, chunk, &written);
    if (rc == VTX_RC_OK && written != chunk) rc = VTX_RC_WRITE_FAULT;
    if (rc != VTX_RC_OK) {
      uint32_t at;
      if (written != 0) vtxSetFilePtr(fcb->handle, -(int32_t)written, VTX_SEEK_CURRENT, &at);
      result = systemFailed(rc);
    }
    if (fcb->access & FCB_APPEND) fcb->filePosition += written;
    gap -= chunk;
  }
  vtxFreeMem(page);
  return result;
}

int _SeekFile(FCB* fcb, int origin, int32_t offset) {
  uint32_t current = 0, size = 0;
  int rc = moveTo(fcb, 0, VTX_SEEK_CURRENT, &current);
  if (rc == 0) rc = moveTo(fcb, 0, VTX_SEEK_END, &size);
  if (rc != 0) return rc;
  int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? current : size;
  int64_t target = base + offset;
  /* A target before the start leaves the stream where it was. */
  if (target < 0) return moveTo(fcb, (int32_t)current, VTX_SEEK_BEGIN, &size), failWith(CRT_EBAD_SEEK);
  if (target <= size) return moveTo(fcb, (int32_t)target, VTX_SEEK_BEGIN, &current);
  /* A stream that only reads stays at the end. */
  if (fcb->access == FCB_READ) return failWith(CRT_EBAD_SEEK);
  return fillZeros(fcb, (uint32_t)(target - size));
}

/* A text stream goes to the end, or from the start to a point within the file. */
static int seekText(FCB* fcb, int32_t offset, int origin) {
  uint32_t size = 0, at;
  if (origin == SEEK_CUR) return 0;
  if (moveTo(fcb, 0, VTX_SEEK_END, &size) != 0) return 1;
  if (origin == SEEK_END || (uint32_t)offset == size) return 0;
  if ((uint32_t)offset > size) return failWith(CRT_EBAD_SEEK);
  return moveTo(fcb, offset, VTX_SEEK_BEGIN, &at);
}

static int seekLocked(FCB* fcb, int32_t offset, int origin) {
  if (cannotPosition(fcb)) return 1;
  if (fcb->textMode && origin != SEEK_SET && offset != 0) return failWith(CRT_EBAD_SEEK);
  if (_Flush(fcb) != 0) return 1;
  int rc = 0;
  if (fcb->textMode) rc = seekText(fcb, offset, origin);
  else if (origin != SEEK_CUR || offset != 0) rc = _SeekFile(fcb, origin, offset);
  if (rc != 0) {
    if (*_errno() != CRT_EBAD_SEEK) fcb->state |= FCB_ERROR;
    return 1;
  }
  positioned(fcb);
  return 0;
}

int fseek(FILE* stream, long offset, int origin) {
  if (stream == 0) return failWith(CRT_ENULLSTREAM);
  if (origin < SEEK_SET || origin > SEEK_END || (origin == SEEK_SET && offset < 0)) return failWith(CRT_EBAD_SEEK);
  if (_CrtLockStream(stream) != 0) return 1;
  int result = seekLocked(stream, (int32_t)offset, origin);
  _CrtUnlockStream(stream, "fseek", 0);
  return result;
}

static uint32_t linefeeds(const uint8_t* bytes, uint32_t n) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < n; ++i) count += bytes[i] == '\n';
  return count;
}

long _FilePosition(FCB* fcb) {
  int appending = (fcb->access & FCB_APPEND) && fcb->lastOp == FCB_OP_WRITE;
  uint32_t at = 0;
  if (moveTo(fcb, 0, appending ? VTX_SEEK_END : VTX_SEEK_CURRENT, &at) != 0) return -1;
  int buffered = fcb->bufferMode != FCB_NO_BUFFERING;
  if (buffered && fcb->lastOp == FCB_OP_WRITE)
    return (long)(at + fcb->count + (fcb->textMode ? linefeeds(fcb->bufferBase, fcb->count) : 0));
  if (buffered && fcb->lastOp == FCB_OP_READ) at -= _CrtUnreadRawBytes(fcb);
  else if (buffered) return (long)at;
  uint32_t pushedBack = (uint32_t)fcb->ungetCount;
  if (pushedBack > at) return failWith(CRT_EBAD_POSITION), -1L;
  at -= pushedBack;
  if (fcb->pendingByte != -1) --at;
  return (long)at;
}

/* The position of a locked stream, or -1. */
static long positionOf(FCB* fcb) { return cannotPosition(fcb) ? -1L : _FilePosition(fcb); }

long ftell(FILE* stream) {
  if (stream == 0) return failWith(CRT_ENULLSTREAM), -1L;
  if (_CrtLockStream(stream) != 0) return -1L;
  long position = positionOf(stream);
  _CrtUnlockStream(stream, "ftell", 0);
  return position;
}

int fgetpos(FILE* stream, fpos_t* pos) {
  if (stream == 0) return failWith(CRT_ENULLSTREAM);
  if (_CrtLockStream(stream) != 0) return 1;
  long position = positionOf(stream);
  _CrtUnlockStream(stream, "fgetpos", 0);
  if (position == -1L) return 1;
  pos->word[0] = (uint32_t)position;
  pos->word[1] = 0;
  return 0;
}

static int setLocked(FCB* fcb, const fpos_t* pos) {
  if (cannotPosition(fcb)) return 1;
  uint32_t at;
  int rc = _Flush(fcb);
  if (rc == 0 && (int32_t)pos->word[0] < 0) rc = failWith(CRT_EBAD_POSITION);
  if (rc == 0) rc = moveTo(fcb, (int32_t)pos->word[0], VTX_SEEK_BEGIN, &at);
  if (rc != 0) {
    fcb->state |= FCB_ERROR;
    return 1;
  }
  positioned(fcb);
  return 0;
}

int fsetpos(FILE* stream, const fpos_t* pos) {
  if (stream == 0) return failWith(CRT_ENULLSTREAM);
  if (_CrtLockStream(stream) != 0) return 1;
  int result = setLocked(stream, pos);
  _CrtUnlockStream(stream, "fsetpos", 0);
  return result;
}

void rewind(FILE* stream) {
  if (stream == 0) return (void)failWith(CRT_ENULLSTREAM);
  if (_CrtLockStream(stream) != 0) return;
  if (stream->flags & FCB_DEVICE_OR_PIPE) {
    failWith(CRT_ENOT_POSITIONABLE);
  } else {
    if (stream->bufferMode != FCB_NO_BUFFERING && _Flush(stream) != 0) {
      stream->count = 0;
      stream->cursor = stream->bufferBase;
    }
    uint32_t at;
    stream->state = 0;
    positioned(stream);
    if (moveTo(stream, 0, VTX_SEEK_BEGIN, &at) != 0) stream->state |= FCB_ERROR;
  }
  _CrtUnlockStream(stream, "rewind", 0);
}
