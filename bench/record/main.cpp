// CPU time of recording a 10 Mbit/s MPEG-TS stream served at its own pace from 127.0.0.1:
//  1. in the player (the duplicating chain to the display and a file) against plain playing of
//     the same stream, both through TVLCPlugin with dummy outputs in this process;
//  2. the background recorder process ("/bgrec" of the built program) against
//     `ffmpeg -c copy` of the same stream, both as child processes measured by wait4.
// Each run lasts the same wall time; the ratios are what the figures are about (goals: 1.2
// and 1.5).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/profile.h"
#include "platform/files.h"
#include "platform/process.h"
#include "playback/vlc_loader.h"
#include "playback/vlc_plugin.h"
#include "recording/background_recorder.h"
#include "recording/player_recording.h"
#include "support/http_test_server.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

// Wall time of each run; the first argument changes it (seconds).
std::chrono::seconds kRunTime = 10s;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double SelfCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

// CPU seconds of this process while `player` plays `url` for kRunTime (with `sout` when set).
double PlayerRun(const std::string& url, const std::string& sout, const std::string& config) {
  playback::TVLCPlugin vlc(0, "aout=dummy,vout=dummy", config);
  if (!sout.empty()) {
    vlc.SetVar("sout", sout);
    vlc.SetVar("no-sout-file-append", "1");
  }
  const double before = SelfCpu();
  vlc.Play(url);
  std::this_thread::sleep_for(kRunTime);
  vlc.Stop();
  return SelfCpu() - before;
}

// Runs a child for kRunTime, then `stop` (or SIGINT when empty); its CPU seconds from wait4.
double ChildRun(const std::string& exe, const std::vector<std::string>& args,
                const std::function<void()>& stop) {
  const pid_t pid = platform::StartProcess(exe, args);
  if (pid <= 0) return -1;
  std::this_thread::sleep_for(kRunTime);
  if (stop) {
    stop();
  } else {
    ::kill(pid, SIGINT);
  }
  int status = 0;
  rusage u{};
  if (::wait4(pid, &status, 0, &u) != pid) return -1;
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

}  // namespace

// A private folder for the run's files, removed at the end.
struct RunFolder {
  RunFolder() {
    char templ[] = "/tmp/strimora-bench-XXXXXX";
    if (const char* made = ::mkdtemp(templ)) path = made;
  }
  ~RunFolder() {
    if (!path.empty()) platform::RemoveFolderTree(path);
  }
  std::string File(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

int main(int argc, char** argv) {
  if (argc > 1 && std::atoi(argv[1]) > 0) kRunTime = std::chrono::seconds(std::atoi(argv[1]));
  RunFolder dir;
  if (dir.path.empty()) return 1;
  // The recorder process finds the same profile (and so the same instance key) as this one.
  ::setenv("StrimoraProfile", dir.path.c_str(), 1);
  app::InitProfile({}, dir.path + "/strimora");
  const std::string clip = dir.File("clip.ts");
  std::printf("making a 60 s 10 Mbit/s clip...\n");
  if (std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                   "testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440 -t 60 "
                   "-c:v mpeg2video -b:v 10M -minrate 10M -maxrate 10M -bufsize 5M -c:a mp2 "
                   "-f mpegts '" +
                   clip + "'")
                      .c_str()) != 0) {
    std::printf("ffmpeg is needed\n");
    return 1;
  }
  if (!playback::LoadVlc()) {
    std::printf("libvlc is needed\n");
    return 1;
  }
  test::HttpTestServer server;
  // 64 kB every 50 ms: about 10.5 Mbit/s, the stream's own rate.
  server.Route("/live.ts", [&](const test::HttpTestServer::Request&) {
    test::HttpTestServer::Response r;
    r.bodyFile = clip;
    r.pieceBytes = 64 * 1024;
    r.pieceDelayMs = 50;
    return r;
  });
  const std::string url = server.Url("/live.ts");
  const std::string config = dir.File("strimora.Vlc.ini");

  const double plain = PlayerRun(url, "", config);
  const double recording =
      PlayerRun(url, recording::InPlayerSoutChain("ts", dir.File("player.ts")), config);
  std::printf(
      "in-player recording: %.2f s CPU, plain playing: %.2f s CPU, ratio %.2f (goal <= 1.2)"
      ", file %lld MB\n",
      recording, plain, recording / plain, platform::FileSize(dir.File("player.ts")) >> 20);

  recording::RecorderArgs args;
  args.address = url;
  args.mux = "ts";
  args.file = dir.File("bgrec.ts");
  args.name = "bench";
  const double bgrec =
      ChildRun(std::string(STRIMORA_BIN_DIR) + "/strimora", {"/bgrec", args.Build()},
               [] { recording::StopBackgroundRecorder("bench"); });
  const double ffmpeg = ChildRun("/usr/bin/ffmpeg",
                                 {"-hide_banner", "-loglevel", "error", "-y", "-i", url, "-map",
                                  "0", "-c", "copy", "-f", "mpegts", dir.File("ffmpeg.ts")},
                                 {});
  std::printf(
      "background recorder: %.2f s CPU, ffmpeg -c copy: %.2f s CPU, ratio %.2f (goal <= "
      "1.5), files %lld / %lld MB\n",
      bgrec, ffmpeg, bgrec / ffmpeg, platform::FileSize(args.file) >> 20,
      platform::FileSize(dir.File("ffmpeg.ts")) >> 20);
  // The "DUMP" choice copies the stream as it comes, without demultiplexing it.
  args.mux = "dump";
  args.file = dir.File("bgrec-dump.ts");
  const double dump =
      ChildRun(std::string(STRIMORA_BIN_DIR) + "/strimora", {"/bgrec", args.Build()},
               [] { recording::StopBackgroundRecorder("bench"); });
  std::printf("background recorder, DUMP: %.2f s CPU, ratio %.2f to ffmpeg, file %lld MB\n", dump,
              dump / ffmpeg, platform::FileSize(args.file) >> 20);
  return 0;
}
