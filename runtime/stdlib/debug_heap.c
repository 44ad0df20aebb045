/* The debug heap: the heap's blocks with 8 more bytes behind the user data (a
   guard and a copy of the next pointer of the block's list slot), the site of
   the call that allocated or freed each block, a list of every allocated block,
   guard words in the blocks it frees, and a check of the whole heap on every
   call that reports the first damage on standard error and aborts. */
#include "heap_blocks.h"
#include "mqz7_messages.h"
#include "vtx386.h"

#define TRAILER_GUARD 0xA5B5A5B5u
#define SLOT_GUARD 0xB5A5B5A5u

enum {
  TRAILER = 8,
  OVERHEAD = HEAP_HEADER + TRAILER,
  LARGEST_REQUEST = 0xFFFFFFE7,
  SLOT_PAGE = 0x10000,
  NAME_LIMIT = 259,
  PREFIX_LIMIT = 68, /* the prefix and one dump line fill the line area */
  DUMP_LINE = 60,
  DUMP_BYTES = 16,
  MESSAGE_AREA = 144, /* what _BuildErrMsg may write */
};

/* A place in the list of allocated blocks (newest first), or a spare one. */
typedef struct ListSlot {
  uint32_t guard;
  struct ListSlot* prev;
  struct ListSlot* next;
  HeapHeader* block; /* null in a spare slot */
} ListSlot;
_Static_assert(sizeof(ListSlot) == 16, "ListSlot");

static ListSlot* allocatedHead;
static ListSlot* allocatedTail;
static ListSlot* spareSlots;

/* The inserts of the reports, the message that handler prints, and the line
   area of the dump. */
static char firstInsert[36];
static char nameInsert[NAME_LIMIT + 1];
static char thirdInsert[36];
static uint32_t handlerMessage;
static char lineArea[PREFIX_LIMIT + DUMP_LINE];

static const char hexDigits[] = "0123456789ABCDEF";

