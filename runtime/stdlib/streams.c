/* Stream control blocks: the three standard streams and the stream list, the
   buffers and their rule, making, resetting and releasing a block, the buffer
   mode, and the end-of-file and error bits. */
#include <stdio.h>

#include "crt_internal.h"

/* The standard streams, linked from the list's head as stderr, stdout, stdin;
   start-up completes the prev links. */
#define STANDARD_STREAM(handleNumber, accessBits, mode, successor)                                          \
  {                                                                                                      \
    .state = 0, .bufferSize = STREAM_BUFFER_SIZE, .handle = handleNumber, .next = successor, .textMode = 1, \
    .kind = FCB_DISK, .pendingByte = -1, .access = accessBits, .bufferMode = mode,                          \
    .flags = FCB_STATIC | FCB_NO_LRECL | FCB_NO_BLKSIZE | FCB_NO_RECFM,                                    \
  }
/* Each initializer takes the address of the block before it, so stdin, the end of the list, has to
   be defined first and stderr, its head, last. */
FCB _CrtStdin = STANDARD_STREAM(0, FCB_READ, FCB_FULL_BUFFERING, 0);
FCB _CrtStdout = STANDARD_STREAM(1, FCB_WRITE, FCB_FULL_BUFFERING, &_CrtStdin);
FCB _CrtStderr = STANDARD_STREAM(2, FCB_WRITE, FCB_LINE_BUFFERING, &_CrtStdout);

CRT_EXPORTED_DATA FILE* stdin = &_CrtStdin;
CRT_EXPORTED_DATA FILE* stdout = &_CrtStdout;
CRT_EXPORTED_DATA FILE* stderr = &_CrtStderr;

/* Up to 4080 bytes come from the heap, more from the system; the address tells
   which: the system's are page-aligned. */
uint8_t* _CrtAllocBuffer(uint32_t size) {
  if (size <= HEAP_BUFFER_LIMIT) return malloc(size);
  void* base = 0;
  return vtxAllocMem(&base, size) == VTX_RC_OK ? base : 0;
}

/* The low twelve bits decide: 0x21000 goes back to the system, 0x21010 to the heap. A null pointer
   has them clear too, which is why the callers here test for null first. */
void _CrtFreeBuffer(uint8_t* buffer) {
  if (((uintptr_t)buffer & 0xFFF) == 0) vtxFreeMem(buffer);
  else free(buffer);
}

static void setErrno(int value) { *_errno() = value; }

/* Takes its size from bufferSize, so _InitFCB or other code must have set that before. On failure
   both bufferBase and cursor are null. */
int _InitBuf(FCB* fcb) {
  fcb->bufferBase = _CrtAllocBuffer(fcb->bufferSize);
  fcb->cursor = fcb->bufferBase;
  if (fcb->bufferBase != 0) return 0;
  setErrno(CRT_ENOMEM);
  return 1;
}

static uint32_t flagsOf(const FileNameSpec* name, const OpenModeSpec* mode) {
  uint32_t flags = 0;
  if (name->nameFlags & NAME_WRITE_THROUGH) flags |= FCB_WRITE_THROUGH;
  if (mode->modeFlags & MODE_RECFM_VARIABLE) flags |= FCB_RECFM_VARIABLE;
  /* A record length given by either the mode or the name is enough to keep this flag off; the
     block size below follows the same rule, while the record format is asked of the mode alone. */
  if ((mode->modeFlags & MODE_NO_LRECL) && (name->nameFlags & NAME_NO_LRECL)) flags |= FCB_NO_LRECL;
  if ((mode->modeFlags & MODE_NO_BLKSIZE) && (name->nameFlags & NAME_NO_BLKSIZE)) flags |= FCB_NO_BLKSIZE;
  if (mode->modeFlags & MODE_NO_RECFM) flags |= FCB_NO_RECFM;
  return flags;
}

