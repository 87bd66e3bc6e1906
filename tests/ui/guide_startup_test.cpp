// The player started with a guide source that is a local gzip XMLTV file imports it at
// start-up (on a worker), and the guide folder of the profile then holds the channel files and
// the name index; the window answers meanwhile and closes normally.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "platform/files.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "support/test_support.h"
#include "ui/player_channel.h"

using namespace strimora;
using namespace std::chrono_literals;

TEST(GuideStartUp, LocalGuideSourceIsImportedAtStartUp) {
  test::TempDir profile, runtime;
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
  test::EnvGuard rt{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "offscreen"};
  const std::string exe = test::BinDir() + "/strimora";
  ASSERT_TRUE(platform::FileExists(exe)) << exe;
  const std::string source = test::DataDir() + "/xmltv/iptv-org-epg/epgshare-arabic.xml.gz";
  test::WriteFile(profile.File("strimora.log"), "");
  test::WriteFile(profile.File("strimora.User.ini"), "[Settings]\nurl-tvg=" + source + "\n");

  const pid_t player = platform::StartProcess(exe, {"/nosplash"});
  ASSERT_GT(player, 0);
  const bool window =
      test::WaitFor([] { return platform::WindowExists(test::PlayerChannel()); }, 15s);
  const std::string folder = profile.File("TVGuide");
  const bool imported = test::WaitFor(
      [&] {
        return test::ReadFile(profile.File("strimora.log")).find("tvguide imported from") !=
               std::string::npos;
      },
      30s);
  const int closer = platform::WaitProcess(platform::StartProcess(exe, {"/close"}));
  int status = -1;
  const bool ended =
      test::WaitFor([&] { return ::waitpid(player, &status, WNOHANG) == player; }, 30s);
  if (!ended) {
    ::kill(player, SIGKILL);
    ::waitpid(player, nullptr, 0);
  }
  ASSERT_TRUE(window);
  ASSERT_TRUE(imported) << test::ReadFile(profile.File("strimora.log"));
  EXPECT_EQ(closer, 0);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string index = test::ReadFile(folder + "/.index");
  EXPECT_NE(index.find("AlJazeera.Arabic.net="), std::string::npos) << index;
  EXPECT_NE(test::ReadFile(profile.File("strimora.log")).find("converted xmltv file"),
            std::string::npos);
}
