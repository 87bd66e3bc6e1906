// Watching a channel as a user does: the real player in a private X server, a channel list of
// MPEG transport streams served over HTTP from 127.0.0.1, channel 2 chosen from another
// process through the message channel (command 70), a picture in the video area.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <regex>

#include "app/ini.h"
#include "platform/files.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "support/xvfb.h"
#include "ui/player_channel.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

// Mean and standard deviation (0 … 1) of a screen region, through ImageMagick.
std::pair<double, double> RegionBrightness(const std::string& display, const std::string& shot,
                                           const std::string& geometry) {
  if (test::RunShell("DISPLAY=" + display + " import -window root " + shot + " 2>/dev/null") != 0) {
    return {-1, -1};
  }
  const std::string out = shot + ".txt";
  test::RunShell("convert " + shot + " -crop " + geometry +
                 " -colorspace Gray -format '%[fx:mean] %[fx:standard_deviation]' info: > " + out);
  double mean = -1, deviation = -1;
  std::sscanf(test::ReadFile(out).c_str(), "%lf %lf", &mean, &deviation);
  return {mean, deviation};
}

std::optional<std::string> Field(const std::string& name) {
  platform::WindowMessage query;
  query.kind = platform::MessageKind::QueryText;
  query.text = name;
  return platform::SendWindowMessage(test::PlayerChannel(), query, 2000);
}

class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"ffmpeg", "import", "convert", "Xvfb"}) {
      STRIMORA_NEED_PROGRAM(program);
    }
    ASSERT_FALSE(xvfb.display().empty()) << "no Xvfb server could be started";
    // Three short clips; channel 2 is the colourful test pattern.
    const char* sources[] = {"smptebars=size=320x240:rate=25", "testsrc2=size=320x240:rate=25",
                             "mandelbrot=size=320x240:rate=25"};
    for (int n = 1; n <= 3; ++n) {
      const std::string file = media.File("ch" + std::to_string(n) + ".ts");
      ASSERT_EQ(
          test::RunShell("ffmpeg -loglevel error -y -f lavfi -i " + std::string(sources[n - 1]) +
                         " -t 30 -c:v mpeg2video -q:v 5 -f mpegts " + file),
          0);
      server.File("/ch" + std::to_string(n) + ".ts", file);
    }
    std::string list = "#EXTM3U\n";
    for (int n = 1; n <= 3; ++n) {
      // Channel 2 carries its own guide name, shift and logo.
      const std::string attributes =
          n == 2 ? " tvg-name=\"Второй\" tvg-shift=\"2\" tvg-logo=\"http://127.0.0.1:9/l.png\""
                 : "";
      list += "#EXTINF:-1" + attributes + ",Канал " + std::to_string(n) + "\n" +
              server.Url("/ch" + std::to_string(n) + ".ts") + "\n";
    }
    test::WriteFile(profile.File("list.m3u"), list);
    // No list beside the video, a small window in the corner: the video area is easy to find.
    test::WriteFile(profile.File("strimora.User.ini"),
                    "[Settings]\nurl-m3u=" + profile.File("list.m3u") +
                        "\nm3uautoload=0\nplaylist=0\nvideo-left=0\nvideo-top=0\nvideo-width=480\n"
                        "video-height=270\n");
    test::WriteFile(profile.File("strimora.log"), "");
  }
  void TearDown() override {
    if (player > 0 && platform::ProcessAlive(player)) {
      kill(player, SIGKILL);
      waitpid(player, nullptr, 0);
    }
  }

  // Started, with the form built and the channel list in the table.
  void StartPlayer(const std::vector<std::string>& args = {"/nosplash"}) {
    StartPlayerWith(3, args);
  }
  void StartPlayerWith(int channels, const std::vector<std::string>& args = {"/nosplash"}) {
    const std::string loaded = "reloadplaylist done " + std::to_string(channels) + "ch";
    const size_t before = Count(test::ReadFile(LogPath()), loaded);
    player = platform::StartProcess(test::BinDir() + "/strimora", args);
    ASSERT_TRUE(test::WaitFor([] { return platform::WindowExists(test::PlayerChannel()); }, 20s));
    ASSERT_TRUE(
        test::WaitFor([&] { return Count(test::ReadFile(LogPath()), loaded) > before; }, 20s));
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Runs a command on the window's thread; answered once it ran.
  static void RunCommand(int id) {
    platform::WindowMessage command;
    command.kind = platform::MessageKind::Command;
    command.value = id;
    ASSERT_EQ(platform::SendWindowMessage(test::PlayerChannel(), command, 5000), "OK");
  }
  void ChooseChannel(int n) { RunCommand(68 + n); }
  void ClosePlayer() {
    platform::WindowMessage close;
    close.kind = platform::MessageKind::Close;
    platform::SendWindowMessage(test::PlayerChannel(), close, 2000);
    int status = -1;
    EXPECT_TRUE(test::WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, 20s));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "player ended with " << status;
    player = -1;
  }
  std::string LogPath() const { return profile.File("strimora.log"); }

  test::Xvfb xvfb{"800x600x24"};
  test::HttpTestServer server;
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

