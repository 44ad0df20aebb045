// The permanent arena: a bump allocator over 64 KB chunks of committed, zero-filled
// pages. Nothing it hands out is freed before the process ends.
#pragma once
#include <cstddef>
#include <cstdint>

struct PermanentArena {
  uint8_t* next = nullptr;  // next free byte of the current chunk
  uint32_t freeBytes = 0;
  void* finalReportReserve = nullptr;  // given back so that the final report has room
};
extern PermanentArena permanentArena;

inline constexpr uint32_t arenaChunkSize = 65536;

// 4-byte aligned, zero-filled, valid until the end of the run. Out of storage is
// msg::KJT0247, which ends the run. Host records that hold pointers need more than
// 4-byte alignment: they pass their own.
void* permanentAlloc(uint32_t size, uint32_t alignment = 4);

// A zero-filled array of count records of T.
template <typename T>
T* permanentArray(size_t count) {
  size_t bytes = count * sizeof(T);
  if (count && bytes / count != sizeof(T)) bytes = SIZE_MAX;
  return static_cast<T*>(permanentAlloc(bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes), alignof(T)));
}
// A NUL-terminated arena copy of length bytes of text.
char* permanentCopy(const char* text, size_t length);
char* permanentCopy(const char* text);

// Heap allocations of the front end; failure is msg::KJT0247.
void* checkedMalloc(size_t size);
void* checkedCalloc(size_t count, size_t size);
void* checkedRealloc(void* block, size_t size);

// Memory held back so that the report of an exhausted heap can still be queued and
// printed; released just before that report.
void reserveMemoryForFinalReport();
[[noreturn]] void reportOutOfStorage();
