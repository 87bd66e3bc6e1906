// Channel switching on the real player: generated transport streams served over HTTP on
// 127.0.0.1, the installed libvlc with dummy outputs, the switch's log lines, the panel
// values, overlapping switches, entry 0, the rewind file and live settings changes.
#include "playback/channel_switcher.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "channels/channel_table.h"
#include "channels/m3u_reader.h"
#include "net/relay.h"
#include "playback_fixture.h"
#include "support/http_test_server.h"

namespace strimora::playback {
namespace {

using namespace std::chrono_literals;
using testing::kDummyOutputs;
using testing::LoggedProfile;
using testing::TestClip;

// Records what the switcher shows; AudioTracksFound arrives on the player thread.
class RecordingView : public SwitchView {
 public:
  void ShowChannel(int index, const std::string& name, Sender) override {
    shown.push_back(index);
    names.push_back(name);
  }
  void ShowPanelCaptions(const std::string& t, const std::string& a) override {
    title = t;
    address = a;
  }
  void PanelLoaded() override { ++panelLoads; }
  void StartReapplyTimer() override { ++timerStarts; }
  void AskForFile() override { ++fileAsks; }
  void AudioTracksFound(int count, int current) override {
    std::lock_guard lock(mutex);
    trackCount = count;
    trackCurrent = current;
    ++trackCalls;
  }
  int TrackCalls() {
    std::lock_guard lock(mutex);
    return trackCalls;
  }

  std::vector<int> shown;
  std::vector<std::string> names;
  std::string title, address;
  int panelLoads = 0, timerStarts = 0, fileAsks = 0;
  std::mutex mutex;
  int trackCount = -1, trackCurrent = -2, trackCalls = 0;
};

// Holds a caller (a slow plugin answer) until the test opens it; counts who came in.
class Gate {
 public:
  void Pass() {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait_for(lock, 20s, [&] { return open_; });
  }
  void Set(bool open) {
    std::lock_guard lock(mutex_);
    open_ = open;
    changed_.notify_all();
  }
  bool WaitEntered(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return entered_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int entered_ = 0;
};

// A live HLS playlist (no end mark) whose one segment is `segment`.
std::string LivePlaylist(const std::string& segment) {
  return "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:1\n#EXTINF:10.0,\n" + segment +
         "\n";
}

class SwitcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clip = TestClip("ts");
    STRIMORA_NEED_PROGRAM("ffmpeg");
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the test stream";
    ASSERT_TRUE(server.ok());
    for (int i = 1; i <= 3; ++i) {
      const std::string path = "/ch" + std::to_string(i) + ".ts";
      server.File(path, clip);
      (*table)[i].mrl = server.Url(path);
      (*table)[i].name = "Канал\t" + std::to_string(i);
    }
    table->lastIndex = 3;
    facade.SetPrimary(std::make_unique<TVLCPlugin>(0, kDummyOutputs, config));
    ASSERT_EQ(facade.primary()->status(), 0);
    facade.primary()->SetEventHandler([this](PlayerEvent e) {
      if (e == PlayerEvent::VideoOutput) videoOutputs++;
    });
    env.extraOptions = kDummyOutputs;
  }

  std::unique_ptr<ChannelSwitcher> MakeSwitcher(SwitcherHooks hooks = {},
                                                std::chrono::milliseconds rewindLimit = 20s) {
    SwitcherConfig c;
    c.env = env;
    c.rewindWaitLimit = rewindLimit;
    return std::make_unique<ChannelSwitcher>(facade, *table, view, std::move(hooks), c);
  }

  bool WaitPlaying(const std::string& mrl, std::chrono::milliseconds limit = 10s) {
    return test::WaitFor(
        [&] {
          return facade.primary()->CurrentMrl() == mrl &&
                 facade.primary()->GetState() == kStatePlaying;
        },
        limit);
  }

  // The positions of `lines` in the log, in order; -1 where a line is missing.
  std::vector<size_t> LinePositions(const std::vector<std::string>& lines) {
    const std::string log = profile.Log();
    std::vector<size_t> out;
    size_t from = 0;
    for (const std::string& line : lines) {
      const size_t at = log.find(line, from);
      out.push_back(at);
      if (at != std::string::npos) from = at + line.size();
    }
    return out;
  }

