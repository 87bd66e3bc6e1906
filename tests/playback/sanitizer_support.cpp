// Leak checking with libvlc. libvlc unloads its plug-ins when the last engine is released,
// so leaks inside plug-ins (libvlc's own, not the program's) would be reported from unknown
// modules and could not be told apart. Under AddressSanitizer this test program therefore
// keeps one idle engine for its whole life, so that plug-ins stay loaded, and leaks whose
// stack lies inside a plug-in are suppressed; leaks through the program's code or libvlc's
// main libraries are still reported.
#include "playback/vlc_loader.h"
#include "base/sanitizers.h"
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

// Held in a global so that Mesa is opened before any test runs.
const bool gMesaKept = (strimora::test::KeepMesaLoaded(), true);
// The idle engine.
libvlc_instance_t* gIdleEngine = [] {
  auto& loader = strimora::playback::ProcessVlcLoader();
  if (!loader.Load()) return static_cast<libvlc_instance_t*>(nullptr);
  const char* args[] = {"--aout=dummy", "--vout=dummy"};
  return loader.api().new_instance(2, args);
}();
#endif
