// Zap time (Play to the first picture) of a local HTTP transport stream on each engine: the
// player object on libvlc (`TVLCPlugin`, first video output), the GStreamer player
// (`GstPlayer`, first frame into the video chain) and a minimal program calling libvlc
// directly with the same arguments (first video output), rounds rotating between the three;
// then the CPU time (user + system of the process) of 4 plays of the player object at once
// against 4 single plays one after another, each lasting the same time. Figures are medians,
// printed with ratios against the reference of the same run. Run it where a display exists
// (xvfb-run): every engine draws into a window.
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
#include "app/profile.h"
#include "platform/files.h"
#include "playback/gst_player.h"
#include "playback/vlc_loader.h"
#include "playback/vlc_plugin.h"

using namespace strimora;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kFrameLimit = std::chrono::seconds(15);

struct FirstFrame {
  std::mutex mutex;
  std::condition_variable cv;
  bool seen = false;
  void Signal() {
    std::lock_guard lock(mutex);
    seen = true;
    cv.notify_all();
  }
  void Reset() {
    std::lock_guard lock(mutex);
    seen = false;
  }
  bool Wait() {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kFrameLimit, [&] { return seen; });
  }
};

void OnVout(const libvlc_event_t*, void* data) { static_cast<FirstFrame*>(data)->Signal(); }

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

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const int playSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  char folderTemplate[] = "/tmp/strimora-engines-XXXXXX";
  const std::string folder = ::mkdtemp(folderTemplate);
  const std::string media = folder + "/clip.ts";
  const std::string cmd =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=duration=20:size=1280x720:rate=25"
      " -f lavfi -i sine=duration=20 -c:v mpeg2video -g 12 -q:v 4 -c:a mp2 -shortest -f mpegts '" +
      media + "'";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "engines: ffmpeg could not make the test stream\n");
    return 1;
  }
  bench::FileServer server(*platform::ReadWholeFile(media));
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

  // CPU time: 4 player objects playing at once for playSeconds, against one player playing
  // for playSeconds four times in a row. The live multiview is not on this branch: these are
  // the same player objects it would hold.
  std::vector<std::unique_ptr<playback::TVLCPlugin>> players;
  for (int n = 0; n < 4; ++n) {
    players.push_back(std::make_unique<playback::TVLCPlugin>(
        0, engineOptions, folder + "/m" + std::to_string(n) + ".Vlc.ini"));
    players.back()->SetVar("network-caching", "300");
  }
  const auto playFor = [&](const std::vector<playback::TVLCPlugin*>& group) {
    const double cpu0 = CpuSeconds();
    for (auto* p : group) p->Play(url, -666, mediaOptions);
    std::this_thread::sleep_for(std::chrono::seconds(playSeconds));
    for (auto* p : group) p->Stop();
    return CpuSeconds() - cpu0;
  };
  double single = 0;
  for (int n = 0; n < 4; ++n) single += playFor({players[0].get()});
  const double together =
      playFor({players[0].get(), players[1].get(), players[2].get(), players[3].get()});
  std::printf("CPU time (user + system), %d s of 1280x720 MPEG-2 each\n", playSeconds);
  std::printf("  1 stream x4, one after another (reference)  %6.2f s\n", single);
  std::printf("  4 streams at once                            %6.2f s  ratio %.2f\n", together,
              together / single);
  platform::RemoveFolderTree(folder);
  return 0;
}