/* A prev of 0 marks the head of the list; _CrtDropFCB relies on it when it unlinks a block. */
static void linkAtHead(FCB* fcb) {
  GlobalBlock* g = &_CrtGlobal;
  fcb->prev = 0;
  fcb->next = g->streamList;
  if (g->streamList != 0) g->streamList->prev = fcb;
  g->streamList = fcb;
}

/* A null *slot asks for a new block; otherwise the block there is set up again and keeps its place
   in the list. No buffer is allocated here, only bufferSize is chosen, which _InitBuf then uses. */
int _InitFCB(FCB** slot, FileNameSpec* name, OpenModeSpec* mode) {
  FCB* fcb = *slot;
  int fresh = fcb == 0;
  if (fresh) {
    fcb = calloc(1, sizeof(FCB));
    if (fcb == 0) {
      setErrno(CRT_ENOMEM);
      return 1;
    }
  } else {
    /* The static bit must survive, or _CrtDropFCB would pass a standard stream's block to free.
       Dropping FCB_CALLER_BUFFER makes the next buffer count as the library's own. */
    fcb->flags &= FCB_STATIC;
    fcb->cursor = 0;
    fcb->count = 0;
    fcb->state = 0;
    fcb->ungetCount = 0;
    fcb->memBlock = 0;
    fcb->memOffset = 0;
  }
  fcb->flags |= flagsOf(name, mode);
  /* The block takes over these two pointers without copying the strings, and _CrtDropFCB later
     frees them. */
  fcb->ddName = name->ddName;
  fcb->fileName = name->fileName;
  fcb->textMode = mode->textMode;
  fcb->kind = mode->kind == FCB_MEMORY ? FCB_MEMORY : FCB_DISK;
  /* Zero is a valid byte, so -1 stands for none held; _Flush counts any other value as one more
     byte to move back over. */
  fcb->pendingByte = -1;
  fcb->access = mode->access;
  if (mode->kind == FCB_MEMORY || (name->nameFlags & NAME_MEMORY)) {
    fcb->kind = FCB_MEMORY;
    fcb->bufferMode = FCB_NO_BUFFERING;
    fcb->bufferSize = 0;
  } else {
    fcb->bufferMode = FCB_FULL_BUFFERING;
    fcb->bufferSize = STREAM_BUFFER_SIZE;
    /* The mode's block size wins over the name's, and the default stays only when neither gives
       one: 512 in the mode and 1024 in the name make a buffer of 512. */
    if (!(mode->modeFlags & MODE_NO_BLKSIZE)) fcb->bufferSize = mode->blksize;
    else if (!(name->nameFlags & NAME_NO_BLKSIZE)) fcb->bufferSize = name->blksize;
  }
  fcb->lastOp = FCB_OP_NONE;
#if CRT_MULTITHREAD
  uint32_t rc = _CreateSem(&fcb->lock, 0);
  if (rc != 0) {
    _CrtSetSystemError(rc);
    /* A new block is not linked yet, so freeing it undoes everything; a reused one still belongs
       to its slot and the list. */
    if (fresh) free(fcb);
    return 1;
  }
#endif
  /* The slot and the list see the new block only after the last step that can fail. */
  if (fresh) {
    *slot = fcb;
    linkAtHead(fcb);
  }
  return 0;
}

/* A static block loses its names but stays in the list; any other is unlinked before its memory
   goes. */
void _CrtDropFCB(FCB* fcb) {
  free(fcb->ddName);
  free(fcb->fileName);
  fcb->ddName = fcb->fileName = 0;
  if (fcb->flags & FCB_STATIC) return;
  if (fcb->next != 0) fcb->next->prev = fcb->prev;
  if (fcb->prev != 0) fcb->prev->next = fcb->next;
  else _CrtGlobal.streamList = fcb->next;
  free(fcb);
}

/* With keep set, the names, the list links and the block itself remain. Nothing is written out
   here, so output still in the buffer is lost unless a flush came first. */
