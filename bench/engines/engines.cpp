// Zap time (Play to the first picture) of a local HTTP transport stream on each engine: the
// player object on libvlc (`TVLCPlugin`, first video output), the GStreamer player
// (`GstPlayer`, first frame into the video chain) and a minimal program calling libvlc
// directly with the same arguments (first video output), rounds rotating between the three;
// then the CPU time (user + system of the process) of the live multiview (`MultiviewGrid`)
// playing 4 streams at once against the same 4 streams played one after another, each in a
// grid of one cell, every play lasting the same time. The zap figures are medians, printed with
// ratios against the reference of the same run. Run it where a display exists (xvfb-run):
// every engine of the zap part draws into a window.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../common/file_server.h"
#include "../common/first_frame.h"
#include "app/profile.h"
#include "platform/files.h"
#include "playback/gst_player.h"
#include "playback/multiview.h"
#include "playback/vlc_loader.h"
#include "playback/vlc_plugin.h"

using namespace strimora;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kFrameLimit = std::chrono::seconds(15);

using bench::FirstFrame;
using bench::OnVout;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto sec = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return sec(usage.ru_utime) + sec(usage.ru_stime);
}

// Waits (bounded) until GStreamer's first frame of the current play.
bool WaitGstFrame(playback::GstPlayer& gst) {
  const auto end = Clock::now() + kFrameLimit;
  while (!gst.HasVideoFrame() && !gst.Failed() && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return gst.HasVideoFrame();
}

// A test stream 20 s longer than `seconds`: MPEG-2 video at 25 pictures a second and MPEG
// audio in a transport stream. `bitrate` 0: the plain test picture, which compresses to almost
// nothing; else a moving picture with grain at that many bits a second, like a broadcast.
// False when ffmpeg failed.
bool MakeClip(const std::string& path, int width, int height, int seconds, long bitrate = 0) {
  const std::string length = std::to_string(seconds + 20);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::string video = "-f lavfi -i testsrc=duration=" + length + ":size=" + size + ":rate=25";
  std::string coding = "-c:v mpeg2video -g 12 -q:v 4";
  if (bitrate > 0) {
    const std::string rate = std::to_string(bitrate);
    video = "-f lavfi -i testsrc2=duration=" + length + ":size=" + size + ":rate=25";
    coding = "-vf noise=alls=12:allf=t -c:v mpeg2video -g 12 -b:v " + rate + " -maxrate " + rate +
             " -bufsize " + std::to_string(bitrate / 2);
  }
  const std::string cmd = "ffmpeg -hide_banner -loglevel error -y " + video +
                          " -f lavfi -i sine=duration=" + length + " " + coding +
                          " -c:a mp2 -shortest -f mpegts '" + path + "'";
  return std::system(cmd.c_str()) == 0;
}

// Waits (bounded) until every cell of the grid plays; false when one failed or time ran out.
bool WaitAllPlaying(const playback::MultiviewGrid& grid, size_t cells) {
  const auto end = Clock::now() + kFrameLimit;
  while (Clock::now() < end) {
    const auto status = grid.Status();
    const auto playing = [](const auto& cell) { return cell.state == 3; };
    const auto failed = [](const auto& cell) { return cell.state == 7; };
    if (status.size() == cells && std::all_of(status.begin(), status.end(), playing)) return true;
    if (std::any_of(status.begin(), status.end(), failed)) return false;
    std::this_thread::sleep_for(playback::kMultiviewTick / 4);
  }
  return false;
}

// The CPU seconds the process used while the addresses played together in one live multiview
// for `seconds`, counted from the moment every cell played (the engine's start and the
// opening are left out, as they are not the cost of watching). Negative when a cell did not
// start.
double GridCpuSeconds(const std::vector<std::string>& addresses, int seconds,
                      const std::string& engineOptions) {
  playback::MultiviewGrid grid(engineOptions);
  std::vector<playback::MultiviewSource> sources;
  for (const auto& address : addresses) sources.push_back({address, {}, 0});
  double used = -1;
  if (grid.Start(std::move(sources), 0) && WaitAllPlaying(grid, addresses.size())) {
    const double cpu0 = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    used = CpuSeconds() - cpu0;
  }
  grid.RequestStop();
  grid.WaitStopped(playback::MultiviewGrid::kStopDeadline);
  return used;
}

struct CpuFigures {
  double single = 0;    // the 4 streams one after another, a grid of one cell each
  double together = 0;  // the 4 streams in one 4-cell grid
  bool ok = false;      // every play started
};

CpuFigures MeasureCpu(const std::string& address, int seconds, const std::string& engineOptions) {
  std::vector<std::string> four;
  for (int n = 1; n <= 4; ++n) four.push_back(address + "?cell=" + std::to_string(n));
  CpuFigures figures;
  figures.ok = true;
  for (const auto& one : four) {
    const double used = GridCpuSeconds({one}, seconds, engineOptions);
    figures.ok = figures.ok && used >= 0;
    figures.single += used;
  }
  figures.together = GridCpuSeconds(four, seconds, engineOptions);
  figures.ok = figures.ok && figures.together >= 0;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const int playSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  char folderTemplate[] = "/tmp/strimora-engines-XXXXXX";
  const std::string folder = ::mkdtemp(folderTemplate);
  const std::string media = folder + "/clip.ts";
  if (!MakeClip(media, 1280, 720, playSeconds)) {
    std::fprintf(stderr, "engines: ffmpeg could not make the test stream\n");
    return 1;
  }
  bench::FileServer server(*platform::ReadWholeFile(media));
  std::vector<std::unique_ptr<bench::FileServer>> servers;  // the smaller sizes' streams
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/clip.ts";
  ::setenv("StrimoraProfile", folder.c_str(), 1);
  app::InitProfile({}, folder + "/strimora");

  const std::string engineOptions = "aout=dummy";
  playback::TVLCPlugin vlc(0, engineOptions, folder + "/a.Vlc.ini");
  if (vlc.status() != 0) {
    std::fprintf(stderr, "engines: libvlc could not be started\n");
    return 1;
  }
  if (!playback::InitGstreamerEngine()) {
    std::fprintf(stderr, "engines: GStreamer could not be started\n");
    return 1;
  }
  FirstFrame ours;
  vlc.SetEventHandler([&](playback::PlayerEvent e) {
    if (e == playback::PlayerEvent::VideoOutput) ours.Signal();
  });
  vlc.SetVar("network-caching", "300");
  const std::vector<std::string> mediaOptions = {":network-caching=300"};
  playback::GstPlayer gst(0);
  gst.SetMute(true);

  const playback::VlcApi& api = playback::ProcessVlcLoader().api();
  std::vector<std::string> args = vlc.EngineArguments();
  std::vector<const char*> argv2;
  for (const auto& a : args) argv2.push_back(a.c_str());
  libvlc_instance_t* instance = api.new_instance(static_cast<int>(argv2.size()), argv2.data());
  FirstFrame direct;

  std::vector<double> vlcTimes, gstTimes, directTimes;
  int misses = 0;
  for (int i = 0; i < 3 * rounds + 3; ++i) {
    const int kind = i % 3;  // 0 direct libvlc, 1 our libvlc path, 2 our GStreamer path
    const auto t0 = Clock::now();
    bool seen = false;
    if (kind == 0) {
      direct.Reset();
      libvlc_media_t* m = api.media_new_location(instance, url.c_str());
      for (const auto& o : mediaOptions) api.media_add_option(m, o.c_str());
      libvlc_media_player_t* p = api.media_player_new_from_media(m);
      api.event_attach(api.media_player_event_manager(p), libvlc_MediaPlayerVout, OnVout, &direct);
      api.media_player_play(p);
      seen = direct.Wait();
      const auto t1 = Clock::now();
      api.media_player_stop(p);
      api.media_player_release(p);
      api.media_release(m);
      if (i >= 3 && seen) directTimes.push_back(Ms(t1 - t0));
    } else if (kind == 1) {
      ours.Reset();
      vlc.Play(url, -666, mediaOptions);
      seen = ours.Wait();
      if (i >= 3 && seen) vlcTimes.push_back(Ms(Clock::now() - t0));
      vlc.Stop();
    } else {
      gst.PlayMrl(url);
      seen = WaitGstFrame(gst);
      if (i >= 3 && seen) gstTimes.push_back(Ms(Clock::now() - t0));
      gst.Stop();
    }
    if (!seen) ++misses;
  }
  api.release(instance);

  const double ref = Median(directTimes);
  std::printf("zap time, Play to first picture, local HTTP TS 1280x720, median of %d rounds\n",
              rounds);
  std::printf("  direct libvlc (reference)  %8.1f ms\n", ref);
  std::printf("  our libvlc path            %8.1f ms  ratio %.2f\n", Median(vlcTimes),
              Median(vlcTimes) / ref);
  std::printf("  our GStreamer path         %8.1f ms  ratio %.2f\n", Median(gstTimes),
              Median(gstTimes) / ref);
  if (misses) std::printf("  (%d plays showed no picture within 15 s)\n", misses);

  // CPU time of the live multiview, on a broadcast-like stream (8 Mbit/s at 720p), twice:
  // decoding alone (no video output), and decoding with drawing, each cell into a window of
  // its own at the picture's size (larger than a cell of the application's grid, so an upper
  // bound; under Xvfb the drawing is done by the processor, partly inside the X server, whose
  // share is not in the figure). A grid whose decoders or outputs fall behind drops pictures
  // and then does less work than the same streams played one at a time, so its figure looks
  // cheap: such a size is reported as not kept up with, and the next smaller size is
  // measured, until one the machine keeps up with.
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1280, 720}, {640, 360}, {320, 180}};
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::printf(
      "CPU time (user + system), %d s per stream of MPEG-2 with grain, 25 pictures/s,"
      " 8 Mbit/s at 720p; %u cores\n",
      playSeconds, cores);
  std::vector<std::string> addresses;  // one stream of each size
  for (const Size& size : sizes) {
    const std::string path = folder + "/grain" + std::to_string(size.height) + ".ts";
    const long bitrate = 8'000'000L * size.width * size.height / (1280 * 720);
    if (!MakeClip(path, size.width, size.height, playSeconds, bitrate)) {
      std::fprintf(stderr, "engines: ffmpeg could not make the %dp stream\n", size.height);
      return 1;
    }
    servers.push_back(std::make_unique<bench::FileServer>(*platform::ReadWholeFile(path)));
    addresses.push_back("http://127.0.0.1:" + std::to_string(servers.back()->port()) + "/clip.ts");
  }
  struct Mode {
    const char* name;
    const char* engineOptions;
  };
  const Mode modes[] = {
      {"decoding only", "vout=dummy,aout=dummy"},
      {"decoding and drawing (a window per cell at the picture's size; the X server's work not "
       "counted)",
       "aout=dummy"}};
  for (const Mode& mode : modes) {
    std::printf(" %s\n", mode.name);
    for (size_t i = 0; i < std::size(sizes); ++i) {
      const std::string name =
          std::to_string(sizes[i].width) + "x" + std::to_string(sizes[i].height);
      const CpuFigures cpu = MeasureCpu(addresses[i], playSeconds, mode.engineOptions);
      if (!cpu.ok) {
        std::printf("  %s: a play did not start within 15 s\n", name.c_str());
        break;
      }
      // Kept up: the grid did at least 90 % of the single plays' work and left the machine
      // room (at 90 % of all cores the decoders and outputs are waiting for a core).
      const double share = cpu.together / (cores * playSeconds);
      const bool keptUp = cpu.together >= 0.9 * cpu.single && share < 0.9;
      std::printf("  %-9s 4 streams one after another, 1-cell grid (reference)  %6.2f s\n",
                  name.c_str(), cpu.single);
      std::printf(
          "  %-9s 4-cell live multiview                                %6.2f s  ratio %.2f"
          "  (%.0f %% of the machine)\n",
          name.c_str(), cpu.together, cpu.together / cpu.single, 100.0 * share);
      if (keptUp) break;
      std::printf(
          "  %-9s 4 streams at once are not kept up with in real time here: the ratio"
          " above compares unequal work\n",
          name.c_str());
    }
  }
  platform::RemoveFolderTree(folder);
  return 0;
}
