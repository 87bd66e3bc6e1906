// STRIMORA_ASAN / STRIMORA_TSAN: defined when the build runs under AddressSanitizer or
// ThreadSanitizer (clang's feature test or gcc's macros), for the few places that tell the
// sanitizers about libraries that are not built with them.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STRIMORA_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define STRIMORA_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(STRIMORA_ASAN)
#define STRIMORA_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__) && !defined(STRIMORA_TSAN)
#define STRIMORA_TSAN 1
#endif