TEST_F(WatchTest, ChannelChosenThroughTheMessageChannelPlaysInTheVideoArea) {
  StartPlayer();
  const std::string logPath = LogPath();
  ChooseChannel(2);

  EXPECT_TRUE(test::WaitFor([] { return Field("Status") == "Воспроизведение"; }, 20s))
      << "status: " << Field("Status").value_or("(no answer)");
  EXPECT_EQ(Field("ChName"), "2. Канал 2");

  // The picture: the middle of the video area is neither black nor one flat colour.
  std::pair<double, double> region{-1, -1};
  test::WaitFor(
      [&] {
        region = RegionBrightness(xvfb.display(), media.File("shot.png"), "300x160+90+50");
        return region.first > 0.1 && region.second > 0.05;
      },
      15s);
  EXPECT_GT(region.first, 0.1) << "video area is black";
  EXPECT_GT(region.second, 0.05) << "video area is one flat colour";

  // The switch lines, in order.
  const std::string text = test::ReadFile(logPath);
  const std::vector<std::string> expected = {
      "begin switchtochannel idx=2", "mrl assigned \"" + server.Url("/ch2.ts") + "\"",
      "per-mrl setting loaded",      "rec vlc setvars to empty done",
      "dx or vlc mrl sent",          "end switchtochannel"};
  size_t at = 0;
  for (const std::string& line : expected) {
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
    at = found + line.size();
  }
  // A double click on the picture reaches the window (the engine leaves mouse events to it)
  // and turns full screen on: the picture now also fills a corner outside the old window.
  STRIMORA_NEED_PROGRAM("xdotool");
  ASSERT_EQ(test::RunShell("DISPLAY=" + xvfb.display() +
                           " xdotool mousemove 200 120 click --repeat 2 --delay 80 1"),
            0);
  std::pair<double, double> corner{-1, -1};
  EXPECT_TRUE(test::WaitFor(
      [&] {
        corner = RegionBrightness(xvfb.display(), media.File("full.png"), "200x100+560+250");
        return corner.first > 0.1 && corner.second > 0.05;
      },
      10s))
      << "no picture outside the windowed area: " << corner.first;
  EXPECT_GE(server.Count("/ch2.ts"), 1);
  EXPECT_EQ(server.Count("/ch1.ts"), 0);

  ClosePlayer();
  EXPECT_NE(test::ReadFile(logPath).find("player_stop done"), std::string::npos);
}

TEST_F(WatchTest, DelayedRecordingPlaysThroughTheSecondPlayersFile) {
  test::WriteFile(profile.File("strimora.User.ini"),
                  test::ReadFile(profile.File("strimora.User.ini")) + "rec-delay=1\ncache=1000\n");
  StartPlayer();
  ChooseChannel(3);
  EXPECT_TRUE(test::WaitFor([] { return Field("Status") == "Воспроизведение"; }, 30s))
      << "status: " << Field("Status").value_or("(no answer)");
  ClosePlayer();
  const std::string log = test::ReadFile(LogPath());
  EXPECT_NE(log.find("secondary vlc for delay loaded"), std::string::npos);
  EXPECT_GE(server.Count("/ch3.ts"), 1);
  EXPECT_EQ(log.find("playing live"), std::string::npos) << "the rewind file never filled";
}

