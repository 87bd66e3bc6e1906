// The window keeps answering while the slow parts of the player work: the real executable on
// Qt's offscreen platform, a channel list that a server on 127.0.0.1 answers only after 3
// seconds, and a stream whose stop takes 2 seconds. Each probe is a command sent through the
// message channel, which is answered only after the command ran on the window's thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/ini.h"
#include "base/md5.h"
#include "platform/files.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "ui/player_channel.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

constexpr auto kAnswerLimit = 200ms;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// How long the window took to run command `id` and answer; a minute when it did not answer.
std::chrono::milliseconds CommandRoundTrip(int id) {
  platform::WindowMessage command;
  command.kind = platform::MessageKind::Command;
  command.value = id;
  const auto start = std::chrono::steady_clock::now();
  const auto answer = platform::SendWindowMessage(test::PlayerChannel(), command, 5000);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  return answer == "OK" ? took : std::chrono::milliseconds(60'000);
}

// The round trip of command `id`, sent a second time when the first answer came late: on a
// loaded machine one answer can miss the limit by a scheduling delay, while a window thread that
// waits (for a download or a stop) misses it twice.
std::chrono::milliseconds QuickerOfTwo(int id) {
  const auto first = CommandRoundTrip(id);
  return first < kAnswerLimit ? first : std::min(first, CommandRoundTrip(id));
}

// True when a thread of process `pid` waits in the kernel for the other end of a FIFO.
bool ThreadWaitsForFifoPartner(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const std::string& task : platform::ListFolder(tasks)) {
    if (test::ReadFile(tasks + "/" + task + "/wchan") == "wait_for_partner") return true;
  }
  return false;
}

// The reading end of the FIFO the engine writes its sound into: opened only at `openAt`, so
// that until then the engine's audio output hangs in its open, and a stop of the stream waits
// for it. Reads and throws away everything until the engine closes its end.
class LateFifoReader {
 public:
  LateFifoReader(std::string path, std::chrono::steady_clock::time_point openAt)
      : thread_([this, path = std::move(path), openAt] { Run(path, openAt); }) {}
  ~LateFifoReader() {
    quit_ = true;
    thread_.join();
  }
  bool opened() const { return opened_; }

 private:
  void Run(const std::string& path, std::chrono::steady_clock::time_point openAt) {
    while (!quit_ && std::chrono::steady_clock::now() < openAt) std::this_thread::sleep_for(10ms);
    if (quit_) return;
    // Non-blocking, so that the open itself never hangs this thread.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    opened_ = true;
    char buffer[65536];
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    bool writerSeen = false;
    while (!quit_ && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) writerSeen = true;
      if (n == 0 && writerSeen) break;                // the engine closed its end
      if (n == 0) std::this_thread::sleep_for(10ms);  // no writer yet
    }
    close(fd);
  }

  std::atomic<bool> quit_{false};
  std::atomic<bool> opened_{false};
  std::thread thread_;
};

class ResponsiveWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteFile(LogPath(), ""); }
  void TearDown() override {
    if (player > 0 && platform::ProcessAlive(player)) {
      kill(player, SIGKILL);
      waitpid(player, nullptr, 0);
    }
  }
  void StartPlayer(const std::string& settings) {
    test::WriteFile(profile.File("strimora.User.ini"), "[Settings]\n" + settings);
    player = platform::StartProcess(test::BinDir() + "/strimora", {"/nosplash"});
    ASSERT_TRUE(
        test::WaitFor([&] { return Log().find("form created in") != std::string::npos; }, 30s));
  }
  void ClosePlayer() {
    platform::WindowMessage close;
    close.kind = platform::MessageKind::Close;
    platform::SendWindowMessage(test::PlayerChannel(), close, 2000);
    int status = -1;
    EXPECT_TRUE(test::WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, 30s));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "player ended with " << status;
    player = -1;
  }
  std::string LogPath() const { return profile.File("strimora.log"); }
  std::string Log() const { return test::ReadFile(LogPath()); }

  test::TempDir profile;
  test::TempDir runtime;
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
  test::EnvGuard rt{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "offscreen"};
  pid_t player = -1;
};

}  // namespace

TEST_F(ResponsiveWindowTest, WindowAnswersWhileTheFirstListDownloads) {
  test::HttpTestServer server;
  ASSERT_TRUE(server.ok());
  std::string list = "#EXTM3U\n";
  for (int n = 1; n <= 3; ++n) {
    list += "#EXTINF:-1,Канал " + std::to_string(n) + "\nhttp://127.0.0.1:9/" + std::to_string(n) +
            ".ts\n";
  }
  // Headers at once, the body after 3 seconds.
  server.Route("/list.m3u", [&](const test::HttpTestServer::Request&) {
    test::HttpTestServer::Response r;
    r.body = list;
    r.pieceBytes = list.size();
    r.pieceDelayMs = 3000;
    return r;
  });
  // The last channel watched was channel 2: it plays again, once the list is in.
  StartPlayer("url-m3u=" + server.Url("/list.m3u") +
              "\nm3uautoload=1\nmrl=" + base::Md5Hex("http://127.0.0.1:9/2.ts") + "\n");

  // Channel 3 chosen from outside before the list is in: it is played after the start channel.
  EXPECT_LT(QuickerOfTwo(68 + 3), kAnswerLimit);
  int probes = 0;
  std::chrono::milliseconds slowest{0};
  while (Log().find("reloadplaylist done") == std::string::npos && probes < 200) {
    const auto took = QuickerOfTwo(7);  // show or hide the channel list
    if (Log().find("reloadplaylist done") != std::string::npos) break;  // answered after it
    slowest = std::max(slowest, took);
    ++probes;
  }
  EXPECT_GE(probes, 1) << "the form was not ready before the list arrived";
  EXPECT_LT(slowest, kAnswerLimit) << "over " << probes << " probes";
  EXPECT_EQ(server.Count("/list.m3u"), 1);

  // The start channel plays once the list is in, then the channel chosen meanwhile; the
  // start-up lines keep their order.
  ASSERT_TRUE(test::WaitFor(
      [&] { return Log().find("begin switchtochannel idx=3") != std::string::npos; }, 20s));
  const std::string log = Log();
  size_t at = 0;
  for (const char* line : {"end loading ini step1", "first playlist load started",
                           "begin loading ini step2", "form created in", "reloadplaylist done 3ch",
                           "begin switchtochannel idx=2", "begin switchtochannel idx=3"}) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
    at = found;
  }
  ClosePlayer();
}

