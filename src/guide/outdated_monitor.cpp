/*
 * Runs the outdated test on a worker thread. Loop waits for the period or for RunSoon to set
 * requested_, then RunOnce gets the refs and the clock through the hooks, runs the test, logs, may
 * start an automatic update and passes the result to done. requested_ is guarded by mutex_, while
 * closing_ and busy_ are atomics that are also read without it.
 */
#include "guide/outdated_monitor.h"

#include <shared_mutex>

#include "app/log.h"

namespace strimora::guide {

std::vector<GuideRef> GuideRefsOf(const channels::ChannelTable& table) {
  std::shared_lock lock(table.mutex);
  std::vector<GuideRef> refs;
  const int last = table.lastIndex;
  if (last < 0) return refs;
  refs.reserve(static_cast<size_t>(last) + 1);
  for (int i = 0; i <= last; ++i) refs.push_back(GuideRefOf(table[i], i));
  return refs;
}

void ApplyNowPlaying(channels::ChannelTable& table, const OutdatedResult& result) {
  std::unique_lock lock(table.mutex);
  // A list loaded since the test began: its rows wait for the next test.
  if (static_cast<int>(result.now.size()) != table.lastIndex + 1) return;
  // Copying starts at index 1, so entry 0 keeps its summary.
  for (int i = 1; i <= table.lastIndex; ++i) table[i].now = result.now[static_cast<size_t>(i)];
}

OutdatedMonitor::OutdatedMonitor(GuideStore& store, Hooks hooks, std::chrono::milliseconds period)
    : store_(store), hooks_(std::move(hooks)), period_(period) {}

OutdatedMonitor::~OutdatedMonitor() { Stop(); }

void OutdatedMonitor::Start() {
  std::lock_guard lock(mutex_);
  if (worker_.joinable() || closing_.load()) return;
  // Setting requested_ before the thread starts makes the first wait return at once, so the first
  // test runs at start rather than one period later.
  requested_ = true;
  worker_ = std::thread([this] { Loop(); });
}

void OutdatedMonitor::RunSoon() {
  {
    std::lock_guard lock(mutex_);
    requested_ = true;
  }
  wake_.notify_all();
}

void OutdatedMonitor::Stop() {
  // closing_ is set before the notify so that the wait predicate sees it. The thread is moved out
  // under the lock and joined after releasing it, because Loop must take mutex_ again to finish.
  closing_.store(true);
  wake_.notify_all();
  std::thread worker;
  {
    std::lock_guard lock(mutex_);
    worker = std::move(worker_);
  }
  if (worker.joinable()) worker.join();
}

bool OutdatedMonitor::WaitIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return !busy_.load(); });
}

void OutdatedMonitor::Loop() {
  std::unique_lock lock(mutex_);
  while (!closing_.load()) {
    // A timeout also ends the wait, so a test runs every period even when nobody asks.
    wake_.wait_for(lock, period_, [this] { return requested_ || closing_.load(); });
    if (closing_.load()) break;
    requested_ = false;
    busy_.store(true);
    // The lock is released during RunOnce so that RunSoon and WaitIdle do not block; a request
    // made meanwhile sets requested_, and the next wait returns at once.
    lock.unlock();
    RunOnce();
    lock.lock();
    busy_.store(false);
    idle_.notify_all();
  }
}

void OutdatedMonitor::RunOnce() {
  const std::vector<GuideRef> refs = hooks_.refs ? hooks_.refs() : std::vector<GuideRef>{};
  const base::DateTime now = hooks_.clock();
  OutdatedResult result = RunOutdatedTest(store_, refs, now, &closing_);
  // A run cut short by closing skips the log, the update check, the run count and done.
  if (closing_.load()) return;
  if (!result.logLine.empty()) app::WriteLog(result.logLine);
  // Without the hook the limit is 10 percent.
  const int limit = hooks_.limitPercent ? hooks_.limitPercent() : 10;
  if (rule_.Due(result, limit, now) && hooks_.updateEnabled && hooks_.updateEnabled() &&
      hooks_.startUpdate) {
    hooks_.startUpdate();
  }
  runs_.fetch_add(1);
  if (hooks_.done) hooks_.done(result);
}

}  // namespace strimora::guide