  // The picture adjustment and the track list need the video output and the streams to be
  // known, which comes a little after the playing state.
  bool WaitVideoOutput() {
    return test::WaitFor([&] { return videoOutputs.load() > 0; }, 10s) &&
           test::WaitFor([&] { return facade.primary()->GetAudioTrackCount() > 0; }, 5s);
  }

  std::atomic<int> videoOutputs{0};
  LoggedProfile profile;
  std::string config = profile.dir().File("strimora.Vlc.ini");
  std::string clip;
  test::HttpTestServer server;
  std::unique_ptr<channels::ChannelTable> table = std::make_unique<channels::ChannelTable>();
  PlayerFacade facade;
  RecordingView view;
  PlayerEnvironment env;
};

TEST_F(SwitcherTest, EmptySettingsPlayWithEntryZerosAndTheLogFollowsTheSwitch) {
  (*table)[0].settings = "|1|120|100|0|100|100|3|16:9|0|||||0||0|0|0||";
  auto switcher = MakeSwitcher();
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(switcher->SwitchToChannel(2, Sender::ChannelList));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 50ms) << "the switch itself does not block";
  EXPECT_EQ(switcher->currentIndex(), 2);
  EXPECT_EQ(view.shown, std::vector<int>{2});
  EXPECT_EQ(view.names, std::vector<std::string>{"Канал 2"});
  EXPECT_EQ(view.title, "Канал\t2");
  EXPECT_EQ(view.address, (*table)[2].mrl);
  EXPECT_EQ(switcher->channelPanel().contrast, 120);
  EXPECT_EQ(switcher->channelPanel().deinterlace, 3);
  EXPECT_EQ(switcher->channelPanel().aspect, "16:9");
  // The channel now carries the settings it played with.
  EXPECT_EQ((*table)[2].settings, (*table)[0].settings);

  ASSERT_TRUE(switcher->WaitIdle());
  ASSERT_TRUE(WaitPlaying((*table)[2].mrl));
  const std::vector<std::string> options = facade.primary()->MediaOptions();
  for (const char* expected : {":contrast=1.2", ":aspect-ratio=16:9", ":deinterlace-mode=bob",
                               ":deinterlace=1", ":video-filter=adjust", ":vout=dummy"}) {
    EXPECT_NE(std::find(options.begin(), options.end(), expected), options.end()) << expected;
  }
  const std::string mrl = (*table)[2].mrl;
  const std::vector<size_t> at = LinePositions({
      "begin switchtochannel idx=2",
      "player_stop",
      "mrl assigned \"" + mrl + "\"",
      "per-mrl setting loaded",
      "player_setvar sout=",
      "rec vlc setvars to empty done",
      "player_setvar miface-addr=",
      "applyglobals done",
      "begin applysettings \"" + mrl + "\"",
      "player_setvar contrast=1.2",
      "end applysettings \"" + mrl + "\"",
      "dx or vlc mrl sent",
      "end switchtochannel",
  });
  for (size_t i = 0; i < at.size(); ++i) EXPECT_NE(at[i], std::string::npos) << "line " << i;
  EXPECT_EQ(profile.CountLines("player_setvar http-proxy="), 1);
}

TEST_F(SwitcherTest, BothSettingsEmptyKeepThePanelAndResetTheAudioTrack) {
  (*table)[0].settings = "";
  auto switcher = MakeSwitcher();
  switcher->SetPlayerOn(false);  // only the settings matter here
  switcher->channelPanel().contrast = 130;
  switcher->channelPanel().deinterlace = 5;
  switcher->channelPanel().audioTrack = 4;
  ASSERT_TRUE(switcher->SwitchToChannel(1, Sender::ChannelList));
  EXPECT_EQ(switcher->channelPanel().contrast, 130);
  EXPECT_EQ(switcher->channelPanel().deinterlace, 5);
  EXPECT_EQ(switcher->channelPanel().audioTrack, 1) << "the box's entry \" 1\"";
  ASSERT_TRUE(switcher->WaitIdle());
  EXPECT_EQ(profile.CountLines("per-mrl setting loaded"), 0);
  EXPECT_EQ(profile.CountLines("begin switchtochannel idx=1"), 1);
  // The player was off: nothing stopped, nothing played.
  EXPECT_EQ(profile.CountLines("player_stop"), 0);
  EXPECT_EQ(switcher->playsStarted(), 0);
  EXPECT_EQ(server.Count("/ch1.ts"), 0);
}

