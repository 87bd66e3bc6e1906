// The scheduler runner: called every 8 seconds by the player, it acts once per new minute of
// the local clock. It reloads the tasks when they changed, carries out the tasks due in that
// minute, applies the at-end action of in-player recordings whose end minute has come, and
// drives the demonstration mode on every call. Everything runs on the user-interface thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scheduler/command_line.h"
#include "scheduler/due.h"
#include "scheduler/task.h"

namespace strimora::scheduler {

// What the runner drives in the player. Channel numbers are list entries 1..ChannelCount().
class RunnerHost {
 public:
  virtual ~RunnerHost() = default;
  virtual bool StartupDone() const = 0;
  virtual bool ProviderPrefixSet() const = 0;
  virtual bool DemoMode() const = 0;
  virtual bool StartedWithShClose() const = 0;
  virtual bool IsPlaying() const = 0;
  virtual bool IsRecording() const = 0;
  virtual int CurrentChannel() const = 0;
  virtual int ChannelCount() const = 0;
  virtual void SwitchChannel(int channel) = 0;
  // Makes `channel` current and starts recording in the player with the file-name suffix.
  virtual void StartPlayerRecording(int channel, const std::string& suffix) = 0;
  virtual void ToggleRecordingOff() = 0;
  // Clears the recording state and stops playback.
  virtual void StopPlayer() = 0;
  virtual void HideToTray() = 0;
  virtual void CloseMainWindow() = 0;
  virtual void SetStandby(bool on) = 0;
  virtual void StartGuideUpdate() = 0;
  virtual void ReloadChannelList() = 0;
  virtual void StartBackgroundRecording(int channel, int minutes, int atEnd,
                                        const std::string& subFileName) = 0;
  virtual void PowerOff() = 0;
  // The placeholders that come from the player: "%self%", "%ip%", "%capdir%", "%mrl%" (the
  // resolved address; empty for a channel outside the list), "%name%", "%mux%", "%temp%".
  virtual PlaceholderValues PlayerPlaceholders(int channel) = 0;
  // A command could not be started: log it and tell the user.
  virtual void CommandFailed(const std::string& program, int error) = 0;
  virtual StoredTasks LoadTasks() = 0;
};

class SchedulerRunner {
 public:
  using Clock = std::function<base::DateTime()>;
  SchedulerRunner(RunnerHost& host, Clock clock);

  void Tick();
  // The scheduler window saved: reload at the next minute.
  void TasksChanged() { tasksChanged_ = true; }
  bool ClosePending() const { return closePending_; }
  bool StopPending() const { return stopPending_; }

 private:
  void RunMinute(base::DateTime at, base::DateTime now);
  void RunDueTask(const SchedulerTask& task, base::DateTime now);
  void RunBackgroundRecording(const SchedulerTask& task);
  void RunCommand(const SchedulerTask& task, base::DateTime now);
  void ApplyAtEnd(int atEnd);
  void PressStop();
  void StandbyAndClose();
  bool ValidChannel(int number) const;

  RunnerHost& host_;
  Clock clock_;
  bool haveLastMinute_ = false;
  MinuteIndex lastMinute_ = 0;
  std::optional<std::vector<SchedulerTask>> tasks_;
  bool tasksChanged_ = false;
  bool closePending_ = false;
  bool stopPending_ = false;
};

}  // namespace strimora::scheduler
