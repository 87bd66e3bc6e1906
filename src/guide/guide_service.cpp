/*
 * Ties the guide store, the guide updater and the outdated monitor together. Start runs the local
 * import and the folder rescan on the importer thread, then starts the monitor. The monitor's
 * hooks can call StartUpdate with the remembered source list, and the updater's hooks reload the
 * index, clear the store's cache and republish the guide names after each applied update. mutex_
 * guards source_, hash_ and names_, which worker threads write and callers read. Hooks capture
 * this, so the destructor calls Stop to end the workers before members go.
 */
#include "guide/guide_service.h"

#include "app/log.h"
#include "base/text.h"
#include "guide/guide_import.h"

namespace strimora::guide {
namespace {

// Only the folder and index path are set, so this config has an empty hash and default update
// settings.
GuideServiceConfig PlainConfig(std::string folder, std::string indexPath) {
  GuideServiceConfig config;
  config.folder = std::move(folder);
  config.indexPath = std::move(indexPath);
  return config;
}

// The update always writes into the service's own folder, whatever folder the update settings
// held.
GuideUpdateConfig UpdateConfigFor(const GuideServiceConfig& config) {
  GuideUpdateConfig update = config.update;
  update.folder = config.folder;
  return update;
}

}  // namespace

GuideService::GuideService(std::string folder, std::string indexPath, OutdatedMonitor::Hooks hooks)
    : GuideService(PlainConfig(std::move(folder), std::move(indexPath)), std::move(hooks), {}) {}

// Members initialise in declaration order, so ui_ and store_ exist before UpdateHooks and the
// monitor capture them.
GuideService::GuideService(GuideServiceConfig config, OutdatedMonitor::Hooks hooks,
                           GuideServiceHooks ui)
    : store_(config.folder),
      indexPath_(config.indexPath),
      ui_(std::move(ui)),
      hash_(config.hash),
      updater_(UpdateConfigFor(config), UpdateHooks()),
      monitor_(store_, WithUpdate(this, std::move(hooks))) {}

GuideService::~GuideService() { Stop(); }

OutdatedMonitor::Hooks GuideService::WithUpdate(GuideService* self, OutdatedMonitor::Hooks hooks) {
  // The outdated test may start an update of the current source list; a caller's own hooks
  // (tests) stay as given.
  if (!hooks.updateEnabled) hooks.updateEnabled = [self] { return !self->UpdateRunning(); };
  // source_ is read under the lock because StartUpdate on another thread may replace it at the
  // same moment.
  if (!hooks.startUpdate) {
    hooks.startUpdate = [self] {
      std::string source;
      {
        std::lock_guard lock(self->mutex_);
        source = self->source_;
      }
      self->StartUpdate(source);
    };
  }
  return hooks;
}

GuideUpdateHooks GuideService::UpdateHooks() {
  GuideUpdateHooks hooks;
  hooks.status = ui_.status;
  hooks.progress = ui_.progress;
  hooks.readHash = [this] { return Hash(); };
  hooks.writeHash = [this](const std::string& hash) {
    {
      std::lock_guard lock(mutex_);
      hash_ = hash;
    }
    if (ui_.hashChanged) ui_.hashChanged(hash);
  };
  // The outdated test must not be reading while the folder is swapped and the cache cleared.
  hooks.beforeSwap = [this] { monitor_.WaitIdle(std::chrono::seconds(30)); };
  // The index is reloaded before the cache is cleared, so a load after the clear sees the new
  // index; RunSoon then re-runs the outdated test on the new guide.
  hooks.applied = [this](const GuideFolderScan& scan) {
    store_.LoadIndex();
    store_.ClearCache();
    Scanned(scan);
    monitor_.RunSoon();
  };
  hooks.finished = [this](bool) {
    if (ui_.updateRunning) ui_.updateRunning(false);
  };
  return hooks;
}

void GuideService::Scanned(GuideFolderScan scan) {
  {
    std::lock_guard lock(mutex_);
    names_ = scan.names;
  }
  if (ui_.folderScanned) ui_.folderScanned(scan);
}

// The importer thread stays joinable until Stop joins it, so a second Start does nothing, even
// after the first import has ended.
void GuideService::Start(const std::string& source, bool forceUpdate) {
  if (importer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    source_ = source;
  }
  store_.LoadIndex();
  importer_ = std::thread([this, source, forceUpdate, path = LocalGuideSourcePath(source)] {
    if (!path.empty()) {
      GuideImportResult r;
      // The import is logged and the cache is cleared only on this branch; the rescan below runs
      // either way.
      if (ImportGuideSourceIfChanged(path, store_.Folder(), indexPath_, &r) && r.ok) {
        app::WriteLog("tvguide imported from " + path + " (" + std::to_string(r.files) + " files)");
        // The outdated test must not be reading while the cache is cleared.
        monitor_.WaitIdle(std::chrono::seconds(30));
        store_.LoadIndex();
        store_.ClearCache();
      }
    }
    // The rescan runs even without an import, so guide names from an earlier import are still
    // published.
    const GuideFolderScan scan = RescanGuideFolder(store_.Folder(), true);
    store_.LoadIndex();
    Scanned(scan);
    importDone_.store(true);
    monitor_.Start();
    monitor_.RunSoon();
    // An empty guide folder asks for an update, but StartUpdate refuses a blank source.
    if (forceUpdate || scan.names.empty()) StartUpdate(source);
  });
}

bool GuideService::StartUpdate(const std::string& source) {
  if (base::Trim(source).empty()) return false;
  {
    std::lock_guard lock(mutex_);
    source_ = source;
  }
  // The button goes off before the worker can report its end, so the two reports keep order.
  std::lock_guard lock(startMutex_);
  // When the updater refuses to start, the button is re-enabled at once.
  if (updater_.Running()) return false;
  if (ui_.updateRunning) ui_.updateRunning(true);
  if (updater_.Start(source)) return true;
  if (ui_.updateRunning) ui_.updateRunning(false);
  return false;
}

// The importer is joined first because its thread starts the monitor and may start an update; only
// then are those stopped.
void GuideService::Stop() {
  if (importer_.joinable()) importer_.join();
  monitor_.Stop();
  if (updater_.Stop()) app::WriteLog("tvguide update stopped, the previous guide stays");
}

std::vector<std::string> GuideService::GuideNames() const {
  std::lock_guard lock(mutex_);
  return names_;
}

std::string GuideService::Hash() const {
  std::lock_guard lock(mutex_);
  return hash_;
}

}  // namespace strimora::guide
