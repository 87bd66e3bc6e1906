// Recordings of channels whose streams refuse requests without the request options their list
// gives (user agent, referrer, cookie): a server on 127.0.0.1 answers 403 unless they are sent.
// The list is read by the reader; the options reach a "/bgrec" process through its argument
// string and environment (HLS through its relay, the cookie included), the recorder in this
// process through the argument string (a direct stream), and a recording in the player
// through the channel switch. Without the options the same recording gets nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "channels/channel_table.h"
#include "channels/m3u_reader.h"
#include "channels/stream_options.h"
#include "net/relay.h"
#include "platform/files.h"
#include "platform/process.h"
#include "playback/channel_switcher.h"
#include "playback/mrl_resolver.h"
#include "playback/playback_fixture.h"
#include "playback/player_facade.h"
#include "playback/vlc_plugin.h"
#include "recording/background_recorder.h"
#include "recording/player_recording.h"
#include "recording/recording_fixture.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

namespace strimora::recording {
namespace {

using namespace std::chrono_literals;
using playback::testing::LoggedProfile;

constexpr const char* kUa = "StrimoraTest/1.0 (X11; Linux x86_64)";
constexpr const char* kReferrer = "http://portal.example/watch.html";
constexpr const char* kCookie = "session=c00kie-s3cr3t";
constexpr RecorderTiming kFast{250, 4000, 20, 8, 50};

class QuietView : public playback::SwitchView {
 public:
  void ShowChannel(int, const std::string&, playback::Sender) override {}
  void ShowPanelCaptions(const std::string&, const std::string&) override {}
  void PanelLoaded() override {}
  void StartReapplyTimer() override {}
  void AskForFile() override {}
  void AudioTracksFound(int, int) override {}
};

class RequestHeadersRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    STRIMORA_NEED_PROGRAM("ffmpeg");
    STRIMORA_NEED_PROGRAM("ffprobe");
    clip = testing::TsClip();
    ASSERT_FALSE(clip.empty());
    ASSERT_TRUE(server.ok());
    ASSERT_EQ(test::RunShell("ffmpeg -hide_banner -loglevel error -y -i '" + clip +
                             "' -t 12 -c copy -f hls -hls_time 2 -hls_playlist_type vod "
                             "-hls_segment_filename '" +
                             hls.path() + "/seg%03d.ts' '" + hls.path() + "/index.m3u8'"),
              0);
    // The direct stream at a live pace; the HLS files as they are. The HLS channel needs the
    // cookie too (only the relay can send one).
    Guard("/live.ts", clip, false);
    for (const std::string& name : platform::ListFolder(hls.path())) {
      Guard("/hls/" + name, hls.File(name), true);
    }
    const std::string list =
        "#EXTM3U\n"
        "#EXTINF:-1,Прямой\n"
        "#EXTVLCOPT:http-user-agent=" +
        std::string(kUa) + "\n#EXTVLCOPT:http-referrer=" + kReferrer + "\n" +
        server.Url("/live.ts") +
        "\n"
        "#EXTINF:-1,Без заголовков\n" +
        server.Url("/live.ts") +
        "?plain=1\n"
        "#EXTINF:-1,HLS\n"
        "#EXTVLCOPT:http-cookie=" +
        kCookie + "\n" + server.Url("/hls/index.m3u8") + "|User-Agent=" + kUa +
        "&Referer=http%3A%2F%2Fportal.example%2Fwatch.html\n";
    channels::ResetTable(*table);
    ASSERT_EQ(channels::ParsePlaylist(*table, list).channelCount, 3);
    settings.vlcConfig = profile.dir().File("strimora.Vlc.ini");
  }
  void TearDown() override { net::StopAllRelays(); }

