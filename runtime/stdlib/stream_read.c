/* Reading streams: raw bytes from the file with the end marks of text mode, the
   CR LF translation, the buffer's refill, and the character, line and block
   readers. Text mode: CR LF is LF, a lone CR stays, a Ctrl-Z that ends a disk
   file or any Ctrl-Z from a device or pipe ends the data. */
#include <stdio.h>
#include <string.h>

#include "crt_internal.h"

enum { CR = '\r', LF = '\n', CTRL_Z = 0x1A, LINE_READ_AHEAD = 4088 };

static void setErrno(int value) { *_errno() = value; }

static uint32_t endOfFile(FCB* fcb) {
  fcb->state |= FCB_EOF;
  setErrno(CRT_EEOF);
  return 0;
}

static int moveBack(FCB* fcb, uint32_t distance) {
  uint32_t position;
  uint32_t rc = vtxSetFilePtr(fcb->handle, -(int32_t)distance, VTX_SEEK_CURRENT, &position);
  if (rc == VTX_RC_OK) return 0;
  fcb->state |= FCB_ERROR;
  _CrtSetSystemError(rc);
  return 1;
}

/* A disk file's last byte Ctrl-Z is not data: it is left in the file, where
   the next read meets it again. The result is the count without it. */
static uint32_t dropFinalCtrlZ(FCB* fcb, uint32_t total, int shortRead) {
  if (!shortRead) {
    uint8_t next;
    uint32_t got = 0;
    uint32_t rc = vtxRead(fcb->handle, &next, 1, &got);
    if (rc != VTX_RC_OK) {
      fcb->state |= FCB_ERROR;
      _CrtSetSystemError(rc);
      return 0;
    }
    if (got == 1) return moveBack(fcb, 1) ? 0 : total;
  }
  if (moveBack(fcb, 1)) return 0;
  return total == 1 ? endOfFile(fcb) : total - 1;
}

uint32_t _ReadRaw(FCB* fcb, uint8_t* destination, uint32_t count) {
  if (fcb->kind == FCB_MEMORY) return _CrtReadMemory(fcb, destination, count);
  uint32_t stored = 0;
  if (fcb->pendingByte != -1) {
    destination[stored++] = (uint8_t)fcb->pendingByte;
    fcb->pendingByte = -1;
    if (stored == count) return stored;
  }
  if (fcb->flags & FCB_END_MARKER) {
    fcb->state |= FCB_EOF;
    setErrno(CRT_EEOF);
    return stored;
  }
  uint32_t got = 0;
  uint32_t rc = vtxRead(fcb->handle, destination + stored, count - stored, &got);
  if (rc != VTX_RC_OK) {
    fcb->state |= FCB_ERROR;
    _CrtSetSystemError(rc);
    return 0;
  }
  /* A held byte is data even when the file has nothing more. */
  if (got == 0) return stored != 0 ? stored : endOfFile(fcb);
  uint32_t total = stored + got;
  if (!fcb->textMode) return total;
  if (fcb->flags & FCB_DEVICE_OR_PIPE) {
    uint8_t* mark = memchr(destination + stored, CTRL_Z, got);
    if (mark == 0) return total;
    fcb->flags |= FCB_END_MARKER;
    uint32_t before = (uint32_t)(mark - destination);
    return before == 0 ? endOfFile(fcb) : before;
  }
  if (destination[total - 1] != CTRL_Z || (fcb->flags & FCB_CTRL_Z_CUT)) return total;
  return dropFinalCtrlZ(fcb, total, got < count - stored);
}

/* Raw bytes sideBuffer[0..count) to the destination. A CR that ends them waits
   for the next read; a single CR reads its successor at once, into the side
   buffer behind it, so that the side buffer keeps the raw bytes delivered. */
