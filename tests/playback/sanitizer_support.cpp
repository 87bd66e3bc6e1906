// Leak checking with libvlc. libvlc unloads its plug-ins when the last engine is released,
// so leaks inside plug-ins (libvlc's own, not the program's) would be reported from unknown
// modules and could not be told apart. Under AddressSanitizer this test program therefore
// keeps one idle engine for its whole life, so that plug-ins stay loaded, and leaks whose
// stack lies inside a plug-in are suppressed; leaks through the program's code or libvlc's
// main libraries are still reported.
#include <dlfcn.h>

#include "playback/vlc_loader.h"
#include "base/sanitizers.h"

#ifdef STRIMORA_TSAN
extern "C" const char* __tsan_default_suppressions() {
  return strimora::base::kTsanForeignLibrarySuppressions;
}
#endif

#ifdef STRIMORA_ASAN
// Plug-ins, and the system libraries that plug-ins use (D-Bus for the screen-saver inhibition,
// libplacebo for video conversions, Mesa when an OpenGL output is probed); GStreamer's
// process-wide registry and type tables, allocated through GLib and kept until exit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_plugin.so\nleak:libdbus-1.so\nleak:libplacebo.so\nleak:swrast_dri.so\n"
         "leak:libEGL_mesa.so\nleak:libGLX_mesa.so\nleak:libglib-2.0.so\n"
         "leak:libgstreamer-1.0.so\n";
}

// Mesa's driver is loaded and unloaded again by the OpenGL probe; kept loaded it stays
// nameable. Held in globals so that they count as reachable.
void* gMesaDriver[] = {
    ::dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE),
    ::dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE),
    ::dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE),
};
// The idle engine.
libvlc_instance_t* gIdleEngine = [] {
  auto& loader = strimora::playback::ProcessVlcLoader();
  if (!loader.Load()) return static_cast<libvlc_instance_t*>(nullptr);
  const char* args[] = {"--aout=dummy", "--vout=dummy"};
  return loader.api().new_instance(2, args);
}();
#endif
