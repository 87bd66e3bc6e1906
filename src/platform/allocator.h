// The memory allocator tuned once at start-up for a player that switches channels.
//
// glibc gives each thread that allocates an arena of its own, up to eight per core, and the
// playback engine starts a dozen threads for every play: zapping spreads the same amount of
// live data over more and more arenas, and memory freed in an arena stays with that arena.
// The engine's picture buffers are large blocks; once the first of them are freed, glibc's
// moving mmap threshold rises and later ones come from the heap, where they stay after the
// switch. A small fixed number of arenas and a fixed mmap threshold (large blocks always come
// from and go back to the system) keep the player near the size of its first play.
//
// Call it first thing in main(), before any thread starts. When the environment tunes the
// allocator itself (MALLOC_ARENA_MAX or MALLOC_MMAP_THRESHOLD_), nothing is changed.
#pragma once

namespace strimora::platform {

inline constexpr int kAllocatorArenas = 2;
inline constexpr int kAllocatorMmapThreshold = 256 * 1024;

// True when both settings were made (false on a C library without them, under a sanitizer
// that brings its own allocator, or when the environment tunes the allocator).
bool TuneAllocator();

}  // namespace strimora::platform
