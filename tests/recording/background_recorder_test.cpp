// The background recorder in this process, with real libvlc and streams from 127.0.0.1: the
// duration end, the end when the file stops growing, a source that goes away, HLS through the
// relay, and the repair of a cut TS file. The recorder's clock is shortened (a "minute" of a
// few seconds, a stall limit of a few checks); the rules are the program's own.
#include "recording/background_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/files.h"
#include "playback/playback_fixture.h"
#include "playback/vlc_plugin.h"
#include "recording/recording_fixture.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

namespace strimora::recording {
namespace {

using namespace std::chrono_literals;
using playback::testing::LoggedProfile;
using testing::ProbeFile;
using testing::ReadsToEnd;
using testing::ServeLive;
using testing::TsClip;

// A "minute" of 4 s; twenty checks of 250 ms (5 s) without growth end a recording, long
// enough for a loaded machine to start the stream.
constexpr RecorderTiming kFast{250, 4000, 20, 8, 50};

// Every test here needs ffmpeg and ffprobe. TsClip makes a short TS clip with them, and an empty
// path means it could not. vlcConfig points the recorder's libvlc at the profile's own VLC
// settings file.
class BackgroundRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    STRIMORA_NEED_PROGRAM("ffmpeg");
    STRIMORA_NEED_PROGRAM("ffprobe");
    clip = TsClip();
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the test clip";
    settings.vlcConfig = profile.dir().File("strimora.Vlc.ini");
  }
  // Every recording is muxed as TS into the profile folder, in a file named after the channel. No
  // duration is set, so unless a test adds one the recording ends only by stall, failure or a stop
  // request.
  RecorderArgs Args(const std::string& address, const std::string& name) {
    RecorderArgs a;
    a.address = address;
    a.mux = "ts";
    a.file = profile.dir().File(name + ".ts");
    a.name = name;
    return a;
  }
  // Runs the recorder's own loop until it ends; after `limit` a stop request ends it and the
  // result is false.
  static bool RunFor(BackgroundRecorder& recorder, std::chrono::seconds limit) {
    std::atomic<bool> ended{false};
    std::thread loop([&] {
      recorder.RunUntilEnd();
      ended = true;
    });
    const bool inTime = test::WaitFor([&] { return ended.load(); }, limit);
    if (!inTime) recorder.RequestStop();
    loop.join();
    return inTime;
  }

  LoggedProfile profile;
  RecorderSettings settings;
  std::string clip;
};

// A duration of "1" is one recorder minute, 4 s with kFast; the status still shows it as 00:01:00.
// One request to the server proves the whole recording used a single connection, and a size that
// is a multiple of 188 shows whole TS packets.
TEST_F(BackgroundRecorderTest, RecordsForItsDurationOverOneConnectionAndEndsByItself) {
  test::HttpTestServer server;
  ServeLive(server, clip);
  RecorderArgs args = Args(server.Url("/live.ts"), "Канал: 1");
  args.duration = "1";
  BackgroundRecorder recorder(args, kFast);
  ASSERT_TRUE(recorder.Start(settings));
  std::string seen;
  // Status is sampled from another thread while RunFor blocks, and the loop keeps the first sample
  // that shows the TS recording line.
  std::thread watch([&] {
    test::WaitFor(
        [&] {
          seen = recorder.Status();
          return seen.find("Идёт запись [TS]") != std::string::npos;
        },
        20s);
  });
  ASSERT_TRUE(RunFor(recorder, 30s));
  watch.join();
  EXPECT_NE(seen.find("Идёт запись [TS]"), std::string::npos) << seen;
  // The status separates its lines with \r and its labels with a tab; the channel name appears as
  // given, colon included.
  EXPECT_NE(seen.find("\rКанал\t: Канал: 1\r"), std::string::npos) << seen;
  EXPECT_NE(seen.find("/00:01:00)"), std::string::npos) << seen;
  EXPECT_EQ(recorder.end(), RecorderEnd::Duration);
  recorder.Finish();

  EXPECT_EQ(server.Count("/live.ts"), 1);
  const long long size = platform::FileSize(args.file);
  ASSERT_GT(size, 0);
  EXPECT_EQ(size % 188, 0);
  const auto probe = ProbeFile(args.file);
  EXPECT_TRUE(probe.video);
  EXPECT_TRUE(probe.audio);
  EXPECT_GT(probe.duration, 2.0);
  EXPECT_TRUE(ReadsToEnd(args.file));
  EXPECT_EQ(profile.CountLines("bgrec end: duration"), 1) << profile.Log();
}

