#include "guide/guide_reader.h"

namespace strimora::guide {

GuideReader::GuideReader() : worker_([this] { Loop(); }) {}

GuideReader::~GuideReader() { Stop(); }

void GuideReader::Post(Kind kind, Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stop_.load()) return;
    pending_[static_cast<size_t>(kind)] = std::move(job);
  }
  wake_.notify_one();
}

void GuideReader::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_.store(true);
    for (Job& job : pending_) job = nullptr;
  }
  wake_.notify_one();
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void GuideReader::Loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    Job job;
    wake_.wait(lock, [&] {
      if (stop_.load()) return true;
      for (Job& pending : pending_) {
        if (pending) return true;
      }
      return false;
    });
    if (stop_.load()) return;
    // The first kind with a job: an archive request or a listing the user asked for does not
    // wait behind a refresh of the rows, which comes again in a minute anyway.
    for (size_t k = kKinds; k-- > 0;) {
      if (pending_[k]) {
        job = std::move(pending_[k]);
        pending_[k] = nullptr;
        break;
      }
    }
    lock.unlock();
    job(stop_);
    job = nullptr;
    lock.lock();
  }
}

}  // namespace strimora::guide
