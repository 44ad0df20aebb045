/* Writing streams: raw writes with the LF to CR LF translation of text mode,
   the buffered writer with full and line buffering, the character, string and
   block writers, the formatter's sink, and flushing. */
#include <stdio.h>
#include <string.h>

#include "crt_internal.h"

enum { CR = '\r', LF = '\n' };

static void setErrno(int value) { *_errno() = value; }

static void writeFailed(FCB* fcb, uint32_t rc) {
  fcb->state |= FCB_ERROR;
  _CrtSetSystemError(rc);
}

/* One write of the system: 1 when all of it was written. A write that the
   system calls a success but that wrote less reports 29 as the system's code. */
static int writeFile(FCB* fcb, const uint8_t* bytes, uint32_t count, uint32_t* written) {
  *written = 0;
  uint32_t rc = vtxWrite(fcb->handle, bytes, count, written);
  if (rc == VTX_RC_OK && *written == count) return 1;
  writeFailed(fcb, rc != VTX_RC_OK ? rc : CRT_EEOF);
  if (rc != VTX_RC_OK) *written = 0;
  return 0;
}

/* Text: each LF goes out as CR LF through the side buffer, written whenever it
   has no room for the next byte or pair. The result counts the caller's bytes
   whose translation reached the file. */
static uint32_t writeText(FCB* fcb, const uint8_t* bytes, uint32_t count) {
  uint8_t* side = fcb->sideBuffer;
  uint32_t fill = 0, done = 0, inSide = 0, written;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t need = bytes[i] == LF ? 2 : 1;
    if (SIDE_BUFFER_SIZE - fill < need) {
      if (!writeFile(fcb, side, fill, &written)) return done;
      done += inSide;
      inSide = fill = 0;
    }
    if (bytes[i] == LF) side[fill++] = CR;
    side[fill++] = bytes[i];
    ++inSide;
  }
  if (fill != 0 && !writeFile(fcb, side, fill, &written)) return done;
  return done + inSide;
}

uint32_t _WriteRaw(FCB* fcb, const uint8_t* bytes, uint32_t count) {
  if ((fcb->access & FCB_APPEND) && !(fcb->flags & FCB_DEVICE_OR_PIPE)) {
    uint32_t position;
    uint32_t rc = vtxSetFilePtr(fcb->handle, 0, VTX_SEEK_END, &position);
    if (rc != VTX_RC_OK) {
      writeFailed(fcb, rc);
      return 0;
    }
  }
  if (fcb->textMode) return writeText(fcb, bytes, count);
  uint32_t written;
  writeFile(fcb, bytes, count, &written);
  return written;
}

uint32_t _CrtWriteUnbuffered(FCB* fcb, const uint8_t* bytes, uint32_t count) {
  return _MemFileWrite(fcb, bytes, count);
}

/* The buffer written out and emptied, whatever the write did: the bytes
   written. */
static uint32_t writeOutBuffer(FCB* fcb) {
  uint32_t written = fcb->count == 0 ? 0 : _WriteRaw(fcb, fcb->bufferBase, fcb->count);
  fcb->count = 0;
  fcb->cursor = fcb->bufferBase;
  return written;
}

static void append(FCB* fcb, const uint8_t* bytes, uint32_t count) {
  memcpy(fcb->cursor, bytes, count);
  fcb->cursor += count;
  fcb->count += count;
}

/* Line buffering: the data up to its last LF goes out now. The caller's bytes
   of it that reached the file. */
static uint32_t writeLines(FCB* fcb, const uint8_t* bytes, uint32_t lines) {
  uint32_t before = fcb->count;
  if (lines <= fcb->bufferSize - fcb->count) {
    append(fcb, bytes, lines);
    uint32_t written = writeOutBuffer(fcb);
    return written >= before ? written - before : 0;
  }
  if (before != 0 && writeOutBuffer(fcb) != before) return 0;
  return _WriteRaw(fcb, bytes, lines);
}

/* The caller's bytes accepted; a buffer that the last byte fills stays full
   until the next write or flush. When a write of the buffer fails, the
   caller's bytes in it count as not accepted. */
