#include "platform/allocator.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace strimora::platform {

bool BoundAllocatorArenas(int arenas) {
#if defined(__GLIBC__)
  if (const char* set = std::getenv("MALLOC_ARENA_MAX"); set && *set) return false;
  return arenas > 0 && ::mallopt(M_ARENA_MAX, arenas) == 1;
#else
  (void)arenas;
  return false;
#endif
}

}  // namespace strimora::platform
