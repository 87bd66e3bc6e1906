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

// ThreadSanitizer suppressions for libraries that are not built with it and synchronise their
// own worker threads with primitives it cannot see: Qt (image scaling, the thread pool, its
// D-Bus connection thread over libdbus and GLib), GIO's settings and D-Bus workers, Mesa's
// software renderer and its LLVM shader compiler, the PulseAudio client the engine's sound
// output starts, and the decoders' frame threads in libavcodec. None of them involves the
// program's code or data; libvlc's own libraries stay checked, since the program's callbacks
// run on their threads. GStreamer's libraries and the elements playbin builds (with libsoup
// under its HTTP source) synchronise through GLib's locks and atomics; their races and
// lock-order reports stay inside them. One list for the player and the test programs.
namespace strimora::base {
inline constexpr const char kTsanForeignLibrarySuppressions[] =
    "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\nrace:libQt6XcbQpa.so\n"
    "race:libQt6DBus.so\nrace:libdbus-1.so\ndeadlock:libdbus-1.so\nrace:libglib-2.0.so\n"
    "race:libgio-2.0.so\nrace:libgobject-2.0.so\nrace:libsoup-3.0.so\n"
    "race:swrast_dri.so\nrace:libEGL_mesa.so\nrace:libGLX_mesa.so\nrace:libLLVM-15.so\n"
    "race:libpulse.so\nrace:libpulsecommon\nrace:libavcodec.so\nrace:libavutil.so\n"
    // GStreamer's libraries and every one of its plug-ins (all named libgst*).
    "race:libgst\ndeadlock:libgst\n";
}  // namespace strimora::base