TEST_F(SwitcherTest, SwitchWhileRecordingIsRefused) {
  bool recording = true;
  SwitcherHooks hooks;
  hooks.isRecording = [&] { return recording; };
  auto switcher = MakeSwitcher(hooks);
  EXPECT_FALSE(switcher->SwitchToChannel(2, Sender::ChannelList));
  EXPECT_FALSE(switcher->OpenFile(clip));
  ASSERT_TRUE(switcher->WaitIdle());
  EXPECT_EQ(switcher->currentIndex(), 0);
  EXPECT_TRUE(view.shown.empty());
  EXPECT_EQ(profile.CountLines("switchtochannel"), 0);

  recording = false;
  // Entry 0 is only for the main window; an index past the list is refused too.
  EXPECT_FALSE(switcher->SwitchToChannel(0, Sender::ChannelList));
  EXPECT_FALSE(switcher->SwitchToChannel(7, Sender::ChannelList));
  EXPECT_TRUE(switcher->SwitchToChannel(2, Sender::ChannelList));
  ASSERT_TRUE(switcher->WaitIdle());
  EXPECT_TRUE(WaitPlaying((*table)[2].mrl));
}

TEST_F(SwitcherTest, TwoQuickSwitchesTheFirstWorkerDoesNotPlay) {
  // Channel 1 is relayed HLS whose address resolves slowly (a plugin that answers only when
  // the test lets it).
  net::StopAllRelays();  // relays left by earlier tests of this process
  server.Body("/live1.m3u8", LivePlaylist("ch1.ts"));
  (*table)[1].mrl = server.Url("/live1.m3u8");
  Gate plugin;
  SwitcherHooks hooks;
  hooks.pluginCall = [&](const std::string& message) {
    if (message.find("/live1.m3u8") != std::string::npos) plugin.Pass();
    return std::string();
  };
  auto switcher = MakeSwitcher(hooks);
  ASSERT_TRUE(switcher->SwitchToChannel(1, Sender::ChannelList));
  ASSERT_TRUE(plugin.WaitEntered(1)) << "the first worker is resolving";
  ASSERT_TRUE(switcher->SwitchToChannel(2, Sender::ChannelList));
  ASSERT_TRUE(WaitPlaying((*table)[2].mrl));
  plugin.Set(true);
  ASSERT_TRUE(switcher->WaitIdle());
  EXPECT_EQ(switcher->playsStarted(), 1);
  EXPECT_EQ(switcher->workersAbandoned(), 1);
  EXPECT_EQ(server.Count("/live1.m3u8"), 0) << "no relay was started for channel 1";
  EXPECT_EQ(server.Count("/ch1.ts"), 0) << "libvlc never opened channel 1";
  EXPECT_EQ(facade.primary()->CurrentMrl(), (*table)[2].mrl);
  // Only the worker that played handed its proxy option to the players.
  EXPECT_EQ(profile.CountLines("player_setvar http-proxy="), 1);
  EXPECT_EQ(switcher->previousIndex(), 1);

  // Stop while a worker resolves: nothing starts afterwards.
  plugin.Set(false);
  ASSERT_TRUE(switcher->SwitchToChannel(1, Sender::ChannelList));
  ASSERT_TRUE(plugin.WaitEntered(2));
  switcher->Stop();
  plugin.Set(true);
  ASSERT_TRUE(switcher->WaitIdle());
  EXPECT_EQ(server.Count("/live1.m3u8"), 0);
  EXPECT_FALSE(facade.primary()->IsPlaying());
  EXPECT_EQ(net::RunningRelayCount(), 0u);
}

