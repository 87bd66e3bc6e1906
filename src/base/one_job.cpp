#include "base/one_job.h"

namespace strimora::base {

OneJobRunner::~OneJobRunner() {
  if (thread_.joinable()) thread_.join();
}

bool OneJobRunner::Run(std::function<void()> work) {
  if (busy_.exchange(true)) return false;
  if (thread_.joinable()) thread_.join();  // the last job has ended (it cleared the flag)
  thread_ = std::thread([this, work = std::move(work)] {
    work();
    busy_ = false;
  });
  return true;
}

}  // namespace strimora::base
