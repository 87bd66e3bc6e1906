// The player role: start-up in its fixed order (with its log lines), the main loop and the
// shut-down sequence, over the main window.
#pragma once

#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/settings_keys.h"
#include "channels/playlist_loader.h"
#include "net/reports.h"
#include "playback/player_facade.h"
#include "ui/logo_strip.h"

class QApplication;
class QSplashScreen;

namespace strimora::guide {
class GuideService;
}
namespace strimora::net {
class NetworkWatcher;
}

namespace strimora::ui {

class MainWindow;
class GuideController;
class PlaylistController;
class PlaybackController;
class RecordingController;
class RemoteController;
class MosaicController;
class OsdController;
class EngineFallback;
class SchedulerController;

class PlayerApp {
 public:
  PlayerApp(QApplication& qapp, std::vector<std::string> args);
  ~PlayerApp();
  int Run();

 private:
  bool SingleInstanceTest();
  int RunPreconfiguration();
  void LoadPlugins();
  void CreateForm();
  void LoadEngine();
  bool UseGstreamerEngine(uintptr_t videoWindow);
  // The engine-missing question's install choice: the system's packages through PackageKit, then
  // `reloadEngine` once they are in.
  void InstallEngine(std::function<bool()> reloadEngine);
  void FirstPlaylistLoad();
  std::string ChooseStartChannel();
  void PlayStartChannelWhenReady();
  void DeferChannelCommandsUntilStart();
  void ApplyStartWindowState();
  void StartGuideUpdateIfDue();
  void CreateGuideWindowSide();
  void StartNetworkWatcher();
  void StartScheduler();
  void ReadReportAddresses();
  // One report call of the status tick; `shutdown` for the last one at close.
  void CollectReports(bool shutdown);
  // Once, at the first status tick when "update-check" is on: asks the web site on a worker.
  void StartUpdateCheck();
  void AnnounceUpdate(const std::string& version);
  void StatusTick(bool firstTick);
  void Shutdown();
  // A new channel-list address (settings field, "Открыть файл", provider dialog): stored and
  // loaded at once.
  void UseChannelList(const std::string& address);
  void ChooseProvider();

  QApplication& qapp_;
  std::vector<std::string> args_;
  LogoStrip logos_;  // before the window, whose list and settings page draw from it
  std::unique_ptr<MainWindow> window_;
  playback::PlayerFacade facade_;
  std::unique_ptr<PlaylistController> playlists_;
  std::unique_ptr<PlaybackController> playback_;
  std::unique_ptr<RecordingController> recording_;
  std::unique_ptr<MosaicController> mosaic_;
  std::unique_ptr<RemoteController> remote_;
  std::unique_ptr<OsdController> osd_;
  std::unique_ptr<EngineFallback> engineFallback_;
  std::unique_ptr<SchedulerController> scheduler_;
  std::string storedStartMrl_ = "?";
  QSplashScreen* splash_ = nullptr;
  app::FormSettings settings_;
  int preconfResponse_ = 0;
  bool removeProvider_ = false;
  std::string startMrl_ = "?";
  bool listIn_ = false;       // the first list load has been applied
  bool windowShown_ = false;  // the form is built and shown
  bool startChannelDone_ = false;
  int deferredChannelCommand_ = 0;  // a channel command that came before the start channel
  QElapsedTimer closeClock_;
  std::string reportStat_, reportLog_, urlTvRec_;
  std::string reportHeader_;  // the list's header values the addresses were read with
  bool reportAddressesRead_ = false;
  std::unique_ptr<net::ReportCollector> reports_;
  std::thread updateThread_;
  std::shared_ptr<std::atomic<bool>> updateCancel_;
  std::unique_ptr<guide::GuideService> guide_;
  // After the guide service: it reads the service's store and goes first.
  std::unique_ptr<GuideController> guideUi_;
  // Last: its thread ends before the window it posts to goes.
  std::unique_ptr<net::NetworkWatcher> networkWatcher_;
};

int RunPlayer(int argc, char** argv, const std::vector<std::string>& args);

}  // namespace strimora::ui
