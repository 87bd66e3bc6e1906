// The window's side of the on-screen display and of the status tick's watchers: the overlay
// over the video and what feeds it (channel switches, volume, command 51, typed channel
// numbers), errors of a stream told in words, the inactivity stop, the screen saver held off
// while a picture is shown, and the desktop's media controls (MPRIS).
#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "app/settings_keys.h"
#include "channels/channel_table.h"
#include "playback/player_facade.h"
#include "ui/inactivity.h"
#include "ui/mpris.h"
#include "ui/overlay.h"
#include "ui/screensaver.h"
#include "ui/video_key_controller.h"

namespace strimora::ui {

class MainWindow;
class PlaybackController;

class OsdController : public QObject {
  Q_OBJECT
 public:
  OsdController(MainWindow& window, PlaybackController& playback, playback::PlayerFacade& facade,
                app::FormSettings& form);
  ~OsdController() override;

  Overlay& overlay() { return *overlay_; }
  ScreenSaverInhibitor& screenSaver() { return *screenSaver_; }
  // The video window's keys, wheel, buttons and multimedia commands.
  VideoKeyController& videoKeys() { return *videoKeys_; }
  // The programme on air of a channel. By default the summary the guide keeps in the channel
  // record; the guide replaces it with its own status summary.
  void SetProgrammeProvider(std::function<channels::TProgNow(int)> provider);
  // The clock of the inactivity stop, in seconds (tests give their own).
  void SetClock(std::function<int64_t()> nowSeconds) { nowSeconds_ = std::move(nowSeconds); }
  // The status tick's part: overlay refresh and clock, stream errors, inactivity, screen saver.
  // Runs before the playback controller's part, which stops a stream that has ended.
  void Tick();
  // Shows an error of the current stream in the overlay and the status line; the HTTP status
  // or `detail` (when given) follows "Канал недоступен: ".
  void ShowStreamError(long httpStatus, const QString& detail = {});
  // Offers the player to the desktop's media controls (MPRIS) on `bus`; false when the bus or
  // the name is not available.
  bool EnableMpris(QDBusConnection bus = DesktopBus());

 private:
  OverlaySources Sources();
  void RegisterCommands();
  // Command 43: the next entry of the channel's audio-track list, applied and shown.
  void NextAudioTrack();
  void ApplyAudioTrack(const std::vector<playback::AudioTrack>& tracks);
  void CheckStreamError(int state, int64_t length, int64_t time);
  void CheckInactivity(bool playing);

  MainWindow& window_;
  PlaybackController& playback_;
  playback::PlayerFacade& facade_;
  app::FormSettings& form_;
  std::function<channels::TProgNow(int)> programme_;
  std::function<int64_t()> nowSeconds_;
  std::unique_ptr<Overlay> overlay_;
  std::unique_ptr<ScreenSaverInhibitor> screenSaver_;
  std::unique_ptr<MprisService> mpris_;
  std::unique_ptr<VideoKeyController> videoKeys_;
  int lastState_ = 0;  // the player's state at the last tick
  InactivityWatch inactivity_;
  int errorShownForPlay_ = -1;  // the play whose error is shown
  int failureSeenForPlay_ = -1;  // the play whose failure the watcher has seen
  int httpStatusForPlay_ = -1;   // the play whose HTTP status is shown
  QString errorText_;
  int trackedPlay_ = -1;
  bool sawPicture_ = false;  // the tracked play has shown a picture
  int probeForPlay_ = -1;
  std::future<long> statusProbe_;  // the HTTP status of a failed address
};

}  // namespace strimora::ui
