// Jobs on a thread of their own, one after the other. `Run` refuses a job while another runs or
// waits, so that a command pressed twice does not queue work the user no longer waits for.
// `Queue` never refuses: timed work (the scheduler's recordings) waits its turn, up to a
// deadline after which its `late` part runs instead. The destructor takes no new jobs, lets
// the queued ones have their turn (deadline-checked) and waits for the last one.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace strimora::base {

class OneJobRunner {
 public:
  using Clock = std::chrono::steady_clock;

  OneJobRunner() = default;
  ~OneJobRunner();
  OneJobRunner(const OneJobRunner&) = delete;
  OneJobRunner& operator=(const OneJobRunner&) = delete;

  // Starts `work` on the worker; false (and nothing started) while a job runs or waits.
  bool Run(std::function<void()> work);
  // Runs `work` after the jobs before it; when its turn comes after `deadline`, `late` runs
  // (on the worker) instead. False only once the runner is being destroyed.
  bool Queue(std::function<void()> work, Clock::time_point deadline,
             std::function<void()> late = {});
  bool busy() const { return busy_; }
  // Takes no new jobs, lets the queued ones have their turn and waits for the last one. The
  // destructor does the same.
  void Finish();

 private:
  struct Job {
    std::function<void()> work;
    Clock::time_point deadline;
    std::function<void()> late;
  };
  bool Enqueue(Job job, bool refuseWhenBusy);
  void Serve();

  std::atomic<bool> busy_{false};
  std::mutex mutex_;
  std::deque<Job> jobs_;  // waiting jobs, under mutex_
  bool serving_ = false;  // a worker thread is in Serve; under mutex_
  bool closing_ = false;  // under mutex_
  std::thread thread_;    // the last worker started; under mutex_
};

}  // namespace strimora::base
