// Scheduled recordings and the list reload in the real player under Xvfb, against a live-paced
// stream from a local server. The tasks are set for the next whole minute that is at least
// 20 seconds away, so the player (whose runner looks every 8 seconds) is up before it. Tasks of
// one minute all run, in list order, however long the first takes to start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>

#include "platform/files.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "scheduler/due.h"
#include "scheduler/task_editor.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "support/xvfb.h"
#include "ui/player_channel.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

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

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class SchedulerTasksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"ffmpeg", "Xvfb"}) STRIMORA_NEED_PROGRAM(program);
    ASSERT_FALSE(xvfb.display().empty()) << "no Xvfb server could be started";
    const std::string clip = media.File("clip.ts");
    ASSERT_EQ(test::RunShell("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 "
                             "-f lavfi -i sine=frequency=440 -t 300 -c:v mpeg2video -b:v 400k "
                             "-c:a mp2 -f mpegts '" +
                             clip + "'"),
              0);
    for (const char* path : {"/live.ts", "/other.ts", "/third.ts"}) {
      server.Route(path, [clip](const test::HttpTestServer::Request&) {
        test::HttpTestServer::Response r;
        r.bodyFile = clip;
        r.pieceBytes = 16 * 1024;
        r.pieceDelayMs = 100;
        return r;
      });
    }
    WriteList({"Канал"});
    platform::CreateFolder(Folder());
    test::WriteFile(profile.File("strimora.User.ini"),
                    "[Settings]\nurl-m3u=" + profile.File("list.m3u") +
                        "\nm3uautoload=0\nplaylist=0\nmux=2\nrec-dir=" + Folder() + "\n");
    test::WriteFile(profile.File("strimora.log"), "");
  }
  void TearDown() override {
    // Recorders first, then the player (which would otherwise leave the agent to them).
    for (const auto& channel : platform::FindWindowChannels(RecorderClass())) {
      platform::WindowMessage close;
      close.kind = platform::MessageKind::Close;
      platform::SendWindowMessage(channel, close, 2000);
    }
    test::WaitFor([&] { return platform::FindWindowChannels(RecorderClass()).empty(); }, 30s);
    if (player > 0) {
      // The closing instance is waited for too: it must not outlive the X server it uses.
      const pid_t closer = platform::StartProcess(test::BinDir() + "/strimora", {"/close"});
      for (const pid_t pid : {player, closer}) {
        if (pid <= 0) continue;
        if (!test::WaitFor([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 30s)) {
          kill(pid, SIGKILL);
          waitpid(pid, nullptr, 0);
        }
      }
    }
  }
  void WriteList(const std::vector<std::string>& names) {
    std::string list = "#EXTM3U\n";
    // One address per channel: the first plays the live stream, the others other paths.
    for (size_t i = 0; i < names.size(); ++i) {
      const char* path = i == 0 ? "/live.ts" : i == 1 ? "/other.ts" : "/third.ts";
      list += "#EXTINF:-1," + names[i] + "\n" + server.Url(path) + "\n";
    }
    test::WriteFile(profile.File("list.m3u"), list);
  }
  std::string RecorderClass() const {
    return "StrimoraBgRecWndClass_" + app::ProfileInstanceKey(profile.path(), "strimora");
  }
  std::string Folder() const { return recDir.path() + "/rec"; }
  std::vector<std::string> Recordings(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& name : platform::ListFolder(Folder())) {
      if (name.starts_with(prefix)) found.push_back(Folder() + "/" + name);
    }
    return found;
  }
  // The next whole minute at least 20 seconds away (a second into it).
  base::DateTime NextTaskMinute() const {
    const base::DateTime now = base::Now();
    const scheduler::MinuteIndex m = scheduler::MinuteOf(now + 20.0 / 86400.0) + 1;
    return scheduler::MinuteStart(m) + 1.0 / 86400.0;
  }
  // How long until `minute` has passed, plus a margin for a loaded machine.
  static std::chrono::milliseconds Until(base::DateTime at, int marginSeconds) {
    const double ms = (at - base::Now()) * 86400.0 * 1000.0;
    return std::chrono::milliseconds(std::max<long long>(0, std::llround(ms))) +
           std::chrono::seconds(marginSeconds);
  }
  scheduler::SchedulerTask Task(int action, base::DateTime start) {
    scheduler::SchedulerTask t = scheduler::NewTask("t", start);
    scheduler::SetActionItem(t, action);
    t.channel = 0;
    t.end = start + 1.0 / 1440.0;
    return t;
  }
  void StartPlayer(const std::vector<scheduler::SchedulerTask>& tasks) {
    ASSERT_TRUE(scheduler::SaveStoredTasks(profile.File("strimora.User.ini"), true,
                                           scheduler::TasksToStore(tasks, {})));
    player = platform::StartProcess(test::BinDir() + "/strimora", {"/nosplash"});
    ASSERT_TRUE(test::WaitFor([] { return platform::WindowExists(test::PlayerChannel()); }, 30s));
  }
  std::string Log() { return test::ReadFile(profile.File("strimora.log")); }

  test::Xvfb xvfb{"640x480x24"};
  test::HttpTestServer server;
  test::TempDir media;
  test::TempDir profile;
  test::TempDir recDir;
  test::TempDir runtime;
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
  test::EnvGuard rt{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  test::EnvGuard config{"XDG_CONFIG_HOME", profile.path().c_str()};
  test::EnvGuard display{"DISPLAY", xvfb.display().c_str()};
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "xcb"};
  pid_t player = -1;
};

}  // namespace

