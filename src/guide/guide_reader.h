// A worker thread that reads guides for the user interface, so that a cold guide load (a file
// read and parse) never runs on the window's thread. Jobs carry a kind; a job still waiting is
// replaced by a newer one of its kind (only the latest now-playing refresh or day listing
// matters), and a job sees the stop flag so that closing never waits for a long listing.
//
//   reader.Post(GuideReader::Kind::NowPlaying, [&](const std::atomic<bool>& stop) { ... });
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace strimora::guide {

class GuideReader {
 public:
  enum class Kind { NowPlaying = 0, DayListing = 1, Archive = 2 };
  using Job = std::function<void(const std::atomic<bool>& stop)>;

  GuideReader();
  ~GuideReader();
  GuideReader(const GuideReader&) = delete;
  GuideReader& operator=(const GuideReader&) = delete;

  // Queues `job`, replacing a job of the same kind that has not started yet.
  void Post(Kind kind, Job job);
  // Ends the worker: a running job is asked to stop, waiting ones are dropped.
  void Stop();

 private:
  static constexpr size_t kKinds = 3;
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::array<Job, kKinds> pending_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace strimora::guide
