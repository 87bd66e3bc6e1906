// The standby agent's decisions, without any window: called every 100 ms, it notices when the
// player starts or closes, hands remote control over, and once per minute while no player
// runs starts the player for the tasks due 30 seconds ahead.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scheduler/due.h"
#include "scheduler/task.h"

namespace strimora::scheduler {

// The switches a due task starts the player with: "/nosplash", and for the background
// recordings that leave the player stopped or closed also "/shclose" and "/tray".
std::vector<std::string> PlayerSwitchesForTask(const SchedulerTask& task);

class AgentHost {
 public:
  virtual ~AgentHost() = default;
  virtual bool PlayerRunning() = 0;
  virtual void ShowTrayIcon(bool shown) = 0;
  virtual void StartRemoteServer() = 0;
  virtual void StopRemoteServer() = 0;
  // The agent's work is over (the player serves remote control now).
  virtual void EndAgent() = 0;
  virtual void StartPlayer(const std::vector<std::string>& switches) = 0;
  virtual std::vector<SchedulerTask> LoadTasks() = 0;
};

struct AgentOptions {
  bool remoteControl = false;  // "rcserv", read once at start
  bool closing = false;        // started with "/close"
};

class AgentCore {
 public:
  using Clock = std::function<base::DateTime()>;
  AgentCore(AgentHost& host, AgentOptions options, Clock clock);

  void Tick();
  bool active() const { return active_; }
  bool serverStarted() const { return serverStarted_; }
  // "Открыть": the agent's server gives way to the player about to start.
  void OpenPlayer();

 private:
  AgentHost& host_;
  AgentOptions options_;
  Clock clock_;
  bool firstTick_ = true;
  bool active_ = false;
  bool serverStarted_ = false;
  bool reloadTasks_ = true;
  std::optional<std::vector<SchedulerTask>> tasks_;
  bool haveLastMinute_ = false;
  MinuteIndex lastMinute_ = 0;
  bool haveStartedFor_ = false;
  MinuteIndex startedFor_ = 0;  // the task minute the player was last started for
};

}  // namespace strimora::scheduler
