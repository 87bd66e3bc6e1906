// The standby agent as a user meets it: the real executable in a temporary profile on Qt's
// offscreen platform. The player starts the agent when it closes with standby on, the agent
// starts the player for a due task with the task's switches, keeps remote control reachable
// while no player runs, and "/close" ends both.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <optional>

#include "app/ini.h"
#include "app/profile.h"
#include "base/datetime.h"
#include "platform/files.h"
#include "platform/marker.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "remote/remote_client.h"
#include "scheduler/due.h"
#include "scheduler/task.h"
#include "support/test_support.h"
#include "ui/player_channel.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> CommandLine(pid_t pid) {
  std::vector<std::string> words;
  const std::string raw = test::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  size_t start = 0;
  while (start < raw.size()) {
    const size_t end = raw.find('\0', start);
    words.push_back(raw.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return words;
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

class AgentProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = test::BinDir() + "/strimora";
    ASSERT_TRUE(platform::FileExists(exe)) << exe;
    std::string list = "#EXTM3U\n";
    for (int n = 1; n <= 3; ++n) {
      list += "#EXTINF:-1,Канал " + std::to_string(n) + "\nhttp://127.0.0.1:9/" +
              std::to_string(n) + ".ts\n";
    }
    test::WriteFile(profile.File("list.m3u"), list);
    test::WriteFile(Ini(), "[Settings]\nurl-m3u=" + profile.File("list.m3u") + "\nm3uautoload=0\n");
  }
  void TearDown() override { KillProfileProcesses(); }

  std::string Ini() const { return profile.File("strimora.User.ini"); }
  std::string Key() const { return app::ProfileInstanceKey(profile.path(), "strimora"); }
  std::string AgentChannel() const { return "StrimoraAgentWndClass_" + Key(); }
  std::string AgentMarker() const { return "StrimoraAgentWndClass_Mutex_" + Key(); }
  std::string PlayerMarker() const { return "StrimoraMainWndClass_Mutex_" + Key(); }

  // Processes of this profile (started directly or by another process of it).
  std::vector<pid_t> ProfileProcesses() {
    std::vector<pid_t> out;
    const std::string mark = "StrimoraProfile=" + profile.path();
    for (const auto& name : platform::ListFolder("/proc")) {
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string env = test::ReadFile("/proc/" + name + "/environ");
      for (char& c : env)
        if (c == '\0') c = '\n';
      if ((env + "\n").find(mark + "\n") == std::string::npos) continue;
      const std::string stat = test::ReadFile("/proc/" + name + "/stat");
      if (stat.find(") Z") != std::string::npos) continue;  // a zombie awaiting its parent
      out.push_back(std::stoi(name));
    }
    return out;
  }
  // The running process of this profile whose first argument is `role`.
  std::optional<pid_t> FindByFirstArgument(const std::string& first) {
    for (pid_t pid : ProfileProcesses()) {
      const auto words = CommandLine(pid);
      if (words.size() >= 2 && words[1] == first) return pid;
    }
    return std::nullopt;
  }
  void KillProfileProcesses() {
    for (pid_t pid : ProfileProcesses()) kill(pid, SIGKILL);
    for (pid_t pid : started) waitpid(pid, nullptr, WNOHANG);
  }
  pid_t Start(const std::vector<std::string>& args) {
    const pid_t pid = platform::StartProcess(exe, args);
    started.push_back(pid);
    return pid;
  }
  int Close() { return platform::WaitProcess(platform::StartProcess(exe, {"/close"})); }
  bool NoProcessesLeft() {
    if (test::WaitFor([&] { return ProfileProcesses().empty(); }, 30s)) return true;
    for (pid_t pid : ProfileProcesses()) {
      std::string line;
      for (const auto& w : CommandLine(pid)) line += w + " ";
      ADD_FAILURE() << "left running: " << line;
    }
    return false;
  }
  // One task that is due in the minute the agent looks at next (now + 30 s).
  void WriteDueTask(scheduler::TaskKind kind, int action) {
    scheduler::SchedulerTask t;
    t.kind = kind;
    t.actionLess1 = action;
    t.name = "due";
    // A task for the next two minutes: whichever minute the agent's first look lands in.
    const base::DateTime at = base::Now() + 30.0 / 86400.0;
    t.start = at;
    t.date = at;
    scheduler::SchedulerTask next = t;
    next.start = next.date = at + 1.0 / 1440.0;
    ASSERT_TRUE(scheduler::SaveStoredTasks(Ini(), true, {{t, ""}, {next, ""}}));
  }

  test::TempDir profile;
  test::TempDir runtime;
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
  test::EnvGuard rt{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  test::EnvGuard config{"XDG_CONFIG_HOME", profile.path().c_str()};
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "offscreen"};
  std::string exe;
  std::vector<pid_t> started;
};

}  // namespace