TEST_F(BackgroundRecorderTest, StalledStreamEndsWhenTheFileStopsGrowing) {
  // About four seconds of the clip, then silence on an open connection.
  testing::StallingServer server(clip, 500'000 + 77);
  RecorderArgs args = Args(server.Url(), "stall");
  BackgroundRecorder recorder(args, kFast);
  ASSERT_TRUE(recorder.Start(settings));
  ASSERT_TRUE(RunFor(recorder, 60s));
  // Nothing new arrives, so after twenty checks of 250 ms the recorder ends with NoData.
  EXPECT_EQ(recorder.end(), RecorderEnd::NoData);
  EXPECT_NE(recorder.Status().find("Остановлено"), std::string::npos) << recorder.Status();
  recorder.Finish();
  const long long size = platform::FileSize(args.file);
  ASSERT_GT(size, 100'000);
  EXPECT_EQ(size % 188, 0) << "cut back to whole packets";
  EXPECT_TRUE(ProbeFile(args.file).video);
  EXPECT_TRUE(ReadsToEnd(args.file));
  EXPECT_EQ(profile.CountLines("bgrec end: no data"), 1) << profile.Log();
}

TEST_F(BackgroundRecorderTest, SourceThatGoesAwayLeavesAFileThatPlaysToItsEnd) {
  test::HttpTestServer server;
  // The transfer breaks in the middle of a packet; every reconnection breaks the same way.
  ServeLive(server, clip, 700'001);
  RecorderArgs args = Args(server.Url("/live.ts"), "drop");
  BackgroundRecorder recorder(args, kFast);
  ASSERT_TRUE(recorder.Start(settings));
  // The longer limit leaves room for the reconnections before the stall rule ends the recording.
  ASSERT_TRUE(RunFor(recorder, 90s));
  EXPECT_EQ(recorder.end(), RecorderEnd::NoData);
  recorder.Finish();
  const long long size = platform::FileSize(args.file);
  ASSERT_GT(size, 100'000);
  EXPECT_EQ(size % 188, 0);
  EXPECT_TRUE(ProbeFile(args.file).video);
  EXPECT_TRUE(ReadsToEnd(args.file));
}

// Nothing listens on the free port, so no byte arrives. The recorder ends with NoData and logs 0
// bytes, and no file is left behind.
TEST_F(BackgroundRecorderTest, DeadAddressLeavesNoFile) {
  const int port = test::FreeLoopbackPort();
  RecorderArgs args = Args("http://127.0.0.1:" + std::to_string(port) + "/none.ts", "dead");
  BackgroundRecorder recorder(args, kFast);
  ASSERT_TRUE(recorder.Start(settings));
  ASSERT_TRUE(RunFor(recorder, 60s));
  EXPECT_EQ(recorder.end(), RecorderEnd::NoData);
  recorder.Finish();
  EXPECT_FALSE(platform::FileExists(args.file));
  EXPECT_EQ(profile.CountLines("bgrec end: no data, 0 bytes"), 1) << profile.Log();
}

TEST_F(BackgroundRecorderTest, HlsAddressIsRecordedThroughTheRelay) {
  test::TempDir hls;
  // ffmpeg cuts 8 s of the clip into 2 s VOD segments. The server then serves each file of the
  // folder under its own name.
  ASSERT_EQ(test::RunShell("ffmpeg -hide_banner -loglevel error -y -i '" + clip +
                           "' -t 8 -c copy -f hls -hls_time 2 -hls_playlist_type vod "
                           "-hls_segment_filename '" +
                           hls.path() + "/seg%03d.ts' '" + hls.path() + "/index.m3u8'"),
            0);
  test::HttpTestServer server;
  for (const std::string& name : platform::ListFolder(hls.path())) {
    server.File("/" + name, hls.File(name));
  }
  // The hls: prefix sends the stream through the relay. libvlc plays the relay's loopback tcp
  // address, while the status keeps the address as given.
  RecorderArgs args = Args("hls:" + server.Url("/index.m3u8"), "hls");
  BackgroundRecorder recorder(args, kFast);
  ASSERT_TRUE(recorder.Start(settings));
  EXPECT_TRUE(recorder.PlayedAddress().starts_with("tcp://127.0.0.1:")) << recorder.PlayedAddress();
  EXPECT_NE(recorder.Status().find("hls:http://127.0.0.1:"), std::string::npos)
      << "the status shows the address as given";
  // The stopper ends the recording once it has 300'000 bytes; a requested stop counts as Closed
  // and not as NoData.
  std::thread stopper([&] {
    test::WaitFor([&] { return platform::FileSize(args.file) > 300'000; }, 30s);
    recorder.RequestStop();
  });
  EXPECT_TRUE(RunFor(recorder, 40s));
  stopper.join();
  EXPECT_EQ(recorder.end(), RecorderEnd::Closed);
  recorder.Finish();
  EXPECT_GE(server.Count("/index.m3u8"), 1);
  // The first segment is fetched exactly once, so the relay does not restart the playlist from the
  // beginning.
  EXPECT_EQ(server.Count("/seg000.ts"), 1);
  const auto probe = ProbeFile(args.file);
  EXPECT_TRUE(probe.video);
  EXPECT_TRUE(probe.audio);
  EXPECT_TRUE(ReadsToEnd(args.file));
}

// RecorderOptions returns name and value pairs in order, and a later pair for a name overrides an
// earlier one. So the test looks for single pairs, and an empty value stands for removal.
TEST(RecorderRules, OptionsOfEachKindOfRecording) {
  RecorderArgs ts;
  ts.address = "http://h/s";
  ts.mux = "ts";
  ts.file = "/rec/a b.ts";
  ts.audio = "2";
  RecorderSettings settings;
  auto has = [](const auto& options, const std::string& name, const std::string& value) {
    for (const auto& [n, v] : options) {
      if (n == name && v == value) return true;
    }
    return false;
  };
  // Recording to a file gives the dummy video output. With no interface set, no miface-addr pair
  // is written.
  auto o = RecorderOptions(ts, settings, 12);
  EXPECT_TRUE(has(o, "sout", "#std{access=file,mux=ts,dst=\"/rec/a b.ts\"}"));
  EXPECT_TRUE(has(o, "audio-track", "2"));
  EXPECT_TRUE(has(o, "vout", "dummy"));
  EXPECT_TRUE(has(o, "network-caching", "1500"));
  EXPECT_FALSE(has(o, "miface-addr", "Auto"));

  settings.transcode = "vcodec=h264";
  settings.soutAll = 1;
  ts.iface = "192.168.1.5";
  ts.audio = "rus";
  // A transcode setting wraps the std part as #transcode{...}:std{...}. A non-numeric audio value
  // such as "rus" becomes audio-language, where "2" above became audio-track.
  o = RecorderOptions(ts, settings, 12);
  EXPECT_TRUE(
      has(o, "sout", "#transcode{vcodec=h264}:std{access=file,mux=ts,dst=\"/rec/a b.ts\"}"));
  EXPECT_TRUE(has(o, "sout-all", "1"));
  EXPECT_TRUE(has(o, "miface", "192.168.1.5"));
  EXPECT_TRUE(has(o, "audio-language", "rus"));
  // sout-all removes the language choice again after it was set.
  EXPECT_TRUE(has(o, "audio-language", ""));

  RecorderArgs dump = ts;
  dump.mux = "dump";
  // With the dump mux the file is written by the dump demuxer, and sout is cleared.
  o = RecorderOptions(dump, {}, 12);
  EXPECT_TRUE(has(o, "demux", "dump"));
  EXPECT_TRUE(has(o, "demuxdump-file", "/rec/a b.ts"));
  // The "sout" set first is removed again: the last word on it is the empty value.
  std::string lastSout = "?";
  for (const auto& [n, v] : o) {
    if (n == "sout") lastSout = v;
  }
  EXPECT_EQ(lastSout, "");

  RecorderArgs preview = ts;
  preview.file = "0";
  // A file of "0" means a preview: the picture is shown deinterlaced and not sent to the dummy
  // output.
  o = RecorderOptions(preview, {}, 12);
  EXPECT_TRUE(has(o, "video-filter", "deinterlace"));
  EXPECT_FALSE(has(o, "vout", "dummy"));

  // An hls: prefix always uses the relay. A plain .m3u8 address uses it only when relay is on, and
  // a .ts address never does.
  EXPECT_TRUE(RecorderUsesRelay("hls:http://h/a.m3u8", {.relay = false}, 12));
  EXPECT_FALSE(RecorderUsesRelay("http://h/a.m3u8", {.relay = false}, 12));
  EXPECT_TRUE(RecorderUsesRelay("http://h/a.m3u8", {.relay = true}, 12));
  EXPECT_FALSE(RecorderUsesRelay("http://h/a.ts", {.relay = true}, 12));
}

// A file whose first byte is 0x47 is cut to the largest multiple of 188. For example, 614 bytes
// become 564 and 100 bytes become 0. A file with another first byte is left at its size. Every
// case expects TrimToWholePackets to report success.
TEST(RecorderRules, TsFilesAreCutBackToWholePackets) {
  test::TempDir dir;
  struct Case {
    size_t size;
    char first;
    size_t expected;
  } cases[] = {{188 * 3 + 50, 0x47, 188 * 3},
               {188 * 2, 0x47, 188 * 2},
               {100, 0x47, 0},
               {188 * 3 + 50, 0x00, 188 * 3 + 50}};
  for (const auto& c : cases) {
    const std::string file = dir.File("f.ts");
    std::string data(c.size, '\x11');
    data[0] = c.first;
    test::WriteFile(file, data);
    EXPECT_TRUE(TrimToWholePackets(file));
    EXPECT_EQ(platform::FileSize(file), static_cast<long long>(c.expected)) << c.size;
  }
}

}  // namespace
}  // namespace strimora::recording
