#include "base/one_job.h"

namespace strimora::base {

OneJobRunner::~OneJobRunner() { Finish(); }

void OneJobRunner::Finish() {
  std::thread last;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    last = std::move(thread_);
  }
  // The worker serves what is queued (each job checked against its deadline), then ends.
  if (last.joinable()) last.join();
}

bool OneJobRunner::Run(std::function<void()> work) {
  return Enqueue({std::move(work), Clock::time_point::max(), {}}, true);
}

bool OneJobRunner::Queue(std::function<void()> work, Clock::time_point deadline,
                         std::function<void()> late) {
  return Enqueue({std::move(work), deadline, std::move(late)}, false);
}

bool OneJobRunner::Enqueue(Job job, bool refuseWhenBusy) {
  std::thread finished;
  {
    std::lock_guard lock(mutex_);
    if (closing_ || (refuseWhenBusy && serving_)) return false;
    jobs_.push_back(std::move(job));
    busy_ = true;
    if (!serving_) {
      serving_ = true;
      // The last worker has left Serve (or none ran); it is joined outside the lock.
      finished = std::move(thread_);
      thread_ = std::thread([this] { Serve(); });
    }
  }
  if (finished.joinable()) finished.join();
  return true;
}

void OneJobRunner::Serve() {
  std::unique_lock lock(mutex_);
  while (!jobs_.empty()) {
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    if (Clock::now() <= job.deadline) {
      job.work();
    } else if (job.late) {
      job.late();
    }
    job = {};  // what the job holds is released before the next one starts
    lock.lock();
  }
  serving_ = false;
  busy_ = false;
}

}  // namespace strimora::base
