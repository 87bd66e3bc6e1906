// The mosaic check: grid growth, "cellsparams", captions, the notify address, the walk's
// attempts and snapshot rule with scripted hooks, and a walk over six channels (two dead)
// played by the installed libvlc into an X window, with the notify requests received by a
// local server.
#include "playback/mosaic.h"

#include <map>
#include <mutex>

#include "net/http.h"
#include "platform/files.h"
#include "playback/vlc_plugin.h"
#include "playback_fixture.h"
#include "support/http_test_server.h"
#include "support/x_window.h"
#include "support/xvfb.h"

namespace strimora::playback {
namespace {

using namespace std::chrono_literals;
using testing::LoggedProfile;
using testing::TestClip;

// Each step adds a column when the grid is square, else a row: 4 gives 2x2, 5 needs a column
// (3x2), and 7 exceeds 6 cells, so a row follows (3x3).
TEST(MosaicGridTest, GrowsAColumnWhenSquareElseARow) {
  const std::pair<int, MosaicGrid> cases[] = {
      {0, {1, 1}},  {1, {1, 1}},  {2, {2, 1}},  {3, {2, 2}},  {4, {2, 2}},
      {5, {3, 2}},  {7, {3, 3}},  {10, {4, 3}}, {12, {4, 3}}, {13, {4, 4}},
      {17, {5, 4}}, {21, {5, 5}}, {26, {6, 5}},
  };
  for (const auto& [count, want] : cases) {
    const MosaicGrid grid = MosaicGridFor(count);
    EXPECT_EQ(grid.columns, want.columns) << count;
    EXPECT_EQ(grid.rows, want.rows) << count;
    // The grid always has room for every channel; 0 channels still gets one cell.
    EXPECT_GE(grid.cells(), count);
  }
}

TEST(MosaicParamsTest, FourNumbersWithDefaultsForBadFields) {
  struct Case {
    const char* text;
    int firstWait, attempts, reswitch, attemptWait;  // seconds, count, count, seconds
  };
  // Fields are firstWait;attempts;reswitch;attemptWait. A field that is not a number, or is out of
  // range, takes its default: 0 attempts and 0 reswitch fall back, and so does a wait of -1. A
  // wait of 0 is kept. Spaces around fields and a trailing ';' are allowed.
  const Case cases[] = {
      {"5;14;3;1;", 5, 14, 3, 1}, {"2;4;2;0", 2, 4, 2, 0},    {"", 5, 14, 3, 1},
      {"x;7", 5, 7, 3, 1},        {"1;0;0;-1;", 1, 14, 3, 1}, {" 3 ; 9 ;1;2;", 3, 9, 1, 2},
  };
  for (const Case& c : cases) {
    const MosaicParams p = ParseCellsParams(c.text);
    EXPECT_EQ(p.firstWait, std::chrono::seconds(c.firstWait)) << c.text;
    EXPECT_EQ(p.attempts, c.attempts) << c.text;
    EXPECT_EQ(p.reswitchEvery, c.reswitch) << c.text;
    EXPECT_EQ(p.attemptWait, std::chrono::seconds(c.attemptWait)) << c.text;
  }
}

TEST(MosaicCaptionTest, StatesMarkTheCaption) {
  // The caption is padded with a space on each side; Checking adds "… " and Failed adds "[!] "
  // before the number.
  EXPECT_EQ(MosaicCellCaption(3, "Первый", MosaicCellState::Idle), " 3. Первый ");
  EXPECT_EQ(MosaicCellCaption(3, "Первый", MosaicCellState::Checking), " … 3. Первый ");
  EXPECT_EQ(MosaicCellCaption(12, "News", MosaicCellState::Failed), " [!] 12. News ");
}

TEST(MosaicNotifyTest, PlaceholdersAreReplacedAndEncoded) {
  struct Case {
    const char* pattern;
    const char* expected;
  };
  // The address has a space, '?', '&' and '=' in it, so %MRL% shows that the whole value is
  // percent-encoded, ':' and '/' included.
  const std::string mrl = "http://h/a b.ts?x=1&y=2";
  // The placeholders match in any case (%MRL% here, %mrl% in the walk). A lone '%' stays as it is.
  // A scheme other than http or https, an empty pattern or no scheme at all gives an empty
  // address, which means no notification.
  const Case cases[] = {
      {"http://mon/fail?n=%num%&name=%name%", "http://mon/fail?n=7&name=%D0%A0%D0%A2%D0%A0%20%2B1"},
      {"https://mon/f?u=%MRL%", "https://mon/f?u=http%3A%2F%2Fh%2Fa%20b.ts%3Fx%3D1%26y%3D2"},
      {"http://mon/%num%/%num%?p=100%", "http://mon/7/7?p=100%"},
      {"ftp://mon/%num%", ""},
      {"", ""},
      {"mon/%num%", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MosaicNotifyAddress(c.pattern, 7, mrl, "РТР +1"), c.expected) << c.pattern;
  }
  // A name that holds a placeholder's text is not replaced a second time.
  EXPECT_EQ(MosaicNotifyAddress("http://m/?a=%name%&b=%num%", 2, "", "%num%"),
            "http://m/?a=%25num%25&b=2");
}

// Hooks that record what the walk asks for; `pictures` says which channels "show" a picture:
// a snapshot request then writes a file of that many bytes.
struct ScriptedPlayer {
  // Folder the fake snapshots are written to; the checker is given the same folder.
  std::string folder;
  std::map<int, long long> pictures;
  // The hooks run on the checker's thread, so each hook, and the test reading these fields, takes
  // this lock.
  std::mutex mutex;
  // Set by switchTo and read by takeSnapshot, so a snapshot is of the channel switched to last.
  int current = 0;
  std::vector<int> switches;
  // Counts snapshot requests and also makes each file name unique.
  int snapshots = 0;
  std::vector<std::pair<int, std::string>> results;
  std::vector<std::string> notified;
  int stops = 0;