TEST_F(SchedulerTasksTest, InPlayerRecordingRecordsUntilItsEndAndTheListReloads) {
  const base::DateTime start = NextTaskMinute();
  scheduler::SchedulerTask rec = Task(1, start);
  rec.subFileName = "Утро";
  rec.atEnd = static_cast<int32_t>(scheduler::AtEnd::KeepWatching);
  scheduler::SchedulerTask reload = Task(scheduler::kActionItemCommand, start);
  reload.command = "$updatem3u";
  StartPlayer({rec, reload});
  ASSERT_TRUE(test::WaitFor([&] { return Occurrences(Log(), "playlist loaded from") == 1; }, 30s))
      << Log();
  // The list the reload will find has a second channel.
  WriteList({"Канал", "Новый"});

  std::vector<std::string> files;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        files = Recordings("Утро-Канал-");
        return files.size() == 1 && platform::FileSize(files[0]) > 200'000;
      },
      Until(start, 60)))
      << "no recording in " << Folder() << "\n"
      << Log();
  EXPECT_EQ(Field("Status"), "Воспроизведение") << "the picture goes on while recording";
  EXPECT_TRUE(test::WaitFor([&] { return Occurrences(Log(), "playlist loaded from") == 2; }, 30s))
      << "the list was not reloaded";

  // At the end minute the recording stops and playback goes on.
  ASSERT_TRUE(test::WaitFor([&] { return Occurrences(Log(), "end btnrec") == 2; },
                            Until(start + 1.0 / 1440.0, 60)))
      << Log();
  EXPECT_TRUE(test::WaitFor([] { return Field("Status") == "Воспроизведение"; }, 30s));
  // The replay after the stop cleared the recording chain.
  EXPECT_TRUE(test::WaitFor(
      [&] {
        const std::string log = Log();
        return log.find("rec vlc setvars to empty done", log.rfind("end btnrec")) !=
               std::string::npos;
      },
      30s))
      << Log();
  Command(68 + 2);
  EXPECT_TRUE(test::WaitFor([] { return Field("ChName").find("Новый") != std::string::npos; }, 20s))
      << Field("ChName") << "\n"
      << Log();
}

TEST_F(SchedulerTasksTest, BackgroundRecordingTaskStartsTheRecorderProcess) {
  const base::DateTime start = NextTaskMinute();
  scheduler::SchedulerTask rec = Task(2, start);  // "Запись в фоне"
  rec.subFileName = "Фон";
  StartPlayer({rec});
  std::vector<std::string> files;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        files = Recordings("Фон - Канал-");
        return !platform::FindWindowChannels(RecorderClass()).empty() && files.size() == 1 &&
               platform::FileSize(files[0]) > 200'000;
      },
      Until(start, 60)))
      << "no background recording in " << Folder() << "\n"
      << Log();
  // The player itself goes on without recording.
  EXPECT_EQ(Occurrences(Log(), "begin btnrec"), 0u);
}

TEST_F(SchedulerTasksTest, RecordingTasksOfOneMinuteAllStart) {
  WriteList({"Канал", "Второй", "Третий"});
  const base::DateTime start = NextTaskMinute();
  scheduler::SchedulerTask inPlayer = Task(1, start);
  inPlayer.subFileName = "Плеер";
  inPlayer.atEnd = static_cast<int32_t>(scheduler::AtEnd::KeepWatching);
  scheduler::SchedulerTask andSwitch = Task(3, start);  // "Запись в фоне" with a switch
  andSwitch.channel = 1;
  andSwitch.subFileName = "Фон2";
  scheduler::SchedulerTask plain = Task(2, start);
  plain.channel = 2;
  plain.subFileName = "Фон3";
  StartPlayer({inPlayer, andSwitch, plain});

  // Both background recorders run beside the recording in the player.
  std::vector<std::string> second, third, player;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        second = Recordings("Фон2 - Второй-");
        third = Recordings("Фон3 - Третий-");
        player = Recordings("Плеер-Канал-");
        return platform::FindWindowChannels(RecorderClass()).size() == 2 && second.size() == 1 &&
               third.size() == 1 && player.size() == 1 &&
               platform::FileSize(second[0]) > 200'000 && platform::FileSize(third[0]) > 200'000 &&
               platform::FileSize(player[0]) > 200'000;
      },
      Until(start, 60)))
      << "recorders: " << platform::FindWindowChannels(RecorderClass()).size() << ", in "
      << Folder() << ": " << testing::PrintToString(platform::ListFolder(Folder())) << "\n"
      << Log();
  // The switch of the second task does not take the recording player away from its channel.
  EXPECT_NE(Field("ChName").find("Канал"), std::string::npos) << Field("ChName");
  EXPECT_EQ(Occurrences(Log(), "not started"), 0u) << Log();
}