TEST_F(WatchTest, SettingsWindowShownOverAPlayingChannelChangesNothingStored) {
  const auto stored = [&] {
    return app::IniReadString(profile.File("strimora.User.ini"), "Settings_MRLs",
                              server.Url("/ch2.ts"), "");
  };
  StartPlayer();
  ChooseChannel(2);
  ASSERT_TRUE(test::WaitFor([] { return Field("Status") == "Воспроизведение"; }, 20s));
  ClosePlayer();
  const std::string before = stored();
  ASSERT_NE(before.find("|Второй|"), std::string::npos) << before;

  // The settings window opens on the playing channel's page; closing the player writes back
  // what the page holds, which must be what was loaded.
  StartPlayer({"/nosplash", "/ch", "2", "/cfg"});
  ASSERT_TRUE(test::WaitFor([] { return Field("Status") == "Воспроизведение"; }, 20s));
  // The status tick that showed "Воспроизведение" opens the settings window ("/cfg") in the
  // same run; a command answered after it proves that run is over. Shown and hidden again,
  // the channel list stays as it was.
  RunCommand(7);
  RunCommand(7);
  ClosePlayer();
  EXPECT_EQ(stored(), before);
}

// Mean red and blue (0 … 1) and the standard deviation of a screen region.
std::array<double, 3> RegionColour(const std::string& display, const std::string& shot,
                                   const std::string& geometry) {
  if (test::RunShell("DISPLAY=" + display + " import -window root " + shot + " 2>/dev/null") != 0) {
    return {-1, -1, -1};
  }
  const std::string out = shot + ".txt";
  test::RunShell("convert " + shot + " -crop " + geometry +
                 " -format '%[fx:mean.r] %[fx:mean.b] %[fx:standard_deviation]' info: > " + out);
  std::array<double, 3> c{-1, -1, -1};
  std::sscanf(test::ReadFile(out).c_str(), "%lf %lf %lf", &c[0], &c[1], &c[2]);
  return c;
}

// A volume change over a playing picture shows the level band over the video (its flat blue
// elapsed part on the screen where the picture was), and the band is gone four seconds later.
TEST_F(WatchTest, VolumeBandShowsOverThePlayingPictureAndGoes) {
  StartPlayer();
  ChooseChannel(2);
  ASSERT_TRUE(test::WaitFor([] { return Field("Status") == "Воспроизведение"; }, 20s))
      << "status: " << Field("Status").value_or("(no answer)");
  // Inside the band's elapsed part, left of its text and right of the black bar beside the 4:3
  // picture: the band lies 8 pixels inside the bottom of the 480×270 video area, 22 pixels high.
  const std::string bandRegion = "70x10+125+246";
  auto isBand = [](const std::array<double, 3>& c) {
    return c[1] - c[0] > 0.25 && c[2] < 0.06;  // flat and blue
  };
  std::array<double, 3> colour{};
  ASSERT_TRUE(test::WaitFor(
      [&] {
        colour = RegionColour(xvfb.display(), media.File("before.png"), bandRegion);
        return colour[2] > 0.02;  // the moving test pattern is there
      },
      15s));
  EXPECT_FALSE(isBand(colour));
  const auto sent = std::chrono::steady_clock::now();
  RunCommand(40);
  EXPECT_TRUE(test::WaitFor(
      [&] {
        colour = RegionColour(xvfb.display(), media.File("band.png"), bandRegion);
        return isBand(colour);
      },
      10s))
      << "no band over the picture: red " << colour[0] << " blue " << colour[1] << " deviation "
      << colour[2];
  EXPECT_TRUE(test::WaitFor(
      [&] {
        colour = RegionColour(xvfb.display(), media.File("after.png"), bandRegion);
        return !isBand(colour);
      },
      20s))
      << "the band stayed";
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 3900ms);
  ClosePlayer();
}

// A channel whose address the provider answers with 404 says so in words in the status line
// (and the overlay), instead of a silent black picture.
TEST_F(WatchTest, UnavailableChannelIsToldInWords) {
  std::string list = test::ReadFile(profile.File("list.m3u"));
  list += "#EXTINF:-1,Пропавший\n" + server.Url("/gone.ts") + "\n";
  test::WriteFile(profile.File("list.m3u"), list);
  server.Status("/gone.ts", 404, "not here");
  StartPlayerWith(4);
  ChooseChannel(4);
  EXPECT_TRUE(test::WaitFor([] { return Field("Status") == "Канал недоступен: 404"; }, 30s))
      << "status: " << Field("Status").value_or("(no answer)");
  EXPECT_NE(test::ReadFile(LogPath()).find("stream error shown 404"), std::string::npos);
  ClosePlayer();
}
