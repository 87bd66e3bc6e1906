/*
 * Drives AgentCore through a host that logs every call as a string and a clock the fixture
 * advances by hand, so each test compares an exact call sequence. PlayerSwitchesForTask is checked
 * for which task actions start the player in tray mode. The fixture ticks in tenths of a second.
 * Tests toggle host.running to show that tasks are examined only while no player runs, that the
 * list is read again after a player has run, and that the tray and remote control pass between
 * agent and player in a fixed order.
 */
#include "scheduler/agent_core.h"

#include <gtest/gtest.h>

namespace strimora::scheduler {
namespace {

using base::EncodeDate;
using base::EncodeTime;

class FakeAgentHost : public AgentHost {
 public:
  bool running = false;
  std::vector<SchedulerTask> tasks;
  std::vector<std::string> calls;
  // Counts LoadTasks calls so a test can tell when the agent read the task list.
  int loads = 0;

  bool PlayerRunning() override { return running; }
  void ShowTrayIcon(bool shown) override { calls.push_back(shown ? "tray shown" : "tray hidden"); }
  void StartRemoteServer() override { calls.push_back("server start"); }
  void StopRemoteServer() override { calls.push_back("server stop"); }
  void EndAgent() override { calls.push_back("end"); }
  void StartPlayer(const std::vector<std::string>& switches) override {
    std::string line = "player";
    for (const auto& s : switches) line += " " + s;
    calls.push_back(line);
  }
  // Returns the current vector on each call, so a test can change host.tasks between loads and the
  // agent sees the new list only after its next load.
  std::vector<SchedulerTask> LoadTasks() override {
    ++loads;
    return tasks;
  }
};

// Every moment falls on the same day. Due puts the task's date at that day's midnight, so only the
// start's hour and minute decide which minute the task belongs to.
base::DateTime At(int h, int m, int s) { return EncodeDate(2026, 12, 13) + EncodeTime(h, m, s); }

SchedulerTask Due(TaskKind kind, int action, int h, int m) {
  SchedulerTask t;
  t.kind = kind;
  t.actionLess1 = action;
  t.start = At(h, m, 0);
  t.date = At(0, 0, 0);
  return t;
}

// Only the three background actions that leave the player closed get the tray-mode switches.
// Background-and-switch, in-player recording, switching and commands all start the player with
// just /nosplash.
TEST(PlayerSwitchesForTask, BackgroundRecordingsThatLeaveThePlayerClosed) {
  using V = std::vector<std::string>;
  const V quiet{"/nosplash", "/shclose", "/tray"}, plain{"/nosplash"};
  EXPECT_EQ(PlayerSwitchesForTask(Due(TaskKind::Record, kActionBackground, 0, 0)), quiet);
  EXPECT_EQ(PlayerSwitchesForTask(Due(TaskKind::Record, kActionBackgroundStopTray, 0, 0)), quiet);
  EXPECT_EQ(PlayerSwitchesForTask(Due(TaskKind::Record, kActionBackgroundStandby, 0, 0)), quiet);
  EXPECT_EQ(PlayerSwitchesForTask(Due(TaskKind::Record, kActionBackgroundAndSwitch, 0, 0)), plain);
  EXPECT_EQ(PlayerSwitchesForTask(Due(TaskKind::Record, kActionRecord, 0, 0)), plain);
  EXPECT_EQ(PlayerSwitchesForTask(Due(TaskKind::Switch, kActionSwitch, 0, 0)), plain);
  EXPECT_EQ(PlayerSwitchesForTask(Due(TaskKind::Command, kActionCommand, 0, 0)), plain);
}

struct AgentFixture : ::testing::Test {
  FakeAgentHost host;
  base::DateTime now = At(20, 58, 0);
  // seconds * 10 is truncated to an int, so 0.1 gives one tick. Each tick adds 0.1 s as a fraction
  // of a day.
  void TickFor(AgentCore& agent, double seconds) {  // 100 ms ticks of the fake clock
    for (int i = 0; i < static_cast<int>(seconds * 10); ++i) {
      agent.Tick();
      now += 0.1 / 86400.0;
    }
  }
};

TEST_F(AgentFixture, StartsThePlayerThirtySecondsAheadOncePerMinuteOnlyWhileNoPlayerRuns) {
  host.tasks = {Due(TaskKind::Record, kActionBackground, 21, 0)};
  now = At(20, 59, 20);
  AgentCore agent(host, {}, [this] { return now; });
  host.running = true;  // a player runs: nothing is examined
  TickFor(agent, 15);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"tray hidden"}));
  EXPECT_EQ(host.loads, 0);
  host.running = false;  // 20:59:35: the minute is examined at once, with 21:00:05
  TickFor(agent, 60);
  // The 21:00 task starts the player once, even though the 30-second look-ahead stays inside 21:00
  // for about 25 more seconds. The list is read only on this first examination.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"tray hidden", "tray shown",
                                                  "player /nosplash /shclose /tray"}));
  EXPECT_EQ(host.loads, 1);
}

TEST_F(AgentFixture, TasksReloadAfterThePlayerRan) {
  AgentCore agent(host, {}, [this] { return now; });
  TickFor(agent, 1);
  host.running = true;
  TickFor(agent, 1);
  host.tasks = {Due(TaskKind::Switch, kActionSwitch, 20, 59)};
  host.running = false;
  // From 20:58:02 the 30-second look-ahead reaches 20:59 within these 70 s. The switch task is
  // found only because the list was read again after the player stopped, which is the second load.
  TickFor(agent, 70);
  EXPECT_EQ(host.loads, 2);
  EXPECT_EQ(host.calls.back(), "player /nosplash");
}

TEST_F(AgentFixture, RemoteControlIsHandedOverBothWays) {
  AgentCore agent(host, {.remoteControl = true}, [this] { return now; });
  TickFor(agent, 1);
  EXPECT_TRUE(agent.serverStarted());
  host.running = true;  // the player took over
  TickFor(agent, 1);
  // The handover goes tray first, then the server, then the agent ends itself.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"tray shown", "server start", "tray hidden",
                                                  "server stop", "end"}));
}

TEST_F(AgentFixture, ClosingAgentExaminesNoTasks) {
  host.tasks = {Due(TaskKind::Switch, kActionSwitch, 20, 58)};
  AgentCore agent(host, {.closing = true}, [this] { return now; });
  TickFor(agent, 2);
  EXPECT_EQ(host.loads, 0);
  // A task due in the very first minute is ignored and the list is never read.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"tray shown"}));
}

TEST_F(AgentFixture, OpenStopsTheAgentsServerFirst) {
  AgentCore agent(host, {.remoteControl = true}, [this] { return now; });
  TickFor(agent, 0.1);
  agent.OpenPlayer();
  // In the log, the server stop comes before the player start.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"tray shown", "server start", "server stop",
                                                  "player /nosplash"}));
}

}  // namespace
}  // namespace strimora::scheduler
