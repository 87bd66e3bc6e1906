// Recording inside the player: the rules that choose the way and build the chain, and a real
// recording of a local HTTP TS stream through the duplicating chain while the picture plays.
#include "recording/player_recording.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/files.h"
#include "playback/playback_fixture.h"
#include "playback/vlc_plugin.h"
#include "recording/recording_fixture.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

namespace strimora::recording {
namespace {

using namespace std::chrono_literals;

TEST(PlayerRecordingRules, WayMuxChainAndInterface) {
  struct WayCase {
    std::string mux, address;
    RecordingWay way;
  } ways[] = {
      {"ts", "http://h/live.ts", RecordingWay::Player},
      {"TS", "udp://@239.1.1.1:1234", RecordingWay::Background},
      {"ts", "rtp://@239.1.1.1:5000", RecordingWay::Background},
      {"ts", "http://192.168.1.1:4022/udp/239.1.1.1:1234", RecordingWay::Player},  // LAN proxy
      {"dump", "http://h/live.ts", RecordingWay::Background},
      {"ps", "http://h/live.ts", RecordingWay::Player},
  };
  // The mux is matched in any case. udp and rtp multicast go to the background recorder, and so
  // does the dump mux. TS or PS over http, including an http proxy of a multicast group, are
  // recorded in the player.
  for (const auto& c : ways) EXPECT_EQ(ChooseRecordingWay(c.mux, c.address), c.way) << c.address;

  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{{"TS", "ts"},
                                                                                {"PS", "ps"},
                                                                                {"DUMP", "dump"},
                                                                                {"mp4", "ts"},
                                                                                {"mkv", "ts"},
                                                                                {"", "ts"}}) {
    // ts, ps and dump are lowered to small letters; any other mux, and the empty one, becomes ts.
    EXPECT_EQ(SafeRecordingMux(in), out) << in;
  }
  // The display keeps playing through the duplicate chain. Backslashes in the path become forward
  // slashes, and the path is quoted so the blank does not end it.
  EXPECT_EQ(InPlayerSoutChain("ts", "C:\\rec\\a b.ts"),
            "#duplicate{dst=display,dst=std{access=file,mux=ts,dst=\"C:/rec/a b.ts\"}}");
  EXPECT_EQ(RecorderInterface("Auto"), "Auto");
  EXPECT_EQ(RecorderInterface("192.168.1.5"), "192.168.1.5");
  EXPECT_EQ(RecorderInterface("192.168.1.1:4022"), "0.0.0.0");

  const auto button = ButtonRecorderArgs("udp://@239.1.1.1:1234", "ts", "/r/x.ts", "10.0.0.2:81");
  EXPECT_EQ(button.Build(), "|udp://@239.1.1.1:1234|ts|/r/x.ts|0|fbgrec|0.0.0.0|0|-1|");

  BackgroundRequest request;
  request.resolvedAddress = "http://h/s";
  request.channelName = "Кино: 1/2";
  request.mux = "PS";
  request.folder = "/rec";
  request.minutes = 90;
  request.prefix = "Вечер";
  const base::DateTime when = base::EncodeDate(2026, 1, 2) + base::EncodeTime(3, 4, 5);
  auto args = BackgroundRecorderArgs(request, when);
  // The file is folder, prefix, " - ", the channel name with ':' and '/' turned into '_', the
  // start time as -YYYYMMDD-HHMMSS and .mpg for the PS mux. The name keeps the channel as given,
  // and the minutes become the duration.
  EXPECT_EQ(args.file, "/rec/Вечер - Кино_ 1_2-20260102-030405.mpg");
  EXPECT_EQ(args.name, "Кино: 1/2");
  EXPECT_EQ(args.duration, "90");
  request.previewOnly = true;
  // A preview-only request gives the file "0" that RecorderOptions treats as a preview.
  EXPECT_EQ(BackgroundRecorderArgs(request, when).file, "0");
}

TEST(PlayerRecording, DuplicatedStreamRecordsWhileThePictureKeepsPlayingOverOneConnection) {
  STRIMORA_NEED_PROGRAM("ffmpeg");
  STRIMORA_NEED_PROGRAM("ffprobe");
  const std::string clip = testing::TsClip();
  ASSERT_FALSE(clip.empty());
  playback::testing::LoggedProfile profile;
  test::HttpTestServer server;
  testing::ServeLive(server, clip);
  const std::string file = profile.dir().File("Канал-20260101-000000.ts");

  playback::TVLCPlugin vlc(0, playback::testing::kDummyOutputs,
                           profile.dir().File("strimora.Vlc.ini"));
  ASSERT_EQ(vlc.status(), 0);
  vlc.SetVar("sout", InPlayerSoutChain("ts", file));
  vlc.SetVar("no-sout-file-append", "1");
  vlc.Play(server.Url("/live.ts"));
  // Recording time is counted from the first bytes in the file, so the later duration check does
  // not include the time spent starting up.
  ASSERT_TRUE(test::WaitFor([&] { return vlc.GetState() == playback::kStatePlaying; }, 15s));
  ASSERT_TRUE(test::WaitFor([&] { return platform::FileSize(file) > 0; }, 15s));
  const auto recordingStart = std::chrono::steady_clock::now();
  // The picture goes on: the player's clock moves while the file grows.
  ASSERT_TRUE(test::WaitFor([&] { return vlc.GetTime() >= 5; }, 20s)) << vlc.GetTime();
  const long long sizeAt5 = platform::FileSize(file);
  ASSERT_TRUE(test::WaitFor([&] { return platform::FileSize(file) > sizeAt5; }, 10s));
  EXPECT_TRUE(vlc.IsPlaying());
  vlc.Stop();
  const double recorded =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - recordingStart).count();

  // A single request shows the file was fed from the player's own connection. The probed length is
  // expected to match the wall-clock time of the recording within 3 s.
  EXPECT_EQ(server.Count("/live.ts"), 1) << "the recording uses the player's own connection";
  const auto probe = testing::ProbeFile(file);
  EXPECT_TRUE(probe.video);
  EXPECT_TRUE(probe.audio);
  EXPECT_NEAR(probe.duration, recorded, 3.0) << "recorded for " << recorded << " s";
  EXPECT_EQ(platform::FileSize(file) % 188, 0);
  EXPECT_TRUE(testing::ReadsToEnd(file));
}

}  // namespace
}  // namespace strimora::recording
