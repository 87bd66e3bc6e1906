// The player started with a guide source that is a local gzip XMLTV file imports it at
// start-up (on a worker), and the guide folder of the profile then holds the channel files and
// the name index; the window answers meanwhile and closes normally.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>

#include "platform/files.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "support/http_test_server.h"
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

namespace {

// Runs the player on a profile whose guide address is `address`, waits until the log holds
// `awaited`, then closes it through a second instance. Returns the log.
std::string RunPlayerUntil(const test::TempDir& profile, const std::string& address,
                           const std::string& awaited, bool* sawAwaited) {
  test::TempDir runtime;
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
  test::EnvGuard rt{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "offscreen"};
  const std::string exe = test::BinDir() + "/strimora";
  EXPECT_TRUE(platform::FileExists(exe)) << exe;
  test::WriteFile(profile.File("strimora.log"), "");
  test::WriteFile(profile.File("strimora.User.ini"), "[Settings]\nurl-tvg=" + address + "\n");
  const pid_t player = platform::StartProcess(exe, {"/nosplash"});
  EXPECT_GT(player, 0);
  *sawAwaited = test::WaitFor(
      [&] {
        return test::ReadFile(profile.File("strimora.log")).find(awaited) != std::string::npos;
      },
      40s);
  EXPECT_TRUE(platform::WindowExists(test::PlayerChannel()));
  EXPECT_EQ(platform::WaitProcess(platform::StartProcess(exe, {"/close"})), 0);
  int status = -1;
  const bool ended =
      test::WaitFor([&] { return ::waitpid(player, &status, WNOHANG) == player; }, 30s);
  if (!ended) {
    ::kill(player, SIGKILL);
    ::waitpid(player, nullptr, 0);
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return test::ReadFile(profile.File("strimora.log"));
}

}  // namespace

// No guide yet and a web guide address: the update starts by itself, downloads (with the
// "Local-date:" header) and puts the guide in place. Closing the player while an update
// downloads stops it and keeps the guide.
TEST(GuideStartUp, WebGuideIsDownloadedAndClosingDuringAnUpdateKeepsIt) {
  // Declared before the server, so that they outlive the server's threads that read them.
  const std::string xml =
      test::ReadFile(test::DataDir() + "/xmltv/iptv-org-epg/grab-multilang.xml");
  std::atomic<int> slowRequests{0};
  test::HttpTestServer server;
  ASSERT_TRUE(server.ok());
  server.Body("/guide.xml", xml);
  server.Route("/slow.xml", [&](const test::HttpTestServer::Request&) {
    ++slowRequests;
    test::HttpTestServer::Response r;
    r.body = xml;
    r.pieceBytes = 8;
    r.pieceDelayMs = 300;
    return r;
  });
  test::TempDir profile;
  bool done = false;
  std::string log = RunPlayerUntil(profile, server.Url("/guide.xml"), "tvguide update end", &done);
  ASSERT_TRUE(done) << log;
  ASSERT_EQ(server.Count("/guide.xml"), 1);
  EXPECT_FALSE(server.Requests()[0].Header("local-date").empty());
  const std::string folder = profile.File("TVGuide");
  const std::string index = test::ReadFile(folder + "/.index");
  EXPECT_NE(index.find("Channel 1="), std::string::npos) << log;
  EXPECT_NE(test::ReadFile(profile.File("strimora.User.ini")).find("url-tvg-hash="),
            std::string::npos);

  // Without the name index the folder offers no guide names, so the next start updates again,
  // from a server that sends slowly: the player is closed during the download.
  platform::DeleteFile(folder + "/.index");
  const size_t files = platform::ListFolder(folder).size();
  log = RunPlayerUntil(profile, server.Url("/slow.xml"), "tvguide update begin", &done);
  ASSERT_TRUE(done) << log;
  EXPECT_NE(log.find("tvguide update stopped"), std::string::npos) << log;
  EXPECT_EQ(slowRequests.load(), 1);
  EXPECT_EQ(platform::ListFolder(folder).size(), files);
  EXPECT_TRUE(platform::FileExists(folder + "/cachedir.tag"));
  for (const std::string& name : platform::ListFolder(profile.path()))
    EXPECT_FALSE(name.starts_with(".TVGuide") || name == "TVGuide.tmp") << name;
}
