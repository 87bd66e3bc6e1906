// Recording in the real player under Xvfb: the record button's command 34 records the playing
// channel through the player's own stream (one connection at a time to the server) into the
// recording folder while the picture keeps playing, and stops again; command 35 records the
// channel in the background recorder and stops it by the channel's name; command 36 takes a
// snapshot into the recording folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>

#include "base/text.h"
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

std::optional<std::string> Field(const std::string& name) {
  platform::WindowMessage query;
  query.kind = platform::MessageKind::QueryText;
  query.text = name;
  return platform::SendWindowMessage(test::PlayerChannel(), query, 2000);
}

void Command(int id) {
  platform::WindowMessage command;
  command.kind = platform::MessageKind::Command;
  command.value = id;
  ASSERT_EQ(platform::SendWindowMessage(test::PlayerChannel(), command, 8000), "OK");
}

// Files of `folder` whose names end with `suffix`.
std::vector<std::string> FilesEndingWith(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> found;
  for (const auto& name : platform::ListFolder(folder)) {
    if (name.ends_with(suffix)) found.push_back(folder + "/" + name);
  }
  return found;
}

std::string Probe(const std::string& file) {
  std::string out;
  FILE* pipe = ::popen(
      ("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + file + "' 2>/dev/null")
          .c_str(),
      "r");
  if (!pipe) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  ::pclose(pipe);
  return out;
}

class RecordButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"ffmpeg", "ffprobe", "Xvfb"}) STRIMORA_NEED_PROGRAM(program);
    ASSERT_FALSE(xvfb.display().empty()) << "no Xvfb server could be started";
    const std::string clip = media.File("clip.ts");
    ASSERT_EQ(test::RunShell("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 "
                             "-f lavfi -i sine=frequency=440 -t 60 -c:v mpeg2video -b:v 900k "
                             "-c:a mp2 -f mpegts '" +
                             clip + "'"),
              0);
    // A live-like pace; the number of transfers running at once is counted.
    server.Route("/live.ts", [this, clip](const test::HttpTestServer::Request&) {
      test::HttpTestServer::Response r;
      r.bodyFile = clip;
      r.pieceBytes = 32 * 1024;
      r.pieceDelayMs = 100;
      return r;
    });
    test::WriteFile(profile.File("list.m3u"),
                    "#EXTM3U\n#EXTINF:-1,Канал: 1/2\n" + server.Url("/live.ts") + "\n");
    platform::CreateFolder(recDir.path() + "/rec");
    test::WriteFile(profile.File("strimora.User.ini"),
                    "[Settings]\nurl-m3u=" + profile.File("list.m3u") +
                        "\nm3uautoload=0\nplaylist=0\nmux=2\nrec-dir=" + recDir.path() + "/rec\n");
    test::WriteFile(profile.File("strimora.log"), "");
    StartPlayer();
    ASSERT_TRUE(test::WaitFor(
        [&] {
          return test::ReadFile(profile.File("strimora.log")).find("form created in") !=
                 std::string::npos;
        },
        20s));
  }
  void TearDown() override {
    if (player > 0 && platform::ProcessAlive(player)) {
      kill(player, SIGKILL);
      waitpid(player, nullptr, 0);
    }
  }
  void StartPlayer() {
    player = test::StartProcessWithStderr(test::BinDir() + "/strimora", {"/nosplash"},
                                          profile.File("stderr.txt"));
    ASSERT_TRUE(test::WaitFor([] { return platform::WindowExists(test::PlayerChannel()); }, 20s));
  }
  void ClosePlayer() {
    platform::WindowMessage close;
    close.kind = platform::MessageKind::Close;
    platform::SendWindowMessage(test::PlayerChannel(), close, 2000);
    int status = -1;
    EXPECT_TRUE(test::WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, 20s));
    std::string why;
    EXPECT_TRUE(test::EndedCleanly(status, test::ReadFile(profile.File("stderr.txt")), &why))
        << "player ended with " << why;
    player = -1;
  }
  std::string Folder() const { return recDir.path() + "/rec"; }
  // The background recorder has closed its channel, repaired its file and logged its end.
  bool WaitForRecorderEnd() {
    return test::WaitFor(
        [&] {
          for (const auto& name : platform::ListFolder(runtime.path() + "/strimora")) {
            if (name.starts_with("StrimoraBgRecWndClass")) return false;
          }
          return test::ReadFile(profile.File("strimora.log")).find("bgrec end: closed") !=
                 std::string::npos;
        },
        30s);
  }

  test::Xvfb xvfb{"800x600x24"};
  test::HttpTestServer server;
  test::TempDir media;
  test::TempDir profile;
  test::TempDir recDir;
  test::TempDir runtime;
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
  test::EnvGuard rt{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  test::EnvGuard display{"DISPLAY", xvfb.display().c_str()};
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "xcb"};
  pid_t player = -1;
};

}  // namespace

