/*
 * Drives the standby agent from repeated Tick calls. Each call asks the host whether the player
 * runs, updates the tray icon and the remote server when that changes, and ends the agent once the
 * player has taken over. While no player runs, it checks at most once per clock minute for a task
 * due 30 seconds ahead and starts the player with switches chosen for that task. The task list is
 * loaded lazily and reloaded after any tick that saw the player running. OpenPlayer hands the
 * remote server back before a manual start.
 */
#include "scheduler/agent_core.h"

namespace strimora::scheduler {

std::vector<std::string> PlayerSwitchesForTask(const SchedulerTask& task) {
  const bool leavesPlayerClosed =
      task.kind == TaskKind::Record &&
      (task.actionLess1 == kActionBackground || task.actionLess1 == kActionBackgroundStopTray ||
       task.actionLess1 == kActionBackgroundStandby);
  // Only record tasks with one of the three background actions get "/shclose" and "/tray". Any
  // other kind or action, kActionRecord included, gets just "/nosplash".
  if (leavesPlayerClosed) return {"/nosplash", "/shclose", "/tray"};
  return {"/nosplash"};
}

AgentCore::AgentCore(AgentHost& host, AgentOptions options, Clock clock)
    : host_(host), options_(options), clock_(std::move(clock)) {}

void AgentCore::Tick() {
  const bool wasActive = active_;
  active_ = !host_.PlayerRunning();
  // The first tick always sets the icon, because there is no earlier state to compare with.
  if (firstTick_ || active_ != wasActive) host_.ShowTrayIcon(active_);
  const bool becameActive = active_ && (firstTick_ || !wasActive);
  const bool becameInactive = !active_ && !firstTick_ && wasActive;
  firstTick_ = false;

  if (options_.remoteControl) {
    if (becameActive && !serverStarted_) {
      host_.StartRemoteServer();
      serverStarted_ = true;
    } else if (becameInactive && serverStarted_) {
      host_.StopRemoteServer();
      serverStarted_ = false;
      host_.EndAgent();
      return;
    }
  }
  if (!active_) {
    reloadTasks_ = true;
    return;
  }
  if (options_.closing) return;
  const base::DateTime now = clock_();
  const MinuteIndex minute = MinuteOf(now);
  // Ticks that fall within an already checked minute stop here.
  if (haveLastMinute_ && minute == lastMinute_) return;
  haveLastMinute_ = true;
  lastMinute_ = minute;
  if (reloadTasks_ || !tasks_) {
    tasks_ = host_.LoadTasks();
    reloadTasks_ = false;
  }
  // One start per task minute: the started player runs every task of that minute itself, and
  // the look-ahead of the next minute's check must not start it a second time.
  const MinuteIndex taskMinute = MinuteOf(now + 30.0 / 86400.0);
  if (haveStartedFor_ && taskMinute == startedFor_) return;
  for (const auto& task : *tasks_) {
    if (TaskDueSoon(task, now)) {
      host_.StartPlayer(PlayerSwitchesForTask(task));
      haveStartedFor_ = true;
      startedFor_ = taskMinute;
      return;
    }
  }
}

void AgentCore::OpenPlayer() {
  if (serverStarted_) {
    host_.StopRemoteServer();
    serverStarted_ = false;
  }
  host_.StartPlayer({"/nosplash"});
}

}  // namespace strimora::scheduler
