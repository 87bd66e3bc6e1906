/*
 * Implements the in-player scheduler. Tick waits for startup, reaps finished commands and steps
 * the demo channel, then asks NextMinutes which minutes to process. closePending_ and stopPending_
 * carry a deferred action from one minute's tasks to the next minute the runner processes. For
 * each processed minute, every task due then is run, and each record task's at-end action fires
 * when that minute equals its start plus its duration. The task list is loaded lazily and reloaded
 * after TasksChanged.
 */
#include "scheduler/runner.h"

#include <cerrno>

namespace strimora::scheduler {

SchedulerRunner::SchedulerRunner(RunnerHost& host, Clock clock)
    : host_(host), clock_(std::move(clock)) {}

bool SchedulerRunner::ValidChannel(int number) const {
  return number >= 1 && number <= host_.ChannelCount();
}

void SchedulerRunner::Tick() {
  if (!host_.StartupDone() || host_.ProviderPrefixSet()) return;
  ReapFinishedCommands();
  if (host_.IsPlaying() && host_.DemoMode() && host_.ChannelCount() > 0) {
    // Demo mode cycles through the list: with 5 channels, 5 % 5 + 1 wraps channel 5 to 1.
    host_.SwitchChannel(host_.CurrentChannel() % host_.ChannelCount() + 1);
  }
  const base::DateTime now = clock_();
  const MinuteStep step = NextMinutes(haveLastMinute_, lastMinute_, MinuteOf(now));
  haveLastMinute_ = true;
  // The handled minute is stored even when nothing runs. After a backward jump it stays at the old
  // minute until the clock passes it again.
  lastMinute_ = step.handled;
  if (step.run.empty()) return;

  if (closePending_) {
    closePending_ = false;
    // Deferred steps check the state again first: the window closes only if playback has not
    // resumed, and stop is pressed only if no recording is running.
    if (!host_.IsPlaying()) host_.CloseMainWindow();
  }
  if (stopPending_) {
    stopPending_ = false;
    if (!host_.IsRecording()) PressStop();
  }
  if (tasksChanged_ || !tasks_) {
    tasksChanged_ = false;
    StoredTasks stored = host_.LoadTasks();
    tasks_.emplace();
    // A disabled scheduler leaves an empty list rather than none, so later minutes do not reload
    // it.
    if (stored.enabled) {
      for (auto& st : stored.tasks) tasks_->push_back(std::move(st.task));
    }
  }
  // A minute skipped by a small clock jump is run with its own time; the latest is "now".
  for (MinuteIndex m : step.run) RunMinute(m == MinuteOf(now) ? now : MinuteStart(m), now);
}

void SchedulerRunner::RunMinute(base::DateTime at, base::DateTime now) {
  // A copy: a task may close the window or reload the list while the loop runs.
  const std::vector<SchedulerTask> tasks = *tasks_;
  for (const auto& task : tasks) {
    if (TaskDue(task, at)) RunDueTask(task, now);
    if (task.kind == TaskKind::Record) {
      // This is the duration as a fraction of a day. Example: start 20:00 and end 21:30 give d =
      // 90/1440, so at 21:30 the test sees 20:00 and the task matches as ending now.
      const double d = TaskDurationMinutes(task) / 1440.0;
      if (TaskDue(task, at - d) && host_.IsRecording()) ApplyAtEnd(task.atEnd);
    }
  }
}

void SchedulerRunner::RunDueTask(const SchedulerTask& task, base::DateTime now) {
  // Tasks store a zero-based channel, while the host numbers channels from 1.
  const int channel = task.channel + 1;
  switch (task.kind) {
    case TaskKind::Switch:
      if (ValidChannel(channel) && channel != host_.CurrentChannel()) host_.SwitchChannel(channel);
      break;
    case TaskKind::Record:
      if (task.actionLess1 == kActionRecord) {
        if (!ValidChannel(channel)) break;
        // A running recording is ended first, and while playing that press only toggles recording
        // off.
        if (host_.IsRecording()) PressStop();
        host_.StartPlayerRecording(channel, task.subFileName);
      } else if (task.actionLess1 >= kActionBackground &&
                 task.actionLess1 <= kActionBackgroundStandby) {
        // Only actions from kActionBackground to kActionBackgroundStandby reach here; other values
        // of actionLess1 do nothing.
        RunBackgroundRecording(task);
      }
      break;
    case TaskKind::Command:
      RunCommand(task, now);
      break;
  }
}

void SchedulerRunner::RunBackgroundRecording(const SchedulerTask& task) {
  const int channel = task.channel + 1;
  if (!ValidChannel(channel)) return;
  if (task.actionLess1 == kActionBackgroundAndSwitch && channel != host_.CurrentChannel()) {
    host_.SwitchChannel(channel);
  }
  if (task.actionLess1 == kActionBackgroundStopTray) {
    host_.StopPlayer();
    host_.HideToTray();
  }
  host_.StartBackgroundRecording(channel, TaskDurationMinutes(task), task.atEnd, task.subFileName);
  // A standby action, or a player started with "/shclose", stops and hides the player.
  // closePending_ then has the next processed minute close the window if nothing plays.
  if (task.actionLess1 == kActionBackgroundStandby || host_.StartedWithShClose()) {
    host_.SetStandby(true);
    host_.StopPlayer();
    host_.HideToTray();
    closePending_ = true;
  }
}

void SchedulerRunner::RunCommand(const SchedulerTask& task, base::DateTime now) {
  const std::string& line = task.command;
  // Built-in commands are matched as whole lines. An unrecognised "$…" line does nothing and is
  // never started as a program.
  if (!line.empty() && line[0] == '$') {
    if (line == "$updatetvg") {
      host_.StartGuideUpdate();
    } else if (line == "$updatem3u") {
      host_.ReloadChannelList();
    } else if (line == "$sleep") {
      StandbyAndClose();
    } else if (line == "$close") {
      host_.CloseMainWindow();
    }
    return;
  }
  const int channel = task.channel + 1;
  // A channel outside the list passes 0, for which the host gives an empty "%mrl%".
  PlaceholderValues values = host_.PlayerPlaceholders(ValidChannel(channel) ? channel : 0);
  values.subfn = task.subFileName;
  values.dur = std::to_string(TaskDurationMinutes(task));
  values.time = base::FormatDateTime("HHmmss", now);
  values.date = base::FormatDateTime("yyyyMMdd", now);
  auto words = BuildCommand(line, values);
  if (!words) {
    // EINVAL covers a line that fails to split, has no words, or whose program word comes out
    // empty.
    host_.CommandFailed(line, EINVAL);
    return;
  }
  const StartResult started = StartCommand(*words);
  // Only a failed start is reported; a started command is not waited for.
  if (started.pid < 0) host_.CommandFailed((*words)[0], started.error);
}

void SchedulerRunner::ApplyAtEnd(int atEnd) {
  switch (static_cast<AtEnd>(atEnd)) {
    case AtEnd::PressStop:
      PressStop();
      // If the first press only ended a recording, stopPending_ makes the next processed minute
      // press stop again to end playback.
      stopPending_ = true;
      break;
    case AtEnd::KeepWatching:
      if (host_.IsRecording()) host_.ToggleRecordingOff();
      break;
    case AtEnd::Standby:
      StandbyAndClose();
      break;
    case AtEnd::Exit:
      host_.CloseMainWindow();
      break;
    case AtEnd::PowerOff:
      host_.PowerOff();
      break;
    case AtEnd::Nothing:
      break;
  }
}

// Stop pressed by the runner: a recording while playing is ended first; the next press
// stops playback.
void SchedulerRunner::PressStop() {
  if (host_.IsPlaying() && host_.IsRecording()) {
    host_.ToggleRecordingOff();
  } else {
    host_.StopPlayer();
  }
}

void SchedulerRunner::StandbyAndClose() {
  host_.SetStandby(true);
  host_.CloseMainWindow();
}

}  // namespace strimora::scheduler