TEST_F(RecordButtonTest, RecordButtonRecordsThePlayingChannelAndStops) {
  Command(68 + 1);
  ASSERT_TRUE(test::WaitFor([] { return Field("Status") == "Воспроизведение"; }, 30s));
  // The snapshot command writes the picture shown into the recording folder (asked again
  // while the first picture may not be on screen yet; a bounded number of times).
  bool shot = false;
  for (int attempt = 0; attempt < 8 && !shot; ++attempt) {
    Command(36);
    shot = test::WaitFor(
        [&] {
          const auto shots = FilesEndingWith(Folder(), ".jpg");
          return shots.size() == 1 && platform::FileNameOf(shots[0]).starts_with("vlcsnap-") &&
                 platform::FileSize(shots[0]) > 500;
        },
        2s);
  }
  EXPECT_TRUE(shot) << "no snapshot in " << Folder() << "\n"
                    << test::ReadFile(profile.File("strimora.log"));
  Command(34);
  std::vector<std::string> files;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        files = FilesEndingWith(Folder(), ".ts");
        return files.size() == 1 && platform::FileSize(files[0]) > 400'000;
      },
      30s))
      << "no recording in " << Folder();
  EXPECT_TRUE(platform::FileNameOf(files[0]).starts_with("Канал_ 1_2-")) << files[0];
  EXPECT_EQ(Field("Status"), "Воспроизведение") << "the picture goes on while recording";
  Command(68 + 1);  // a switch is refused while recording
  Command(34);
  // The stop plays the channel again without the chain: a third transfer, and playback.
  EXPECT_TRUE(test::WaitFor([&] { return server.Count("/live.ts") == 3; }, 30s))
      << server.Count("/live.ts");
  ASSERT_TRUE(test::WaitFor([] { return Field("Status") == "Воспроизведение"; }, 30s));
  ClosePlayer();
  const std::string streams = Probe(files[0]);
  EXPECT_NE(streams.find("video"), std::string::npos) << streams;
  EXPECT_NE(streams.find("audio"), std::string::npos) << streams;
  const std::string log = test::ReadFile(profile.File("strimora.log"));
  size_t ends = 0;
  for (size_t at = log.find("end btnrec"); at != std::string::npos;
       at = log.find("end btnrec", at + 1)) {
    ++ends;
  }
  EXPECT_EQ(ends, 2u) << log;
  // The channel was opened for playing, again with the chain, and again for plain playing;
  // the switch tried while recording opened nothing.
  EXPECT_EQ(server.Count("/live.ts"), 3);
  // The replay after the stop cleared the chain.
  const size_t stop = log.rfind("end btnrec");
  EXPECT_NE(log.find("rec vlc setvars to empty done", stop), std::string::npos) << log;
}

TEST_F(RecordButtonTest, CommandThirtyFiveRecordsInTheBackgroundAndStopsByName) {
  Command(68 + 1);
  ASSERT_TRUE(test::WaitFor([] { return Field("Status") == "Воспроизведение"; }, 30s));
  Command(35);
  std::vector<std::string> files;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        files = FilesEndingWith(Folder(), ".ts");
        return files.size() == 1 && platform::FileSize(files[0]) > 300'000;
      },
      30s))
      << "no background recording in " << Folder() << "\n"
      << test::ReadFile(profile.File("strimora.log"));
  EXPECT_TRUE(platform::FileNameOf(files[0]).starts_with("Канал_ 1_2-")) << files[0];
  Command(35);
  // The recorder ends: its file is complete and its channel gone.
  ASSERT_TRUE(WaitForRecorderEnd());
  ClosePlayer();
  const std::string streams = Probe(files[0]);
  EXPECT_NE(streams.find("video"), std::string::npos) << streams;
  EXPECT_NE(test::ReadFile(profile.File("strimora.log")).find("bgrec end: closed"),
            std::string::npos);
}

TEST_F(RecordButtonTest, DumpRecordingGoesToTheBackgroundRecorderAndTheButtonStopsIt) {
  ClosePlayer();
  test::WriteFile(
      profile.File("strimora.User.ini"),
      base::ReplaceAll(test::ReadFile(profile.File("strimora.User.ini")), "mux=2", "mux=1"));
  StartPlayer();
  Command(68 + 1);
  ASSERT_TRUE(test::WaitFor([] { return Field("Status") == "Воспроизведение"; }, 30s));
  Command(34);
  std::vector<std::string> files;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        files = FilesEndingWith(Folder(), ".dump.ts");
        return files.size() == 1 && platform::FileSize(files[0]) > 300'000;
      },
      30s))
      << "no dump in " << Folder();
  EXPECT_EQ(Field("Status"), "Воспроизведение") << "the player goes on with its own stream";
  Command(34);
  ASSERT_TRUE(WaitForRecorderEnd()) << "the button's recorder is still running";
  ClosePlayer();
  EXPECT_EQ(platform::FileSize(files[0]) % 188, 0);
  EXPECT_NE(Probe(files[0]).find("video"), std::string::npos);
}
