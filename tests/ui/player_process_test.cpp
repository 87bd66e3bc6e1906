// The player as a user runs it: the real executable in a temporary profile on Qt's offscreen
// platform, closed through a second instance with "/close".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <regex>
#include <thread>

#include "app/ini.h"
#include "app/profile.h"
#include "platform/files.h"
#include "platform/marker.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "support/xvfb.h"
#include "ui/player_channel.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

// Messages that start with `prefix`.
size_t Count(const std::vector<std::string>& log, const std::string& prefix) {
  return std::count_if(log.begin(), log.end(),
                       [&](const std::string& line) { return line.starts_with(prefix); });
}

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
      for (char& c : env)
        if (c == '\0') c = '\n';
      if ((env + "\n").find(mark + "\n") != std::string::npos) kill(std::stoi(name), SIGKILL);
    }
  }
  pid_t Start(const std::vector<std::string>& args) {
    const pid_t pid = platform::StartProcess(exe, args);
    started.push_back(pid);
    return pid;
  }
  bool WaitForWindow() {
    return test::WaitFor([&] { return platform::WindowExists(Channel()); }, 15s);
  }
  bool WaitForFormsCreated(size_t count) {
    return test::WaitFor([&] { return Count(LogMessages(LogPath()), "form created in") >= count; },
                         15s);
  }
  std::string Channel() const { return test::PlayerChannel(profile.path()); }
  std::optional<std::string> Send(platform::MessageKind kind, int value,
                                  const std::string& text = "") {
    platform::WindowMessage message;
    message.kind = kind;
    message.value = value;
    message.text = text;
    return platform::SendWindowMessage(Channel(), message, 5000);
  }
  std::optional<std::string> Field(const std::string& name) {
    return Send(platform::MessageKind::QueryText, 0, name);
  }
  // A channel list file of `count` channels whose addresses lead nowhere (port 9 of loopback).
  std::string WriteList(int count) {
    std::string list = "#EXTM3U\n";
    for (int n = 1; n <= count; ++n) {
      list += "#EXTINF:-1,Канал " + std::to_string(n) + "\nhttp://127.0.0.1:9/" +
              std::to_string(n) + ".ts\n";
    }
    test::WriteFile(profile.File("list.m3u"), list);
    return profile.File("list.m3u");
  }
  std::string TempFolder() const {
    std::string key = app::ProfileInstanceKey(profile.path(), "strimora").substr(0, 4);
    for (char& c : key) c = static_cast<char>(toupper(c));
    return runtime.path() + "/strimora/stri" + key + ".tmp";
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

TEST_F(PlayerProcessTest, StartUpAndShutDownDoTheirWorkInOrder) {
  // A crash-safe start: the last channel stored before is forgotten right away. The profile
  // also names a channel list and an engine variable applied at start-up.
  test::WriteFile(profile.File("strimora.User.ini"),
                  "[Settings]\nmrl=0123456789abcdef0123456789abcdef\nurl-m3u=" + WriteList(3) +
                      "\nm3uautoload=0\nsetvlcvars=video-title-show=0\n");
  const std::string marker =
      "StrimoraMainWndClass_Mutex_" + app::ProfileInstanceKey(profile.path(), "strimora");
  const pid_t player = Start({"/nosplash"});
  ASSERT_TRUE(WaitForWindow());
  ASSERT_TRUE(WaitForFormsCreated(1));

  // While it runs: the start channel was erased from the settings, the player holds its
  // marker, its private temporary folder exists, the list is loaded and the engine variable
  // was set on the player before "vars imported".
  EXPECT_EQ(app::IniReadString(profile.File("strimora.User.ini"), "Settings", "mrl", ""), "?");
  EXPECT_TRUE(platform::MarkerHeld(marker));
  EXPECT_TRUE(platform::IsPrivateFolder(TempFolder())) << TempFolder();
  EXPECT_TRUE(test::WaitFor(
      [&] {
        const auto log = LogMessages(LogPath());
        return Count(log, "reloadplaylist done 3ch") == 1 && Count(log, "vars imported") == 1;
      },
      15s));
  {
    const auto log = LogMessages(LogPath());
    const auto set = std::find(log.begin(), log.end(), "player_setvar video-title-show=0");
    const auto imported = std::find(log.begin(), log.end(), "vars imported");
    EXPECT_TRUE(set < imported) << "the start-up variable was not set before \"vars imported\"";
  }

  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(platform::WaitProcess(player), 0);

  // After the close: the layout was saved, the temporary folder removed, the marker released
  // with its file.
  EXPECT_NE(app::IniReadString(profile.File("strimora.User.ini"), "Settings", "video-width", ""),
            "");
  EXPECT_FALSE(platform::PathExists(TempFolder()));
  EXPECT_FALSE(platform::MarkerHeld(marker));
  EXPECT_FALSE(platform::PathExists(test::PlayerMarkerFile(runtime.path(), profile.path())));

  // The steps that do that work log in this order (lines of other steps may sit between).
  const std::vector<std::string> expected = {"------------------------------------",
                                             "appstart: Strimora *",
                                             "begin formcreate",
                                             "begin loading vlc",
                                             "vlc loaded br=* ver=* dir=*",
                                             "form created in * sec",
                                             "begin close",
                                             "settings saved",
                                             "forms and tray hidden, temp cleaned",
                                             "mutex closed",
                                             "form closed in * sec",
                                             "------------------------------------"};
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
}

TEST_F(PlayerProcessTest, CloseWithRestartStartsAFreshPlayer) {
  // A profile with a list: the restarted player (no arguments) goes straight to its window.
  test::WriteFile(profile.File("list.m3u"), "#EXTM3U\n#EXTINF:-1,One\nhttp://127.0.0.1:1/one\n");
  test::WriteFile(profile.File("strimora.User.ini"),
                  "[Settings]\nurl-m3u=" + profile.File("list.m3u") + "\n");
  const pid_t first = Start({"/nosplash"});
  ASSERT_TRUE(WaitForWindow());
  EXPECT_EQ(Close({"/restart"}), 0);
  EXPECT_EQ(platform::WaitProcess(first), 0);
  // The new player (not our child) appears and runs without arguments.
  ASSERT_TRUE(WaitForWindow());
  // The window's channel opens before the form is built: wait for the second build.
  EXPECT_TRUE(WaitForFormsCreated(2));
  EXPECT_EQ(Close(), 0);
  EXPECT_TRUE(test::WaitFor([&] { return !platform::WindowExists(Channel()); }, 15s));
}

TEST_F(PlayerProcessTest, SecondPlayerHandsOverAndExits) {
  test::WriteFile(profile.File("strimora.User.ini"),
                  "[Settings]\nurl-m3u=" + WriteList(3) + "\nm3uautoload=0\n");
  const pid_t first = Start({"/nosplash"});
  ASSERT_TRUE(WaitForWindow());
  ASSERT_TRUE(WaitForFormsCreated(1));
  const pid_t second = Start({"http://example.invalid/stream.ts", "/ch", "2"});
  EXPECT_EQ(platform::WaitProcess(second), 0);
  EXPECT_TRUE(platform::ProcessAlive(first));
  // The first player switched to channel 2 as the handed-over "/ch 2" asks…
  EXPECT_TRUE(test::WaitFor([&] { return Field("ChName") == "2. Канал 2"; }, 15s))
      << "channel label: " << Field("ChName").value_or("(no answer)");
  const auto log = LogMessages(LogPath());
  EXPECT_EQ(Count(log, "begin switchtochannel idx=2"), 1u);
  // …and the second player neither built a window nor passed its address on.
  EXPECT_EQ(Count(log, "appstart: "), 1u);
  EXPECT_EQ(test::ReadFile(LogPath()).find("example.invalid"), std::string::npos);
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(platform::WaitProcess(first), 0);
}

TEST_F(PlayerProcessTest, CloseReachesOnlyThePlayerOfItsOwnProfile) {
  test::TempDir other;
  test::WriteFile(other.File("strimora.log"), "");
  const pid_t playerA = Start({"/nosplash"});
  ASSERT_TRUE(WaitForWindow());
  pid_t playerB = -1;
  {
    test::EnvGuard profileB("StrimoraProfile", other.path().c_str());
    playerB = Start({"/nosplash"});
    ASSERT_TRUE(test::WaitFor(
        [&] { return platform::WindowExists(test::PlayerChannel(other.path())); }, 15s));
  }
  ASSERT_TRUE(WaitForFormsCreated(1));
  ASSERT_TRUE(test::WaitFor(
      [&] { return Count(LogMessages(other.File("strimora.log")), "form created in") == 1; }, 15s));

  const auto closeB = [&] {
    test::EnvGuard profileB("StrimoraProfile", other.path().c_str());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Close(), 0);
    return std::chrono::steady_clock::now() - started;
  };
  // B's closer ends B (well before the 60 s the closer would wait for a player of its own key).
  EXPECT_LT(closeB(), 15s);
  EXPECT_EQ(platform::WaitProcess(playerB), 0);
  EXPECT_FALSE(platform::PathExists(test::PlayerMarkerFile(runtime.path(), other.path())));
  // A runs on and answers.
  EXPECT_TRUE(platform::ProcessAlive(playerA));
  EXPECT_TRUE(Field("Status").has_value());
  EXPECT_EQ(Count(LogMessages(LogPath()), "begin close"), 0u);
  // With no player of its key left, B's closer returns at once.
  EXPECT_LT(closeB(), 5s);
  EXPECT_TRUE(platform::ProcessAlive(playerA));

  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(platform::WaitProcess(playerA), 0);
  // No marker files of the ended players are left in the runtime folder.
  for (const auto& name : platform::ListFolder(runtime.path() + "/strimora")) {
    EXPECT_FALSE(name.ends_with(".lock")) << name;
  }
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
    test::WriteFile(ini, std::string("[Settings]\nplaylist=") + layout.playlist + "\nvideo-width=" +
                             layout.width + "\nvideo-height=" + layout.height + "\n");
    for (int run = 0; run < 2; ++run) {
      const auto formsCreated = [&] { return Count(LogMessages(LogPath()), "form created in"); };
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
  // What the server's threads read is declared first, so it outlives them.
  std::atomic<int> requests{0};
  std::string list = "#EXTM3U\n";
  test::HttpTestServer server;
  for (int n = 1; n <= 50; ++n)
    list += "#EXTINF:-1,Канал " + std::to_string(n) + "\nhttp://127.0.0.1:9/" + std::to_string(n) +
            ".ts\n";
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
    return test::ReadFile(LogPath()).find("reloadplaylist done 50ch") != std::string::npos;
  }, 15s));

  platform::WindowMessage command;
  command.kind = platform::MessageKind::Command;
  command.value = 58;  // "Обновить список каналов"
  ASSERT_EQ(platform::SendWindowMessage(Channel(), command, 5000), "OK");
  // While the list downloads, commands that need the window still run at once.
  ASSERT_TRUE(test::WaitFor([&] { return requests.load() >= 2; }, 5s));
  command.value = 7;  // show or hide the channel list
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::SendWindowMessage(Channel(), command, 5000), "OK");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(test::ReadFile(LogPath()).find("reloadplaylist done 51ch"), std::string::npos)
      << "the reload finished before the window was asked";
  // The new list arrives and replaces the old one.
  EXPECT_TRUE(test::WaitFor(
      [&] {
        return test::ReadFile(LogPath()).find("reloadplaylist done 51ch") != std::string::npos;
      },
      15s));
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(platform::WaitProcess(player), 0);
}

