// Window tests that build the main window inside the test program run Qt's own worker threads;
// under ThreadSanitizer the same foreign-library suppressions as the player's apply.
//
// A window test that plays through libvlc in this process (the guide's archive request) keeps
// the engine's plug-ins loaded until the leak check at exit (KeepVlcPluginsLoaded): libvlc
// unloads them with its last engine, and leaks inside them (libvlc's own, not the program's)
// would then come from unknown modules. Leaks whose stack lies inside a plug-in or a library
// the plug-ins use are suppressed; leaks through the program's code are still reported.
#include "ui/sanitizer_support.h"

#include "base/sanitizers.h"
#include "playback/vlc_loader.h"
#include "support/lsan_foreign.h"

#ifdef STRIMORA_TSAN
extern "C" const char* __tsan_default_suppressions() {
  return strimora::base::kTsanForeignLibrarySuppressions;
}
#endif

#ifdef STRIMORA_ASAN
extern "C" const char* __lsan_default_suppressions() {
  return strimora::test::kLsanForeignLibrarySuppressions;
}

namespace {
libvlc_instance_t* gIdleEngine = nullptr;  // never released: a global, so still reachable
}
#endif

namespace strimora::test {

void KeepVlcPluginsLoaded() {
#ifdef STRIMORA_ASAN
  if (gIdleEngine) return;
  KeepMesaLoaded();  // the cells and windows that draw through OpenGL
  auto& loader = playback::ProcessVlcLoader();
  if (!loader.Load()) return;
  const char* args[] = {"--aout=dummy", "--vout=dummy"};
  gIdleEngine = loader.api().new_instance(2, args);
#endif
}

}  // namespace strimora::test
