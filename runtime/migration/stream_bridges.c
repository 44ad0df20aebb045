/* Bridges between system handles and the standard library's streams: a stream
   on an open handle, the handle of a stream, flushing every stream, and the
   character functions of the standard streams. */
#include <stdio.h>

#include "crt_records.h"
#include "migration.h"
#include "vtx386.h"

/* The standard library's stream layer. */
int _InitFCB(FCB** slot, FileNameSpec* name, OpenModeSpec* mode);
void _FreeFCB(FCB* fcb, int keep);
int _InitBuf(FCB* fcb);
void _test_handle(FCB* fcb);
int _Fmprs(const char* mode, OpenModeSpec* spec);
int _Flush(FCB* fcb);

enum { STREAM_READ = 1, STREAM_WRITE = 2, STREAM_APPEND = 4, STREAM_UPDATE = 8 };
enum { STREAM_DEVICE = 0x0080, STREAM_CTRLZ_REMOVED = 0x2000 };
enum { KIND_DISK = 0, KIND_MEMORY = 1, BUFFER_NONE = 3, SIDE_BUFFER = 8192 };

/* Whether a handle of the system access (0 read, 1 write, 2 both) and append
   flag serves a stream of the access bits; another access is an internal error. */
static int accessFits(uint32_t streamAccess, uint32_t handleAccess, int append) {
  int reads = handleAccess != VTX_MODE_WRITE_ONLY, writes = handleAccess != VTX_MODE_READ_ONLY;
  int both = handleAccess == VTX_MODE_READ_WRITE;
  switch (streamAccess) {
    case STREAM_READ: return reads;
    case STREAM_WRITE: return writes && !append;
    case STREAM_APPEND: return writes;
    case STREAM_READ | STREAM_UPDATE:
    case STREAM_WRITE | STREAM_UPDATE: return both && !append;
    case STREAM_APPEND | STREAM_UPDATE: return both;
    default: _internal_err("_Verify_Handle", __LINE__); return 0;
  }
}

/* Gives the stream up: null. */
static FCB* dropStream(FCB* fcb) {
  if (fcb->sideBuffer != 0) vtxFreeMem(fcb->sideBuffer);
  fcb->sideBuffer = 0;
  _FreeFCB(fcb, 0);
  return 0;
}

/* A disk stream's handle at the end for appending, at the start otherwise. */
static int placeHandle(FCB* fcb) {
  if (fcb->flags & STREAM_DEVICE) return 1;
  uint32_t origin = fcb->access & STREAM_APPEND ? VTX_SEEK_END : VTX_SEEK_BEGIN, position = 0;
  VtxRc rc = vtxSetFilePtr(fcb->handle, 0, origin, &position);
  if (rc != VTX_RC_OK) {
    _SetSystemError(rc);
    return 0;
  }
  if (origin == VTX_SEEK_END) fcb->filePosition = position;
  return 1;
}

/* A stream on the handle with the parsed mode, or null. */
static FCB* _Verify_Handle(int handle, OpenModeSpec* mode) {
  uint32_t openMode = 0;
  if (mode->kind == KIND_MEMORY) {
    errno = ERR0003;
    return 0;
  }
  if (mode->kind == MODE_KIND_NOT_GIVEN) mode->kind = KIND_DISK;
  if (vtxQueryOpenMode((uint32_t)handle, &openMode) != VTX_RC_OK) {
    errno = ERR0043;
    return 0;
  }
  /* What a name without options gives. */
  FileNameSpec name = {0, 4096, 0, 1, NAME_NO_LRECL | NAME_NO_BLKSIZE, 0};
  FCB* fcb = 0;
  if (_InitFCB(&fcb, &name, mode) != 0) return 0;
  fcb->kind = KIND_DISK;
  fcb->handle = (uint32_t)handle;
  if (!accessFits(fcb->access, openMode & 7, _TestHandleFlags(handle, HANDLE_APPEND))) {
    errno = ERR0043;
    return dropStream(fcb);
  }
  _test_handle(fcb);
  if (!placeHandle(fcb)) return dropStream(fcb);
  void* side = 0;
  if (vtxAllocMem(&side, SIDE_BUFFER) != VTX_RC_OK) {
    errno = ERR0013;
    return dropStream(fcb);
  }
  fcb->sideBuffer = side;
  if (fcb->bufferMode != BUFFER_NONE && _InitBuf(fcb) != 0) return dropStream(fcb);
  if (_TestHandleFlags(handle, HANDLE_CTRLZ_REMOVED)) fcb->flags |= STREAM_CTRLZ_REMOVED;
  return fcb;
}

FILE* fdopen(int handle, const char* mode) {
  OpenModeSpec spec;
  if (mode == 0) {
    errno = ERR0003;
    return 0;
  }
  GlobalBlock* g = _PGLOBAL_PTR;
  if (_MigLock(&g->streamListSem) != 0) return 0;
  FCB* fcb = _Fmprs(mode, &spec) == 0 ? _Verify_Handle(handle, &spec) : 0;
  _MigUnlock(&g->streamListSem, "fdopen", __LINE__);
  return fcb;
}

/* The stream's handle with the flags of the stream's mode: append, text, a
   trailing Ctrl-Z removed, and a device or pipe, which a text read needs to
   know so that it never reads ahead of a Ctrl-Z there. The end of text seen
   on a device (flag 8) is cleared. */
int fileno(FILE* stream) {
  if (stream == 0) {
    errno = ERR0012;
    return -1;
  }
  if (_MigLock(&stream->lock) != 0) return -1;
  int handle = -1;
  if (stream->kind != KIND_DISK) {
    errno = ERR0039;
  } else {
    handle = (int)stream->handle;
    _SetHandleFlags(handle, (stream->access & STREAM_APPEND ? HANDLE_APPEND : 0) |
                                (stream->textMode == 1 ? HANDLE_TEXT : 0) |
                                (stream->flags & STREAM_CTRLZ_REMOVED ? HANDLE_CTRLZ_REMOVED : 0) |
                                (stream->flags & STREAM_DEVICE ? HANDLE_DEVICE : 0));
  }
  _MigUnlock(&stream->lock, "fileno", __LINE__);
  return handle;
}

int flushall(void) {
  GlobalBlock* g = _PGLOBAL_PTR;
  if (_MigLock(&g->streamListSem) != 0) return -1;
  int count = 0;
  for (FCB* fcb = g->streamList; fcb != 0; fcb = fcb->next, ++count) {
    if (_MigLock(&fcb->lock) != 0) {
      _MigUnlock(&g->streamListSem, "flushall", __LINE__);
      return -1;
    }
    _Flush(fcb);
    _MigUnlock(&fcb->lock, "flushall", __LINE__);
  }
  _MigUnlock(&g->streamListSem, "flushall", __LINE__);
  return count;
}

int fgetchar(void) { return fgetc(stdin); }

int fputchar(int c) { return fputc(c, stdout); }