  // `path` answers with `file` only to requests carrying the user agent and the referrer
  // (and, with `cookie`, the cookie); otherwise 403.
  void Guard(const std::string& path, const std::string& file, bool cookie) {
    server.Route(path,
                 [file, cookie, live = path == "/live.ts"](const test::HttpTestServer::Request& r) {
                   test::HttpTestServer::Response out;
                   if (r.Header("user-agent") == kUa && r.Header("referer") == kReferrer &&
                       (!cookie || r.Header("cookie") == kCookie)) {
                     out.bodyFile = file;
                     if (live) {
                       out.pieceBytes = 32 * 1024;
                       out.pieceDelayMs = 100;
                     }
                   } else {
                     out.status = 403;
                     out.body = "forbidden";
                   }
                   return out;
                 });
  }
  // The arguments of a background recording of channel `index`, made as the window makes
  // them: the address without its header suffix, the channel's options.
  RecorderArgs ArgsOf(int index, const std::string& fileName) {
    const std::string mrl = (*table)[index].mrl;
    BackgroundRequest request;
    request.resolvedAddress = std::string(channels::StreamAddress(mrl));
    request.stream = playback::PlayStreamOptions(*table, index, mrl);
    request.channelName = (*table)[index].name;
    request.mux = "ts";
    request.folder = profile.dir().path() + "/";
    RecorderArgs args = BackgroundRecorderArgs(request, base::Now());
    args.file = profile.dir().File(fileName);
    return args;
  }
  // Requests under `prefix`: how many, and how many lacked a needed header.
  std::pair<int, int> Requests(const std::string& prefix, bool cookie) {
    int all = 0;
    int without = 0;
    for (const auto& r : server.Requests()) {
      if (!r.path.starts_with(prefix)) continue;
      ++all;
      without += r.Header("user-agent") != kUa || r.Header("referer") != kReferrer ||
                 (cookie && r.Header("cookie") != kCookie);
    }
    return {all, without};
  }
  static bool Records(const std::string& file) {
    const auto probe = testing::ProbeFile(file);
    return probe.video && probe.audio && testing::ReadsToEnd(file);
  }

  LoggedProfile profile;
  std::string clip;
  test::TempDir hls;
  test::HttpTestServer server;
  std::unique_ptr<channels::ChannelTable> table = std::make_unique<channels::ChannelTable>();
  RecorderSettings settings;
};

