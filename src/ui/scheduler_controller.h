// The scheduler inside the player: the 8-second timer that drives scheduler::SchedulerRunner
// and the player-side answers the runner needs (channel switch, stop, tray, close, standby,
// list reload, commands). In-player and background recordings go through `recordings`, which
// the player fills from its recording controller.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "scheduler/runner.h"

namespace strimora::playback {
class PlayerFacade;
}

namespace strimora::ui {

class MainWindow;
class PlaybackController;
class SchedulerWindow;

// What the scheduler needs of recording (in-player recording and background recorders).
struct SchedulerRecordingHooks {
  std::function<bool()> isRecording;
  // False when the recording could not be started (no engine, folder missing, busy).
  std::function<bool(int channel, const std::string& suffix)> startInPlayer;
  std::function<void()> stopInPlayer;
  std::function<void(int channel, int minutes, int atEnd, const std::string& subFileName)>
      startBackground;
};

class SchedulerController : public scheduler::RunnerHost {
 public:
  SchedulerController(MainWindow& window, PlaybackController& playback,
                      playback::PlayerFacade& facade);
  ~SchedulerController() override;

  void Start();  // at the end of start-up
  void Stop();   // at shut-down
  void TasksChanged() { runner_.TasksChanged(); }
  // Command 59: opens the scheduler window, or brings it to the front.
  void OpenWindow();
  // The check mark of command 59: the scheduler is on and a task is enabled.
  bool indicator() const { return indicator_; }
  // The standby-after-close flag: on while the agent's autostart entry exists.
  static bool StandbyAfterClose();
  // At close the agent takes over when background recordings run or the flag is on.
  static bool AgentDueAtClose();

  SchedulerRecordingHooks recordings;
  std::function<void()> startGuideUpdate;
  std::function<void()> reloadChannelList;
  bool demoMode = false;  // set in the scheduler window; not kept across starts

  // RunnerHost.
  bool StartupDone() const override;
  bool ProviderPrefixSet() const override;
  bool DemoMode() const override { return demoMode; }
  bool StartedWithShClose() const override;
  bool IsPlaying() const override;
  bool IsRecording() const override;
  int CurrentChannel() const override;
  int ChannelCount() const override;
  void SwitchChannel(int channel) override;
  void StartPlayerRecording(int channel, const std::string& suffix) override;
  void ToggleRecordingOff() override;
  void StopPlayer() override;
  void HideToTray() override;
  void CloseMainWindow() override;
  void SetStandby(bool on) override;
  void StartGuideUpdate() override;
  void ReloadChannelList() override;
  void StartBackgroundRecording(int channel, int minutes, int atEnd,
                                const std::string& subFileName) override;
  void PowerOff() override;
  scheduler::PlaceholderValues PlayerPlaceholders(int channel) override;
  void CommandFailed(const std::string& program, int error) override;
  scheduler::StoredTasks LoadTasks() override;

 private:
  void Unavailable(const std::string& what);

  MainWindow& window_;
  PlaybackController& playback_;
  playback::PlayerFacade& facade_;
  scheduler::SchedulerRunner runner_;
  QTimer timer_;
  bool started_ = false;
  bool indicator_ = false;
  QPointer<SchedulerWindow> schedulerWindow_;
};

}  // namespace strimora::ui
