/* Memory files: named files that live in the process's memory as a chain of
   4096-byte system blocks. All streams that open one name share its file;
   the file stays until it is removed or a temporary stream on it closes.
   Bytes are stored as written: no translation, no buffering. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "crt_internal.h"

/* A stream's place in a memory file is a pair, memBlock and memOffset, kept in its FCB, while the
   chain, its block count and the fill of the last block belong to the shared MemFile. Reads,
   writes and seeks take the file's lock, work on that pair and release the lock. Blocks before the
   last count as full, and size and position arithmetic rests on this. An offset equal to
   MEM_BLOCK_DATA is valid and means the end of that block; the step to the next block waits until
   a transfer needs it. */
enum { BLOCK_BYTES = 4096 };

/* The constant 1 lets a caller set errno and fail in one return; callers that return a pointer or
   -1 discard it with a comma expression. */
static int failWith(int value) {
  *_errno() = value;
  return 1;
}

static int lockFile(MemFile* mf) {
  int rc = _CrtLock(&mf->lock);
  if (rc != 0) _CrtSetSystemError((uint32_t)rc);
  return rc != 0;
}

/* A failed unlock does not return to the caller: _internal_err prints its message and terminates
   the process. */
static void unlockFile(MemFile* mf, const char* functionName) {
  if (_CrtUnlock(&mf->lock) != 0) _internal_err(functionName, 0);
}

/* The match is exact, including case. A null or empty name yields null, the same result as a name
   that is not found. */
MemFile* _CheckIfMem(const char* name) {
  if (name == 0 || *name == 0) return 0;
  for (MemFile* mf = _CrtGlobal.memFileList; mf != 0; mf = mf->next)
    if (strcmp(mf->name, name) == 0) return mf;
  return 0;
}

/* Appending resets lastUsed to 0, so the old last block counts as full from then on. A caller that
   appends without filling must set lastUsed itself, as seekLocked does. */
int _MemFileNewBlock(MemFile* mf) {
  void* memory = 0;
  if (vtxAllocMem(&memory, BLOCK_BYTES) != VTX_RC_OK) return failWith(CRT_ENOMEM);
  MemFileBlock* block = memory;
  block->next = 0;
  block->prev = mf->lastBlock;
  if (mf->lastBlock != 0) mf->lastBlock->next = block;
  else mf->firstBlock = block, mf->blockCount = 0;
  mf->lastBlock = block;
  mf->lastUsed = 0;
  ++mf->blockCount;
  return 0;
}

/* Releases the blocks after the given one, which becomes the last. */
static void cutAfter(MemFile* mf, MemFileBlock* keep, uint32_t blocks) {
  for (MemFileBlock* block = keep->next; block != 0;) {
    /* The link is read before the block that holds it is released. */
    MemFileBlock* next = block->next;
    vtxFreeMem(block);
    block = next;
  }
  /* lastUsed still describes the released last block here; both callers set it afterwards. */
  keep->next = 0;
  mf->lastBlock = keep;
  mf->blockCount = blocks;
}

static void freeBlocks(MemFile* mf) {
  for (MemFileBlock* block = mf->firstBlock; block != 0;) {
    MemFileBlock* next = block->next;
    vtxFreeMem(block);
    block = next;
  }
}

/* The caller holds the file's lock, which is destroyed here along with the file, so it must
   neither unlock nor touch mf afterwards. */
void _MemFileFree(MemFile* mf) {
  GlobalBlock* g = &_CrtGlobal;
  if (mf->prev != 0) mf->prev->next = mf->next;
  else g->memFileList = mf->next;
  if (mf->next != 0) mf->next->prev = mf->prev;
  freeBlocks(mf);
#if CRT_MULTITHREAD
  _ReleaseSem(&mf->lock);
  _CloseSem(&mf->lock);
#endif
  free(mf->name);
  free(mf);
}

/* An existing file: "w" and "w+" empty it, and may not open it while other
   streams have it open. The kept block is cleared, so that space a later
   seek adds reads as zeros. */
