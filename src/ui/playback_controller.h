// The window's side of playback: owns the channel switcher, draws what it reports (channel
// name, the settings window's panel, audio tracks), runs its timers (the 3-second re-apply
// timer) and turns the transport commands of the main menu into switcher calls.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "app/settings_keys.h"
#include "playback/channel_switcher.h"

class QTimer;

namespace strimora::ui {

class MainWindow;
class SettingsWindow;

class PlaybackController : public QObject, public playback::SwitchView {
  Q_OBJECT
 public:
  PlaybackController(MainWindow& window, playback::PlayerFacade& facade, app::FormSettings& form);
  ~PlaybackController() override;

  playback::ChannelSwitcher& switcher() { return *switcher_; }
  // The engine was playing at the last status tick.
  bool playing() const { return playing_; }
  // Plays channel `index` from the list, the menu, keys or the message channel.
  void SwitchTo(int index);
  // The start channel of the start-up (after the first list load), with the first argument.
  void PlayStartChannel(const std::vector<std::string>& args, const std::string& storedMrl);
  // The form settings' global values into the switcher's panel (after they were read).
  void LoadGlobals();
  // MD5 of the current channel's address ("?" for none or entry 0), stored as "mrl" at close.
  std::string LastChannelKey() const;
  // The status tick: position label, play/pause state.
  void Tick();
  // Shut-down: stops playback; true when something played.
  bool StopForShutdown();
  void ShowSettings(int page);
  SettingsWindow* settingsWindow() const { return settings_; }
  // "Открыть файл" picked a channel list and the user wants it as the list (not a stream).
  std::function<void(const std::string& path)> useAsChannelList;
  // The recording's side of the switcher's hooks (isRecording, stopPlayerRecording,
  // stopRecordingByButton), filled by the recording controller.
  playback::SwitcherHooks recordingHooks;
  // Called first by the stop command (the mosaic view turns off).
  std::function<void()> beforeStop;
  // Shows the channel overlay of the current channel (after a switch or a guide change).
  std::function<void()> onRefreshOverlay;
  // The status line's text while nothing plays (why the last play stopped); empty: none.
  std::function<QString()> idleStatus;
  // Channel `index` plays through GStreamer although libvlc is the engine (see
  // SwitcherHooks::playsOnGstreamer); empty: never.
  std::function<bool(int index)> playsOnGstreamer;
  // A switch names its channel: the day guide, when open, follows it.
  std::function<void(int)> showGuideFor;

  // SwitchView
  void ShowChannel(int index, const std::string& name, playback::Sender sender) override;
  void ShowPanelCaptions(const std::string& title, const std::string& addressLine) override;
  void PanelLoaded() override;
  void EnableCropBoxes(bool enabled) override;
  void ShowGuideFor(int index) override;
  void StartReapplyTimer() override;
  void BringToFront() override;
  void RefreshOverlay() override;
  void MuteCleared() override;
  void AskForFile() override;
  void AudioTracksFound(int count, int current) override;

 private:
  bool playing_ = false;
  void RegisterCommands();
  bool TickGstreamerPlay();
  void OpenFileDialog();
  void ChangeVolume(int steps);

  MainWindow& window_;
  playback::PlayerFacade& facade_;
  app::FormSettings& form_;
  std::unique_ptr<playback::ChannelSwitcher> switcher_;
  SettingsWindow* settings_ = nullptr;
  QTimer* reapplyTimer_ = nullptr;
  int animation_ = 0;  // live-stream bullets of the position label
};

}  // namespace strimora::ui