  MosaicHooks Hooks() {
    MosaicHooks h;
    h.switchTo = [this](int channel) {
      std::lock_guard lock(mutex);
      current = channel;
      switches.push_back(channel);
    };
    h.takeSnapshot = [this] {
      std::lock_guard lock(mutex);
      ++snapshots;
      const auto it = pictures.find(current);
      // A channel with no entry writes no file, like a player that shows no picture.
      if (it == pictures.end()) return;
      test::WriteFile(platform::JoinPath(folder, "vlcsnap-" + std::to_string(snapshots) + ".jpg"),
                      std::string(static_cast<size_t>(it->second), 'j'));
    };
    h.playerState = [] { return 3; };
    h.stop = [this] {
      std::lock_guard lock(mutex);
      ++stops;
    };
    h.checking = [](int) {};
    h.done = [this](int channel, const std::string& jpeg) {
      std::lock_guard lock(mutex);
      results.emplace_back(channel, jpeg);
    };
    h.notify = [this](const std::string& address) {
      std::lock_guard lock(mutex);
      notified.push_back(address);
    };
    return h;
  }
};

// Every wait is 1 ms so the walk runs without delay; only the attempt count and the re-switch
// interval vary.
MosaicParams FastParams(int attempts, int reswitchEvery) {
  MosaicParams p;
  p.firstWait = 1ms;
  p.attempts = attempts;
  p.reswitchEvery = reswitchEvery;
  p.attemptWait = 1ms;
  p.reswitchPause = 1ms;
  p.afterStop = 1ms;
  return p;
}

TEST(MosaicCheckerTest, DeadChannelUsesEveryAttemptAndSmallSnapshotsCountAsNone) {
  test::TempDir dir;
  ScriptedPlayer player;
  player.folder = dir.path();
  // The 500-byte file counts as no picture, while the 4000-byte file is taken as the thumbnail.
  player.pictures = {{1, 4000}, {2, 500}};  // channel 2's snapshot is too small; 3 shows nothing
  std::vector<MosaicChannel> channels = {
      {"One", "http://a/1"}, {"Two", "http://a/2"}, {"Three", "http://a/3"}};
  {
    // Five attempts, re-switching every two, with a notify pattern that carries only the number.
    MosaicChecker checker(player.Hooks(), dir.path(), FastParams(5, 2), "http://mon/?n=%num%",
                          channels);
    // The walk begins at channel 2, not channel 1.
    checker.Start(2);
    // The checker is destroyed at the end of this block, before the recorded results are read.
    ASSERT_TRUE(test::WaitFor([&] { return checker.checksDone() >= 3; }, 20s));
  }
  std::lock_guard lock(player.mutex);
  ASSERT_GE(player.results.size(), 3u);
  // From channel 2, wrapping after the last.
  EXPECT_EQ(player.results[0].first, 2);
  EXPECT_EQ(player.results[1].first, 3);
  EXPECT_EQ(player.results[2].first, 1);
  // A channel without a good snapshot reports an empty picture.
  EXPECT_TRUE(player.results[0].second.empty());
  EXPECT_TRUE(player.results[1].second.empty());
  EXPECT_EQ(player.results[2].second, std::string(4000, 'j'));
  // Channels 2 and 3: five snapshots each, switched at the start and again before attempts 2
  // and 4; channel 1 stops at its first snapshot.
  const std::vector<int> switches(player.switches.begin(), player.switches.begin() + 7);
  EXPECT_EQ(switches, (std::vector<int>{2, 2, 2, 3, 3, 3, 1}));
  ASSERT_GE(player.notified.size(), 2u);
  // Only the two dead channels are notified, in walk order, with %num% replaced by the channel
  // number.
  EXPECT_EQ(player.notified[0], "http://mon/?n=2");
  EXPECT_EQ(player.notified[1], "http://mon/?n=3");
  // At least one stop for each of the three checked channels.
  EXPECT_GE(player.stops, 3);
  EXPECT_TRUE(MosaicSnapshotFiles(dir.path()).empty());  // nothing is left behind
}

TEST(MosaicCheckerTest, StopEndsAWaitAtOnce) {
  test::TempDir dir;
  ScriptedPlayer player;
  player.folder = dir.path();
  MosaicParams params = FastParams(3, 3);
  // A ten-minute first wait keeps the walk in that wait, so only RequestStop can end it within the
  // test's time.
  params.firstWait = 10min;
  MosaicChecker checker(player.Hooks(), dir.path(), params, "", {{"One", "x"}});
  checker.Start(1);
  // Waiting for the first switch makes sure the stop arrives during the first wait, not before the
  // walk begins.
  ASSERT_TRUE(test::WaitFor(
      [&] {
        std::lock_guard lock(player.mutex);
        return !player.switches.empty();
      },
      10s));
  const auto asked = std::chrono::steady_clock::now();
  checker.RequestStop();
  EXPECT_TRUE(test::WaitFor([&] { return !checker.running(); }, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  std::lock_guard lock(player.mutex);
  EXPECT_TRUE(player.results.empty());  // a stopped check reports nothing
}

// Taken as a thumbnail only if it is longer than 500 bytes and starts with the JPEG start-of-image
// marker FF D8.
bool IsJpeg(const std::string& data) {
  return data.size() > 500 && static_cast<unsigned char>(data[0]) == 0xFF &&
         static_cast<unsigned char>(data[1]) == 0xD8;
}

TEST(MosaicWalkTest, SixChannelsTwoDeadGiveFourThumbnailsAndTwoNotifications) {
  STRIMORA_NEED_PROGRAM("ffmpeg");
  STRIMORA_NEED_PROGRAM("Xvfb");
  LoggedProfile profile;
  const std::string ts = TestClip("ts");
  ASSERT_FALSE(ts.empty()) << "ffmpeg could not make the test clip";
  test::Xvfb server;
  ASSERT_FALSE(server.display().empty()) << "no Xvfb server could be started";
  test::EnvGuard display("DISPLAY", server.display().c_str());
  test::EnvGuard bus("DBUS_SESSION_BUS_ADDRESS",
                     test::UnreachableSessionBus(profile.dir().path()).c_str());
  test::XWindow window(server.display());
  ASSERT_NE(window.id(), 0u);

  test::HttpTestServer streams;
  test::HttpTestServer monitor;
  ASSERT_TRUE(streams.ok() && monitor.ok());
  // Channel 3 has no file on the stream server, so its request fails there.
  for (const char* path : {"/1.ts", "/2.ts", "/4.ts", "/6.ts"}) streams.File(path, ts);
  monitor.Status("/fail", 200, "ok");
  std::vector<MosaicChannel> channels;
  for (int i = 1; i <= 6; ++i) {
    channels.push_back(
        {"Канал " + std::to_string(i), streams.Url("/" + std::to_string(i) + ".ts")});
  }
  // Channel 5 points at another loopback port, so it is the second dead channel, and it fails
  // differently from channel 3.
  channels[4].mrl = "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/5.ts";

  const std::string folder = profile.dir().File("tmp");
  ASSERT_TRUE(platform::CreateFolder(folder));
  TVLCPlugin vlc(window.id(), "aout=dummy,vout=xcb_x11,avcodec-hw=none",
                 profile.dir().File("strimora.Vlc.ini"));
  ASSERT_EQ(vlc.status(), 0);
  // VLC writes its snapshots as jpg into the same folder the checker is given, which is where it
  // looks for them.
  vlc.SetVar("snapshot-format", "jpg");
  vlc.SetVar("snapshot-path", folder);

  // The engine's first play loads its modules, which takes long in sanitizer builds: done
  // before the walk, so that every channel's check sees the same engine.
  vlc.Play(channels[0].mrl);
  ASSERT_TRUE(test::WaitFor([&] { return vlc.GetTime() >= 1; }, 60s));
  vlc.Stop();

  std::mutex mutex;
  std::map<int, std::string> results;
  MosaicHooks hooks;
  hooks.switchTo = [&](int channel) { vlc.Play(channels[static_cast<size_t>(channel - 1)].mrl); };
  hooks.takeSnapshot = [&] { vlc.TakeSnapshot(""); };
  hooks.playerState = [&] { return vlc.GetState(); };
  hooks.stop = [&] { vlc.Stop(); };
  hooks.checking = [](int) {};
  hooks.done = [&](int channel, const std::string& jpeg) {
    std::lock_guard lock(mutex);
    results.emplace(channel, jpeg);
  };
  // Generous for sanitizer builds, where the engine starts slowly; a live channel stops at its
  // first good snapshot, so only the dead ones use every attempt.
  MosaicParams params = ParseCellsParams("1;20;6;1;");
  params.reswitchPause = 500ms;
  params.afterStop = 100ms;
  {
    MosaicChecker checker(std::move(hooks), folder, params,
                          monitor.Url("/fail?num=%num%&name=%name%&mrl=%mrl%"), channels);
    checker.Start(1);
    ASSERT_TRUE(test::WaitFor([&] { return checker.checksDone() >= 6; }, 240s))
        << checker.checksDone();
  }
  vlc.Stop();
  std::lock_guard lock(mutex);
  // operator[] inserts an empty string for a channel that never reported, so a missing live result
  // fails IsJpeg.
  for (const int live : {1, 2, 4, 6}) EXPECT_TRUE(IsJpeg(results[live])) << live;
  for (const int dead : {3, 5}) EXPECT_TRUE(results[dead].empty()) << dead;

  const auto requests = monitor.Requests();
  // Exactly two requests: the live channels send none.
  ASSERT_EQ(requests.size(), 2u);
  // The name is percent-encoded as UTF-8, and the mrl is encoded the same way net::UrlEncode with
  // true encodes it.
  EXPECT_EQ(requests[0].query, "num=3&name=%D0%9A%D0%B0%D0%BD%D0%B0%D0%BB%203&mrl=" +
                                   net::UrlEncode(channels[2].mrl, true));
  EXPECT_EQ(requests[1].query, "num=5&name=%D0%9A%D0%B0%D0%BD%D0%B0%D0%BB%205&mrl=" +
                                   net::UrlEncode(channels[4].mrl, true));
  EXPECT_NE(requests[0].query.find("mrl=http%3A%2F%2F127.0.0.1%3A"), std::string::npos);
}

}  // namespace
}  // namespace strimora::playback
