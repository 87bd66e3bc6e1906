/*
 * Tests SchedulerRunner, driven by Tick calls, against a player whose state the test sets and
 * whose actions are logged as strings. The fixture starts ten seconds before 21:00 and ticks every
 * 8 s, so each task minute sees several ticks. This lets the tests check that a task runs once,
 * that nothing runs before start-up, with a provider prefix or with the scheduler off, and what
 * each action does to the player. A task's channel is zero-based while the player calls show it
 * one higher. Other tests cover clock jumps, demonstration mode and a command task whose channel
 * name holds shell syntax.
 */
#include "scheduler/runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "support/test_support.h"

namespace strimora::scheduler {
namespace {

using base::EncodeDate;
using base::EncodeTime;

// Records what the runner asked of the player; the state it reports is set by the test.
class FakePlayer : public RunnerHost {
 public:
  // By default start-up is done, there is no prefix, demo is off, and channel 1 of 10 is playing.
  bool startupDone = true, prefix = false, demo = false, shclose = false;
  bool playing = true, recording = false;
  int current = 1, count = 10;
  bool enabled = true;
  std::vector<SchedulerTask> tasks;
  // Counts LoadTasks calls to show when the runner reads the list.
  int loads = 0;
  std::vector<std::string> calls;
  // Returned by PlayerPlaceholders whatever channel is asked for.
  PlaceholderValues placeholders;

