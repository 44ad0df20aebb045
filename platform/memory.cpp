// Committed pages, and the registry that lets one free call release every kind of
// mapping by its base alone.
#include <sys/mman.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <new>

#include "mapping_registry.h"
#include "vtx.h"

namespace {

// Guarded, since the run-time library allocates from several threads.
struct MappingRegistry {
  std::mutex lock;
  std::map<uintptr_t, size_t> sizes;  // base -> mapped length
};

MappingRegistry& mappingRegistry() {
  static MappingRegistry registry;
  return registry;
}

}  // namespace

bool registerMapping(void* base, size_t size) {
  MappingRegistry& registry = mappingRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  try {
    registry.sizes[reinterpret_cast<uintptr_t>(base)] = size;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool takeMapping(void* base, size_t* size) {
  MappingRegistry& registry = mappingRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto found = registry.sizes.find(reinterpret_cast<uintptr_t>(base));
  if (found == registry.sizes.end()) return false;
  *size = found->second;
  registry.sizes.erase(found);
  return true;
}

VtxRc vtxAllocMem(uint32_t size, void** base) {
  if (base == nullptr || size == 0) return VTX_RC_INVALID_PARAMETER;
  *base = nullptr;
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return VTX_RC_NOT_ENOUGH_MEMORY;
  if (!registerMapping(pages, size)) {
    munmap(pages, size);
    return VTX_RC_NOT_ENOUGH_MEMORY;
  }
  *base = pages;
  return VTX_RC_OK;
}

VtxRc vtxFreeMem(void* base) {
  size_t size = 0;
  if (base == nullptr || !takeMapping(base, &size)) return VTX_RC_INVALID_PARAMETER;
  munmap(base, size);
  return VTX_RC_OK;
}