TEST_F(SwitcherTest, QuickSwitchesBetweenRelayChannelsLeaveOneRelayRunning) {
  net::StopAllRelays();  // relays left by earlier tests of this process
  for (int i = 1; i <= 3; ++i) {
    const std::string playlist = "/live" + std::to_string(i) + ".m3u8";
    server.Body(playlist, LivePlaylist("ch" + std::to_string(i) + ".ts"),
                "application/vnd.apple.mpegurl");
    (*table)[i].mrl = server.Url(playlist);
  }
  auto switcher = MakeSwitcher();
  ASSERT_TRUE(switcher->globalPanel().relay);
  const auto requests = [&] {
    return server.Count("/live1.m3u8") + server.Count("/live2.m3u8") + server.Count("/live3.m3u8");
  };
  // Ten switches that each get as far as their relay's first playlist request, then ten with
  // no pause at all.
  for (int n = 0; n < 10; ++n) {
    const int before = requests();
    ASSERT_TRUE(switcher->SwitchToChannel(1 + n % 3, Sender::ChannelList));
    ASSERT_TRUE(test::WaitFor([&] { return requests() > before; }, 10s)) << "switch " << n;
  }
  for (int n = 10; n < 20; ++n)
    ASSERT_TRUE(switcher->SwitchToChannel(1 + n % 3, Sender::ChannelList));
  ASSERT_TRUE(switcher->WaitIdle(60s));
  // The last switch (channel 2) plays through its relay; every other relay ends.
  EXPECT_TRUE(test::WaitFor(
      [&] {
        return facade.primary()->CurrentMrl().starts_with("tcp://127.0.0.1:") &&
               facade.primary()->GetState() == kStatePlaying;
      },
      15s));
  // Sooner than the relays' own 10-second wait for a client would end them.
  EXPECT_TRUE(test::WaitFor([] { return net::RunningRelayCount() <= 1; }, 3s))
      << net::RunningRelayCount() << " relays still run";
  EXPECT_EQ(net::RunningRelayCount(), 1u);
  EXPECT_EQ(switcher->currentIndex(), 2);

  // Stop ends the last one too.
  switcher->Stop();
  ASSERT_TRUE(switcher->WaitIdle());
  EXPECT_TRUE(test::WaitFor([] { return net::RunningRelayCount() == 0; }, 3s))
      << net::RunningRelayCount() << " relays still run";
}

TEST_F(SwitcherTest, PlayOrPausePausesAndResumesWhereTheStreamStood) {
  auto switcher = MakeSwitcher();
  ASSERT_TRUE(switcher->SwitchToChannel(1, Sender::ChannelList));
  ASSERT_TRUE(switcher->WaitIdle());
  ASSERT_TRUE(WaitPlaying((*table)[1].mrl));
  TVLCPlugin& player = *facade.primary();
  ASSERT_TRUE(test::WaitFor([&] { return player.GetTime() >= 2; }, 10s)) << player.GetTime();

  switcher->PlayOrPause();
  ASSERT_TRUE(switcher->WaitIdle());
  ASSERT_TRUE(test::WaitFor([&] { return player.GetState() == kStatePaused; }, 5s));
  const int64_t pausedAt = player.GetTime();
  EXPECT_FALSE(test::WaitFor([&] { return player.GetTime() != pausedAt; }, 1500ms))
      << "time moved to " << player.GetTime() << " while paused at " << pausedAt;
  EXPECT_EQ(player.GetState(), kStatePaused);

  switcher->PlayOrPause();
  ASSERT_TRUE(switcher->WaitIdle());
  // Resumed, not restarted: the time never goes back below the pause point.
  int64_t lowest = pausedAt;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        const int64_t now = player.GetTime();
        if (now >= 0) lowest = std::min(lowest, now);
        return player.GetState() == kStatePlaying && now > pausedAt;
      },
      10s));
  EXPECT_EQ(lowest, pausedAt);
  EXPECT_EQ(profile.CountLines("player_pause"), 1);
  EXPECT_EQ(profile.CountLines("player_play"), 1);

  // While recording it never pauses: it plays.
  bool recording = true;
  SwitcherHooks hooks;
  hooks.isRecording = [&] { return recording; };
  auto recorder = MakeSwitcher(hooks);
  recorder->PlayOrPause();
  ASSERT_TRUE(recorder->WaitIdle());
  EXPECT_EQ(profile.CountLines("player_pause"), 1);
}

