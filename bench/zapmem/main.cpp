// Memory while zapping, measured on the player as a user runs it: the built `strimora` in a
// private profile and a private Xvfb, with a list of four channels of generated 1280x720
// transport streams served over HTTP on 127.0.0.1. The player starts on channel 1; then one
// "Канал вперёд" command (46) every interval, round the four channels. The figure is the
// player's resident size after the last switch as a ratio of its size after the first play
// (goal: at most 1.3).
//
// Two runs: "as it comes" (MALLOC_ARENA_MAX set to glibc's own default of eight arenas per
// core: with the allocator tuned from the environment the player leaves it alone) and
// "player" (the arena count and mmap threshold the player sets at start-up).
//
//   bench_zapmem [switches=50] [interval-ms=2000] [both|default|tuned]
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "support/xvfb.h"
#include "ui/player_channel.h"

using namespace strimora;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kChannels = 4;
// The player of the profile this process names in "StrimoraProfile".
std::string MainWindow() { return test::PlayerChannel(); }

long ProcessRssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return -1;
}

std::string QueryText(const std::string& field) {
  platform::WindowMessage query;
  query.kind = platform::MessageKind::QueryText;
  query.text = field;
  return platform::SendWindowMessage(MainWindow(), query, 3000).value_or("");
}

bool SendCommand(int id) {
  platform::WindowMessage command;
  command.kind = platform::MessageKind::Command;
  command.value = id;
  return platform::SendWindowMessage(MainWindow(), command, 5000).has_value();
}

// The window shows channel `number` and says it plays.
bool WaitPlaying(int number) {
  const std::string prefix = std::to_string(number) + ". ";
  return test::WaitFor(
      [&] {
        return QueryText("ChName").starts_with(prefix) && QueryText("Status") == "Воспроизведение";
      },
      20s);
}

struct Figures {
  long firstKiB = 0;
  long lastKiB = 0;
  long peakKiB = 0;
  int switches = 0;
};

std::optional<Figures> Run(const std::string& exe, const std::string& listUrl, int switches,
                           std::chrono::milliseconds interval, bool tuned) {
  test::TempDir profile;
  test::TempDir runtime;
  ::chmod(runtime.path().c_str(), 0700);
  test::WriteFile(profile.File("strimora.User.ini"),
                  "[Settings]\nurl-m3u=" + listUrl + "\nm3uautoload=0\n");
  test::EnvGuard profileEnv("StrimoraProfile", profile.path().c_str());
  test::EnvGuard runtimeEnv("XDG_RUNTIME_DIR", runtime.path().c_str());
  const std::string arenas = std::to_string(8 * std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  test::EnvGuard arenaEnv("MALLOC_ARENA_MAX", tuned ? nullptr : arenas.c_str());
  test::EnvGuard thresholdEnv("MALLOC_MMAP_THRESHOLD_", nullptr);

  const pid_t player = platform::StartProcess(exe, {"/nosplash", "/ch", "1"});
  if (player <= 0) return std::nullopt;
  Figures f;
  bool ok =
      test::WaitFor([] { return platform::WindowExists(MainWindow()); }, 20s) && WaitPlaying(1);
  for (int n = 0; ok && n <= switches; ++n) {
    const auto start = Clock::now();
    if (n > 0) ok = SendCommand(46) && WaitPlaying(1 + n % kChannels);
    std::this_thread::sleep_until(start + interval);
    const long rss = ProcessRssKiB(player);
    if (n == 0) f.firstKiB = rss;
    f.lastKiB = rss;
    f.peakKiB = std::max(f.peakKiB, rss);
    f.switches = n;
  }
  if (!ok) std::fprintf(stderr, "zapmem: switch %d did not start playing\n", f.switches + 1);
  platform::WindowMessage close;
  close.kind = platform::MessageKind::Close;
  platform::SendWindowMessage(MainWindow(), close, 5000);
  if (!test::WaitFor([&] { return !platform::ProcessAlive(player); }, 20s)) ::kill(player, SIGKILL);
  platform::WaitProcess(player);
  if (!ok) return std::nullopt;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int switches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const auto interval =
      std::chrono::milliseconds(argc > 2 ? std::max(500, std::atoi(argv[2])) : 2000);
  const std::string mode = argc > 3 ? argv[3] : "both";
  const std::string exe = platform::FolderOf(platform::ExecutablePath()) + "/strimora";
  if (!platform::FileExists(exe)) {
    std::fprintf(stderr, "zapmem: the player is not built (%s)\n", exe.c_str());
    return 1;
  }
  if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("Xvfb")) {
    std::fprintf(stderr, "zapmem: ffmpeg and Xvfb are needed\n");
    return 1;
  }
  test::TempDir media;
  const std::string clip = media.File("clip.ts");
  if (test::RunShell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                     "testsrc=duration=30:size=1280x720:rate=25 -f lavfi -i sine=duration=30 "
                     "-c:v mpeg2video -g 12 -q:v 4 -c:a mp2 -shortest -f mpegts '" +
                     clip + "'") != 0) {
    std::fprintf(stderr, "zapmem: ffmpeg could not make the test stream\n");
    return 1;
  }
  test::HttpTestServer server;
  std::string list = "#EXTM3U\n";
  for (int c = 1; c <= kChannels; ++c) {
    const std::string path = "/ch" + std::to_string(c) + ".ts";
    server.File(path, clip);
    list += "#EXTINF:-1,Channel " + std::to_string(c) + "\n" + server.Url(path) + "\n";
  }
  server.Body("/list.m3u", list);
  test::Xvfb xvfb("1280x800x24");
  if (xvfb.display().empty()) {
    std::fprintf(stderr, "zapmem: Xvfb did not start\n");
    return 1;
  }
  test::EnvGuard display("DISPLAY", xvfb.display().c_str());
  test::EnvGuard platformEnv("QT_QPA_PLATFORM", "xcb");

  std::printf("zapmem: %d switches, one every %lld ms, %d channels of 1280x720 MPEG-2 over HTTP\n",
              switches, static_cast<long long>(interval.count()), kChannels);
  std::fflush(stdout);
  int failures = 0;
  for (const bool tuned : {false, true}) {
    if (mode != "both" && mode != (tuned ? "tuned" : "default")) continue;
    const auto f = Run(exe, server.Url("/list.m3u"), switches, interval, tuned);
    if (!f) {
      ++failures;
      continue;
    }
    std::printf(
        "zapmem: %-32s first play %6.1f MB, after %d switches %6.1f MB (peak %6.1f MB), "
        "ratio %.2f (goal: at most 1.3)\n",
        tuned ? "allocator tuned by the player" : "allocator as glibc sets it",
        f->firstKiB / 1024.0, f->switches, f->lastKiB / 1024.0, f->peakKiB / 1024.0,
        f->firstKiB > 0 ? static_cast<double>(f->lastKiB) / f->firstKiB : 0.0);
    std::fflush(stdout);
  }
  return failures == 0 ? 0 : 1;
}
