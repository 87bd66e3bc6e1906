// The player as a user runs it: the real executable in a temporary profile on Qt's offscreen
// platform, closed through a second instance with "/close".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <thread>

#include "app/ini.h"
#include "platform/files.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "support/xvfb.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> LogMessages(const std::string& path) {
  std::vector<std::string> messages;
  const std::string text = test::ReadFile(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.size() > 20) messages.push_back(line.substr(20));  // after "yyyy-MM-dd HH:mm:ss "
    start = end + 1;
  }
  return messages;
}

// "*" stands for any text; everything else is literal.
std::string GlobToRegex(const std::string& glob) {
  std::string re;
  for (const char c : glob) {
    if (c == '*') {
      re += ".*";
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' ||
               static_cast<unsigned char>(c) >= 0x80) {
      re += c;
    } else {
      re += std::string("\\") + c;
    }
  }
  return re;
}

class PlayerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(profile.File("strimora.log"), "");
    exe = test::BinDir() + "/strimora";
    ASSERT_TRUE(platform::FileExists(exe)) << exe;
  }
  void TearDown() override {
    for (pid_t pid : started) {
      if (platform::ProcessAlive(pid)) kill(pid, SIGKILL);
      waitpid(pid, nullptr, WNOHANG);
    }
    KillStrays();
  }
  // Players this test started indirectly (a restart) are found by their profile.
  void KillStrays() {
    const std::string mark = "StrimoraProfile=" + profile.path();
    for (const auto& name : platform::ListFolder("/proc")) {
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string env = test::ReadFile("/proc/" + name + "/environ");
      for (char& c : env) if (c == '\0') c = '\n';
      if ((env + "\n").find(mark + "\n") != std::string::npos) kill(std::stoi(name), SIGKILL);
    }
  }
  pid_t Start(const std::vector<std::string>& args) {
    const pid_t pid = platform::StartProcess(exe, args);
    started.push_back(pid);
    return pid;
  }
  bool WaitForWindow() {
    return test::WaitFor([] { return platform::WindowExists("StrimoraMainWndClass"); }, 15s);
  }
  int Close(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"/close"};
    args.insert(args.end(), extra.begin(), extra.end());
    return platform::WaitProcess(platform::StartProcess(exe, args));
  }
  std::string LogPath() { return profile.File("strimora.log"); }

  test::TempDir profile;
  test::TempDir runtime;
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
  test::EnvGuard rt{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "offscreen"};
  std::string exe;
  std::vector<pid_t> started;
};

}  // namespace

TEST_F(PlayerProcessTest, StartUpAndShutDownLogInOrder) {
  // A crash-safe start: the last channel stored before is forgotten right away.
  test::WriteFile(profile.File("strimora.User.ini"), "[Settings]\nmrl=0123456789abcdef0123456789abcdef\n");
  const pid_t player = Start({"/nosplash"});
  ASSERT_TRUE(WaitForWindow());
  ASSERT_TRUE(test::WaitFor([&] {
    const auto log = LogMessages(LogPath());
    return !log.empty() && log.back().starts_with("form created in");
  }, 15s));
  EXPECT_EQ(app::IniReadString(profile.File("strimora.User.ini"), "Settings", "mrl", ""), "?");

  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(platform::WaitProcess(player), 0);

  const std::vector<std::string> expected = {
      "------------------------------------", "appstart: Strimora *", "beforecreate done",
      "loading plugins done", "begin formcreate", "setting defaults, ui-reset done",
      "translate done", "set hotkeys done", "frmVideo created", "lstPlaylist created",
      "begin loading vlc", "video container configured", "vars imported",
      "osd controls created", "tooltips created", "begin loading ini step1",
      "end loading ini step1", "begin loading ini step2", "now will dock",
      "end loading ini step2", "mrl in cfg erased", "chnmnu updated", "form created in * sec",
      "begin close", "timers stopped", "settings saved", "mrl-settings saved",
      "forms and tray hidden, temp cleaned", "frmvideo and frmcfg closed", "mutex closed",
      "restart or agent", "stat commited if needed", "form closed in * sec",
      "------------------------------------"};
  // Every expected line appears, in this order (lines of later-built steps may sit between).
  const auto log = LogMessages(LogPath());
  size_t at = 0;
  for (const auto& want : expected) {
    const std::regex pattern(GlobToRegex(want));
    while (at < log.size() && !std::regex_match(log[at], pattern)) ++at;
    ASSERT_LT(at, log.size()) << "missing or out of order: " << want;
    ++at;
  }
  EXPECT_EQ(log.back(), "------------------------------------");
  EXPECT_TRUE(std::regex_match(log[log.size() - 2], std::regex(R"(form closed in \d+\.\d\d sec)")));
  // The window layout was saved at close.
  EXPECT_NE(app::IniReadString(profile.File("strimora.User.ini"), "Settings", "video-width", ""), "");
}