TEST_F(SwitcherTest, EntryZeroWithAnAddressShowsTheDefaultsCaptionAndPlaysTheAddress) {
  server.File("/opened.ts", clip);
  (*table)[0].settings = "|1|100|100|0|100|100|0|4:3|0|||||0||0|0|0||";
  auto switcher = MakeSwitcher();
  const std::string address = server.Url("/opened.ts");
  ASSERT_TRUE(switcher->OpenAddress(" " + address + " "));
  EXPECT_EQ(view.address, kDefaultSettingsCaption);
  EXPECT_EQ(view.title, "");
  EXPECT_EQ(switcher->currentIndex(), 0);
  EXPECT_EQ(switcher->currentMrl(), address);
  EXPECT_EQ(switcher->channelPanel().aspect, "4:3");
  ASSERT_TRUE(switcher->WaitIdle());
  EXPECT_TRUE(WaitPlaying(address));
  EXPECT_EQ(profile.CountLines("mrl assigned \"" + address + "\""), 1);

  // Play on entry 0 without an address asks for a file instead.
  auto fresh = MakeSwitcher();
  fresh->Play();
  EXPECT_EQ(view.fileAsks, 1);
  // Entry 0 chosen without an address loads the defaults and plays nothing.
  ASSERT_TRUE(fresh->SwitchToChannel(0, Sender::MainWindow));
  ASSERT_TRUE(fresh->WaitIdle());
  EXPECT_EQ(fresh->playsStarted(), 0);
  EXPECT_EQ(profile.CountLines("mrl assigned \"?\""), 1);
  EXPECT_EQ(profile.CountLines("dx or vlc mrl sent"), 1) << "only the first switch played";
}

TEST_F(SwitcherTest, TransportAndChannelSteps) {
  auto switcher = MakeSwitcher();
  switcher->SetPlayerOn(false);
  switcher->NextChannel();
  EXPECT_EQ(switcher->currentIndex(), 1);
  switcher->PreviousChannel();
  EXPECT_EQ(switcher->currentIndex(), 3) << "before channel 1 comes the last";
  switcher->NextChannel();
  EXPECT_EQ(switcher->currentIndex(), 1) << "after the last comes channel 1";
  switcher->LastChannel();
  EXPECT_EQ(switcher->currentIndex(), 3);
  ASSERT_TRUE(switcher->WaitIdle());

  // Player on again: Play starts the current channel through a worker (nothing played yet),
  // Pause pauses, Play resumes, Stop stops.
  switcher->SetPlayerOn(true);
  switcher->Play();
  ASSERT_TRUE(switcher->WaitIdle());
  ASSERT_TRUE(WaitPlaying((*table)[3].mrl));
  switcher->Pause();
  ASSERT_TRUE(switcher->WaitIdle());
  EXPECT_TRUE(test::WaitFor([&] { return facade.primary()->GetState() == kStatePaused; }, 5s));
  switcher->Play();
  ASSERT_TRUE(switcher->WaitIdle());
  EXPECT_TRUE(WaitPlaying((*table)[3].mrl, 5s));
  switcher->Stop();
  ASSERT_TRUE(switcher->WaitIdle());
  EXPECT_FALSE(facade.primary()->IsPlaying());
  EXPECT_EQ(profile.CountLines("player_setvar no-sout-file-append=1"), 6);
}