  bool StartupDone() const override { return startupDone; }
  bool ProviderPrefixSet() const override { return prefix; }
  bool DemoMode() const override { return demo; }
  bool StartedWithShClose() const override { return shclose; }
  bool IsPlaying() const override { return playing; }
  bool IsRecording() const override { return recording; }
  int CurrentChannel() const override { return current; }
  int ChannelCount() const override { return count; }
  void SwitchChannel(int c) override {
    current = c;
    playing = true;
    calls.push_back("switch " + std::to_string(c));
  }
  void StartPlayerRecording(int c, const std::string& suffix) override {
    current = c;
    playing = recording = true;
    calls.push_back("record " + std::to_string(c) + " " + suffix);
  }
  void ToggleRecordingOff() override {
    recording = false;
    calls.push_back("record off");
  }
  void StopPlayer() override {
    recording = playing = false;
    calls.push_back("stop");
  }
  void HideToTray() override { calls.push_back("tray"); }
  void CloseMainWindow() override { calls.push_back("close"); }
  void SetStandby(bool on) override { calls.push_back(on ? "standby on" : "standby off"); }
  void StartGuideUpdate() override { calls.push_back("guide update"); }
  void ReloadChannelList() override { calls.push_back("reload list"); }
  void StartBackgroundRecording(int c, int minutes, int atEnd, const std::string& sub) override {
    calls.push_back("bgrec " + std::to_string(c) + " " + std::to_string(minutes) + " " +
                    std::to_string(atEnd) + " " + sub);
  }
  void PowerOff() override { calls.push_back("power off"); }
  PlaceholderValues PlayerPlaceholders(int c) override {
    calls.push_back("placeholders " + std::to_string(c));
    return placeholders;
  }
  void CommandFailed(const std::string& program, int error) override {
    calls.push_back("failed " + program + " " + std::to_string(error));
  }
  // Each task is paired with an empty string, and the scheduler's on/off state comes from enabled.
  StoredTasks LoadTasks() override {
    ++loads;
    StoredTasks s;
    s.enabled = enabled;
    for (const auto& t : tasks) s.tasks.push_back({t, ""});
    return s;
  }
};

// 2026-12-13 is a Sunday.
base::DateTime At(int h, int m, int s = 0) {
  return EncodeDate(2026, 12, 13) + EncodeTime(h, m, s);
}

SchedulerTask Task(TaskKind kind, int action, int h, int m) {
  SchedulerTask t;
  t.kind = kind;
  t.actionLess1 = action;
  t.start = At(h, m);
  t.date = At(0, 0);
  // The end is one hour after the start, which is where the 60 in the background-recording and
  // %dur% results comes from.
  t.end = t.start + EncodeTime(1, 0, 0);
  return t;
}

struct RunnerFixture : ::testing::Test {
  FakePlayer player;
  base::DateTime now = At(20, 59, 50);
  SchedulerRunner runner{player, [this] { return now; }};
  // Ticks every 8 seconds from the current fake time up to `until`.
  void TickUntil(base::DateTime until) {
    // The 2000-tick cap ends the loop even if until lies far ahead; 2000 ticks of 8 s cover about
    // 4.4 hours.
    for (int i = 0; i < 2000 && now <= until; ++i) {
      runner.Tick();
      now += 8.0 / 86400.0;
    }
  }
};

TEST_F(RunnerFixture, SwitchTaskRunsOncePerMinuteAndOnlyToAnotherChannel) {
  SchedulerTask t = Task(TaskKind::Switch, kActionSwitch, 21, 0);
  t.channel = 4;
  player.tasks = {t};
  TickUntil(At(21, 1, 30));
  // The ticks at 21:00:06, 21:00:14 and so on all fall in 21:00, yet only one switch is made. Task
  // channel 4 is passed as 5.
  EXPECT_EQ(player.calls, (std::vector<std::string>{"switch 5"}));
  EXPECT_EQ(player.loads, 1);
}

TEST_F(RunnerFixture, NothingBeforeStartUpOrWithAProviderPrefix) {
  player.tasks = {Task(TaskKind::Command, kActionCommand, 21, 0)};
  player.tasks[0].command = "$close";
  player.startupDone = false;
  TickUntil(At(21, 0, 30));
  player.startupDone = true;
  player.prefix = true;
  TickUntil(At(21, 1, 0));
  EXPECT_TRUE(player.calls.empty());
  // The task did not run and the list was not read, both while start-up was pending and while a
  // prefix was set.
  EXPECT_EQ(player.loads, 0);
}

TEST_F(RunnerFixture, BuiltInCommands) {
  // One command per minute from 21:00. The log holds no CommandFailed entry for any of them.
  const char* commands[] = {"$updatetvg", "$updatem3u", "$sleep", "$close", "$unknown"};
  int minute = 0;
  for (const char* c : commands) {
    SchedulerTask t = Task(TaskKind::Command, kActionCommand, 21, minute++);
    t.command = c;
    player.tasks.push_back(t);
  }
  TickUntil(At(21, 6, 0));
  EXPECT_EQ(player.calls, (std::vector<std::string>{"guide update", "reload list", "standby on",
                                                    "close", "close"}));
}

TEST_F(RunnerFixture, InPlayerRecordingStopsAtItsEndAndPlaybackAMinuteLater) {
  SchedulerTask t = Task(TaskKind::Record, kActionRecord, 21, 0);
  t.channel = 2;
  t.subFileName = "news";
  t.end = At(21, 2);
  // PressStop turns recording off at 21:02 and stops playback in the following minute, hence the
  // three calls.
  t.atEnd = static_cast<int>(AtEnd::PressStop);
  player.tasks = {t};
  TickUntil(At(21, 4, 0));
  EXPECT_EQ(player.calls, (std::vector<std::string>{"record 3 news", "record off", "stop"}));
}

TEST_F(RunnerFixture, RecordingAcrossMidnightEndsAfterFortyFiveMinutes) {
  now = At(23, 29, 50);
  SchedulerTask t = Task(TaskKind::Record, kActionRecord, 23, 30);
  // The end has no date, so only its time counts, giving 45 minutes from 23:30.
  t.end = EncodeTime(0, 15, 0);
  t.atEnd = static_cast<int>(AtEnd::KeepWatching);
  player.tasks = {t};
  TickUntil(EncodeDate(2026, 12, 14) + EncodeTime(0, 14, 50));
  EXPECT_TRUE(player.recording);
  // KeepWatching turns recording off at 00:15 but leaves playback on.
  TickUntil(EncodeDate(2026, 12, 14) + EncodeTime(0, 15, 10));
  EXPECT_FALSE(player.recording);
  EXPECT_TRUE(player.playing);
}

TEST_F(RunnerFixture, BackgroundRecordingVariants) {
  struct Case {
    int action;
    bool shclose;
    std::vector<std::string> calls;
    bool closePending;
  };
  // Channel 7 shows as 8, while the hour's 60 minutes and at-end 5 pass through unchanged. The
  // standby action, and a plain background recording in a player started with /shclose, also stop
  // and hide the player and leave a close for the next minute.
  const Case cases[] = {
      {kActionBackground, false, {"bgrec 8 60 5 sub"}, false},
      {kActionBackgroundAndSwitch, false, {"switch 8", "bgrec 8 60 5 sub"}, false},
      {kActionBackgroundStopTray, false, {"stop", "tray", "bgrec 8 60 5 sub"}, false},
      {kActionBackgroundStandby, false, {"bgrec 8 60 5 sub", "standby on", "stop", "tray"}, true},
      {kActionBackground, true, {"bgrec 8 60 5 sub", "standby on", "stop", "tray"}, true},
  };
  for (const auto& c : cases) {
    FakePlayer p;
    p.shclose = c.shclose;
    SchedulerTask t = Task(TaskKind::Record, c.action, 21, 0);
    t.channel = 7;
    t.atEnd = 5;
    t.subFileName = "sub";
    p.tasks = {t};
    base::DateTime clock = At(21, 0, 5);
    // Each case gets its own player and runner, ticked once at 21:00:05.
    SchedulerRunner r(p, [&] { return clock; });
    r.Tick();
    EXPECT_EQ(p.calls, c.calls) << c.action;
    EXPECT_EQ(r.ClosePending(), c.closePending) << c.action;
    if (c.closePending) {  // the next minute closes the stopped player
      clock = At(21, 1, 0);
      r.Tick();
      EXPECT_EQ(p.calls.back(), "close");
    }
  }
}

TEST_F(RunnerFixture, TasksOutsideTheListOrDisabledSchedulerDoNothing) {
  SchedulerTask t = Task(TaskKind::Switch, kActionSwitch, 21, 0);
  t.channel = 10;  // entry 11 of a list of 10
  player.tasks = {t};
  TickUntil(At(21, 0, 30));
  EXPECT_TRUE(player.calls.empty());
  player.tasks[0].channel = 1;
  player.enabled = false;
  // TasksChanged makes the runner read the list again, which is the second load, and the list now
  // has the scheduler switched off.
  runner.TasksChanged();
  now = At(21, 0, 0) + 1.0;  // the same minute a day later is not a task date; use weekdays
  // Box 1 makes the task due on Monday the 14th, whose date is not the task's own. Even so,
  // nothing runs while the scheduler is disabled.
  player.tasks[0].weekdays[1] = true;
  TickUntil(At(21, 1, 0) + 1.0);
  EXPECT_TRUE(player.calls.empty());
  EXPECT_EQ(player.loads, 2);
}

TEST_F(RunnerFixture, ClockJumpOfThreeMinutesStillRunsTheSkippedTaskOnce) {
  SchedulerTask t = Task(TaskKind::Switch, kActionSwitch, 21, 1);
  t.channel = 5;
  player.tasks = {t};
  now = At(21, 0, 10);
  runner.Tick();
  now = At(21, 3, 10);  // 21:01 and 21:02 were skipped
  runner.Tick();
  now = At(21, 1, 30);  // and the clock goes back over 21:01 again
  runner.Tick();
  // 21:03 was already handled, so this tick adds nothing.
  now = At(21, 3, 20);
  runner.Tick();
  // Only the single catch-up switch appears, with task channel 5 passed as 6.
  EXPECT_EQ(player.calls, (std::vector<std::string>{"switch 6"}));
}

TEST_F(RunnerFixture, DemonstrationModeStepsThroughTheListEveryTick) {
  player.demo = true;
  player.count = 3;
  player.current = 2;
  for (int i = 0; i < 3; ++i) runner.Tick();
  // Each tick moves to the next channel and wraps from the last to the first: 2 to 3, 3 to 1, 1 to
  // 2.
  EXPECT_EQ(player.calls, (std::vector<std::string>{"switch 3", "switch 1", "switch 2"}));
  player.playing = false;
  // With nothing playing, the step is skipped.
  runner.Tick();
  EXPECT_EQ(player.calls.size(), 3u);
}

TEST_F(RunnerFixture, CommandTaskWithHostileChannelNameRunsOnlyTheNamedProgram) {
  test::TempDir dir;
  const std::string owned = dir.File("owned"), out = dir.File("args");
  player.placeholders.name = "x; touch " + owned + " $(touch " + owned + ")";
  SchedulerTask t = Task(TaskKind::Command, kActionCommand, 21, 0);
  // Channel 0 asks the player for placeholders of channel 1. Channel 50 lies outside the
  // ten-channel list and asks for 0.
  t.channel = 0;
  t.command = "/bin/sh -c 'printf \"%s|%s\" \"$1\" \"$2\" > \"$0\"' " + out + " %name% %dur%";
  SchedulerTask missing = Task(TaskKind::Command, kActionCommand, 21, 0);
  missing.command = "strimora-no-such-program --x";
  missing.channel = 50;  // outside the list: no channel placeholders
  player.tasks = {t, missing};
  TickUntil(At(21, 0, 10));
  // %dur% is 60 because the task ends an hour after it starts.
  const std::string expected = player.placeholders.name + "|60";
  // The runner does not wait for the child, so the file is polled for up to 5 seconds.
  for (int i = 0; i < 500 && test::ReadFile(out) != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // bounded wait for the child
  }
  EXPECT_EQ(test::ReadFile(out), expected);
  struct stat st {};
  EXPECT_NE(::stat(owned.c_str(), &st), 0) << "the channel name ran a command";
  // The missing program is reported by its first word with error 2, ENOENT, after its placeholders
  // were fetched.
  EXPECT_EQ(player.calls, (std::vector<std::string>{"placeholders 1", "placeholders 0",
                                                    "failed strimora-no-such-program 2"}));
}

}  // namespace
}  // namespace strimora::scheduler