void _FreeFCB(FCB* fcb, int keep) {
  if (fcb->bufferMode != FCB_NO_BUFFERING && !(fcb->flags & FCB_CALLER_BUFFER) && fcb->bufferBase != 0) {
    _CrtFreeBuffer(fcb->bufferBase);
    fcb->bufferBase = 0;
  }
#if CRT_MULTITHREAD
  /* The caller may hold it (a stream being closed) or not (the end of the library). */
  if (fcb->lock.count >= 0 && _ReleaseSem(&fcb->lock) != 0) _internal_err("_FreeFCB", 58);
  _CloseSem(&fcb->lock);
#endif
  if (!keep) _CrtDropFCB(fcb);
}

/* Has to run after _InitFCB, which sets both the flags and the buffer mode afresh. A failed query
   leaves the block as for a file. The flag keeps _WriteRaw and _Flush from seeking; only a device
   also changes to line buffering. */
void _test_handle(FCB* fcb) {
  uint32_t type = 0;
  if (vtxQueryHType(fcb->handle, &type) != VTX_RC_OK || type == VTX_HANDLE_FILE) return;
  fcb->flags |= FCB_DEVICE_OR_PIPE;
  if (type == VTX_HANDLE_DEVICE) fcb->bufferMode = FCB_LINE_BUFFERING;
}

/* On a nonzero result the semaphore is not held, so the caller must return without unlocking. */
int _CrtLockStream(FCB* fcb) {
  int rc = _CrtLock(&fcb->lock);
  if (rc != 0) _CrtSetSystemError((uint32_t)rc);
  return rc;
}

void _CrtUnlockStream(FCB* fcb, const char* functionName, int line) {
  if (_CrtUnlock(&fcb->lock) != 0) _internal_err(functionName, line);
}

/* The checks of setvbuf under the stream's semaphore, then the new buffer. */
static int changeBuffer(FCB* fcb, char* buffer, int mode, uint32_t size) {
  if (fcb->kind == FCB_MEMORY) {
    setErrno(CRT_EMEMFILE_BUFFER);
    return 1;
  }
  /* A flush leaves FCB_OP_FLUSHED, not FCB_OP_NONE, so flushing a used stream does not make its
     buffer changeable again. */
  if (fcb->lastOp != FCB_OP_NONE) {
    setErrno(CRT_EBUFFER_IN_USE);
    return 1;
  }
  uint8_t* base = 0;
  if (mode == FCB_NO_BUFFERING) size = 0;
  else if (buffer != 0) base = (uint8_t*)buffer;
  else {
    if (size == 0) size = STREAM_BUFFER_SIZE;
    base = _CrtAllocBuffer(size);
    if (base == 0) {
      setErrno(CRT_ENOMEM);
      return 1;
    }
  }
  /* The old buffer goes only once the new one is at hand, so a failed allocation leaves the stream
     as it was. The flag has to be tested before the next line clears it. */
  if (fcb->bufferBase != 0 && !(fcb->flags & FCB_CALLER_BUFFER)) _CrtFreeBuffer(fcb->bufferBase);
  fcb->flags &= ~(uint32_t)FCB_CALLER_BUFFER;
  /* Without buffering base is null even if the caller passed a buffer, and that buffer is then not
     marked as in use. */
  if (base != 0 && buffer != 0) fcb->flags |= FCB_CALLER_BUFFER;
  fcb->bufferBase = base;
  fcb->cursor = base;
  fcb->bufferMode = (uint32_t)mode;
  fcb->bufferSize = size;
  return 0;
}