TEST_F(AgentProcessTest, PlayerClosingWithStandbyOnLeavesTheAgentAndCloseEndsBoth) {
  // The standby option is on: its autostart entry exists.
  ASSERT_TRUE(platform::CreateFolders(profile.File("autostart")));
  test::WriteFile(profile.File("autostart/strimora-agent.desktop"), "[Desktop Entry]\n");
  Start({"/nosplash"});
  ASSERT_TRUE(test::WaitFor([&] { return platform::MarkerHeld(PlayerMarker()); }, 20s));
  ASSERT_TRUE(
      platform::WindowExists(test::PlayerChannel(profile.path())) ||
      test::WaitFor([&] { return platform::WindowExists(test::PlayerChannel(profile.path())); },
                    20s));
  platform::WindowMessage close;
  close.kind = platform::MessageKind::Close;
  ASSERT_TRUE(platform::SendWindowMessage(test::PlayerChannel(profile.path()), close, 5000));
  ASSERT_TRUE(test::WaitFor([&] { return platform::WindowExists(AgentChannel()); }, 20s))
      << "no agent after the player closed";
  EXPECT_TRUE(platform::MarkerHeld(AgentMarker()));
  EXPECT_TRUE(FindByFirstArgument("/agent"));

  // A second agent exits at once and leaves the first in place.
  EXPECT_EQ(platform::WaitProcess(Start({"/agent"})), 0);
  EXPECT_TRUE(platform::WindowExists(AgentChannel()));

  EXPECT_EQ(Close(), 0);
  EXPECT_TRUE(NoProcessesLeft());
  EXPECT_FALSE(platform::MarkerHeld(AgentMarker()));
}

TEST_F(AgentProcessTest, DueTasksStartThePlayerWithTheirSwitches) {
  struct Case {
    scheduler::TaskKind kind;
    int action;
    std::vector<std::string> switches;
  };
  const Case cases[] = {
      {scheduler::TaskKind::Switch, scheduler::kActionSwitch, {"/nosplash"}},
      {scheduler::TaskKind::Record,
       scheduler::kActionBackground,
       {"/nosplash", "/shclose", "/tray"}},
  };
  for (const auto& c : cases) {
    WriteDueTask(c.kind, c.action);
    Start({"/agent"});
    std::optional<pid_t> player;
    ASSERT_TRUE(
        test::WaitFor([&] { return (player = FindByFirstArgument("/nosplash")).has_value(); }, 90s))
        << "the agent started no player";
    const auto words = CommandLine(*player);
    EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.end()), c.switches);
    EXPECT_EQ(words[0], exe);
    // The player is up (its window answers) before "/close" is asked to end it.
    EXPECT_TRUE(test::WaitFor(
        [&] { return platform::WindowExists(test::PlayerChannel(profile.path())); }, 30s));
    EXPECT_EQ(Close(), 0);
    EXPECT_TRUE(NoProcessesLeft());
  }
}

TEST_F(AgentProcessTest, AgentServesRemoteControlWhilePlayerIsClosedAndEndsWhenItStarts) {
  const int port = FreePort();
  test::WriteFile(Ini(),
                  test::ReadFile(Ini()) + "rcserv=1\nrcserv-port=" + std::to_string(port) + "\n");
  const pid_t agent = Start({"/agent"});
  std::string answer;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        answer = remote::test::Get(port, "/channels/");
        return answer.starts_with("HTTP/1.");
      },
      30s))
      << answer;
  Start({"/nosplash"});
  // The player takes the port over: the agent ends by itself.
  EXPECT_TRUE(test::WaitFor(
      [&] { return !platform::ProcessAlive(agent) || waitpid(agent, nullptr, WNOHANG) == agent; },
      30s));
  EXPECT_EQ(Close(), 0);
  EXPECT_TRUE(NoProcessesLeft());
}
