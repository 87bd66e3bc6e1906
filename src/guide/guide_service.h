// The guide as the player runs it: the store of the profile's guide folder, the start-up import
// of a guide source that is a local file (on a worker), and the outdated test every 90 s.
// The full guide update (downloads, schedule) builds on this.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "guide/guide_store.h"
#include "guide/outdated_monitor.h"

namespace strimora::guide {

class GuideService {
 public:
  GuideService(std::string folder, std::string indexPath, OutdatedMonitor::Hooks hooks);
  ~GuideService();
  GuideService(const GuideService&) = delete;
  GuideService& operator=(const GuideService&) = delete;

  // Start-up has finished: imports `source` when it is a local file that changed since the last
  // import (on a worker), reads the name index, and starts the outdated test.
  void Start(const std::string& source);
  // Program closing: waits for the import to finish, stops the outdated test.
  void Stop();

  GuideStore& store() { return store_; }
  OutdatedMonitor& monitor() { return monitor_; }
  bool ImportFinished() const { return importDone_.load(); }

 private:
  GuideStore store_;
  const std::string indexPath_;
  OutdatedMonitor monitor_;
  std::thread importer_;
  std::atomic<bool> importDone_{false};
};

}  // namespace strimora::guide
