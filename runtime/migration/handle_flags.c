/* The handle-flag table: one block of named shared memory per process, found
   by a name made from the process identifier, so that every library of the
   process sees the same flags. The block reserves room for handles 0 to 65535
   and commits 4 KB pages as handles need them: bytes 0 to 59 reserved, 60 the
   count of usable entries, then one 4-byte entry per handle (its flag word the
   low 16 bits). The table is created and grown inside the must-complete and
   the critical section, in the library frame; flag words are read and written
   without a lock. */
#include "migration.h"
#include "vtx386.h"

enum {
  TABLE_RESERVATION = 0x41000,
  TABLE_PAGE = 4096,
  TABLE_HEADER = 64,
  TABLE_COUNT_AT = 60,
  FIRST_PAGE_ENTRIES = (TABLE_PAGE - TABLE_HEADER) / 4, /* 1008 */
  PAGE_ENTRIES = TABLE_PAGE / 4,
  HIGHEST_HANDLE = 65535,
};

static const char nameTemplate[] = "\\SHAREMEM\\MQZ7@@@@.@@@";
static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

/* This library's view of the table: its base in this process, null until used. */
static uint8_t* tableBase;

static volatile uint32_t* countOf(uint8_t* base) { return (volatile uint32_t*)(base + TABLE_COUNT_AT); }

/* The identifier in base 36, its last digit over the template's last '@' and
   the others leftwards, past the '.'; the '@'s that no digit covers stay. Seven
   '@'s take every 32-bit identifier. */
void _HandleTableName(uint32_t processId, char* name) {
  uint32_t at = sizeof nameTemplate - 1;
  for (uint32_t i = 0; i <= at; ++i) name[i] = nameTemplate[i];
  do {
    --at;
    if (name[at] == '.') --at;
    name[at] = digits[processId % 36];
    processId /= 36;
  } while (processId != 0);
}

/* Commits pages at offset: 0 or the system's code. */
static uint32_t commitPages(uint8_t* base, uint32_t offset, uint32_t pages, uint32_t entries) {
  uint32_t rc = vtxSetMem(base + offset, pages * TABLE_PAGE, VTX_PAGE_COMMIT | VTX_PAGE_READ | VTX_PAGE_WRITE);
  if (rc == 0) *countOf(base) += entries;
  return rc;
}

/* The first page, then the whole pages from the end of the usable entries
   that take the handle's entry; nothing when another thread was first. */
static uint32_t growTable(uint32_t handle) {
  uint8_t* base = tableBase;
  if (base == 0) return VTX_RC_INVALID_PARAMETER;
  if (handle > HIGHEST_HANDLE) return VTX_RC_INVALID_PARAMETER;
  uint32_t count = *countOf(base);
  if (count == 0) {
    uint32_t rc = commitPages(base, 0, 1, FIRST_PAGE_ENTRIES);
    if (rc != 0) return rc;
    count = FIRST_PAGE_ENTRIES;
  }
  if (handle < count) return 0;
  uint32_t pages = (4 * (handle + 1 - count) - 1) / TABLE_PAGE + 1;
  return commitPages(base, TABLE_HEADER + 4 * count, pages, pages * PAGE_ENTRIES);
}

static uint32_t openTable(uint32_t unused) {
  (void)unused;
  if (tableBase != 0) return (uint32_t)tableBase;
  VtxProcessInfo* process = 0;
  if (vtxGetInfoBlocks(0, &process) != 0 || process == 0) return 0;
  char name[HANDLE_TABLE_NAME_SIZE];
  _HandleTableName(process->processId, name);
  void* base = 0;
  uint32_t rc = vtxGetSharedMem(name, &base, 0);
  if (rc == VTX_RC_FILE_NOT_FOUND) {
    rc = vtxAllocSharedMem(name, TABLE_RESERVATION, &base);
    if (rc == 0) {
      tableBase = base;
      growTable(0);
    }
  } else if (rc == 0) {
    tableBase = base;
  }
  return (uint32_t)tableBase;
}

/* Inside the must-complete section and then the critical section, left in the
   reverse order; the other threads of the process wait meanwhile. Sections
   that cannot be entered give the system's code and do nothing. */
static uint32_t inCriticalSection(uint32_t (*work)(uint32_t), uint32_t argument, uint32_t* rc) {
  uint32_t nesting, result = 0;
  *rc = vtxEnterMustComplete(&nesting);
  if (*rc != 0) return 0;
  *rc = vtxEnterCritSec();
  if (*rc == 0) {
    result = work(argument);
    vtxExitCritSec();
  }
  vtxExitMustComplete(&nesting);
  return result;
}

static uint32_t openInSection(uint32_t unused) {
  uint32_t rc;
  return inCriticalSection(openTable, unused, &rc);
}

static uint32_t growInSection(uint32_t handle) {
  uint32_t rc, result = inCriticalSection(growTable, handle, &rc);
  return rc != 0 ? rc : result;
}

void* _OpenHandleTable(void) { return (void*)_MigFrameCall(openInSection, 0); }

uint32_t _GrowHandleTable(int handle) { return _MigFrameCall(growInSection, (uint32_t)handle); }

uint32_t* _HandleFlagSlot(int handle) {
  if (handle < 0 || handle > HIGHEST_HANDLE) return 0;
  if (tableBase == 0 && _OpenHandleTable() == 0) return 0;
  if ((uint32_t)handle >= *countOf(tableBase) && _GrowHandleTable(handle) != 0) return 0;
  return (uint32_t*)(tableBase + TABLE_HEADER + 4 * handle);
}

/* The flag word is the entry's first two bytes; the upper ones stay zero. */
uint16_t _SetHandleFlags(int handle, uint16_t flags) {
  uint32_t* slot = _HandleFlagSlot(handle);
  if (slot == 0) return HANDLE_NO_SLOT;
  *(volatile uint16_t*)slot = flags;
  return flags;
}

uint16_t _GetHandleFlags(int handle) {
  uint32_t* slot = _HandleFlagSlot(handle);
  return slot == 0 ? 0 : *(volatile uint16_t*)slot;
}

uint16_t _OrHandleFlags(int handle, uint16_t bits) {
  uint32_t* slot = _HandleFlagSlot(handle);
  if (slot == 0) return HANDLE_NO_SLOT;
  volatile uint16_t* word = (volatile uint16_t*)slot;
  *word = (uint16_t)(*word | bits);
  return *word;
}

int _TestHandleFlags(int handle, uint16_t mask) { return (_GetHandleFlags(handle) & mask) != 0; }
