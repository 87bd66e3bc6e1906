// The network watcher in the real player, inside a user and network namespace that the test
// creates: the default route's gateway answers while its address sits on the loopback
// interface and stops answering when the address is taken away. Losing the gateway stops
// playback and shows "Ожидание сети…"; its return plays the current channel again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/files.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "support/test_support.h"
#include "support/xvfb.h"
#include "ui/player_channel.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

constexpr const char* kGateway = "10.77.0.2";

std::string Field(const std::string& name) {
  platform::WindowMessage query;
  query.kind = platform::MessageKind::QueryText;
  query.text = name;
  return platform::SendWindowMessage(test::PlayerChannel(), query, 2000).value_or("");
}

void Command(int id) {
  platform::WindowMessage command;
  command.kind = platform::MessageKind::Command;
  command.value = id;
  ASSERT_EQ(platform::SendWindowMessage(test::PlayerChannel(), command, 8000), "OK");
}

// The full path of a program found on PATH (empty when none).
std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t from = 0;
  while (from <= dirs.size()) {
    const size_t colon = std::min(dirs.find(':', from), dirs.size());
    const std::string candidate = dirs.substr(from, colon - from) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    from = colon + 1;
  }
  return {};
}

class NetworkWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"ffmpeg", "Xvfb", "unshare", "nsenter", "ip", "ping"}) {
      STRIMORA_NEED_PROGRAM(program);
    }
    STRIMORA_NEED_TOOL(test::RunShell("unshare -rn true") == 0,
                       "user and network namespaces (unshare -rn)");
    ASSERT_FALSE(xvfb.display().empty()) << "no Xvfb server could be started";
    const std::string clip = media.File("clip.ts");
    ASSERT_EQ(test::RunShell("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 "
                             "-t 600 -c:v mpeg2video -b:v 300k -f mpegts '" +
                             clip + "'"),
              0);
    test::WriteFile(profile.File("list.m3u"), "#EXTM3U\n#EXTINF:-1,Локальный\n" + clip + "\n");
    test::WriteFile(profile.File("strimora.User.ini"),
                    "[Settings]\nurl-m3u=" + profile.File("list.m3u") +
                        "\nm3uautoload=0\nplaylist=0\niffmon=1\n");
    test::WriteFile(profile.File("strimora.log"), "");
    // The namespace's network: a veth pair whose far side is the default route's gateway; the
    // gateway's address on the loopback interface makes it answer.
    const std::string script = media.File("netns.sh");
    test::WriteFile(script, std::string("set -e\n"
                                        "ip link set lo up\n"
                                        "ip link add v0 type veth peer name v1\n"
                                        "ip addr add 10.77.0.1/24 dev v0\n"
                                        "ip link set v0 up\n"
                                        "ip link set v1 up\n"
                                        "ip route add default via ") +
                                kGateway + " dev v0\n" + "ip addr add " + kGateway +
                                "/32 dev lo\n" + "exec \"$1\" /nosplash\n");
    player = platform::StartProcess(OnPath("unshare"),
                                    {"-rn", "sh", script, test::BinDir() + "/strimora"});
    ASSERT_GT(player, 0);
    ASSERT_TRUE(test::WaitFor([] { return platform::WindowExists(test::PlayerChannel()); }, 30s))
        << test::ReadFile(profile.File("strimora.log"));
  }
  void TearDown() override {
    if (player <= 0) return;
    platform::WindowMessage close;
    close.kind = platform::MessageKind::Close;
    platform::SendWindowMessage(test::PlayerChannel(), close, 2000);
    if (!test::WaitFor([&] { return waitpid(player, nullptr, WNOHANG) == player; }, 30s)) {
      kill(player, SIGKILL);
      waitpid(player, nullptr, 0);
    }
  }
  // Runs a command inside the player's namespaces.
  int InNamespace(const std::string& command) {
    return test::RunShell("nsenter -t " + std::to_string(player) +
                          " -U -n --preserve-credentials " + command);
  }

  test::Xvfb xvfb{"640x480x24"};
  test::TempDir media;
  test::TempDir profile;
  test::TempDir runtime;
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
  test::EnvGuard rt{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  test::EnvGuard display{"DISPLAY", xvfb.display().c_str()};
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "xcb"};
  pid_t player = -1;
};

}  // namespace

TEST_F(NetworkWatchTest, GatewayLossStopsAndWaitsItsReturnPlaysTheChannelAgain) {
  Command(68 + 1);
  ASSERT_TRUE(test::WaitFor([] { return Field("Status") == "Воспроизведение"; }, 60s))
      << Field("Status");
  ASSERT_TRUE(test::WaitFor(
      [&] {
        return test::ReadFile(profile.File("strimora.log")).find("network watcher started") !=
               std::string::npos;
      },
      10s));
  EXPECT_EQ(Field("Message"), "");

  ASSERT_EQ(InNamespace(std::string("ip addr del ") + kGateway + "/32 dev lo"), 0);
  // The next cycle (after at most 8 s) gets no answer to its 4 pings (3 s each).
  ASSERT_TRUE(test::WaitFor([] { return Field("Message") == "Ожидание сети…"; }, 90s))
      << test::ReadFile(profile.File("strimora.log"));
  EXPECT_TRUE(test::WaitFor([] { return Field("Status") != "Воспроизведение"; }, 20s))
      << Field("Status");
  EXPECT_NE(test::ReadFile(profile.File("strimora.log")).find("network down"), std::string::npos);

  ASSERT_EQ(InNamespace(std::string("ip addr add ") + kGateway + "/32 dev lo"), 0);
  ASSERT_TRUE(test::WaitFor([] { return Field("Message").empty(); }, 60s));
  EXPECT_TRUE(test::WaitFor([] { return Field("Status") == "Воспроизведение"; }, 60s))
      << Field("Status");
  EXPECT_EQ(Field("ChName").find("Локальный") != std::string::npos, true) << Field("ChName");
}