TEST_F(RequestHeadersRecordingTest, RecorderProcessGetsTheOptionsAndTheRelaySendsThem) {
  const RecorderArgs args = ArgsOf(3, "hls.ts");
  EXPECT_EQ(args.address, server.Url("/hls/index.m3u8"));
  const std::string arguments = args.Build();
  const pid_t pid = platform::StartProcess(test::BinDir() + "/strimora", {"/bgrec", arguments},
                                           args.Environment());
  ASSERT_GT(pid, 0);
  int status = -1;
  const auto ended = [&] { return ::waitpid(pid, &status, WNOHANG) == pid; };
  // What every user of the computer can read of the process holds no cookie.
  std::string cmdline;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        cmdline.assign(std::istreambuf_iterator<char>(in), {});
        return cmdline.find("/bgrec") != std::string::npos;
      },
      5s));
  EXPECT_NE(cmdline.find("user-agent"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("s3cr3t"), std::string::npos) << cmdline;

  const bool grew = test::WaitFor([&] { return platform::FileSize(args.file) > 300'000; }, 40s);
  EXPECT_TRUE(grew) << profile.Log();
  EXPECT_TRUE(StopBackgroundRecorder(args.name));
  if (!test::WaitFor(ended, 30s)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the recorder did not end";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(Records(args.file));
  const auto [all, without] = Requests("/hls/", true);
  EXPECT_GE(server.Count("/hls/seg000.ts"), 1);
  EXPECT_GT(all, 2);  // probe, playlist, segments
  EXPECT_EQ(without, 0);
  EXPECT_EQ(profile.Log().find("s3cr3t"), std::string::npos) << profile.Log();
}

TEST_F(RequestHeadersRecordingTest, DirectRecordingNeedsTheOptionsOfItsArgumentString) {
  // Through the argument string and back, as the process reads it.
  const auto args = ParseRecorderArgs(ArgsOf(1, "direct.ts").Build());
  ASSERT_TRUE(args);
  {
    BackgroundRecorder recorder(*args, kFast);
    ASSERT_TRUE(recorder.Start(settings));
    std::thread stopper([&] {
      test::WaitFor([&] { return platform::FileSize(args->file) > 300'000; }, 30s);
      recorder.RequestStop();
    });
    recorder.RunUntilEnd();
    stopper.join();
    recorder.Finish();
    EXPECT_EQ(recorder.end(), RecorderEnd::Closed);
  }
  EXPECT_TRUE(Records(args->file));
  const auto [all, without] = Requests("/live.ts", false);
  EXPECT_GE(all, 1);
  EXPECT_EQ(without, 0);

  // The same stream from the entry without options: refused, no data, no file.
  const auto bare = ParseRecorderArgs(ArgsOf(2, "bare.ts").Build());
  ASSERT_TRUE(bare);
  BackgroundRecorder recorder(*bare, kFast);
  ASSERT_TRUE(recorder.Start(settings));
  recorder.RunUntilEnd();
  recorder.Finish();
  EXPECT_EQ(recorder.end(), RecorderEnd::NoData);
  EXPECT_FALSE(platform::FileExists(bare->file));
  const auto [after, withoutAfter] = Requests("/live.ts", false);
  EXPECT_GT(after, all) << "the recorder asked for the stream";
  EXPECT_EQ(withoutAfter, after - all);
}

TEST_F(RequestHeadersRecordingTest, RecordingInThePlayerSendsTheChannelsOptions) {
  playback::PlayerFacade facade;
  facade.SetPrimary(std::make_unique<playback::TVLCPlugin>(0, playback::testing::kDummyOutputs,
                                                           profile.dir().File("strimora.Vlc.ini")));
  ASSERT_EQ(facade.primary()->status(), 0);
  QuietView view;
  playback::SwitcherConfig config;
  config.env.extraOptions = playback::testing::kDummyOutputs;
  playback::ChannelSwitcher switcher(facade, *table, view, {}, config);
  // As the record button does: the chain, then the channel again with the button as sender.
  const auto record = [&](int index, const std::string& file) {
    switcher.SetPlayerVars({{"sout", InPlayerSoutChain("ts", file)}, {"no-sout-file-append", "1"}});
    EXPECT_TRUE(switcher.SwitchToChannel(index, playback::Sender::RecordButton));
    return switcher.WaitIdle();
  };
  const std::string file = profile.dir().File("Прямой.ts");
  ASSERT_TRUE(record(1, file));
  EXPECT_TRUE(test::WaitFor([&] { return platform::FileSize(file) > 300'000; }, 30s));
  switcher.Stop();
  ASSERT_TRUE(switcher.WaitIdle());
  EXPECT_TRUE(Records(file));
  const auto [all, without] = Requests("/live.ts", false);
  EXPECT_GE(all, 1);
  EXPECT_EQ(without, 0);

  const std::string bare = profile.dir().File("bare.ts");
  ASSERT_TRUE(record(2, bare));
  // The player gives up on the refused stream: its state leaves opening for error or end.
  playback::TVLCPlugin& player = *facade.primary();
  EXPECT_TRUE(test::WaitFor(
      [&] {
        const int state = player.GetState();
        return state == playback::kStateError || state == playback::kStateEnded;
      },
      20s))
      << player.GetState();
  switcher.Stop();
  ASSERT_TRUE(switcher.WaitIdle());
  EXPECT_LE(std::max(0LL, platform::FileSize(bare)), 0LL);
  const auto [after, withoutAfter] = Requests("/live.ts", false);
  EXPECT_GT(after, all);
  EXPECT_EQ(withoutAfter, after - all);
}

}  // namespace
}  // namespace strimora::recording
