// The recording tests run libvlc the same way as the playback tests: one shared set-up of the
// sanitizers' view of the engine's plug-ins.
#include "playback/sanitizer_support.cpp"