uint32_t _ReadText(FCB* fcb, uint8_t* destination, uint32_t count) {
  const uint8_t* raw = fcb->sideBuffer;
  if (fcb->state & FCB_ERROR) {
    fcb->count = 0;
    return 0;
  }
  if (!fcb->textMode) {
    memcpy(destination, raw, count);
    return count;
  }
  if (count == 1) {
    destination[0] = raw[0];
    if (raw[0] != CR) return 1;
    int savedErrno = *_errno();
    if (_ReadRaw(fcb, fcb->sideBuffer + 1, 1) == 1) {
      if (raw[1] == LF) destination[0] = LF;
      else fcb->pendingByte = raw[1];
    } else {
      fcb->state &= ~(uint32_t)FCB_EOF;
    }
    *_errno() = savedErrno;
    return 1;
  }
  if (raw[count - 1] == CR) {
    fcb->pendingByte = CR;
    --count;
  }
  uint32_t delivered = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (!(raw[i] == CR && i + 1 < count && raw[i + 1] == LF)) destination[delivered++] = raw[i];
  return delivered;
}

/* The raw bytes of the file behind the buffer's unread bytes (not counting a
   held CR): in text mode each unread LF stood for LF or for CR LF, which the
   raw bytes of the refill, still in the side buffer, tell. */
uint32_t _CrtUnreadRawBytes(const FCB* fcb) {
  if (!fcb->textMode || fcb->count == 0) return fcb->count;
  const uint8_t* raw = fcb->sideBuffer;
  uint32_t total = (uint32_t)(fcb->cursor - fcb->bufferBase) + fcb->count;
  uint32_t firstUnread = total - fcb->count;
  uint32_t i = 0, rawAtFirstUnread = 0;
  for (uint32_t j = 0; j < total; ++j) {
    if (j == firstUnread) rawAtFirstUnread = i;
    i += fcb->bufferBase[j] == LF && raw[i] == CR ? 2 : 1;
  }
  return i - rawAtFirstUnread;
}

static int buffered(const FCB* fcb) { return fcb->bufferMode != FCB_NO_BUFFERING; }

/* A refill of the buffer: 0 at the end of the file or on an error. */
static uint32_t refill(FCB* fcb) {
  uint32_t want = fcb->bufferSize < SIDE_BUFFER_SIZE ? fcb->bufferSize : SIDE_BUFFER_SIZE;
  uint32_t raw = _ReadRaw(fcb, fcb->sideBuffer, want);
  if (raw == 0) return 0;
  fcb->count = _ReadText(fcb, fcb->bufferBase, raw);
  fcb->cursor = fcb->bufferBase;
  return fcb->count;
}

/* An unbuffered stream's read of up to count bytes (one raw chunk). */
static uint32_t readUnbuffered(FCB* fcb, uint8_t* destination, uint32_t count) {
  if (fcb->kind == FCB_MEMORY) return _ReadRaw(fcb, destination, count);
  uint32_t want = count < SIDE_BUFFER_SIZE ? count : SIDE_BUFFER_SIZE;
  uint32_t raw = _ReadRaw(fcb, fcb->sideBuffer, want);
  return raw == 0 ? 0 : _ReadText(fcb, destination, raw);
}

int _getcx(FCB* fcb) {
  if (_CrtStreamCheck(fcb, CHECK_GETC)) return -1;
  uint8_t c;
  if (fcb->ungetCount > 0) {
    c = fcb->ungetBytes[--fcb->ungetCount];
  } else if (buffered(fcb)) {
    if (fcb->count == 0 && refill(fcb) == 0) return -1;
    c = *fcb->cursor++;
    --fcb->count;
  } else if (readUnbuffered(fcb, &c, 1) == 0) {
    return -1;
  }
  fcb->lastOp = FCB_OP_READ;
  return c;
}

int fgetc(FILE* stream) {
  if (stream == 0) return setErrno(CRT_ENULLSTREAM), -1;
  if (_CrtLockStream(stream) != 0) return -1;
  int c = _getcx(stream);
  _CrtUnlockStream(stream, "fgetc", 173);
  return c;
}

#if CRT_MULTITHREAD
int getc(FILE* stream) { return fgetc(stream); }
#else
/* The single-thread build reads in place while the stream is reading and
   clear of errors: a pushed-back byte (the newest first), else a buffered one.
   Everything else is fgetc's. */
