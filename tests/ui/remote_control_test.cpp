// The remote control of the real player: the executable on Qt's offscreen platform with
// "rcserv" on, a phone's requests over HTTP and UDP on 127.0.0.1, and the player's log showing
// what the window did with them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "platform/files.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "remote/remote_client.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "ui/player_channel.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

class RemoteControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = test::FreeLoopbackPort();
    std::string list = "#EXTM3U\n";
    for (const char* name : {"Первый", "Say \"hi\"", "C:\\TV\\", "Четвёртый"}) {
      list += std::string("#EXTINF:-1,") + name + "\nhttp://127.0.0.1:9/" +
              std::to_string(list.size()) + ".ts\n";
    }
    test::WriteFile(profile.File("list.m3u"), list);
    test::WriteFile(profile.File("strimora.User.ini"),
                    "[Settings]\nurl-m3u=" + profile.File("list.m3u") +
                        "\nm3uautoload=0\nrcserv=1\nrcserv-port=" + std::to_string(port) + "\n");
    test::WriteFile(LogPath(), "");
  }
  void TearDown() override {
    if (player > 0 && platform::ProcessAlive(player)) {
      kill(player, SIGKILL);
      waitpid(player, nullptr, 0);
    }
  }
  std::string LogPath() const { return profile.File("strimora.log"); }
  std::string Log() const { return test::ReadFile(LogPath()); }
  bool WaitForLog(const std::string& line, size_t from = 0) {
    return test::WaitFor([&] { return Log().find(line, from) != std::string::npos; }, 20s);
  }
  std::string Send(const std::string& path) {
    return remote::test::Split(remote::test::Get(port, path)).body;
  }

  test::TempDir profile;
  test::TempDir runtime;
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
  test::EnvGuard rt{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "offscreen"};
  int port = 0;
  pid_t player = -1;
};

}  // namespace

TEST_F(RemoteControlTest, PhoneListsChannelsAndSwitchesThePlayer) {
  player = platform::StartProcess(test::BinDir() + "/strimora", {"/nosplash"});
  ASSERT_TRUE(WaitForLog("form created in"));
  ASSERT_TRUE(test::WaitFor(
      [&] { return Send("/about/").find("<version>2.1</version>") != std::string::npos; }, 20s))
      << "the remote-control server does not answer on port " << port;

  EXPECT_EQ(Send("/channels/"), "[\"Первый\",\"Say hi\",\"C:\\\\TV\\\\\",\"Четвёртый\"]");

  // A channel choice: the player switches to channel 2 as after a choice in its list.
  size_t from = Log().size();
  EXPECT_EQ(Send("/send/0/2/"), "ok");
  ASSERT_TRUE(WaitForLog("begin switchtochannel idx=2", from));

  // Out-of-range choices are ignored; the next valid one is the next switch.
  from = Log().size();
  EXPECT_EQ(Send("/send/0/99/"), "ok");
  EXPECT_EQ(Send("/send/0/-1/"), "ok");
  EXPECT_EQ(Send("/send/0/0/"), "ok");
  EXPECT_EQ(Send("/send/0/4/"), "ok");
  ASSERT_TRUE(WaitForLog("begin switchtochannel idx=4", from));
  const std::string after = Log().substr(from);
  EXPECT_EQ(after.substr(after.find("begin switchtochannel idx="), 28),
            "begin switchtochannel idx=4\n");

  // Multimedia commands: channel down (52) from channel 4 goes to channel 3, as a datagram
  // too: channel up (51) back to 4.
  from = Log().size();
  EXPECT_EQ(Send("/send/3/52/"), "ok");
  ASSERT_TRUE(WaitForLog("begin switchtochannel idx=3", from));
  from = Log().size();
  remote::test::SendDatagram(port, std::string("\x03\x33", 2));
  ASSERT_TRUE(WaitForLog("begin switchtochannel idx=4", from));

  // Key presses go to the window's focused control: in the channel list, Up and Enter play the
  // channel above the current one.
  from = Log().size();
  EXPECT_EQ(Send("/send/1/38/"), "ok");
  remote::test::SendDatagram(port, std::string("\x01\x0d", 2));
  EXPECT_TRUE(WaitForLog("begin switchtochannel idx=3", from)) << Log().substr(from);

  // The player closes: the server stops with it and the port is free again.
  platform::WindowMessage close;
  close.kind = platform::MessageKind::Close;
  platform::SendWindowMessage(test::PlayerChannel(), close, 2000);
  int status = -1;
  ASSERT_TRUE(test::WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, 20s));
  player = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_LT(remote::test::ConnectTcp(port), 0);
}

TEST_F(RemoteControlTest, ServerStaysOffWhenTheOptionIsOff) {
  test::WriteFile(profile.File("strimora.User.ini"),
                  "[Settings]\nurl-m3u=" + profile.File("list.m3u") +
                      "\nm3uautoload=0\nrcserv=0\nrcserv-port=" + std::to_string(port) + "\n");
  player = platform::StartProcess(test::BinDir() + "/strimora", {"/nosplash"});
  ASSERT_TRUE(WaitForLog("form created in"));
  // The window answers its message channel: start-up is over, and still no server.
  platform::WindowMessage query;
  query.kind = platform::MessageKind::QueryText;
  query.text = "Status";
  ASSERT_TRUE(platform::SendWindowMessage(test::PlayerChannel(), query, 5000).has_value());
  EXPECT_LT(remote::test::ConnectTcp(port), 0);
}
