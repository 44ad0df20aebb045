/* Committed memory: whole pages from Linux, with a record of each allocation so
   that a free knows its size, and a count of the pages committed. */
#include "substitute.h"

/* Hands out page-rounded memory and keeps a growing table of base and size for each block. Both
   allocation services go through allocate, which differs only in the function that supplies the
   pages. vtxFreeMem takes a block's record out and unmaps it, and vtxSetMem checks a range against
   the records before it changes protection. The table and the page count are changed under the
   process lock. */
enum { PAGE = 4096 };

typedef struct {
  uint32_t base;
  uint32_t size;
} Allocation;

static struct {
  Allocation* records;
  uint32_t count;
  uint32_t capacity;
  uint32_t pages;
} memory;

/* Called with the lock held. If a larger table cannot be had, the old one stays as it was. */
static int remember(uint32_t base, uint32_t size) {
  if (memory.count == memory.capacity) {
    /* 512 records of 8 bytes fill one page; after that the table doubles. Its pages come straight
       from _vtxPages, so they have no record and are not counted. */
    uint32_t capacity = memory.capacity == 0 ? 512 : memory.capacity * 2;
    Allocation* records = _vtxPages(capacity * sizeof(Allocation));
    if (records == 0) return 0;
    if (memory.records != 0) {
      _vtxCopy(records, memory.records, memory.count * sizeof(Allocation));
      _vtxUnpages(memory.records, memory.capacity * sizeof(Allocation));
    }
    memory.records = records;
    memory.capacity = capacity;
  }
  memory.records[memory.count].base = base;
  memory.records[memory.count].size = size;
  ++memory.count;
  return 1;
}

static VtxRc allocate(void** base, uint32_t size, void* (*pagesOf)(uint32_t)) {
  if (base == 0 || size == 0) return VTX_RC_INVALID_PARAMETER;
  /* Above 0xFFFFF000 the rounding below would wrap to 0. */
  if (size > 0xFFFFFFFFu - (PAGE - 1)) return VTX_RC_NOT_ENOUGH_MEMORY;
  /* 1 becomes 4096, and 4097 becomes 8192. */
  uint32_t rounded = (size + PAGE - 1) & ~(uint32_t)(PAGE - 1);
  void* pages = pagesOf(rounded);
  if (pages == 0) return VTX_RC_NOT_ENOUGH_MEMORY;
  _vtxLock();
  int kept = remember((uint32_t)pages, rounded);
  if (kept) memory.pages += rounded / PAGE;
  _vtxUnlock();
  /* Without a record vtxFreeMem could never find the block, so it is given back. */
  if (!kept) {
    _vtxUnpages(pages, rounded);
    return VTX_RC_NOT_ENOUGH_MEMORY;
  }
  *base = pages;
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxAllocMem(void** base, uint32_t size) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_AllocMem, &rc)) return rc;
  return allocate(base, size, _vtxPages);
}

VTX_EXPORT VtxRc vtxAllocTiledMem(void** base, uint32_t size) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_AllocTiledMem, &rc)) return rc;
  return allocate(base, size, _vtxTiledPages);
}

VTX_EXPORT VtxRc vtxFreeMem(void* base) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_FreeMem, &rc)) return rc;
  /* 0 stands for "not found", as a recorded size is at least one page. */
  uint32_t size = 0;
  _vtxLock();
  for (uint32_t i = 0; i < memory.count; ++i) {
    /* Only the exact start of a block matches, not an address inside it. */
    if (memory.records[i].base == (uint32_t)base) {
      size = memory.records[i].size;
      /* The last record fills the gap, so the records are in no order. */
      memory.records[i] = memory.records[--memory.count];
      memory.pages -= size / PAGE;
      break;
    }
  }
  _vtxUnlock();
  if (size == 0) return VTX_RC_INVALID_PARAMETER;
  /* The record goes before the pages do. The other way round, another thread could be given the
     same address while the old record still stood. */
  _vtxUnpages(base, size);
  return VTX_RC_OK;
}

VTX_EXPORT uint32_t vtxQueryCommittedPages(void) { return memory.pages; }

VTX_EXPORT VtxRc vtxSetMem(void* base, uint32_t size, uint32_t access) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_SetMem, &rc)) return rc;
  uint32_t start = (uint32_t)base;
  if (size == 0 || (start & (PAGE - 1)) != 0 || access == 0 || (access & ~0x17u) != 0) return VTX_RC_INVALID_PARAMETER;
  /* A shared block is mapped whole when it is reserved: committing its pages
     only checks that they lie in it. */
  if (access & VTX_PAGE_COMMIT) return _vtxInSharedBlock(start, size) ? VTX_RC_OK : VTX_RC_INVALID_PARAMETER;
  int within = 0;
  _vtxLock();
  /* The range must lie in a single block. Comparing what is left of the block avoids a sum that
     could wrap: in a block of 0x3000 bytes, a range 0x1000 in may be 0x2000 long but not 0x2001. */
  for (uint32_t i = 0; i < memory.count && !within; ++i)
    within = start >= memory.records[i].base && start - memory.records[i].base < memory.records[i].size &&
             size <= memory.records[i].size - (start - memory.records[i].base);
  _vtxUnlock();
  if (!within) return VTX_RC_INVALID_PARAMETER;
  uint32_t prot = ((access & VTX_PAGE_READ) ? LX_PROT_READ : 0) | ((access & VTX_PAGE_WRITE) ? LX_PROT_WRITE : 0) |
                  ((access & VTX_PAGE_EXECUTE) ? LX_PROT_EXEC : 0);
  return _vtxRcOf(_vtxSyscall(LX_MPROTECT, start, size, prot, 0, 0, 0));
}