int setvbuf(FILE* stream, char* buffer, int mode, size_t size) {
  if (stream == 0) return setErrno(CRT_ENULLSTREAM), 1;
  if (mode != FCB_FULL_BUFFERING && mode != FCB_LINE_BUFFERING && mode != FCB_NO_BUFFERING)
    return setErrno(CRT_EBUFFER_MODE), 1;
  /* A zero size is refused only with a caller's buffer; without one, changeBuffer takes the
     default size. */
  if (mode != FCB_NO_BUFFERING && buffer != 0 && size == 0) return setErrno(CRT_EBUFFER_SIZE), 1;
  if (_CrtLockStream(stream) != 0) return 1;
  int result = changeBuffer(stream, buffer, mode, size);
  _CrtUnlockStream(stream, "setvbuf", 197);
  return result;
}

/* The buffer must hold STREAM_BUFFER_SIZE bytes, as the caller cannot give a size. A failure shows
   only in errno. */
void setbuf(FILE* stream, char* buffer) {
  if (buffer != 0) setvbuf(stream, buffer, FCB_FULL_BUFFERING, STREAM_BUFFER_SIZE);
  else setvbuf(stream, 0, FCB_NO_BUFFERING, 0);
}

void clearerr(FILE* stream) {
  if (stream == 0) return setErrno(CRT_ENULLSTREAM);
  if (_CrtLockStream(stream) != 0) _internal_err("clearerr", 221);
  /* Clears the end-of-file bit as well as the error bit, so after a read at the end of the file a
     write is refused again by READ_BEFORE_EOF. */
  stream->state = 0;
  _CrtUnlockStream(stream, "clearerr", 224);
}

/* The bit of state (0 or 1), or -1 when the semaphore cannot be taken. */
static int stateBit(FCB* stream, uint32_t bit, const char* functionName) {
  if (stream == 0) return setErrno(CRT_ENULLSTREAM), 0;
  if (_CrtLockStream(stream) != 0) return -1;
  int set = (stream->state & bit) != 0;
  _CrtUnlockStream(stream, functionName, 235);
  return set;
}

int feof(FILE* stream) {
  int set = stateBit(stream, FCB_EOF, "feof");
  return set < 0 ? 0 : set;
}

/* Gives 2 for a set error bit and 1 when the semaphore could not be taken, so both count as an
   error; feof answers 0 in the second case. */
int ferror(FILE* stream) {
  int set = stateBit(stream, FCB_ERROR, "ferror");
  return set < 0 ? 1 : set * 2;
}

/* Start-up: each standard stream classified, linked back, and given its buffer
   and side buffer from the system. */
int _CrtStreamsInit(void) {
  FCB* const streams[] = {&_CrtStdin, &_CrtStdout, &_CrtStderr};
  _CrtStdin.prev = &_CrtStdout;
  _CrtStdout.prev = &_CrtStderr;
  _CrtGlobal.streamList = &_CrtStderr;
  for (int i = 0; i < 3; ++i) _test_handle(streams[i]);
  for (int i = 0; i < 3; ++i) {
    void* buffer = 0;
    void* side = 0;
    /* Page-aligned memory from the system, which _CrtFreeBuffer recognizes by its address whatever
       the size. */
    if (vtxAllocMem(&buffer, STREAM_BUFFER_SIZE) != VTX_RC_OK) return 1;
    streams[i]->bufferBase = buffer;
    streams[i]->cursor = buffer;
    if (vtxAllocMem(&side, SIDE_BUFFER_SIZE) != VTX_RC_OK) return 1;
    streams[i]->sideBuffer = side;
  }
  return 0;
}

/* The end: each standard stream still open (with its side buffer) returned
   and its block released (its semaphore closed). */
void _CrtStreamsEnd(void) {
  FCB* const streams[] = {&_CrtStderr, &_CrtStdin, &_CrtStdout};
  for (int i = 0; i < 3; ++i) {
    /* The side buffer doubles as the mark of an open stream; clearing it below makes a second call
       pass the stream over. */
    if (streams[i]->sideBuffer == 0) continue;
    vtxFreeMem(streams[i]->sideBuffer);
    streams[i]->sideBuffer = 0;
    _FreeFCB(streams[i], 0);
  }
}

/* The checks on entry of the stream functions, in the order each makes them:
   what is checked, the errno, and whether a failure sets the error bit. */
