/* The 16-bit segments of the process's LDT: the tiles that give 16-bit code its
   view of flat memory, and the 16-bit code segment of the library. */
#include "substitute.h"

enum {
  TILE_LIMIT = 0x20000000u, /* 512 MB: 8192 tiles fill the LDT */
  TILE_COUNT = TILE_LIMIT >> 16,
  SELECTOR_LOW_BITS = 7,    /* the LDT, privilege 3 */
  LDT_WRITE = 1,
};

/* The kernel's segment record; flags: bit 0 a 32-bit segment, bits 1-2 the kind
   (0 data, 2 code), bit 3 read-only or execute-only, bit 6 usable. */
typedef struct {
  uint32_t entry;
  uint32_t base;
  uint32_t limit;
  uint32_t flags;
} LdtEntry;
enum { LDT_CODE = 2u << 1, LDT_USABLE = 1u << 6 };

static struct {
  uint32_t made[TILE_COUNT / 32]; /* tiles whose segment exists */
  uint32_t codeBase, codeSize;
} segments;

static VtxRc writeLdtEntry(uint32_t entry, uint32_t base, uint32_t limit, uint32_t flags) {
  LdtEntry e = {entry, base, limit, flags | LDT_USABLE};
  return _vtxRcOf(_vtxSyscall(LX_MODIFY_LDT, LDT_WRITE, (uint32_t)(uintptr_t)&e, sizeof e, 0, 0, 0));
}

static void markMade(uint32_t tile) { __atomic_fetch_or(&segments.made[tile >> 5], 1u << (tile & 31), __ATOMIC_RELEASE); }

/* Threads may make the same tile at once: the records they write are the same. */
static int tileMade(uint32_t tile) {
  uint32_t bit = 1u << (tile & 31);
  if (__atomic_load_n(&segments.made[tile >> 5], __ATOMIC_ACQUIRE) & bit) return 1;
  if (writeLdtEntry(tile, tile << 16, 0xFFFF, 0) != VTX_RC_OK) return 0;
  markMade(tile);
  return 1;
}

VTX_EXPORT uint32_t vtxFlatToSel(uint32_t flat) {
  uint32_t tile = flat >> 16;
  if (tile == 0 || flat >= TILE_LIMIT || !tileMade(tile)) return 0;
  return (tile << 3 | SELECTOR_LOW_BITS) << 16 | (flat & 0xFFFF);
}

VTX_EXPORT uint32_t vtxSelToFlat(uint32_t far16) {
  uint32_t selector = far16 >> 16;
  if ((selector & 7) != SELECTOR_LOW_BITS || selector >> 3 == 0) return 0;
  return (selector >> 3) << 16 | (far16 & 0xFFFF);
}

VTX_EXPORT VtxRc vtxSetCode16(const void* base, uint32_t size) {
  if (size == 0 || size > 0x10000) return VTX_RC_INVALID_PARAMETER;
  VtxRc rc = writeLdtEntry(0, (uint32_t)(uintptr_t)base, size - 1, LDT_CODE);
  if (rc != VTX_RC_OK) return rc;
  segments.codeBase = (uint32_t)(uintptr_t)base;
  segments.codeSize = size;
  return VTX_RC_OK;
}

VTX_EXPORT uint32_t vtxCode16Address(const void* flat) {
  uint32_t offset = (uint32_t)(uintptr_t)flat - segments.codeBase;
  if (segments.codeSize == 0 || offset >= segments.codeSize) return 0;
  return (uint32_t)SELECTOR_LOW_BITS << 16 | offset;
}

/* A code tile counts as made: handing out its addresses leaves it code. */
VTX_EXPORT uint32_t vtxSetCodeTile16(const void* base, uint32_t size) {
  uint32_t flat = (uint32_t)(uintptr_t)base, tile = flat >> 16;
  if ((flat & 0xFFFF) != 0 || tile == 0 || flat >= TILE_LIMIT || size == 0 || size > 0x10000) return 0;
  if (writeLdtEntry(tile, flat, size - 1, LDT_CODE) != VTX_RC_OK) return 0;
  markMade(tile);
  return tile << 3 | SELECTOR_LOW_BITS;
}