uint32_t _WriteBuffered(FCB* fcb, const uint8_t* bytes, uint32_t count) {
  if (fcb->count >= fcb->bufferSize && writeOutBuffer(fcb) != fcb->bufferSize) return 0;
  uint32_t accepted = 0;
  if (fcb->bufferMode == FCB_LINE_BUFFERING) {
    uint32_t lines = count;
    while (lines > 0 && bytes[lines - 1] != LF) --lines;
    if (lines != 0) {
      accepted = writeLines(fcb, bytes, lines);
      if (accepted != lines) return accepted;
    }
  }
  uint32_t own = 0;
  while (accepted < count) {
    if (fcb->count == fcb->bufferSize) {
      if (writeOutBuffer(fcb) != fcb->bufferSize) return accepted - own;
      own = 0;
    }
    uint32_t room = fcb->bufferSize - fcb->count;
    uint32_t n = count - accepted < room ? count - accepted : room;
    append(fcb, bytes + accepted, n);
    accepted += n;
    own += n;
  }
  return count;
}

static uint32_t writeBytes(FCB* fcb, const uint8_t* bytes, uint32_t count) {
  return fcb->bufferMode != FCB_NO_BUFFERING ? _WriteBuffered(fcb, bytes, count)
                                             : _CrtWriteUnbuffered(fcb, bytes, count);
}

uint32_t _WriteString(FCB* fcb, const char* string) {
  uint32_t written = writeBytes(fcb, (const uint8_t*)string, _CrtLength(string));
  if (written != 0) fcb->lastOp = FCB_OP_WRITE;
  return written;
}

/* One byte, a full buffer written out first, an LF of line buffering written
   out at once: the byte, or -1. */
static int putByte(FCB* fcb, uint8_t c) {
  if (fcb->bufferMode == FCB_NO_BUFFERING) return _CrtWriteUnbuffered(fcb, &c, 1) == 1 ? c : -1;
  if (fcb->count >= fcb->bufferSize && writeOutBuffer(fcb) != fcb->bufferSize) return -1;
  append(fcb, &c, 1);
  if (fcb->bufferMode == FCB_LINE_BUFFERING && c == LF) {
    uint32_t stored = fcb->count;
    if (writeOutBuffer(fcb) != stored) return -1;
  }
  return c;
}

int fputc(int c, FILE* stream) {
  if (stream == 0) return setErrno(CRT_ENULLSTREAM), -1;
  if (_CrtLockStream(stream) != 0) return -1;
  int result = -1;
  if (!_CrtStreamCheck(stream, CHECK_PUTC)) result = putByte(stream, (uint8_t)c);
  if (result != -1) stream->lastOp = FCB_OP_WRITE;
  _CrtUnlockStream(stream, "fputc", 158);
  return result;
}

#if CRT_MULTITHREAD
int putc(int c, FILE* stream) { return fputc(c, stream); }
#else
/* The single-thread build stores in place while the stream is writing, clear
   of errors, with room in its buffer. A new-line byte always goes through
   fputc, so that line buffering writes the line out; so does everything else. */
int putc(int c, FILE* stream) {
  if (stream == 0) return fputc(c, stream);
  stream->putcSlot = (uint32_t)c;
  if ((uint8_t)c == LF || stream->count >= stream->bufferSize || stream->lastOp != FCB_OP_WRITE ||
      (stream->state & FCB_ERROR))
    return fputc((int)stream->putcSlot, stream);
  ++stream->count;
  *stream->cursor++ = (uint8_t)c;
  return (uint8_t)c;
}
#endif

int putchar(int c) { return putc(c, stdout); }

size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream) {
  if (stream == 0) return setErrno(CRT_ENULLSTREAM), 0;
  if (size == 0 || count == 0) return 0;
  if (_CrtLockStream(stream) != 0) return 0;
  uint32_t written = 0;
  if (!_CrtStreamCheck(stream, CHECK_WRITE)) written = writeBytes(stream, buffer, size * count);
  if (written != 0) stream->lastOp = FCB_OP_WRITE;
  _CrtUnlockStream(stream, "fwrite", 175);
  return written / size;
}