TEST_F(ResponsiveWindowTest, ClosedBeforeTheFirstListArrivesKeepsWhatIsStored) {
  test::HttpTestServer server;
  ASSERT_TRUE(server.ok());
  const std::string list = "#EXTM3U\n#EXTINF:-1 group-title=\"G\",A\nhttp://127.0.0.1:9/a.ts\n";
  server.Route("/list.m3u", [&](const test::HttpTestServer::Request&) {
    test::HttpTestServer::Response r;
    r.body = list;
    r.pieceBytes = list.size();
    r.pieceDelayMs = 3000;
    return r;
  });
  const std::string entryZero = "|1|120|100|0|100|100|1|None|0|||||0||0|0|0||";
  StartPlayer("url-m3u=" + server.Url("/list.m3u") +
              "\nm3uautoload=1\nplaylist-favs=A|\nplaylist-collapse=G|\n"
              "[Settings_MRLs]\n?=" +
              entryZero + "\n");
  ASSERT_TRUE(test::WaitFor([&] { return server.Count("/list.m3u") == 1; }, 10s));
  ClosePlayer();
  EXPECT_EQ(Log().find("reloadplaylist done"), std::string::npos) << "the list came first";
  const std::string ini = profile.File("strimora.User.ini");
  EXPECT_EQ(app::IniReadString(ini, "Settings", "playlist-favs", ""), "A|");
  EXPECT_EQ(app::IniReadString(ini, "Settings", "playlist-collapse", ""), "G|");
  EXPECT_EQ(app::IniReadString(ini, "Settings_MRLs", "?", ""), entryZero);
}

TEST_F(ResponsiveWindowTest, WindowAnswersWhileAStreamTakesTwoSecondsToStop) {
  STRIMORA_NEED_PROGRAM("ffmpeg");
  test::TempDir media;
  const std::string clip = media.File("tone.ts");
  ASSERT_EQ(test::RunShell("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=25 "
                           "-f lavfi -i sine=frequency=440 -t 30 -c:v mpeg2video -c:a mp2 "
                           "-f mpegts " +
                           clip),
            0);
  const std::string fifo = media.File("sound.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  test::WriteFile(media.File("list.m3u"), "#EXTM3U\n#EXTINF:-1,Тон\n" + clip + "\n");
  // The engine writes its sound into the FIFO and draws no picture.
  StartPlayer("url-m3u=" + media.File("list.m3u") + "\nm3uautoload=0\n" +
              "initvlcvars=aout=afile,audiofile-file=" + fifo + ",no-video\n");
  ASSERT_TRUE(test::WaitFor(
      [&] { return Log().find("reloadplaylist done 1ch") != std::string::npos; }, 20s));
  ASSERT_LT(CommandRoundTrip(69), 5000ms);  // channel 1
  // The audio output hangs opening the FIFO: stopping the stream now waits for it.
  ASSERT_TRUE(test::WaitFor([&] { return ThreadWaitsForFifoPartner(player); }, 20s))
      << "the engine never opened its sound file";

  const size_t stopsBefore = Count(Log(), "player_stop\n");
  const auto stopAsked = std::chrono::steady_clock::now();
  ASSERT_LT(CommandRoundTrip(33), 5000ms);  // "Остановить"
  LateFifoReader reader(fifo, stopAsked + 2s);

  // While the stop hangs: the settings window opens, mute goes on and off, the list toggles.
  size_t mutes = 0;
  for (const int id : {60, 42, 42, 7}) {
    const auto first = CommandRoundTrip(id);
    mutes += id == 42;
    if (first < kAnswerLimit) continue;
    // Late once (a scheduling delay on a loaded machine): a window that waits is late twice.
    EXPECT_LT(CommandRoundTrip(id), kAnswerLimit) << "command " << id << ", first " << first;
    mutes += id == 42;
  }
  EXPECT_FALSE(reader.opened()) << "the probes took longer than the stop was held";
  EXPECT_EQ(Count(Log(), "player_stop\n"), stopsBefore) << "the stop did not wait for the FIFO";

  // The stop ends once the FIFO is read; the mute commands reach the player after it.
  ASSERT_TRUE(test::WaitFor([&] { return Count(Log(), "player_stop\n") > stopsBefore; }, 20s))
      << Log();
  EXPECT_GE(std::chrono::steady_clock::now() - stopAsked, 2s);
  EXPECT_TRUE(test::WaitFor(
      [&] {
        const std::string log = Log();
        return Count(log.substr(log.rfind("player_stop\n")), "player_togglemute") == mutes;
      },
      10s));
  ClosePlayer();
}
