/*
 * Supplies memory that lasts until the process ends, and wraps the C heap so that its callers need
 * no null checks. permanentAlloc cuts pieces from the current chunk and fetches another through
 * vtxAllocMem when a piece does not fit. A request that cannot be met ends in reportOutOfStorage,
 * which can give back the reserve only if reserveMemoryForFinalReport ran earlier.
 */
#include "base/arena.h"

#include <cstdlib>
#include <cstring>

#include "base/diagnostics.h"
#include "vtx.h"

PermanentArena permanentArena;

namespace {

constexpr size_t finalReportReserveSize = 65536;

}  // namespace

void reserveMemoryForFinalReport() {
  void*& reserve = permanentArena.finalReportReserve;
  if (!reserve) reserve = std::malloc(finalReportReserveSize);
}

void reportOutOfStorage() {
  // The reserve goes back to the heap first, because queueing the message may have to grow the
  // message table.
  std::free(permanentArena.finalReportReserve);
  permanentArena.finalReportReserve = nullptr;
  reportDiagnostic(msg::KJT0247, SourcePosition{}, "", nullptr);
  std::abort();  // not reached: severity 40 ends the run
}

// The alignment must be a power of two, since it is used as a mask. Size 0 returns the current
// position without advancing it.
void* permanentAlloc(uint32_t size, uint32_t alignment) {
  // 64-bit arithmetic keeps the rounding from wrapping: 5 becomes 8, and 0xFFFFFFFF becomes
  // 0x100000000, which the next line rejects.
  uint64_t aligned = (uint64_t(size) + 3) & ~uint64_t(3);
  if (aligned > UINT32_MAX) reportOutOfStorage();
  // Chunks start page-aligned; a stricter alignment skips bytes of the current chunk.
  uint32_t skip = permanentArena.next
                      ? uint32_t(-reinterpret_cast<uintptr_t>(permanentArena.next) & (alignment - 1))
                      : 0;
  if (permanentArena.next && skip + aligned <= permanentArena.freeBytes) {
    permanentArena.next += skip;
    permanentArena.freeBytes -= skip;
  } else {
    uint32_t chunk = aligned > arenaChunkSize ? uint32_t(aligned) : arenaChunkSize;
    void* base = nullptr;
    if (vtxAllocMem(chunk, &base) != VTX_RC_OK) reportOutOfStorage();
    permanentArena.next = static_cast<uint8_t*>(base);
    permanentArena.freeBytes = chunk;
  }
  void* result = permanentArena.next;
  permanentArena.next += aligned;
  permanentArena.freeBytes -= uint32_t(aligned);
  return result;
}

char* permanentCopy(const char* text, size_t length) {
  // Leaves room for the + 1 below, which would otherwise wrap to a tiny size.
  if (length >= UINT32_MAX) reportOutOfStorage();
  auto* copy = static_cast<char*>(permanentAlloc(uint32_t(length + 1)));
  std::memcpy(copy, text, length);
  return copy;  // the arena's memory is zero, so the copy is terminated
}

char* permanentCopy(const char* text) { return permanentCopy(text, std::strlen(text)); }

void* checkedMalloc(size_t size) {
  // malloc(0) may return null, which would be taken for an exhausted heap.
  void* p = std::malloc(size ? size : 1);
  if (!p) reportOutOfStorage();
  return p;
}

void* checkedCalloc(size_t count, size_t size) {
  void* p = std::calloc(count ? count : 1, size ? size : 1);
  if (!p) reportOutOfStorage();
  return p;
}

void* checkedRealloc(void* block, size_t size) {
  // A size of 0 could free the block and return null, so it is raised to 1.
  void* p = std::realloc(block, size ? size : 1);
  if (!p) reportOutOfStorage();
  return p;
}