static int openExisting(MemFile* mf, uint32_t access) {
  if (lockFile(mf)) return 1;
  int truncating = (access & FCB_WRITE) != 0;
  /* Other streams hold pointers into the chain, which cutting it would leave dangling. */
  if (truncating && mf->openCount != 0) {
    unlockFile(mf, "_OpenMemory");
    return failWith(CRT_ESHARING);
  }
  if (truncating) {
    cutAfter(mf, mf->firstBlock, 1);
    memset(mf->firstBlock->data, 0, MEM_BLOCK_DATA);
    mf->lastUsed = 0;
  }
  ++mf->openCount;
  unlockFile(mf, "_OpenMemory");
  return 0;
}

/* The result is neither linked into the list nor counted as open; _OpenMemory does both. calloc's
   zeros matter: a null firstBlock makes _MemFileNewBlock start the chain, and a null prev marks
   the list head. */
static MemFile* createFile(const char* name) {
  MemFile* mf = calloc(1, sizeof(MemFile));
  if (mf == 0) return failWith(CRT_ENOMEM), (MemFile*)0;
  uint32_t n = _CrtLength(name);
  mf->name = malloc(n + 1);
  /* If the name fails, no block is requested, and if the block fails, there is none to release;
     free accepts the null name. */
  if (mf->name == 0 || _MemFileNewBlock(mf) != 0) {
    free(mf->name);
    free(mf);
    return failWith(CRT_ENOMEM), (MemFile*)0;
  }
  memcpy(mf->name, name, n + 1);
#if CRT_MULTITHREAD
  uint32_t rc = _CreateSem(&mf->lock, 0);
  if (rc != 0) {
    _CrtSetSystemError(rc);
    freeBlocks(mf);
    free(mf->name);
    free(mf);
    return 0;
  }
#endif
  return mf;
}

/* A null *slot means that the name has no file yet: reading then fails, while other modes create
   one. The new file is handed back through slot; the stream's handle and position are not set
   here. */
int _OpenMemory(FCB* fcb, MemFile** slot) {
  if (*slot != 0) return openExisting(*slot, fcb->access);
  if (fcb->access & FCB_READ) return failWith(CRT_ENOFILE);
  MemFile* mf = createFile(fcb->fileName);
  if (mf == 0) return 1;
  GlobalBlock* g = &_CrtGlobal;
  mf->openCount = 1;
  mf->next = g->memFileList;
  if (mf->next != 0) mf->next->prev = mf;
  g->memFileList = mf;
  *slot = mf;
  return 0;
}

static MemFile* fileOf(const FCB* fcb) { return (MemFile*)(uintptr_t)fcb->handle; }

/* Copies between the stream's position and the caller, moving on from a full
   block. A write appends blocks; a read stops at the end of the file. */
static uint32_t transfer(FCB* fcb, uint8_t* bytes, uint32_t count, int writing) {
  MemFile* mf = fileOf(fcb);
  uint32_t done = 0;
  while (done < count) {
    MemFileBlock* block = fcb->memBlock;
    uint32_t end = block == mf->lastBlock ? mf->lastUsed : MEM_BLOCK_DATA;
    /* This test must precede the step to the next block: at the end of a full last block a read
       stops here and so never appends one. */
    if (!writing && block == mf->lastBlock && fcb->memOffset >= end) {
      fcb->state |= FCB_EOF;
      *_errno() = CRT_EEOF;
      break;
    }
    /* Writing 10 bytes from 4 before the block's end copies 4, comes back here with a full offset,
       moves to the next block and copies the other 6. */
    if (fcb->memOffset == MEM_BLOCK_DATA) {
      if (block->next == 0 && _MemFileNewBlock(mf) != 0) {
        fcb->state |= FCB_ERROR;
        break;
      }
      fcb->memBlock = block = block->next;
      fcb->memOffset = 0;
      end = block == mf->lastBlock ? mf->lastUsed : MEM_BLOCK_DATA;
    }
    uint32_t room = (writing ? MEM_BLOCK_DATA : end) - fcb->memOffset;
    uint32_t n = count - done < room ? count - done : room;
    if (writing) memcpy(block->data + fcb->memOffset, bytes + done, n);
    else memcpy(bytes + done, block->data + fcb->memOffset, n);
    fcb->memOffset += n;
    done += n;
    /* Only growth counts: overwriting earlier bytes leaves the file's size alone. */
    if (writing && block == mf->lastBlock && fcb->memOffset > mf->lastUsed) mf->lastUsed = fcb->memOffset;
  }
  return done;
}

