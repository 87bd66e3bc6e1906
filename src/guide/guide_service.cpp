#include "guide/guide_service.h"

#include "app/log.h"
#include "guide/guide_import.h"

namespace strimora::guide {

GuideService::GuideService(std::string folder, std::string indexPath, OutdatedMonitor::Hooks hooks)
    : store_(std::move(folder)),
      indexPath_(std::move(indexPath)),
      monitor_(store_, std::move(hooks)) {}

GuideService::~GuideService() { Stop(); }

void GuideService::Start(const std::string& source) {
  if (importer_.joinable()) return;
  store_.LoadIndex();
  importer_ = std::thread([this, path = LocalGuideSourcePath(source)] {
    if (!path.empty()) {
      GuideImportResult r;
      if (ImportGuideSourceIfChanged(path, store_.Folder(), indexPath_, &r) && r.ok) {
        app::WriteLog("tvguide imported from " + path + " (" + std::to_string(r.files) + " files)");
        // The outdated test must not be reading while the cache is cleared.
        monitor_.WaitIdle(std::chrono::seconds(30));
        store_.LoadIndex();
        store_.ClearCache();
      }
    }
    importDone_.store(true);
    monitor_.Start();
    monitor_.RunSoon();
  });
}

void GuideService::Stop() {
  if (importer_.joinable()) importer_.join();
  monitor_.Stop();
}

}  // namespace strimora::guide