int getc(FILE* stream) {
  if (stream == 0 || stream->lastOp != FCB_OP_READ || (stream->state & FCB_ERROR)) return fgetc(stream);
  if (stream->ungetCount > 0) return stream->ungetBytes[--stream->ungetCount];
  if (stream->count == 0) return fgetc(stream);
  --stream->count;
  return *stream->cursor++;
}
#endif

int getchar(void) { return getc(stdin); }

int _CrtUngetc(int c, FCB* fcb) {
  if (_CrtStreamCheck(fcb, CHECK_UNGETC)) return -1;
  if (fcb->ungetCount == 2) return setErrno(CRT_EUNGET_FULL), -1;
  fcb->ungetBytes[fcb->ungetCount++] = (uint8_t)c;
  fcb->lastOp = FCB_OP_READ;
  fcb->state &= ~(uint32_t)FCB_EOF;
  return c;
}

int ungetc(int c, FILE* stream) {
  if (c == -1) return setErrno(CRT_EUNGET_EOF), -1;
  if (stream == 0) return setErrno(CRT_ENULLSTREAM), -1;
  if (_CrtLockStream(stream) != 0) return -1;
  int result = _CrtUngetc(c, stream);
  _CrtUnlockStream(stream, "ungetc", 197);
  return result;
}

/* The pushed-back bytes first, newest first: how many were taken. */
static uint32_t takePushedBack(FCB* fcb, uint8_t* destination, uint32_t room) {
  uint32_t n = 0;
  while (fcb->ungetCount > 0 && n < room) destination[n++] = fcb->ungetBytes[--fcb->ungetCount];
  return n;
}

size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
  if (stream == 0) return setErrno(CRT_ENULLSTREAM), 0;
  if (size == 0 || count == 0) return 0;
  if (_CrtLockStream(stream) != 0) return 0;
  uint32_t delivered = 0;
  if (!_CrtStreamCheck(stream, CHECK_FREAD)) {
    uint8_t* to = buffer;
    uint32_t n = size * count;
    delivered = takePushedBack(stream, to, n);
    while (delivered < n) {
      uint32_t got;
      if (buffered(stream)) {
        if (stream->count == 0 && refill(stream) == 0) break;
        got = n - delivered < stream->count ? n - delivered : stream->count;
        memcpy(to + delivered, stream->cursor, got);
        stream->cursor += got;
        stream->count -= got;
      } else if ((got = readUnbuffered(stream, to + delivered, n - delivered)) == 0) {
        break;
      }
      delivered += got;
    }
    if (delivered != 0) stream->lastOp = FCB_OP_READ;
  }
  _CrtUnlockStream(stream, "fread", 232);
  return delivered / size;
}

/* The buffered part of a line: bytes up to and including an LF. */
static uint32_t lineFromBuffer(FCB* fcb, uint8_t* to, uint32_t room, int* ended) {
  uint32_t stored = 0;
  while (stored < room && !*ended) {
    if (fcb->count == 0 && refill(fcb) == 0) break;
    uint32_t n = room - stored < fcb->count ? room - stored : fcb->count;
    const uint8_t* lf = memchr(fcb->cursor, LF, n);
    if (lf != 0) n = (uint32_t)(lf - fcb->cursor) + 1, *ended = 1;
    memcpy(to + stored, fcb->cursor, n);
    fcb->cursor += n;
    fcb->count -= n;
    stored += n;
  }
  return stored;
}

/* An unbuffered disk file reads ahead and moves the file back to just after
   the line's LF, so that the bytes behind it are read again. */