TEST_F(SwitcherTest, LiveChangesReachThePlayer) {
  auto switcher = MakeSwitcher();
  ASSERT_TRUE(switcher->SwitchToChannel(1, Sender::ChannelList));
  ASSERT_TRUE(switcher->WaitIdle());
  ASSERT_TRUE(WaitPlaying((*table)[1].mrl));
  ASSERT_TRUE(WaitVideoOutput());
  // The re-apply from the video window.
  switcher->ApplySettings(Sender::VideoWindow);
  ASSERT_TRUE(switcher->WaitIdle());
  // The audio-track box was filled from the video window: one track, the first shown.
  EXPECT_TRUE(switcher->audioTracksFilled());
  EXPECT_EQ(view.TrackCalls(), 1);
  EXPECT_EQ(view.trackCount, 1);
  EXPECT_EQ(view.trackCurrent, 1);

  switcher->channelPanel().contrast = 150;
  switcher->ApplyNow(Sender::Contrast);
  ASSERT_TRUE(switcher->WaitIdle());
  AdjustState adjust = facade.primary()->GetAdjust();
  EXPECT_FLOAT_EQ(adjust.contrast, 1.5f);
  EXPECT_FLOAT_EQ(adjust.brightness, 1.0f);
  EXPECT_EQ(channels::SettingsField((*table)[1].settings, 2), "150");
  EXPECT_EQ(profile.CountLines("begin applysettings now"), 0) << "no restart for the picture";

  // A setting libvlc cannot change on the fly restarts the channel.
  switcher->channelPanel().mono = true;
  switcher->ApplyNow(Sender::Mono);
  ASSERT_TRUE(switcher->WaitIdle());
  EXPECT_EQ(profile.CountLines("begin applysettings now \"" + (*table)[1].mrl + "\""), 1);
  EXPECT_EQ(profile.CountLines("end applysettings now"), 1);
  EXPECT_TRUE(WaitPlaying((*table)[1].mrl));
  const std::vector<std::string> options = facade.primary()->MediaOptions();
  EXPECT_NE(std::find(options.begin(), options.end(), ":audio-filter=mono"), options.end());
  EXPECT_FALSE(switcher->audioTracksFilled());
}

TEST_F(SwitcherTest, ReapplyTimerStopsOnceTheAudioTrackBoxIsFilled) {
  auto switcher = MakeSwitcher();
  ASSERT_TRUE(switcher->SwitchToChannel(1, Sender::ChannelList));
  EXPECT_EQ(view.timerStarts, 1);
  ASSERT_TRUE(switcher->WaitIdle());
  ASSERT_TRUE(WaitPlaying((*table)[1].mrl));
  ASSERT_TRUE(WaitVideoOutput());
  // Nothing to re-apply (mono off, no language, neutral picture): seven ticks, then it stops.
  for (int tick = 1; tick < 7; ++tick) EXPECT_TRUE(switcher->ReapplyTick()) << tick;
  EXPECT_FALSE(switcher->ReapplyTick());
  EXPECT_EQ(view.TrackCalls(), 0);
  // With mono on, the first tick fills the box (on the player thread, so what that tick itself
  // returns depends on whether the player thread got there first) and the timer stops at the
  // next one.
  switcher->channelPanel().mono = true;
  switcher->ReapplyTick();
  ASSERT_TRUE(switcher->WaitIdle());
  EXPECT_EQ(view.TrackCalls(), 1);
  EXPECT_FALSE(switcher->ReapplyTick());
}

