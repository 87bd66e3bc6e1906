// The first picture of a play, as the benchmarks that time channel switches wait for it:
// libvlc's video-output event (or an engine's first frame) signals, the timing thread waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "playback/vlc_loader.h"

namespace strimora::bench {

struct FirstFrame {
  std::mutex mutex;
  std::condition_variable cv;
  bool seen = false;
  void Signal() {
    std::lock_guard lock(mutex);
    seen = true;
    cv.notify_all();
  }
  void Reset() {
    std::lock_guard lock(mutex);
    seen = false;
  }
  // False when no picture came within `limit`.
  bool Wait(std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, limit, [&] { return seen; });
  }
};

// libvlc's event callback for a FirstFrame passed as its data.
inline void OnVout(const libvlc_event_t*, void* data) { static_cast<FirstFrame*>(data)->Signal(); }

}  // namespace strimora::bench