TEST_F(PlayerProcessTest, CloseWithRestartStartsAFreshPlayer) {
  const pid_t first = Start({"/nosplash"});
  ASSERT_TRUE(WaitForWindow());
  EXPECT_EQ(Close({"/restart"}), 0);
  EXPECT_EQ(platform::WaitProcess(first), 0);
  // The new player (not our child) appears and runs without arguments.
  ASSERT_TRUE(WaitForWindow());
  // The window's channel opens before the form is built: wait for the second build.
  EXPECT_TRUE(test::WaitFor([&] {
    const auto log = LogMessages(LogPath());
    return std::count_if(log.begin(), log.end(), [](const std::string& l) {
             return l.starts_with("form created in");
           }) >= 2;
  }, 15s));
  EXPECT_EQ(Close(), 0);
  EXPECT_TRUE(test::WaitFor([] { return !platform::WindowExists("StrimoraMainWndClass"); }, 15s));
}

TEST_F(PlayerProcessTest, SecondPlayerHandsOverAndExits) {
  const pid_t first = Start({"/nosplash"});
  ASSERT_TRUE(WaitForWindow());
  const pid_t second = Start({"http://example.invalid/stream.ts", "/ch", "2"});
  EXPECT_EQ(platform::WaitProcess(second), 0);
  EXPECT_TRUE(platform::ProcessAlive(first));
  // The first player got the restore and the channel command, never the address.
  const auto log = LogMessages(LogPath());
  EXPECT_EQ(std::count(log.begin(), log.end(), "appstart: Strimora " + std::string(STRIMORA_VERSION)), 1);
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(platform::WaitProcess(first), 0);
}

TEST_F(PlayerProcessTest, WindowLayoutSavedAtCloseIsTheLayoutRestored) {
  struct Layout {
    const char* playlist;
    const char* width;
    const char* height;
  };
  for (const Layout& layout : {Layout{"1", "760", "420"}, Layout{"0", "640", "360"}}) {
    SCOPED_TRACE(std::string("playlist=") + layout.playlist);
    const std::string ini = profile.File("strimora.User.ini");
    test::WriteFile(ini, std::string("[Settings]\nplaylist=") + layout.playlist +
                             "\nvideo-width=" + layout.width + "\nvideo-height=" + layout.height +
                             "\n");
    for (int run = 0; run < 2; ++run) {
      const auto formsCreated = [&] {
        const auto log = LogMessages(LogPath());
        return std::count_if(log.begin(), log.end(), [](const std::string& line) {
          return line.starts_with("form created in");
        });
      };
      const auto before = formsCreated();
      const pid_t player = Start({"/nosplash"});
      ASSERT_TRUE(WaitForWindow());
      ASSERT_TRUE(test::WaitFor([&] { return formsCreated() == before + 1; }, 15s));
      std::this_thread::sleep_for(300ms);  // the window is fitted once it is shown
      EXPECT_EQ(Close(), 0);
      EXPECT_EQ(platform::WaitProcess(player), 0);
      EXPECT_EQ(app::IniReadString(ini, "Settings", "video-width", ""), layout.width);
      EXPECT_EQ(app::IniReadString(ini, "Settings", "video-height", ""), layout.height);
    }
  }
}

