// The guide as the player runs it: the store of the profile's guide folder, the start-up import
// of a guide source that is a local file (on a worker), the guide update (downloads, on its own
// worker) and the outdated test every 90 s, which can start an update.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "guide/guide_store.h"
#include "guide/guide_update.h"
#include "guide/outdated_monitor.h"

namespace strimora::guide {

// What the user interface hears from the guide. Every hook runs on a worker thread; the user
// interface marshals to its own thread.
struct GuideServiceHooks {
  std::function<void(const std::string&)> status;                    // status-line message
  std::function<void(int64_t received, int64_t expected)> progress;  // download progress
  std::function<void(bool running)> updateRunning;  // the update button: disabled while true
  std::function<void(const GuideFolderScan&)> folderScanned;  // guide names and icon files
  std::function<void(const std::string&)> hashChanged;        // store as "url-tvg-hash"
};

struct GuideServiceConfig {
  std::string folder;
  std::string indexPath;
  std::string hash;          // "url-tvg-hash" as stored
  GuideUpdateConfig update;  // its folder is taken from `folder`
};

class GuideService {
 public:
  GuideService(std::string folder, std::string indexPath, OutdatedMonitor::Hooks hooks);
  GuideService(GuideServiceConfig config, OutdatedMonitor::Hooks hooks, GuideServiceHooks ui);
  ~GuideService();
  GuideService(const GuideService&) = delete;
  GuideService& operator=(const GuideService&) = delete;

  // Start-up has finished: imports `source` when it is a local file that changed since the last
  // import (on a worker), rescans the folder, starts the outdated test and, when the source is
  // set and either `forceUpdate` or no guide name was found, starts a guide update.
  void Start(const std::string& source, bool forceUpdate = false);
  // A guide update of `source` (which becomes the current source list); refused while one runs
  // or when the list is empty.
  bool StartUpdate(const std::string& source);
  bool UpdateRunning() const { return updater_.Running(); }
  // Program closing: waits for the import and the outdated test, then stops a running update,
  // whose half-built guide is discarded (the old guide stays).
  void Stop();

  GuideStore& store() { return store_; }
  OutdatedMonitor& monitor() { return monitor_; }
  GuideUpdater& updater() { return updater_; }
  bool ImportFinished() const { return importDone_.load(); }
  std::vector<std::string> GuideNames() const;
  std::string Hash() const;

 private:
  static OutdatedMonitor::Hooks WithUpdate(GuideService* self, OutdatedMonitor::Hooks hooks);
  GuideUpdateHooks UpdateHooks();
  void Scanned(GuideFolderScan scan);

  GuideStore store_;
  const std::string indexPath_;
  const GuideServiceHooks ui_;
  mutable std::mutex mutex_;
  std::mutex startMutex_;  // one start at a time
  std::string source_;     // the current source list
  std::string hash_;
  std::vector<std::string> names_;
  GuideUpdater updater_;
  OutdatedMonitor monitor_;
  std::thread importer_;
  std::atomic<bool> importDone_{false};
};

}  // namespace strimora::guide
