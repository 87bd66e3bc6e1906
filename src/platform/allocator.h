// The memory allocator's arena count, bounded once at start-up.
//
// glibc gives each thread that allocates an arena of its own, up to eight per core. The
// playback engine starts a dozen threads for every play, so zapping spreads the same amount of
// live data over more and more arenas, and memory freed in an arena stays with that arena:
// the process grows with every switch although nothing leaks. A small fixed number of arenas
// keeps the freed memory reusable by the next play.
//
// Call it first thing in main(), before any thread starts. A MALLOC_ARENA_MAX set in the
// environment is left to the allocator.
#pragma once

namespace strimora::platform {

inline constexpr int kAllocatorArenas = 2;

// True when the bound was set (false on a C library without arenas, under a sanitizer that
// brings its own allocator, or when the environment already sets it).
bool BoundAllocatorArenas(int arenas = kAllocatorArenas);

}  // namespace strimora::platform
