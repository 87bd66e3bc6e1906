// The scheduler runner inside the real player (offscreen Qt, temporary profile): a switch task
// switches, and a command task with a hostile channel name runs
// only the named program with that name as one argument.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "app/profile.h"
#include "platform/files.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "scheduler/task.h"
#include "support/test_support.h"
#include "ui/player_channel.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

// Runs the real player executable with a temporary profile, runtime folder and config folder, all
// set through environment guards, on Qt's offscreen platform.
class SchedulerPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = test::BinDir() + "/strimora";
    ASSERT_TRUE(platform::FileExists(exe)) << exe;
    test::WriteFile(profile.File("strimora.log"), "");
  }
  void TearDown() override {
    if (player > 0) {
      // Asks the running player to close by starting a second instance with /close; if it has not
      // exited within 30 seconds it is killed and reaped.
      platform::StartProcess(exe, {"/close"});
      if (!test::WaitFor([&] { return waitpid(player, nullptr, WNOHANG) == player; }, 30s)) {
        kill(player, SIGKILL);
        waitpid(player, nullptr, 0);
      }
    }
  }
  void WriteProfile(const std::vector<std::string>& names) {
    std::string list = "#EXTM3U\n";
    for (size_t n = 0; n < names.size(); ++n) {
      list += "#EXTINF:-1," + names[n] + "\nhttp://127.0.0.1:9/" + std::to_string(n + 1) + ".ts\n";
    }
    test::WriteFile(profile.File("list.m3u"), list);
    test::WriteFile(profile.File("strimora.User.ini"),
                    "[Settings]\nurl-m3u=" + profile.File("list.m3u") + "\nm3uautoload=0\n");
  }
  // The task for this minute and the next two, so that the player's first tick (8 s after its
  // start) meets one of them whatever the second is now.
  void WriteTasks(scheduler::SchedulerTask t) {
    std::vector<scheduler::StoredTask> tasks;
    for (int i = 0; i < 3; ++i) {
      // Dates count in days, so i / 1440.0 is i minutes: the three copies start now, one minute
      // from now and two minutes from now.
      t.start = t.date = base::Now() + i / 1440.0;
      tasks.push_back({t, ""});
    }
    ASSERT_TRUE(scheduler::SaveStoredTasks(profile.File("strimora.User.ini"), true, tasks));
  }
  void StartPlayer() { player = platform::StartProcess(exe, {"/nosplash"}); }
  std::string ChannelName() {
    platform::WindowMessage m;
    m.kind = platform::MessageKind::QueryText;
    m.text = "ChName";
    // An empty string when the player does not answer within 3 seconds, so the waits below keep
    // polling until the window is up.
    return platform::SendWindowMessage(test::PlayerChannel(profile.path()), m, 3000).value_or("");
  }

  test::TempDir profile;
  test::TempDir runtime;
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
  test::EnvGuard rt{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  test::EnvGuard config{"XDG_CONFIG_HOME", profile.path().c_str()};
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "offscreen"};
  std::string exe;
  pid_t player = -1;
};

}  // namespace

TEST_F(SchedulerPlayerTest, SwitchTaskSwitchesTheRunningPlayer) {
  WriteProfile({"Первый", "Второй", "Третий"});
  scheduler::SchedulerTask t;
  t.kind = scheduler::TaskKind::Switch;
  t.actionLess1 = scheduler::kActionSwitch;
  t.channel = 2;  // list entry 3
  WriteTasks(t);
  StartPlayer();
  // The 90 seconds cover the player's start and its first scheduler tick.
  EXPECT_TRUE(test::WaitFor([&] { return ChannelName().find("Третий") != std::string::npos; }, 90s))
      << ChannelName();
}

TEST_F(SchedulerPlayerTest, CommandTaskWithHostileChannelNameRunsOnlyTheNamedProgram) {
  const std::string owned = profile.File("owned"), out = profile.File("args");
  // A shell that parsed this name would run both touch commands, the one after ";" and the one in
  // "$(...)", and create `owned`.
  const std::string hostile = "x; touch " + owned + " $(touch " + owned + ")";
  WriteProfile({hostile});
  scheduler::SchedulerTask t;
  t.kind = scheduler::TaskKind::Command;
  t.actionLess1 = scheduler::kActionCommand;
  t.channel = 0;
  // Inside sh -c, $0 is `out` and $1 is the name put in for %name%; printf writes it with no
  // newline, so the file must equal `hostile` exactly.
  t.command = "/bin/sh -c 'printf \"%s\" \"$1\" > \"$0\"' " + out + " %name%";
  WriteTasks(t);
  StartPlayer();
  EXPECT_TRUE(test::WaitFor([&] { return test::ReadFile(out) == hostile; }, 90s))
      << test::ReadFile(out);
  struct stat st {};
  // A failing stat means no shell ever ran the commands inside the name.
  EXPECT_NE(::stat(owned.c_str(), &st), 0) << "the channel name ran a command";
}
