// Starting without a usable libvlc: the player, copied into a folder whose libvlc pointer
// leads to a broken library, asks what to do; the answer "No" picks the built-in GStreamer
// engine, which is remembered and plays a channel served over HTTP from 127.0.0.1 into the
// video area of a private X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/files.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "player_channel.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "support/xvfb.h"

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

TEST(GstEngineStart, MissingLibvlcOffersGstreamerWhichIsRememberedAndPlays) {
  for (const char* program : {"ffmpeg", "import", "convert", "Xvfb", "xdotool"}) {
    STRIMORA_NEED_PROGRAM(program);
  }
  test::Xvfb xvfb{"800x600x24"};
  ASSERT_FALSE(xvfb.display().empty()) << "no Xvfb server could be started";
  test::TempDir media, profile, runtime, program;
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
  test::EnvGuard rt{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  test::EnvGuard display{"DISPLAY", xvfb.display().c_str()};
  test::EnvGuard bus{"DBUS_SESSION_BUS_ADDRESS",
                     test::UnreachableSessionBus(runtime.path()).c_str()};
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "xcb"};

  // The program's own copy; its pointer file leads to a folder whose libvlc is no library, so
  // the loader neither loads it nor falls back to the system's copy.
  const std::string exe = program.File("strimora");
  ASSERT_EQ(test::RunShell("cp '" + test::BinDir() + "/strimora' '" + exe + "'"), 0);
  ASSERT_TRUE(platform::CreateFolder(program.File("novlc")));
  test::WriteFile(program.File("novlc/libvlc.so.5"), "not a library");
  test::WriteFile(program.File("libvlc.so.5.path"), "novlc");

  const std::string clip = media.File("ch1.ts");
  ASSERT_EQ(test::RunShell("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25"
                           " -t 30 -c:v mpeg2video -q:v 5 -f mpegts " +
                           clip),
            0);
  test::HttpTestServer server;
  server.File("/ch1.ts", clip);
  test::WriteFile(profile.File("list.m3u"),
                  "#EXTM3U\n#EXTINF:-1,Канал 1\n" + server.Url("/ch1.ts") + "\n");
  test::WriteFile(profile.File("strimora.User.ini"),
                  "[Settings]\nurl-m3u=" + profile.File("list.m3u") +
                      "\nm3uautoload=0\nplaylist=0\nvideo-left=0\nvideo-top=0\nvideo-width=480\n"
                      "video-height=270\nlanguage=en\n");
  const std::string logPath = profile.File("strimora.log");
  test::WriteFile(logPath, "");

  pid_t player = platform::StartProcess(exe, {"/nosplash"});
  ASSERT_GT(player, 0);
  // The question box: answered "No" (Alt+N, the English interface's accelerator) once it has
  // the focus.
  std::string box;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        const std::string ids = program.File("ids.txt");
        test::RunShell("xdotool search --onlyvisible --name Strimora > " + ids + " 2>/dev/null");
        box = test::ReadFile(ids);
        return !box.empty() && test::ReadFile(logPath).find("vlc not found") != std::string::npos;
      },
      30s))
      << test::ReadFile(logPath);
  box = box.substr(0, box.find('\n'));
  ASSERT_EQ(test::RunShell("xdotool windowfocus --sync " + box + " key alt+n"), 0);

  EXPECT_TRUE(test::WaitFor(
      [&] { return test::ReadFile(logPath).find("form created in") != std::string::npos; }, 30s))
      << test::ReadFile(logPath);
  const std::string log = test::ReadFile(logPath);
  EXPECT_NE(log.find("gstreamer engine initialised"), std::string::npos);
  EXPECT_NE(log.find("switched to dx"), std::string::npos);
  EXPECT_NE(test::ReadFile(profile.File("strimora.User.ini")).find("usedshow=1"),
            std::string::npos);

  ASSERT_TRUE(test::WaitFor([] { return platform::WindowExists(test::PlayerChannel()); }, 20s));
  platform::WindowMessage command;
  command.kind = platform::MessageKind::Command;
  command.value = 68 + 1;
  ASSERT_EQ(platform::SendWindowMessage(test::PlayerChannel(), command, 5000), "OK")
      << test::ReadFile(logPath);
  std::pair<double, double> region{-1, -1};
  EXPECT_TRUE(test::WaitFor(
      [&] {
        region = RegionBrightness(xvfb.display(), media.File("shot.png"), "300x160+90+50");
        return region.first > 0.1 && region.second > 0.05;
      },
      30s))
      << "video area: mean " << region.first << ", deviation " << region.second;
  EXPECT_GE(server.Count("/ch1.ts"), 1);
  EXPECT_NE(test::ReadFile(logPath).find("gstplaymrl \"" + server.Url("/ch1.ts") + "\" playing"),
            std::string::npos);

  platform::WindowMessage close;
  close.kind = platform::MessageKind::Close;
  platform::SendWindowMessage(test::PlayerChannel(), close, 2000);
  int status = -1;
  EXPECT_TRUE(test::WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, 20s));
  if (!WIFEXITED(status)) {
    kill(player, SIGKILL);
    waitpid(player, nullptr, 0);
  }
}

}  // namespace
