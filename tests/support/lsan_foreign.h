// Leak checking next to libvlc, Mesa and GStreamer under AddressSanitizer, shared by the test
// programs that play in-process. libvlc unloads its plug-ins with its last engine, and the
// OpenGL probe loads and unloads Mesa's driver; leaks inside them (theirs, not the program's)
// would then come from unknown modules and could not be told apart from ours. The programs
// keep those modules loaded and suppress leaks whose stack lies inside them; leaks through the
// program's own code are still reported.
#pragma once

#include <dlfcn.h>

namespace strimora::test {

// Plug-ins, and the system libraries that plug-ins use (D-Bus for the screen-saver inhibition,
// libplacebo for video conversions, Mesa when an OpenGL output is used); GStreamer's
// process-wide registry and type tables, allocated through GLib and kept until exit.
inline constexpr const char* kLsanForeignLibrarySuppressions =
    "leak:_plugin.so\nleak:libdbus-1.so\nleak:libplacebo.so\nleak:swrast_dri.so\n"
    "leak:libEGL_mesa.so\nleak:libGLX_mesa.so\nleak:libglib-2.0.so\n"
    "leak:libgstreamer-1.0.so\n";

// Opens Mesa's driver libraries for good, so that they stay nameable at the leak check.
inline void KeepMesaLoaded() {
  for (const char* name : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libEGL_mesa.so.0",
                           "libGLX_mesa.so.0"}) {
    ::dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  }
}

}  // namespace strimora::test
