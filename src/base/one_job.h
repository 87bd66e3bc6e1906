// One job at a time on a thread of its own: `Run` refuses a job while the last one still runs,
// so that a command pressed twice does not queue work the user no longer waits for.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace strimora::base {

class OneJobRunner {
 public:
  OneJobRunner() = default;
  ~OneJobRunner();
  OneJobRunner(const OneJobRunner&) = delete;
  OneJobRunner& operator=(const OneJobRunner&) = delete;

  // Starts `work` on a new thread; false (and nothing started) while the last job runs.
  bool Run(std::function<void()> work);
  bool busy() const { return busy_; }

 private:
  std::atomic<bool> busy_{false};
  std::thread thread_;
};

}  // namespace strimora::base
