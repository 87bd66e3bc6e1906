// The player role: start-up in its fixed order (with its log lines), the main loop and the
// shut-down sequence, over the main window.
#pragma once

#include <QElapsedTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/settings_keys.h"
#include "channels/playlist_loader.h"
#include "playback/player_facade.h"

class QApplication;
class QSplashScreen;

namespace strimora::guide {
class GuideService;
}

namespace strimora::ui {

class MainWindow;
class PlaylistController;
class PlaybackController;
class RecordingController;
class RemoteController;
class MosaicController;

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
  void FirstPlaylistLoad();
  std::string ChooseStartChannel();
  void PlayStartChannelWhenReady();
  void DeferChannelCommandsUntilStart();
  void ApplyStartWindowState();
  void StartGuideUpdateIfDue();
  void StartNetworkWatcher();
  void ReadReportAddresses();
  void StatusTick(bool firstTick);
  void Shutdown();

  QApplication& qapp_;
  std::vector<std::string> args_;
  std::unique_ptr<MainWindow> window_;
  playback::PlayerFacade facade_;
  std::unique_ptr<PlaylistController> playlists_;
  std::unique_ptr<PlaybackController> playback_;
  std::unique_ptr<RecordingController> recording_;
  std::unique_ptr<MosaicController> mosaic_;
  std::unique_ptr<RemoteController> remote_;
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
  std::unique_ptr<guide::GuideService> guide_;
};

int RunPlayer(int argc, char** argv, const std::vector<std::string>& args);

}  // namespace strimora::ui