enum { IN_ERROR, LAST_WRITE, NOT_READABLE, NOT_WRITABLE, READ_BEFORE_EOF };
typedef struct StreamCheck {
  uint8_t what;
  uint8_t errnoValue;
  /* Where this is 1, the failure sticks: later calls meet IN_ERROR first until the bit is cleared,
     for instance by clearerr. A write refused under CHECK_WRITE for the access or a preceding read
     leaves the stream usable. */
  uint8_t setsError;
} StreamCheck;
/* Indexed by the CHECK_ constants. The order in a row decides which errno is reported when several
   checks fail: on a write-only stream just written to, CHECK_GETC gives CRT_EREAD_AFTER_WRITE but
   CHECK_FREAD gives CRT_ENOT_READABLE. */
static const StreamCheck streamChecks[][3] = {
    [CHECK_GETC] = {{IN_ERROR, CRT_ESTREAM_ERROR, 1}, {LAST_WRITE, CRT_EREAD_AFTER_WRITE, 1},
                    {NOT_READABLE, CRT_ENOT_READABLE, 1}},
    [CHECK_FREAD] = {{IN_ERROR, CRT_ESTREAM_ERROR, 1}, {NOT_READABLE, CRT_ENOT_READABLE, 1},
                     {LAST_WRITE, CRT_EREAD_AFTER_WRITE, 1}},
    [CHECK_UNGETC] = {{IN_ERROR, CRT_ESTREAM_ERROR, 1}, {LAST_WRITE, CRT_EUNGET_AFTER_WRITE, 1},
                      {NOT_READABLE, CRT_ENOT_READABLE, 1}},
    [CHECK_PUTC] = {{IN_ERROR, CRT_ESTREAM_ERROR, 1}, {NOT_WRITABLE, CRT_ENOT_WRITABLE, 1},
                    {READ_BEFORE_EOF, CRT_EWRITE_AFTER_READ, 1}},
    [CHECK_WRITE] = {{IN_ERROR, CRT_ESTREAM_ERROR, 1}, {NOT_WRITABLE, CRT_ENOT_WRITABLE, 0},
                     {READ_BEFORE_EOF, CRT_EWRITE_AFTER_READ, 0}},
};

static int checkFails(const FCB* fcb, int what) {
  switch (what) {
    case IN_ERROR:
      return (fcb->state & FCB_ERROR) != 0;
    case LAST_WRITE:
      return fcb->lastOp == FCB_OP_WRITE;
    case NOT_READABLE:
      return !(fcb->access & (FCB_READ | FCB_UPDATE));
    case NOT_WRITABLE:
      return !(fcb->access & (FCB_WRITE | FCB_APPEND | FCB_UPDATE));
    default:
      /* While unread bytes may remain, the file's position is ahead of the reader's. _Flush moves
         it back and changes lastOp, which lifts this check. */
      return fcb->lastOp == FCB_OP_READ && !(fcb->state & FCB_EOF);
  }
}

/* 0 when the function may go on: a write after a read that met the end of the
   file starts the buffer again empty. */
int _CrtStreamCheck(FCB* fcb, int kind) {
  for (int i = 0; i < 3; ++i) {
    const StreamCheck* check = &streamChecks[kind][i];
    if (!checkFails(fcb, check->what)) continue;
    setErrno(check->errnoValue);
    if (check->setsError) fcb->state |= FCB_ERROR;
    return 1;
  }
  /* Reached after a read only with the end-of-file bit set, since READ_BEFORE_EOF stops the other
     case. In reading, count is the unread bytes; in writing, the stored ones. Without the reset,
     append would go on from where reading stopped. */
  if ((kind == CHECK_PUTC || kind == CHECK_WRITE) && fcb->lastOp == FCB_OP_READ) {
    fcb->cursor = fcb->bufferBase;
    fcb->count = 0;
  }
  return 0;
}