TEST_F(PlayerProcessTest, CredentialsOfListsStreamsAndProxyNeverReachTheLog) {
  // A provider list whose address carries an account as user info and as query pairs, with
  // channels that carry theirs in each of the forms providers use, one of them through a
  // proxy with a password. Playing every channel and reloading the list writes addresses to
  // the log from the loader, the switcher, the player and the engine.
  std::atomic<int> listRequests{0};  // outlives the server's threads
  test::HttpTestServer server;
  ASSERT_TRUE(server.ok());
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::vector<std::string> channels = {
      "http://chanuserA:chanpassA@" + host + "/one.ts",
      "http://" + host + "/live/pathuserB/pathpassB/1001.ts",
      "http://" + host + "/pathuserC/pathpassC/1002.m3u8",
      "http://" + host + "/four.ts?username=queryuserD&password=querypassD",
      // Not on the proxy bypass list (which holds 127.0.0.1), so the player is given the proxy.
      "http://127.0.0.2:" + std::to_string(server.port()) + "/live/pathuserE/pathpassE/7.ts",
  };
  const std::vector<std::string> secrets = {"listuser",   "listpass",   "chanuserA", "chanpassA",
                                            "pathuserB",  "pathpassB",  "pathuserC", "pathpassC",
                                            "queryuserD", "querypassD", "pathuserE", "pathpassE",
                                            "proxyuserF", "proxypassF", "newuserG",  "newpassG"};
  std::string list = "#EXTM3U\n";
  for (size_t n = 0; n < channels.size(); ++n) {
    list += "#EXTINF:-1,Канал " + std::to_string(n + 1) + "\n" + channels[n] + "\n";
  }
  // The reload brings one more channel, so that the list counts as changed and is read again.
  server.Route("/get.php", [&listRequests, list, host](const test::HttpTestServer::Request&) {
    test::HttpTestServer::Response r;
    r.body = list;
    if (listRequests++ > 0)
      r.body += "#EXTINF:-1,Новый\nhttp://newuserG:newpassG@" + host + "/new.ts\n";
    return r;
  });
  const std::string listUrl = "http://listuser:listpass@" + host +
                              "/get.php?username=listuser&password=listpass&type=m3u_plus";
  test::WriteFile(profile.File("strimora.User.ini"),
                  "[Settings]\nurl-m3u=" + listUrl + "\nm3uautoload=0\n");
  test::EnvGuard proxy("http_proxy", ("http://proxyuserF:proxypassF@" + host).c_str());
  const pid_t player = Start({"/nosplash"});
  ASSERT_TRUE(WaitForWindow());
  ASSERT_TRUE(WaitForFormsCreated(1));
  ASSERT_TRUE(test::WaitFor(
      [&] { return Count(LogMessages(LogPath()), "reloadplaylist done 5ch") == 1; }, 15s));

  for (int n = 1; n <= static_cast<int>(channels.size()); ++n) {
    ASSERT_EQ(Send(platform::MessageKind::Command, 68 + n), "OK");
    ASSERT_TRUE(test::WaitFor(
        [&] {
          return Field("ChName") == std::to_string(n) + ". Канал " + std::to_string(n) &&
                 Count(LogMessages(LogPath()), "mrl assigned") >= static_cast<size_t>(n);
        },
        15s))
        << "channel " << n;
  }
  ASSERT_EQ(Send(platform::MessageKind::Command, 58), "OK");  // reload the list
  ASSERT_TRUE(test::WaitFor(
      [&] { return Count(LogMessages(LogPath()), "reloadplaylist done 6ch") == 1; }, 15s));
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(platform::WaitProcess(player), 0);

  const std::string text = test::ReadFile(LogPath());
  for (const auto& secret : secrets) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " is in the log:\n" << text;
  }
  // The lines themselves were written, with the credentials masked.
  const auto log = LogMessages(LogPath());
  EXPECT_EQ(Count(log, "playlist loaded from \"http://***@" + host +
                           "/get.php?username=***&password=***&type=m3u_plus\""),
            2u);
  EXPECT_GE(Count(log, "mrl assigned \"http://***@" + host + "/one.ts\""), 1u);
  EXPECT_GE(Count(log, "mrl assigned \"http://" + host + "/live/***/***/1001.ts\""), 1u);
  EXPECT_GE(Count(log, "player_setvar http-proxy=***@" + host), 1u);
  // The settings and the list cache keep the account, for the owner's eyes only.
  for (const char* file : {"strimora.User.ini", "strimora.m3u", "strimora.log"}) {
    struct stat st {};
    ASSERT_EQ(stat(profile.File(file).c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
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
  const auto status = [&] {
    platform::WindowMessage query;
    query.kind = platform::MessageKind::QueryText;
    query.text = "Status";
    return platform::SendWindowMessage(Channel(), query, 3000).value_or("");
  };
  const auto command32 = [&] {
    platform::WindowMessage command;
    command.kind = platform::MessageKind::Command;
    command.value = 32;  // "Воспроизвести / Приостановить"
    return platform::SendWindowMessage(Channel(), command, 5000);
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

TEST_F(PlayerProcessTest, FreshProfileOpensTheProviderDialogAndLoadsTheChosenList) {
  // The shipped list's "Россия" entry, served from 127.0.0.1 under the same path, as the one
  // entry of a provider file that confirms itself.
  const auto shipped = platform::ReadWholeFile(test::SourceDir() + "/data/providers/ProvList.ini");
  ASSERT_TRUE(shipped.has_value());
  ASSERT_NE(shipped->find("name=Россия\n"), std::string::npos);
  ASSERT_NE(shipped->find("um3u=https://iptv-org.github.io/iptv/countries/ru.m3u"), std::string::npos);
  test::HttpTestServer server;
  server.Body("/iptv/countries/ru.m3u", "#EXTM3U\n#EXTINF:-1,Первый\nhttp://127.0.0.1:1/1\n"
                                        "#EXTINF:-1,Второй\nhttp://127.0.0.1:1/2\n");
  const std::string local = server.Url("/iptv/countries/ru.m3u");
  test::WriteFile(profile.File("Provider.ini"),
                  "[List]\ncount=1\nauto-ok=1\n1name=Россия\n1um3u=" + local + "\n");
  // "/pd" first counts as no argument, so the dialog opens (and may confirm itself).
  const pid_t player = Start({"/pd", profile.path(), "/nosplash"});
  ASSERT_TRUE(WaitForWindow());
  ASSERT_TRUE(test::WaitFor([&] { return server.Count("/iptv/countries/ru.m3u") > 0; }, 15s));
  EXPECT_EQ(app::IniReadString(profile.File("strimora.User.ini"), "Settings", "url-m3u", ""), local);
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(platform::WaitProcess(player), 0);
  const auto log = LogMessages(LogPath());
  size_t at = 0;
  for (const std::string want : {"begin preconf", "preconf form created",
                                 "preconf form shown, waiting", "preconf done, responce=2",
                                 "begin formcreate"}) {
    while (at < log.size() && log[at] != want) ++at;
    ASSERT_LT(at, log.size()) << "missing or out of order: " << want;
  }
  // The chosen list was loaded and cached.
  EXPECT_NE(test::ReadFile(profile.File("strimora.m3u")).find("Второй"), std::string::npos);
}