TEST_F(SwitcherTest, RewindFilePlaysOnceFilledAndTheWaitIsBounded) {
  facade.SetSecondary(std::make_unique<TVLCPlugin>(0, kDummyOutputs, config));
  ASSERT_EQ(facade.secondary()->status(), 0);
  // The instance's temporary folder, where the facade's stop deletes the file too.
  const std::string rewind = platform::JoinPath(app::InstanceTempFolder(".tmp"), "rewind.tmp");
  {
    auto switcher = MakeSwitcher();
    ASSERT_TRUE(switcher->SwitchToChannel(1, Sender::ChannelList));
    // The live picture first, then the rewind file once 100 kB are written.
    ASSERT_TRUE(switcher->WaitIdle(40s));
    EXPECT_GT(platform::FileSize(rewind), 102'399);
    EXPECT_EQ(facade.primary()->CurrentMrl(), rewind);
    EXPECT_EQ(facade.secondary()->CurrentMrl(), (*table)[1].mrl);
    EXPECT_TRUE(test::WaitFor([&] { return facade.primary()->GetState() == kStatePlaying; }, 5s));
    EXPECT_GE(switcher->playsStarted(), 3);  // secondary, live primary, rewind primary
  }
  {
    // A stream that delivers nothing: after the bound the live play stays and is logged.
    server.Status("/dead.ts", 404);
    (*table)[2].mrl = server.Url("/dead.ts");
    auto switcher = MakeSwitcher({}, 1s);
    ASSERT_TRUE(switcher->SwitchToChannel(2, Sender::ChannelList));
    ASSERT_TRUE(switcher->WaitIdle(20s));
    EXPECT_EQ(profile.CountLines("rewind file not filled in 1 s, playing live"), 1);
    EXPECT_EQ(facade.primary()->CurrentMrl(), (*table)[2].mrl);
    EXPECT_LT(platform::FileSize(rewind), 102'400) << "the switch's stop deleted the old file";
  }
}

TEST_F(SwitcherTest, StartupVariablesReachBothPlayersBeforeTheFirstSwitch) {
  facade.SetSecondary(std::make_unique<TVLCPlugin>(0, kDummyOutputs, config));
  auto switcher = MakeSwitcher();
  switcher->SetPlayerOn(false);
  switcher->ApplyStartupVars("network-caching=1000, =x,sout-keep=1");
  ASSERT_TRUE(switcher->SwitchToChannel(1, Sender::ChannelList));
  ASSERT_TRUE(switcher->WaitIdle());
  for (TVLCPlugin* player : {facade.primary(), facade.secondary()}) {
    const std::vector<std::string> options = player->MediaOptions();
    EXPECT_NE(std::find(options.begin(), options.end(), ":network-caching=1000"), options.end());
    EXPECT_NE(std::find(options.begin(), options.end(), ":sout-keep=1"), options.end());
  }
  const std::vector<size_t> at = LinePositions(
      {"player_setvar network-caching=1000", "vars imported", "begin switchtochannel idx=1"});
  for (size_t position : at) EXPECT_NE(position, std::string::npos);
  EXPECT_EQ(profile.CountLines("player_setvar =x"), 0);
}

TEST_F(SwitcherTest, CommonBoxReloadKeepsTheChannelsOwnFields) {
  const std::string own = "|1|100|100|0|100|100|2|5:4|0|||||0||0|0|0||";
  (*table)[2].settings = own;
  auto switcher = MakeSwitcher();
  switcher->SetPlayerOn(false);
  ASSERT_TRUE(switcher->SwitchToChannel(2, Sender::ChannelList));
  EXPECT_EQ(switcher->channelPanel().aspect, "5:4");
  // The common aspect box is switched on: the panel shows the common value, the channel
  // keeps its own, and nothing changed is written back unchanged.
  switcher->globalPanel().common.ratioOn = true;
  switcher->globalPanel().common.ratio = "16:9";
  switcher->ReloadChannelSettings(Sender::CommonRatio);
  EXPECT_EQ(switcher->channelPanel().aspect, "16:9");
  ASSERT_TRUE(switcher->WaitIdle());
  EXPECT_EQ((*table)[2].settings, own);
  EXPECT_EQ(switcher->currentIndex(), 2);
}

TEST_F(SwitcherTest, ChannelsPastTheOldLimitOf2047ArePlayed) {
  // A provider list of 5,000 channels, read as the loader reads it; channel 4,000 plays the
  // served clip, the others lead nowhere.
  std::string list = "#EXTM3U";
  for (int i = 1; i <= 5000; ++i) {
    const std::string n = std::to_string(i);
    list += "\r\n#EXTINF:-1 aspect-ratio=\"4:3\",Канал " + n + "\r\n" +
            (i == 4000 ? server.Url("/ch1.ts") : "http://127.0.0.1:9/" + n + ".ts");
  }
  channels::ResetTable(*table);
  ASSERT_EQ(channels::ParsePlaylist(*table, list).channelCount, 5000);
  auto switcher = MakeSwitcher();
  ASSERT_TRUE(switcher->SwitchToChannel(4000, Sender::ChannelList));
  EXPECT_EQ(switcher->currentIndex(), 4000);
  EXPECT_EQ(view.names, std::vector<std::string>{"Канал 4000"});
  EXPECT_EQ(switcher->channelPanel().aspect, "4:3");
  ASSERT_TRUE(switcher->WaitIdle());
  EXPECT_TRUE(WaitPlaying(server.Url("/ch1.ts")));
  EXPECT_NE(profile.Log().find("begin switchtochannel idx=4000"), std::string::npos);
  // One past the last channel is still refused.
  EXPECT_FALSE(switcher->SwitchToChannel(5001, Sender::ChannelList));
  EXPECT_EQ(switcher->currentIndex(), 4000);
}

}  // namespace
}  // namespace strimora::playback
