// The outdated test on its own worker thread: run every 90 s once start-up has finished, and
// on request (after a channel-list load or a guide update). Each run computes now playing for
// every channel, logs the share of channels whose guide has run out and, when that share is
// over the limit, starts an automatic guide update (at most every 12 hours).
//
// Threads: the hooks run on the worker; `done` hands the result to the user-interface thread
// (through a queued call), which copies the summaries into the channel records.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "channels/channel_table.h"
#include "guide/now_playing.h"

namespace strimora::guide {

inline constexpr std::chrono::milliseconds kOutdatedTestPeriod{90000};

// The guide refs of entries 0 … last of a table, read under its shared lock.
std::vector<GuideRef> GuideRefsOf(const channels::ChannelTable& table);
// Copies the summaries of a finished test into the table's records (user-interface thread);
// nothing when the table changed size since the test read it.
void ApplyNowPlaying(channels::ChannelTable& table, const OutdatedResult& result);

class OutdatedMonitor {
 public:
  struct Hooks {
    std::function<std::vector<GuideRef>()> refs;
    std::function<int()> limitPercent;    // "tvg-senslimit"
    std::function<bool()> updateEnabled;  // whether a guide update may start now
    std::function<void()> startUpdate;
    std::function<void(const OutdatedResult&)> done;
    std::function<base::DateTime()> clock = base::Now;
  };

  OutdatedMonitor(GuideStore& store, Hooks hooks,
                  std::chrono::milliseconds period = kOutdatedTestPeriod);
  ~OutdatedMonitor();
  OutdatedMonitor(const OutdatedMonitor&) = delete;
  OutdatedMonitor& operator=(const OutdatedMonitor&) = delete;

  // Start-up has finished: the worker starts, runs a first test and then one per period.
  void Start();
  // Asks for a test as soon as the worker is free.
  void RunSoon();
  // Program closing: a running test stops at the next channel; the worker ends.
  void Stop();

  bool Busy() const { return busy_.load(); }
  // Waits (bounded) until no test runs; the guide update calls it before clearing the cache.
  bool WaitIdle(std::chrono::milliseconds timeout) const;
  int CompletedRuns() const { return runs_.load(); }

 private:
  void Loop();
  void RunOnce();

  GuideStore& store_;
  Hooks hooks_;
  const std::chrono::milliseconds period_;
  AutoUpdateRule rule_;
  std::thread worker_;
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
  mutable std::condition_variable idle_;
  bool requested_ = false;
  std::atomic<bool> closing_{false};
  std::atomic<bool> busy_{false};
  std::atomic<int> runs_{0};
};

}  // namespace strimora::guide
