/*
 * Sets a fixed arena count and mmap threshold through glibc's mallopt; on other C libraries it
 * only returns false.
 */
#include "platform/allocator.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace strimora::platform {

namespace {

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

bool TuneAllocator() {
#if defined(__GLIBC__)
  if (EnvironmentSet("MALLOC_ARENA_MAX") || EnvironmentSet("MALLOC_MMAP_THRESHOLD_")) return false;
  // mallopt returns 1 on success; both calls are made even when the first fails.
  const bool arenas = ::mallopt(M_ARENA_MAX, kAllocatorArenas) == 1;
  const bool threshold = ::mallopt(M_MMAP_THRESHOLD, kAllocatorMmapThreshold) == 1;
  return arenas && threshold;
#else
  return false;
#endif
}

}  // namespace strimora::platform
