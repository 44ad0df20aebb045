// The mappings that vtxFreeMem may release: private pages and shared-memory views.
// Internal to the platform layer.
#pragma once
#include <cstddef>

// Records a mapping by its base; false when the registry cannot grow.
bool registerMapping(void* base, size_t size);
// Removes the mapping that starts at base and reports its size; false when none does.
bool takeMapping(void* base, size_t* size);
