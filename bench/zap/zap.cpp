// Measures the time from Play of a local HTTP transport stream to the engine's first video
// output (libvlc's video-output event), through `TVLCPlugin` and through a minimal program
// that calls libvlc directly with the same engine arguments, media and media options; and the
// channel switch as the user feels it, from `SwitchToChannel` to the first video output of the
// switched-to channel, with the time the call itself takes on the calling thread. Rounds
// rotate between the three so that all see the same machine load; the figures are printed as
// medians and as ratios against the direct calls.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../common/file_server.h"
#include "../common/first_frame.h"
#include "app/profile.h"
#include "channels/channel_table.h"
#include "platform/files.h"
#include "playback/channel_switcher.h"
#include "playback/player_facade.h"
#include "playback/vlc_loader.h"
#include "playback/vlc_plugin.h"

using namespace strimora;
using Clock = std::chrono::steady_clock;

namespace {

// Waits for the video-output event of one round.
using bench::FirstFrame;
using bench::OnVout;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0
                   : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  char folderTemplate[] = "/tmp/strimora-zap-XXXXXX";
  const std::string folder = ::mkdtemp(folderTemplate);
  const std::string media = folder + "/clip.ts";
  const std::string cmd =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=duration=10:size=640x360:rate=25"
      " -f lavfi -i sine=duration=10 -c:v mpeg2video -g 12 -q:v 4 -c:a mp2 -shortest -f mpegts '" +
      media + "'";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "zap: ffmpeg could not make the test stream\n");
    return 1;
  }
  bench::FileServer server(*platform::ReadWholeFile(media));
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/clip.ts";
  const std::vector<std::string> mediaOptions = {":network-caching=300"};

  ::setenv("StrimoraProfile", folder.c_str(), 1);
  app::InitProfile({}, folder + "/strimora");

  playback::TVLCPlugin vlc(0, "aout=dummy,vout=dummy", folder + "/zap.Vlc.ini");
  if (vlc.status() != 0) {
    std::fprintf(stderr, "zap: libvlc could not be started\n");
    return 1;
  }
  FirstFrame ours;
  vlc.SetEventHandler([&](playback::PlayerEvent e) {
    if (e == playback::PlayerEvent::VideoOutput) ours.Signal();
  });
  vlc.SetVar("network-caching", "300");

  // The direct program: same engine arguments, same media and options, a new player per
  // switch after stopping and releasing the previous one, as a player switch does.
  const playback::VlcApi& api = playback::ProcessVlcLoader().api();
  std::vector<std::string> args = vlc.EngineArguments();
  std::vector<const char*> argv2;
  for (const auto& a : args) argv2.push_back(a.c_str());
  libvlc_instance_t* instance = api.new_instance(static_cast<int>(argv2.size()), argv2.data());
  libvlc_media_player_t* player = nullptr;
  libvlc_media_t* current = nullptr;
  FirstFrame direct;

  // The switcher: its own player (the facade's primary) and two channels on the same stream.
  playback::PlayerFacade facade;
  facade.SetPrimary(
      std::make_unique<playback::TVLCPlugin>(0, "aout=dummy,vout=dummy", folder + "/sw.Vlc.ini"));
  FirstFrame switched;
  facade.primary()->SetEventHandler([&](playback::PlayerEvent e) {
    if (e == playback::PlayerEvent::VideoOutput) switched.Signal();
  });
  // The channels' settings leave the picture as the direct program gets it (no deinterlacing,
  // which the default settings switch on), so that the figure shows the switch, not a filter.
  auto table = std::make_unique<channels::ChannelTable>();
  for (int c = 1; c <= 2; ++c) {
    (*table)[c].mrl = url + "?channel=" + std::to_string(c);
    (*table)[c].name = "Channel " + std::to_string(c);
    (*table)[c].settings = "|1|100|100|0|100|100|0|None|0|||||0||0|0|0||";
  }
  table->lastIndex = 2;
  playback::SwitchView view;
  playback::SwitcherConfig config;
  config.env.extraOptions = "aout=dummy,vout=dummy";
  config.env.tempFolder = folder;
  playback::ChannelSwitcher switcher(facade, *table, view, {}, config);
  switcher.globalPanel().cache = "300";
  switcher.globalPanel().recDir = folder;

  std::vector<double> ourTimes, directTimes, switchTimes, switchCallTimes;
  for (int i = 0; i < 3 * rounds + 3; ++i) {
    const int kind = i % 3;  // 0 direct, 1 player object, 2 switch
    const bool useOurs = kind == 1;
    FirstFrame& frame = kind == 0 ? direct : (kind == 1 ? ours : switched);
    frame.Reset();
    const auto t0 = Clock::now();
    if (kind == 2) {
      switcher.SwitchToChannel(1 + (i / 3) % 2, playback::Sender::ChannelList);
      const double callMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (i >= 3) switchCallTimes.push_back(callMs);
    } else if (useOurs) {
      vlc.Play(url);
    } else {
      if (player) {
        api.media_player_stop(player);
        api.media_player_release(player);
        api.media_release(current);
      }
      current = api.media_new_location(instance, url.c_str());
      for (const auto& o : mediaOptions) api.media_add_option(current, o.c_str());
      player = api.media_player_new_from_media(current);
      api.event_attach(api.media_player_event_manager(player), libvlc_MediaPlayerVout, OnVout,
                       &direct);
      api.media_player_play(player);
    }
    const bool ok = frame.Wait();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!ok) {
      static const char* kNames[] = {"direct", "ours", "switch"};
      std::fprintf(stderr, "zap: no video output within 15 s (%s)\n", kNames[kind]);
      return 1;
    }
    if (i >= 3) {  // the first round of each warms up
      (kind == 0 ? directTimes : (kind == 1 ? ourTimes : switchTimes)).push_back(ms);
    }
    // Stop this side so that only one stream is decoded at a time.
    if (kind == 2) {
      switcher.Stop();
      switcher.WaitIdle();
    } else if (useOurs) {
      vlc.Stop();
    } else {
      api.media_player_stop(player);
    }
  }
  if (player) {
    api.media_player_release(player);
    api.media_release(current);
  }
  api.release(instance);

  const double mOurs = Median(ourTimes), mDirect = Median(directTimes);
  std::printf("zap: rounds %d, stream %s\n", rounds, url.c_str());
  std::printf("zap: direct libvlc  median %.1f ms (min %.1f, max %.1f)\n", mDirect,
              *std::min_element(directTimes.begin(), directTimes.end()),
              *std::max_element(directTimes.begin(), directTimes.end()));
  std::printf("zap: TVLCPlugin     median %.1f ms (min %.1f, max %.1f)\n", mOurs,
              *std::min_element(ourTimes.begin(), ourTimes.end()),
              *std::max_element(ourTimes.begin(), ourTimes.end()));
  std::printf("zap: ratio %.3f, added %.1f ms (goal: at most 10%% or 20 ms)\n", mOurs / mDirect,
              mOurs - mDirect);
  // Play pauses 50 ms between releasing the old player and creating the new one.
  std::printf("zap: added beyond Play's 50 ms pause: %.1f ms\n", mOurs - mDirect - 50.0);
  const double mSwitch = Median(switchTimes);
  std::printf("zap: SwitchToChannel median %.1f ms (min %.1f, max %.1f)\n", mSwitch,
              *std::min_element(switchTimes.begin(), switchTimes.end()),
              *std::max_element(switchTimes.begin(), switchTimes.end()));
  std::printf("zap: switch ratio %.3f, added %.1f ms (goal: within 1.15x or 50 ms)\n",
              mSwitch / mDirect, mSwitch - mDirect);
  std::printf("zap: switch added beyond Play's 50 ms pause: %.1f ms; switch over Play: %.1f ms\n",
              mSwitch - mDirect - 50.0, mSwitch - mOurs);
  std::printf(
      "zap: SwitchToChannel call on the calling thread: median %.3f ms, max %.3f ms "
      "(goal: under 5 ms)\n",
      Median(switchCallTimes), *std::max_element(switchCallTimes.begin(), switchCallTimes.end()));
  platform::RemoveFolderTree(folder);
  return 0;
}