/* Memory that the caller supplied, read a byte at a time (any address). */
static uint32_t loadWord(uint32_t address) {
  const volatile uint8_t* p = (const volatile uint8_t*)address;
  return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void storeWord(uint32_t address, uint32_t value) {
  uint8_t* p = (uint8_t*)address;
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(value >> (8 * i));
}

static uint32_t trailerOf(const HeapHeader* block) { return (uint32_t)(block + 1) + block->linkOrSize; }

static ListSlot* trailerCopy(const HeapHeader* block) { return (ListSlot*)loadWord(trailerOf(block) + 4); }

static void writeTrailer(HeapHeader* block, uint32_t guard, const ListSlot* copy) {
  storeWord(trailerOf(block), guard);
  storeWord(trailerOf(block) + 4, (uint32_t)copy);
}

/* Whether the size in the header fits the class, so that the trailer lies
   inside the block. */
static int sizeFits(uint32_t size, uint32_t sizeClass) {
  return size != 0 && size <= LARGEST_REQUEST && (uint32_t)_HeapClassOf(size + OVERHEAD) == sizeClass;
}

static void setSite(HeapHeader* block, const char* file, uint32_t line) {
  if (line > HEAP_LINE_LIMIT) line = HEAP_LINE_LIMIT;
  block->file = file;
  block->lineLow = (uint16_t)line;
  block->lineHigh = (uint8_t)(line >> 16);
}

/* The library without a run-time environment ends the process with 8. */
static void releaseAndAbort(const char* functionName, int line) {
  if (_CrtUnlock(&_HeapSem) != 0) _internal_err(functionName, line);
#if CRT_SUBSYSTEM
  _terminate(8);
#else
  abort();
#endif
}

static void printInserts(uint32_t messageNumber, uint32_t count) {
  const char* inserts[3] = {firstInsert, nameInsert, thirdInsert};
  _PrintErrMsg(messageNumber, inserts, count);
}

/* An access violation while the debug heap reads memory that its caller gave
   it: message 151 with its inserts or message 153, then the end. */
static uint32_t handler(VtxExceptionReport* report, VtxRegistration* registration, VtxContext* context,
                        void* dispatcher) {
  (void)registration, (void)context, (void)dispatcher;
  if (report->code != VTX_EXC_ACCESS_VIOLATION || (report->flags & (VTX_EH_UNWINDING | VTX_EH_EXIT_UNWIND)))
    return VTX_EXC_CONTINUE_SEARCH;
  if (handlerMessage == RTL0151)
    printInserts(RTL0151, 3);
  else
    _PrintErrMsg(RTL0153, 0, 0);
  releaseAndAbort("handler", 385);
  return VTX_EXC_CONTINUE_SEARCH;
}

static void guardReads(VtxRegistration* registration, uint32_t messageNumber) {
  handlerMessage = messageNumber;
  registration->previous = 0;
  registration->handler = handler;
  vtxSetExceptionHandler(registration);
}

static void hexText(char* text, uint32_t value, int digits) {
  for (int d = digits - 1; d >= 0; --d, value >>= 4) text[d] = hexDigits[value & 15];
  text[digits] = 0;
}

/* "0x%.8lX" */
static void addressText(char* text, uint32_t value) {
  text[0] = '0';
  text[1] = 'x';
  hexText(text + 2, value, 8);
}

/* A file name into the second insert, cut to 259 characters; a name that
   cannot be read is message 153. */
static void setNameInsert(const char* name) {
  VtxRegistration registration;
  uint32_t n = 0;
  guardReads(&registration, RTL0153);
  if (name != 0)
    for (const volatile char* c = name; n < NAME_LIMIT && c[n] != 0; ++n) nameInsert[n] = c[n];
  vtxUnsetExceptionHandler(&registration);
  nameInsert[n] = 0;
}

/* The first 8 user bytes in hexadecimal (message 156), then the site of the
   block's last call with the line and the file name. */
static void reportContents(const HeapHeader* block, uint32_t siteMessage) {
  const uint8_t* user = (const uint8_t*)(block + 1);
  for (int i = 0; i < 8; ++i) hexText(thirdInsert + 2 * i, user[i], 2);
  const char* inserts[1] = {thirdInsert};
  _PrintErrMsg(RTL0156, inserts, 1);
  _ultoa(_HeapLine(block), thirdInsert, 10);
  setNameInsert(block->file);
  const char* site[2] = {thirdInsert, nameInsert};
  _PrintErrMsg(siteMessage, site, 2);
}

enum { DAMAGED_SLOT = 1, DAMAGED_FREE_BLOCK = 3, DAMAGED_HEADER = 4, DAMAGED_END = 5 };

static void _print_err(const ListSlot* slot, int kind) {
  if (kind == DAMAGED_SLOT) {
    addressText(firstInsert, (uint32_t)slot);
    printInserts(RTL0150, 1);
  } else {
    addressText(firstInsert, (uint32_t)(slot->block + 1));
    printInserts(kind == DAMAGED_HEADER ? RTL0152 : RTL0154, 1);
    reportContents(slot->block, RTL0166);
  }
  releaseAndAbort("_print_err", 139);
}

static void _print_free_err(const HeapHeader* block, int kind) {
  addressText(firstInsert, (uint32_t)(block + 1));
  printInserts(kind == DAMAGED_FREE_BLOCK ? RTL0157 : kind == DAMAGED_HEADER ? RTL0158 : RTL0159, 1);
  reportContents(block, RTL0155);
  releaseAndAbort("_print_free_err", 198);
}

static void checkAllocated(void) {
  for (const ListSlot* slot = allocatedHead; slot != 0; slot = slot->next) {
    if (slot->guard != SLOT_GUARD || slot->block == 0) _print_err(slot, DAMAGED_SLOT);
    const HeapHeader* block = slot->block;
    if (block->magic != HEAP_MAGIC) _print_err(slot, DAMAGED_HEADER);
    if (!sizeFits(block->linkOrSize, block->sizeClass) || loadWord(trailerOf(block)) != TRAILER_GUARD ||
        trailerCopy(block) != slot->next)
      _print_err(slot, DAMAGED_END);
  }
}

static void checkFree(void) {
  for (int c = 0; c < HEAP_CLASSES; ++c) {
    for (HeapHeader* block = _HeapFreeLists[c]; block != 0; block = (HeapHeader*)block->linkOrSize) {
      if (!_HeapGuarded(block)) continue;
      if (*(const uint32_t*)(block + 1) != HEAP_FREE_GUARD) _print_free_err(block, DAMAGED_FREE_BLOCK);
      if (block->magic != 0 || block->sizeClass != c) _print_free_err(block, DAMAGED_HEADER);
      const uint32_t* end = _HeapEndWords(block);
      if (end[0] != HEAP_FREE_GUARD || end[1] != block->linkOrSize) _print_free_err(block, DAMAGED_END);
    }
  }
}

void _CheckAllBlocks(void) {
  checkAllocated();
  checkFree();
}

/* A page of 4096 spare slots, never given back. */
static void _MakeListBlocks(void) {
  void* page = 0;
  if (vtxAllocMem(&page, SLOT_PAGE) != VTX_RC_OK) {
    _PrintErrMsg(RTL0160, 0, 0);
    releaseAndAbort("_MakeListBlocks", 263);
  }
  ListSlot* slots = page;
  uint32_t count = SLOT_PAGE / sizeof(ListSlot);
  for (uint32_t i = 0; i < count; ++i) {
    slots[i].guard = SLOT_GUARD;
    slots[i].prev = 0;
    slots[i].next = i + 1 < count ? &slots[i + 1] : 0;
    slots[i].block = 0;
  }
  spareSlots = slots;
}

/* A slot for the block at the head of the allocated list; the former head. */
static ListSlot* _AddListSlot(HeapHeader* block) {
  if (spareSlots == 0) _MakeListBlocks();
  ListSlot* slot = spareSlots;
  if (slot->guard != SLOT_GUARD || slot->block != 0) _print_err(slot, DAMAGED_SLOT);
  spareSlots = slot->next;
  slot->block = block;
  slot->prev = 0;
  slot->next = allocatedHead;
  if (allocatedHead != 0)
    allocatedHead->prev = slot;
  else
    allocatedTail = slot;
  allocatedHead = slot;
  return slot->next;
}

/* Unlinks the slot; the block of the slot before it gets the new next in its
   trailer's copy. */
static void _RemoveListSlot(ListSlot* slot) {
  ListSlot* prev = slot->prev;
  ListSlot* next = slot->next;
  if (prev != 0) {
    prev->next = next;
    writeTrailer(prev->block, TRAILER_GUARD, next);
  } else {
    allocatedHead = next;
  }
  if (next != 0)
    next->prev = prev;
  else
    allocatedTail = prev;
  slot->block = 0;
  slot->prev = 0;
  slot->next = spareSlots;
  spareSlots = slot;
}

/* The slot of the block behind the pointer, through the trailer's copy. A
   pointer whose magic is wrong, or whose slot does not name its block (a block
   of the plain heap, a block freed already, a wild pointer), is message 151. */
static ListSlot* _ptr_check(const void* pointer, const char* file, uint32_t line) {
  uint32_t user = (uint32_t)pointer;
  uint32_t header = user - HEAP_HEADER;
  setNameInsert(file);
  addressText(firstInsert, user);
  _ultoa(line, thirdInsert, 10);
  VtxRegistration registration;
  guardReads(&registration, RTL0151);
  uint32_t slot = 0;
  if ((loadWord(header + 12) >> 16) == HEAP_MAGIC) {
    uint32_t size = loadWord(header);
    uint32_t copy = sizeFits(size, loadWord(header + 12) & 0xFF) ? loadWord(user + size + 4) : 1;
    if (copy == 0)
      slot = (uint32_t)allocatedTail;
    else if (copy % sizeof(ListSlot) == 0)
      slot = loadWord(copy + 4);
    if (slot == 0 || slot % sizeof(ListSlot) != 0 || loadWord(slot) != SLOT_GUARD || loadWord(slot + 12) != header) slot = 0;
  }
  vtxUnsetExceptionHandler(&registration);
  if (slot == 0) {
    printInserts(RTL0151, 3);
    releaseAndAbort("_ptr_check", 358);
  }
  return (ListSlot*)slot;
}

/* A block for size bytes, listed and with its site; the heap is checked. */
static void* newBlock(uint32_t size, const char* file, uint32_t line) {
  if (size == 0 || size > LARGEST_REQUEST) return 0;
  int c = _HeapClassOf(size + OVERHEAD);
  HeapHeader* block = _HeapTake(c, size + OVERHEAD, file, line);
  if (block == 0) return 0;
  block->magic = HEAP_MAGIC;
  block->sizeClass = (uint8_t)c;
  block->linkOrSize = size;
  writeTrailer(block, TRAILER_GUARD, _AddListSlot(block));
  setSite(block, file, line);
  return block + 1;
}

static void releaseBlock(ListSlot* slot, const char* file, uint32_t line) {
  HeapHeader* block = slot->block;
  block->magic = 0;
  _RemoveListSlot(slot);
  _HeapRelease(block, file, line);
}

static void* _DebugHeapAlloc(uint32_t size, const char* file, uint32_t line) {
  if (size == 0 || size > LARGEST_REQUEST) return 0;
  _CheckAllBlocks();
  return newBlock(size, file, line);
}

static void _DebugHeapFree(void* pointer, const char* file, uint32_t line) {
  if (pointer == 0) return;
  _CheckAllBlocks();
  releaseBlock(_ptr_check(pointer, file, line), file, line);
}

static void* _DebugHeapRealloc(void* pointer, uint32_t size, const char* file, uint32_t line) {
  if (pointer == 0) return _DebugHeapAlloc(size, file, line);
  if (size == 0) {
    _DebugHeapFree(pointer, file, line);
    return 0;
  }
  _CheckAllBlocks();
  ListSlot* slot = _ptr_check(pointer, file, line);
  HeapHeader* block = slot->block;
  uint32_t keep = block->linkOrSize;
  if (block->sizeClass < HEAP_CLASSES) {
    if (size > LARGEST_REQUEST) return 0;
    int c = _HeapClassOf(size + OVERHEAD);
    if (c <= block->sizeClass) {
      ListSlot* copy = trailerCopy(block);
      if (c < block->sizeClass) {
        /* The parts split off may hold the caller's bytes. */
        block->depthFlags |= HEAP_DIRTY;
        _DebugHeapSplit(c, block->sizeClass, block, file, line);
      }
      block->linkOrSize = size;
      writeTrailer(block, TRAILER_GUARD, copy);
      setSite(block, file, line);
      return pointer;
    }
  } else if (size < keep) {
    keep = size;
  }
  uint8_t* moved = newBlock(size, file, line);
  if (moved == 0) return 0;
  const uint8_t* old = pointer;
  for (uint32_t i = 0; i < keep; ++i) moved[i] = old[i];
  releaseBlock(slot, file, line);
  return moved;
}

/* The exported entries: each under _HeapSem, the check included. */
static int lockHeap(void) {
  uint32_t rc = (uint32_t)_CrtLock(&_HeapSem);
  if (rc != 0) _CrtSetSystemError(rc);
  return rc == 0;
}

static void unlockHeap(const char* functionName, int line) {
  if (_CrtUnlock(&_HeapSem) != 0) _internal_err(functionName, line);
}

void* _debug_malloc(size_t size, const char* file, unsigned int line) {
  if (!lockHeap()) return 0;
  void* block = _DebugHeapAlloc(size, file, line);
  unlockHeap("_debug_malloc", 252);
  return block;
}

void* _debug_calloc(size_t count, size_t size, const char* file, unsigned int line) {
  uint64_t bytes = (uint64_t)count * size;
  if (!lockHeap()) return 0;
  uint8_t* user = bytes > 0xFFFFFFFFu ? 0 : _DebugHeapAlloc((uint32_t)bytes, file, line);
  if (user != 0 && (((HeapHeader*)user - 1)->depthFlags & HEAP_DIRTY))
    for (uint32_t i = 0; i < bytes; ++i) user[i] = 0;
  unlockHeap("_debug_calloc", 196);
  return user;
}

void* _debug_realloc(void* pointer, size_t size, const char* file, unsigned int line) {
  if (!lockHeap()) return 0;
  void* block = _DebugHeapRealloc(pointer, size, file, line);
  unlockHeap("_debug_realloc", 204);
  return block;
}

void _debug_free(void* pointer, const char* file, unsigned int line) {
  if (_CrtLock(&_HeapSem) != 0) _internal_err("_debug_free", 145);
  _DebugHeapFree(pointer, file, line);
  unlockHeap("_debug_free", 153);
}

int _debug_heapmin(const char* file, unsigned int line) { return _HeapMinimize(file, line, 1); }

int _heap_check(void) {
  if (_CrtLock(&_HeapSem) != 0) _internal_err("_heap_check", 403);
  _CheckAllBlocks();
  unlockHeap("_heap_check", 413);
  return 0;
}

/* One dump line of up to 16 bytes: four groups of a blank and eight digits,
   four blanks, the bytes as characters in brackets (below 0x20 as '.'), CR LF;
   the places of missing bytes stay blank. */
static void _FormatDumpLine(const uint8_t* bytes, uint32_t count, char* line) {
  for (int i = 0; i < DUMP_LINE - 2; ++i) line[i] = ' ';
  for (uint32_t i = 0; i < count; ++i) {
    char* digits = line + 1 + (i / 4) * 9 + (i % 4) * 2;
    digits[0] = hexDigits[bytes[i] >> 4];
    digits[1] = hexDigits[bytes[i] & 15];
    line[41 + i] = bytes[i] < 0x20 ? '.' : (char)bytes[i];
  }
  line[40] = '[';
  line[57] = ']';
  line[58] = '\r';
  line[59] = '\n';
}

static void writeHandle2(const char* text, uint32_t length) {
  uint32_t written;
  vtxWrite(2, text, length, &written);
}

/* The bytes in lines of 16, the first behind the prefix of message 167, the
   others behind as many blanks. */
static void dumpBytes(const uint8_t* bytes, uint32_t count) {
  char message[MESSAGE_AREA];
  uint32_t prefix = _BuildErrMsg(RTL0167, message, 0, 0, 0);
  if (prefix > PREFIX_LIMIT) prefix = PREFIX_LIMIT;
  for (uint32_t i = 0; i < prefix; ++i) lineArea[i] = message[i];
  for (uint32_t at = 0; at < count; at += DUMP_BYTES) {
    uint32_t n = count - at < DUMP_BYTES ? count - at : DUMP_BYTES;
    _FormatDumpLine(bytes + at, n, lineArea + prefix);
    writeHandle2(lineArea, prefix + DUMP_LINE);
    for (uint32_t i = 0; i < prefix; ++i) lineArea[i] = ' ';
  }
}

static void dumpBlock(const HeapHeader* block, int count) {
  uint32_t size = block->linkOrSize;
  _PrintErrMsg(RTL0162, 0, 0);
  addressText(firstInsert, (uint32_t)(block + 1));
  addressText(nameInsert, size);
  _ultoa(size, thirdInsert, 10);
  printInserts(RTL0165, 3);
  _ultoa(_HeapLine(block), thirdInsert, 10);
  setNameInsert(block->file);
  const char* site[2] = {thirdInsert, nameInsert};
  _PrintErrMsg(RTL0166, site, 2);
  uint32_t shown = count >= 0 && (uint32_t)count < size ? (uint32_t)count : size;
  if (shown != 0) dumpBytes((const uint8_t*)(block + 1), shown);
}

void _dump_allocated(int count) {
  if (_CrtLock(&_HeapSem) != 0) _internal_err("_dump_allocated", 145);
  _PrintErrMsg(RTL0162, 0, 0);
  _PrintErrMsg(RTL0163, 0, 0);
  for (const ListSlot* slot = allocatedHead; slot != 0; slot = slot->next) dumpBlock(slot->block, count);
  _PrintErrMsg(RTL0162, 0, 0);
  _PrintErrMsg(RTL0164, 0, 0);
  _PrintErrMsg(RTL0162, 0, 0);
  unlockHeap("_dump_allocated", 153);
}