uint32_t _MemFileWrite(FCB* fcb, const uint8_t* bytes, uint32_t count) {
  if (fcb->kind != FCB_MEMORY) return _WriteRaw(fcb, bytes, count);
  MemFile* mf = fileOf(fcb);
  if (lockFile(mf)) return fcb->state |= FCB_ERROR, 0;
  /* The end is looked up under the lock for each write, so that data another stream has appended
     since is not overwritten. */
  if (fcb->access & FCB_APPEND) fcb->memBlock = mf->lastBlock, fcb->memOffset = mf->lastUsed;
  uint32_t written = transfer(fcb, (uint8_t*)bytes, count, 1);
  unlockFile(mf, "_MemFileWrite");
  return written;
}

uint32_t _CrtReadMemory(FCB* fcb, uint8_t* destination, uint32_t count) {
  if (count == 0) return 0;
  MemFile* mf = fileOf(fcb);
  if (lockFile(mf)) return fcb->state |= FCB_ERROR, 0;
  uint32_t got = transfer(fcb, destination, count, 0);
  unlockFile(mf, "_ReadRaw");
  return got;
}

/* Three blocks with lastUsed 10 give 2 * MEM_BLOCK_DATA + 10. */
static uint32_t sizeOf(const MemFile* mf) { return MEM_BLOCK_DATA * (mf->blockCount - 1) + mf->lastUsed; }

/* The block must be in this file's chain, since the walk has no other end. */
static uint32_t blocksBefore(const MemFile* mf, const MemFileBlock* at) {
  uint32_t n = 0;
  for (const MemFileBlock* block = mf->firstBlock; block != at; block = block->next) ++n;
  return n;
}

/* The block of the given index, appending the missing ones; on failure the
   appended blocks go again and the file keeps its size. */
static MemFileBlock* blockAt(MemFile* mf, uint32_t index) {
  MemFileBlock* oldLast = mf->lastBlock;
  uint32_t oldCount = mf->blockCount, oldUsed = mf->lastUsed;
  while (mf->blockCount <= index) {
    if (_MemFileNewBlock(mf) != 0) {
      cutAfter(mf, oldLast, oldCount);
      /* Each appended block had set lastUsed to 0. */
      mf->lastUsed = oldUsed;
      return 0;
    }
  }
  MemFileBlock* block = mf->firstBlock;
  while (index-- > 0) block = block->next;
  return block;
}

static int seekLocked(FCB* fcb, MemFile* mf, int origin, int32_t offset, int mayExtend) {
  uint32_t size = sizeOf(mf);
  /* In 64 bits the sums below cannot wrap, so the range check sees the true target. */
  int64_t target = offset;
  if (origin == SEEK_CUR) target += (int64_t)MEM_BLOCK_DATA * blocksBefore(mf, fcb->memBlock) + fcb->memOffset;
  else if (origin == SEEK_END) target += size;
  if (target < 0 || target > UINT32_MAX || (target > size && !mayExtend)) return failWith(CRT_EBAD_SEEK);
  if (target == 0) {
    fcb->memBlock = mf->firstBlock, fcb->memOffset = 0;
    return 0;
  }
  if (target == size) {
    fcb->memBlock = mf->lastBlock, fcb->memOffset = mf->lastUsed;
    return 0;
  }
  uint32_t q = (uint32_t)target / MEM_BLOCK_DATA, r = (uint32_t)target % MEM_BLOCK_DATA;
  /* A target on a block boundary becomes the end of the block before: 2 * MEM_BLOCK_DATA gives q 1
     and r MEM_BLOCK_DATA, which avoids appending an empty block. Target 0 has returned already, so
     q is at least 1 here. */
  if (r == 0) --q, r = MEM_BLOCK_DATA;
  MemFileBlock* block = blockAt(mf, q);
  if (block == 0) return 1;
  /* blockAt leaves lastUsed at 0 when it appends, and unchanged when the target lies in the
     existing last block; either way the new end is r. */
  if (target > size) mf->lastUsed = r;
  fcb->memBlock = block, fcb->memOffset = r;
  return 0;
}

