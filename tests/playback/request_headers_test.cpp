// Channels whose streams refuse requests without the right user agent and referrer, played
// from a list the reader has read: a server on 127.0.0.1 answers 403 unless both headers are
// sent. A direct play (options from #EXTVLCOPT lines, handed to libvlc) and a relayed HLS play
// (options from the address's header suffix, sent by the relay) succeed; the same streams
// without the options fail.
#include <atomic>
#include <chrono>

#include "channels/channel_table.h"
#include "channels/m3u_reader.h"
#include "net/relay.h"
#include "playback/channel_switcher.h"
#include "playback_fixture.h"
#include "support/http_test_server.h"

namespace strimora::playback {
namespace {

using namespace std::chrono_literals;
using testing::kDummyOutputs;
using testing::LoggedProfile;
using testing::TestClip;

constexpr const char* kUa = "StrimoraTest/1.0 (X11; Linux x86_64)";
constexpr const char* kReferrer = "http://portal.example/watch.html";

class QuietView : public SwitchView {
 public:
  void ShowChannel(int, const std::string&, Sender) override {}
  void ShowPanelCaptions(const std::string&, const std::string&) override {}
  void PanelLoaded() override {}
  void StartReapplyTimer() override {}
  void AskForFile() override {}
  void AudioTracksFound(int, int) override {}
};

// An ffmpeg-made VOD HLS stream in `dir`: index.m3u8 and seg000.ts ….
bool MakeVodHls(const std::string& dir) {
  return test::RunShell(
             "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
             "testsrc=duration=8:size=160x120:rate=25 -c:v mpeg2video -g 25 -f hls "
             "-hls_time 1 -hls_playlist_type vod -hls_segment_filename '" +
             dir + "/seg%03d.ts' '" + dir + "/index.m3u8'") == 0;
}

class RequestHeadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clip = TestClip("ts");
    STRIMORA_NEED_PROGRAM("ffmpeg");
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the test stream";
    ASSERT_TRUE(MakeVodHls(hls.path()));
    ASSERT_TRUE(server.ok());
    Guard("/direct.ts", clip);
    Guard("/bare.ts", clip);
    for (const std::string& name : platform::ListFolder(hls.path())) {
      Guard("/hls/" + name, hls.File(name));
    }
    const std::string list =
        "#EXTM3U\n"
        "#EXTINF:-1,Direct\n"
        "#EXTVLCOPT:http-user-agent=" +
        std::string(kUa) +
        "\n"
        "#EXTVLCOPT:http-referrer=" +
        kReferrer + "\n" + server.Url("/direct.ts") +
        "\n"
        "#EXTINF:-1,Direct without options\n" +
        server.Url("/bare.ts") +
        "\n"
        "#EXTINF:-1,Relayed\n" +
        server.Url("/hls/index.m3u8") + "|User-Agent=" + kUa + "&Referer=" +
        "http%3A%2F%2Fportal.example%2Fwatch.html\n"
        "#EXTINF:-1,Relayed without options\n" +
        server.Url("/hls/index.m3u8?plain=1") + "\n";
    channels::ResetTable(*table);
    ASSERT_EQ(channels::ParsePlaylist(*table, list).channelCount, 4);
    facade.SetPrimary(std::make_unique<TVLCPlugin>(0, kDummyOutputs, config));
    ASSERT_EQ(facade.primary()->status(), 0);
    facade.primary()->SetEventHandler([this](PlayerEvent e) {
      if (e == PlayerEvent::VideoOutput) videoOutputs++;
    });
    PlayerEnvironment env;
    env.extraOptions = kDummyOutputs;
    SwitcherConfig c;
    c.env = env;
    switcher = std::make_unique<ChannelSwitcher>(facade, *table, view, SwitcherHooks{}, c);
  }

  void TearDown() override {
    if (switcher) switcher->Stop();
    net::StopAllRelays();
  }

  // `path` answers with `file` only to requests that carry both headers, else 403.
  void Guard(const std::string& path, const std::string& file) {
    server.Route(path, [file](const test::HttpTestServer::Request& r) {
      test::HttpTestServer::Response out;
      if (r.Header("user-agent") == kUa && r.Header("referer") == kReferrer) {
        out.bodyFile = file;
      } else {
        out.status = 403;
        out.body = "forbidden";
      }
      return out;
    });
  }

  // Switches to `index` and waits until the player shows pictures (true) or has given up.
  bool PlayChannel(int index) {
    const int before = videoOutputs.load();
    if (!switcher->SwitchToChannel(index, Sender::ChannelList) || !switcher->WaitIdle()) {
      return false;
    }
    TVLCPlugin& player = *facade.primary();
    test::WaitFor(
        [&] {
          const int state = player.GetState();
          return (videoOutputs.load() > before && player.GetTime() >= 1) || state == kStateError ||
                 state == kStateEnded;
        },
        20s);
    return videoOutputs.load() > before && player.GetTime() >= 1;
  }

  // Requests under `prefix` so far: how many, and how many lacked a header.
  std::pair<int, int> Requests(const std::string& prefix) {
    int all = 0;
    int without = 0;
    for (const auto& r : server.Requests()) {
      if (r.path.rfind(prefix, 0) != 0) continue;
      ++all;
      without += r.Header("user-agent") != kUa || r.Header("referer") != kReferrer;
    }
    return {all, without};
  }

  LoggedProfile profile;
  std::string config = profile.dir().File("strimora.Vlc.ini");
  std::string clip;
  test::TempDir hls;
  test::HttpTestServer server;
  std::unique_ptr<channels::ChannelTable> table = std::make_unique<channels::ChannelTable>();
  PlayerFacade facade;
  QuietView view;
  std::unique_ptr<ChannelSwitcher> switcher;
  std::atomic<int> videoOutputs{0};
};

TEST_F(RequestHeadersTest, DirectPlaySendsTheListsOptionsAndFailsWithoutThem) {
  ASSERT_TRUE(PlayChannel(1));
  EXPECT_EQ(facade.primary()->CurrentMrl(), server.Url("/direct.ts"));
  const auto [direct, directWithout] = Requests("/direct.ts");
  EXPECT_GT(direct, 0);
  EXPECT_EQ(directWithout, 0);

  EXPECT_FALSE(PlayChannel(2));
  const auto [bare, bareWithout] = Requests("/bare.ts");
  EXPECT_GT(bare, 0) << "the player asked for the stream";
  EXPECT_EQ(bareWithout, bare);
}

TEST_F(RequestHeadersTest, RelayedHlsSendsTheSuffixHeadersWithEveryRequest) {
  ASSERT_TRUE(PlayChannel(3));
  EXPECT_EQ(facade.primary()->CurrentMrl().rfind("tcp://127.0.0.1:", 0), 0u);
  const auto [relayed, relayedWithout] = Requests("/hls/");
  EXPECT_GE(server.Count("/hls/seg000.ts"), 1);
  EXPECT_GT(relayed, 2);  // probe, playlist and segments
  EXPECT_EQ(relayedWithout, 0);

  EXPECT_FALSE(PlayChannel(4));
  const auto [all, without] = Requests("/hls/");
  EXPECT_GT(all, relayed) << "the relay asked for the playlist";
  EXPECT_EQ(without, all - relayed);
}

}  // namespace
}  // namespace strimora::playback