static uint32_t lineReadAhead(FCB* fcb, uint8_t* to, uint32_t room, int* ended, int* failed) {
  uint32_t stored = 0;
  while (stored < room && !*ended) {
    uint32_t want = room - stored < LINE_READ_AHEAD ? room - stored : LINE_READ_AHEAD;
    uint32_t raw = _ReadRaw(fcb, fcb->sideBuffer, want);
    if (raw == 0) break;
    uint32_t got = _ReadText(fcb, to + stored, raw);
    /* A single CR brought its LF along, behind it in the side buffer. */
    if (raw == 1 && fcb->sideBuffer[0] == CR && to[stored] == LF) raw = 2;
    const uint8_t* lf = memchr(to + stored, LF, got);
    if (lf != 0) {
      got = (uint32_t)(lf - (to + stored)) + 1;
      *ended = 1;
      const uint8_t* rawLf = memchr(fcb->sideBuffer, LF, raw);
      fcb->pendingByte = -1;
      fcb->state &= ~(uint32_t)(FCB_EOF | FCB_ERROR);
      if (moveBack(fcb, raw - (uint32_t)(rawLf - fcb->sideBuffer) - 1)) {
        *failed = 1;
        return stored + got;
      }
    }
    stored += got;
  }
  return stored;
}

/* One raw byte at a time: through the text translation, or as it is. */
static uint32_t lineByBytes(FCB* fcb, uint8_t* to, uint32_t room, int* ended, int translate) {
  uint32_t stored = 0;
  while (stored < room && !*ended) {
    uint32_t got = translate ? readUnbuffered(fcb, to + stored, 1) : _ReadRaw(fcb, to + stored, 1);
    if (got == 0) break;
    *ended = to[stored] == LF;
    ++stored;
  }
  return stored;
}

/* A line of at most room bytes, with its LF: what fgets and gets share. The
   count stored, or -1 when the line must fail. */
static int32_t readLine(FCB* fcb, uint8_t* to, uint32_t room, uint32_t* stored) {
  int ended = 0, failed = 0;
  uint32_t n = 0;
  while (fcb->ungetCount > 0 && n < room && !ended) ended = (to[n++] = fcb->ungetBytes[--fcb->ungetCount]) == LF;
  if (!ended && n < room) {
    if (buffered(fcb)) n += lineFromBuffer(fcb, to + n, room - n, &ended);
    else if (fcb->kind == FCB_MEMORY) n += lineByBytes(fcb, to + n, room - n, &ended, 0);
    else if (fcb->flags & FCB_DEVICE_OR_PIPE) n += lineByBytes(fcb, to + n, room - n, &ended, fcb->textMode);
    else n += lineReadAhead(fcb, to + n, room - n, &ended, &failed);
  }
  *stored = n;
  if (n != 0) fcb->lastOp = FCB_OP_READ;
  return n == 0 || failed || (fcb->state & FCB_ERROR) ? -1 : 0;
}

char* fgets(char* buffer, int n, FILE* stream) {
  if (stream == 0) return setErrno(CRT_ENULLSTREAM), (char*)0;
  if (_CrtLockStream(stream) != 0) return 0;
  char* result = 0;
  if (!_CrtStreamCheck(stream, CHECK_GETC)) {
    uint32_t stored = 0;
    if (n < 1) stream->state |= FCB_ERROR;
    else if (n == 1 || readLine(stream, (uint8_t*)buffer, (uint32_t)n - 1, &stored) == 0) result = buffer;
    if (result != 0) buffer[stored] = 0;
  }
  _CrtUnlockStream(stream, "fgets", 330);
  return result;
}

/* A line of standard input without its LF (and in text mode without a CR
   before it). */
char* gets(char* buffer) {
  FCB* stream = stdin;
  if (_CrtLockStream(stream) != 0) return 0;
  char* result = 0;
  uint32_t stored = 0;
  if (!_CrtStreamCheck(stream, CHECK_GETC) && readLine(stream, (uint8_t*)buffer, 0xFFFFFFFFu, &stored) == 0) {
    if (stored > 0 && buffer[stored - 1] == LF) {
      --stored;
      if (stream->textMode && stored > 0 && buffer[stored - 1] == CR) --stored;
    }
    buffer[stored] = 0;
    result = buffer;
  }
  _CrtUnlockStream(stream, "gets", 349);
  return result;
}