int fputs(const char* s, FILE* stream) {
  if (stream == 0) return setErrno(CRT_ENULLSTREAM), -1;
  if (_CrtLockStream(stream) != 0) return -1;
  int result = -1;
  if (!_CrtStreamCheck(stream, CHECK_WRITE) && s != 0 && *s != 0) {
    uint32_t written = _WriteString(stream, s);
    if (written != 0) result = (int)written;
  }
  _CrtUnlockStream(stream, "fputs", 188);
  return result;
}

int puts(const char* s) {
  FCB* stream = stdout;
  if (_CrtLockStream(stream) != 0) return -1;
  int result = -1;
  if (!_CrtStreamCheck(stream, CHECK_WRITE) && s != 0) {
    uint32_t length = _CrtLength(s);
    if ((length == 0 || _WriteString(stream, s) == length) && putByte(stream, LF) != -1) {
      result = (int)length + 1;
      stream->lastOp = FCB_OP_WRITE;
    }
  }
  _CrtUnlockStream(stream, "puts", 203);
  return result;
}

int _FmtStreamWrite(const char* bytes, FCB* fcb, uint32_t count) {
  if (_CrtStreamCheck(fcb, CHECK_PUTC)) return -1;
  uint32_t written = writeBytes(fcb, (const uint8_t*)bytes, count);
  if (written != 0) fcb->lastOp = FCB_OP_WRITE;
  return written == count ? (int)count : -1;
}

/* Input: the file moves back over what the buffer holds unread (and a held
   CR), so that the next read starts at the first unread byte. Output: the
   buffer is written out. */
int _Flush(FCB* fcb) {
  if (fcb->state & FCB_ERROR) return setErrno(CRT_ESTREAM_ERROR), 1;
  if (fcb->lastOp == FCB_OP_NONE || fcb->bufferMode == FCB_NO_BUFFERING) {
    if (fcb->bufferMode == FCB_NO_BUFFERING) fcb->ungetCount = 0;
    fcb->lastOp = FCB_OP_FLUSHED;
    return 0;
  }
  uint32_t held = fcb->pendingByte != -1;
  fcb->pendingByte = -1;
  if (fcb->lastOp == FCB_OP_READ) {
    fcb->ungetCount = 0;
    uint32_t back = fcb->count + held;
    if (back != 0 && !(fcb->flags & FCB_DEVICE_OR_PIPE)) {
      back = _CrtUnreadRawBytes(fcb) + held;
      uint32_t position;
      uint32_t rc = vtxSetFilePtr(fcb->handle, -(int32_t)back, VTX_SEEK_CURRENT, &position);
      if (rc != VTX_RC_OK) return _CrtSetSystemError(rc), 1;
      fcb->flags &= ~(uint32_t)FCB_END_MARKER;
    }
    fcb->count = 0;
    fcb->cursor = fcb->bufferBase;
  } else if (fcb->lastOp == FCB_OP_WRITE) {
    uint32_t stored = fcb->count;
    if (writeOutBuffer(fcb) != stored) return 1;
  }
  fcb->lastOp = FCB_OP_FLUSHED;
  return 0;
}

static int flushLocked(FCB* fcb) {
  if (_CrtLockStream(fcb) != 0) return 1;
  int failed = _Flush(fcb);
  _CrtUnlockStream(fcb, "fflush", 247);
  return failed;
}

int fflush(FILE* stream) {
  if (stream != 0) return flushLocked(stream) ? -1 : 0;
  GlobalBlock* g = &_CrtGlobal;
  int rc = _CrtLock(&g->streamListSem);
  if (rc != 0) return _CrtSetSystemError((uint32_t)rc), -1;
  int failed = 0;
  for (FCB* fcb = g->streamList; fcb != 0; fcb = fcb->next) failed |= flushLocked(fcb);
  if (_CrtUnlock(&g->streamListSem) != 0) _internal_err("fflush", 262);
  return failed ? -1 : 0;
}