TEST_F(PlayerProcessTest, SlowListReloadKeepsTheWindowResponsive) {
  // The first answer is quick (start-up loads the list); reloads take about 3 seconds.
  test::HttpTestServer server;
  std::atomic<int> requests{0};
  std::string list = "#EXTM3U\n";
  for (int n = 1; n <= 50; ++n) list += "#EXTINF:-1,Канал " + std::to_string(n) + "\nhttp://127.0.0.1:9/" + std::to_string(n) + ".ts\n";
  server.Route("/list.m3u", [&](const test::HttpTestServer::Request&) {
    test::HttpTestServer::Response r;
    r.body = list + (requests++ > 0 ? "#EXTINF:-1,Новый\nhttp://127.0.0.1:9/new.ts\n" : "");
    if (requests > 1) {
      r.pieceBytes = r.body.size() / 10 + 1;
      r.pieceDelayMs = 300;
    }
    return r;
  });
  test::WriteFile(profile.File("strimora.User.ini"),
                  "[Settings]\nurl-m3u=" + server.Url("/list.m3u") + "\nm3uautoload=0\n");
  const pid_t player = Start({"/nosplash"});
  ASSERT_TRUE(WaitForWindow());
  ASSERT_TRUE(test::WaitFor([&] {
    return test::ReadFile(LogPath()).find("form created in") != std::string::npos;
  }, 15s));
  ASSERT_NE(test::ReadFile(LogPath()).find("reloadplaylist done 50ch"), std::string::npos);

  platform::WindowMessage command;
  command.kind = platform::MessageKind::Command;
  command.value = 58;  // "Обновить список каналов"
  ASSERT_EQ(platform::SendWindowMessage("StrimoraMainWndClass", command, 5000), "OK");
  // While the list downloads, commands that need the window still run at once.
  ASSERT_TRUE(test::WaitFor([&] { return requests.load() >= 2; }, 5s));
  command.value = 7;  // show or hide the channel list
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::SendWindowMessage("StrimoraMainWndClass", command, 5000), "OK");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(test::ReadFile(LogPath()).find("reloadplaylist done 51ch"), std::string::npos)
      << "the reload finished before the window was asked";
  // The new list arrives and replaces the old one.
  EXPECT_TRUE(test::WaitFor([&] {
    return test::ReadFile(LogPath()).find("reloadplaylist done 51ch") != std::string::npos;
  }, 15s));
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(platform::WaitProcess(player), 0);
}

TEST_F(PlayerProcessTest, PlayPauseCommandPausesAndResumesWithoutReopeningTheStream) {
  STRIMORA_NEED_PROGRAM("ffmpeg");
  STRIMORA_NEED_PROGRAM("Xvfb");
  test::TempDir media;
  const std::string clip = media.File("clip.ts");
  ASSERT_EQ(test::RunShell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                           "testsrc=duration=30:size=320x240:rate=25 -f lavfi -i sine=duration=30 "
                           "-c:v mpeg2video -c:a mp2 -shortest -f mpegts '" + clip + "'"),
            0);
  test::HttpTestServer server;
  server.File("/ch1.ts", clip);
  server.Body("/list.m3u", "#EXTM3U\n#EXTINF:-1,Канал\n" + server.Url("/ch1.ts") + "\n");
  test::WriteFile(profile.File("strimora.User.ini"),
                  "[Settings]\nurl-m3u=" + server.Url("/list.m3u") + "\nm3uautoload=0\n");
  // The picture goes to the video widget's own X window.
  test::Xvfb xvfb;
  STRIMORA_NEED_TOOL(!xvfb.display().empty(), "a running Xvfb");
  test::EnvGuard display("DISPLAY", xvfb.display().c_str());
  test::EnvGuard xcb("QT_QPA_PLATFORM", "xcb");
  const pid_t player = Start({"/nosplash", "/ch", "1"});
  ASSERT_TRUE(WaitForWindow());
  const auto status = [] {
    platform::WindowMessage query;
    query.kind = platform::MessageKind::QueryText;
    query.text = "Status";
    return platform::SendWindowMessage("StrimoraMainWndClass", query, 3000).value_or("");
  };
  const auto command32 = [] {
    platform::WindowMessage command;
    command.kind = platform::MessageKind::Command;
    command.value = 32;  // "Воспроизвести / Приостановить"
    return platform::SendWindowMessage("StrimoraMainWndClass", command, 5000);
  };
  ASSERT_TRUE(test::WaitFor([&] { return status() == "Воспроизведение"; }, 20s))
      << status() << "\n" << test::ReadFile(LogPath());

  ASSERT_EQ(command32(), "OK");
  EXPECT_TRUE(test::WaitFor([&] { return status() == "Пауза"; }, 10s)) << status();
  const int opened = server.Count("/ch1.ts");
  ASSERT_EQ(command32(), "OK");
  EXPECT_TRUE(test::WaitFor([&] { return status() == "Воспроизведение"; }, 10s)) << status();
  // Resumed where it stood: the stream was not opened again from its start.
  EXPECT_EQ(server.Count("/ch1.ts"), opened);
  const std::string log = test::ReadFile(LogPath());
  EXPECT_NE(log.find("player_pause"), std::string::npos);
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(platform::WaitProcess(player), 0);
}
