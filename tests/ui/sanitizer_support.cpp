// Window tests that build the main window inside the test program run Qt's own worker threads;
// under ThreadSanitizer the same foreign-library suppressions as the player's apply.
#include "base/sanitizers.h"

#ifdef STRIMORA_TSAN
extern "C" const char* __tsan_default_suppressions() {
  return strimora::base::kTsanForeignLibrarySuppressions;
}
#endif