int _SeekMem(FCB* fcb, int origin, int32_t offset) {
  fcb->ungetCount = 0;
  fcb->lastOp = FCB_OP_FLUSHED;
  /* Text streams and read-only streams cannot move past the end; others enlarge the file by
     seeking. */
  int mayExtend = !fcb->textMode && fcb->access != FCB_READ;
  MemFile* mf = fileOf(fcb);
  if (lockFile(mf)) return 1;
  int result = seekLocked(fcb, mf, origin, offset, mayExtend);
  unlockFile(mf, "_SeekMem");
  return result;
}

long _CrtMemPosition(FCB* fcb) {
  MemFile* mf = fileOf(fcb);
  if (lockFile(mf)) return -1L;
  /* Pushed-back characters count as unread: offset 10 with one pushed back reports 9. */
  int64_t at = (int64_t)MEM_BLOCK_DATA * blocksBefore(mf, fcb->memBlock) + fcb->memOffset - fcb->ungetCount;
  unlockFile(mf, "ftell");
  if (at < 0) return failWith(CRT_EBAD_POSITION), -1L;
  return (long)at;
}

int _CrtMemGetPos(FCB* fcb, fpos_t* pos) {
  MemFileBlock* block = fcb->memBlock;
  int32_t offset = (int32_t)fcb->memOffset - fcb->ungetCount;
  /* Push-back may reach into the previous block: offset 0 with one pushed back becomes the last
     byte of that block, MEM_BLOCK_DATA - 1. */
  if (offset < 0) {
    if (block->prev == 0) return failWith(CRT_EBAD_POSITION);
    block = block->prev;
    offset += MEM_BLOCK_DATA;
  }
  pos->word[0] = (uint32_t)(uintptr_t)block;
  pos->word[1] = (uint32_t)offset;
  return 0;
}

int _CrtMemSetPos(FCB* fcb, const fpos_t* pos) {
  fcb->ungetCount = 0;
  fcb->lastOp = FCB_OP_FLUSHED;
  if (pos->word[1] > MEM_BLOCK_DATA) return failWith(CRT_EBAD_POSITION);
  MemFile* mf = fileOf(fcb);
  if (lockFile(mf)) return 1;
  /* The saved address is only compared with the blocks in the chain, not followed, so a position
     whose block is no longer there is refused and the stream stays where it was. */
  MemFileBlock* block = mf->firstBlock;
  while (block != 0 && (uint32_t)(uintptr_t)block != pos->word[0]) block = block->next;
  int ok = block != 0 && (block != mf->lastBlock || pos->word[1] <= mf->lastUsed);
  if (ok) fcb->memBlock = block, fcb->memOffset = pos->word[1];
  unlockFile(mf, "fsetpos");
  return ok ? 0 : failWith(CRT_EBAD_POSITION);
}

void _CrtMemRewind(FCB* fcb) {
  MemFile* mf = fileOf(fcb);
  if (lockFile(mf)) return;
  fcb->memBlock = mf->firstBlock;
  fcb->memOffset = 0;
  unlockFile(mf, "rewind");
}

/* A stream's close: a temporary stream destroys its file, another only
   leaves it. */
int _CrtCloseMemory(FCB* fcb) {
  GlobalBlock* g = &_CrtGlobal;
  MemFile* mf = fileOf(fcb);
  int temporary = (fcb->flags & FCB_TEMPORARY) != 0;
  /* Destroying the file changes the global list, so the list's semaphore is taken first, then the
     file's lock. */
  if (temporary && _CrtLock(&g->memFileSem) != 0) return failWith(CRT_ESYSTEM), -1;
  if (lockFile(mf)) {
    if (temporary) _CrtUnlock(&g->memFileSem);
    return failWith(CRT_ESYSTEM), -1;
  }
  if (temporary) {
    _MemFileFree(mf);
    _CrtUnlock(&g->memFileSem);
    return 0;
  }
  /* The file stays in the list under its name; at a count of 0 a truncating open is allowed again. */
  --mf->openCount;
  unlockFile(mf, "_CloseStream");
  return 0;
}
