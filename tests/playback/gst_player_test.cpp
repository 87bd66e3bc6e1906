// The GStreamer engine on real media: a clip file and an HTTP transport stream drawn into an X
// window of a private Xvfb server, pause, seek, volume, crop, stop, and a multicast stream
// sent by the test on loopback.
#include "playback/gst_player.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include "playback_fixture.h"
#include "support/http_test_server.h"
#include "support/x_window.h"
#include "support/xvfb.h"

namespace strimora::playback {
namespace {

using namespace std::chrono_literals;
using testing::LoggedProfile;
using testing::TestClip;

TEST(GstVolumeCurve, FacadeValuesMapToAttenuationAndBack) {
  struct Case {
    int volume, attenuation, readBack;
  };
  const Case cases[] = {{0, -10000, 0},   {1, -9999, 0},   {2, -7233, 55},
                        {10, -2817, 143}, {50, -598, 188}, {90, -81, 198},
                        {100, 0, 200},    {150, 0, 200},   {-5, -10000, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(GstAttenuationForVolume(c.volume), c.attenuation) << c.volume;
    EXPECT_EQ(GstVolumeForAttenuation(GstAttenuationForVolume(c.volume)), c.readBack) << c.volume;
  }
  EXPECT_DOUBLE_EQ(GstGainForAttenuation(0), 1.0);
  EXPECT_DOUBLE_EQ(GstGainForAttenuation(-10000), 0.0);
  EXPECT_NEAR(GstGainForAttenuation(-2000), 0.1, 1e-9);  // -20 dB
}

TEST(GstMrlForm, MulticastLosesTheAtAndNamesTheInterface) {
  struct Case {
    const char* address;
    const char* setting;
    const char* expected;
  };
  const Case cases[] = {
      {"udp://@239.0.0.1:1234", "127.0.0.1", "udp://239.0.0.1:1234?multicast-iface=lo"},
      {"rtp://@239.0.0.1:5000", "127.0.0.1", "rtp://239.0.0.1:5000?multicast-iface=lo"},
      {"udp://@239.0.0.1:1234", "Auto", "udp://239.0.0.1:1234"},
      {"udp://@239.0.0.1:1234", "", "udp://239.0.0.1:1234"},
      {"udp://@239.0.0.1:1234", "192.0.2.77", "udp://239.0.0.1:1234"},     // no such interface
      {"udp://@239.0.0.1:1234", "10.0.0.5:4022", "udp://239.0.0.1:1234"},  // a proxy, not ours
      {"http://127.0.0.1:8080/a.ts", "127.0.0.1", "http://127.0.0.1:8080/a.ts"},
      {"/media/clip one.mkv", "", "file:///media/clip%20one.mkv"},
  };
  ASSERT_TRUE(InitGstreamerEngine());
  for (const Case& c : cases) EXPECT_EQ(GstMrl(c.address, c.setting), c.expected) << c.address;
}

class GstPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    STRIMORA_NEED_PROGRAM("ffmpeg");
    STRIMORA_NEED_PROGRAM("Xvfb");
    clip = TestClip();
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the test clip";
    ASSERT_FALSE(server.display().empty()) << "no Xvfb server could be started";
    window = std::make_unique<test::XWindow>(server.display());
    ASSERT_NE(window->id(), 0u);
    ASSERT_TRUE(InitGstreamerEngine());
  }
  // Whether the picture (testsrc: colour bars, never all black) reached the window.
  bool WindowShowsPicture() const {
    for (int x = 20; x < 320; x += 40) {
      if (window->PixelAt(x, 60) != 0) return true;
    }
    return false;
  }

  LoggedProfile profile;
  test::Xvfb server;
  test::EnvGuard display{"DISPLAY", nullptr};
  test::EnvGuard bus{"DBUS_SESSION_BUS_ADDRESS",
                     test::UnreachableSessionBus(profile.dir().path()).c_str()};
  std::unique_ptr<test::XWindow> window;
  std::string clip;
};

TEST_F(GstPlaybackTest, FilePlaysIntoTheWindowPausesSeeksAndStopReleases) {
  test::EnvGuard shown("DISPLAY", server.display().c_str());
  GstPlayer player(window->id());
  EXPECT_EQ(player.GetTime(), -20);  // no pipeline yet
  ASSERT_TRUE(player.PlayMrl(clip));
  ASSERT_TRUE(test::WaitFor([&] { return player.GetTime() >= 1 || player.Failed(); }, 20s));
  ASSERT_FALSE(player.Failed()) << player.ErrorText();
  EXPECT_EQ(player.GetLength(), 10);
  EXPECT_TRUE(player.HasVideoFrame());
  EXPECT_TRUE(test::WaitFor([&] { return WindowShowsPicture(); }, 10s));
  EXPECT_TRUE(player.IsPlaying());
  EXPECT_EQ(profile.CountLines("gstplaymrl \"" + clip + "\" playing"), 1);

  // Pause holds the time; a second pause runs again.
  player.Pause();
  ASSERT_TRUE(test::WaitFor([&] { return !player.IsPlaying(); }, 5s));
  const int64_t held = player.GetTime();
  EXPECT_FALSE(test::WaitFor([&] { return player.GetTime() > held + 1; }, 1500ms));
  player.Pause();
  ASSERT_TRUE(test::WaitFor([&] { return player.IsPlaying(); }, 5s));

  player.SetTime(7);
  EXPECT_TRUE(test::WaitFor([&] { return player.GetTime() >= 7; }, 10s)) << player.GetTime();
  player.SetVolume(50);
  EXPECT_EQ(player.GetVolume(), 188);
  // A crop keeps playing (the filter renegotiates the smaller picture).
  player.SetCrop(true, 10, 10, 100, 80);
  EXPECT_TRUE(test::WaitFor([&] { return player.GetTime() >= 8; }, 10s));
  EXPECT_FALSE(player.Failed()) << player.ErrorText();

  player.Stop();
  EXPECT_FALSE(player.HasPipeline());
  EXPECT_EQ(player.GetTime(), -20);
  EXPECT_EQ(player.GetLength(), -20);
  // Playing again builds a new pipeline from the start.
  ASSERT_TRUE(player.PlayMrl(clip));
  EXPECT_TRUE(test::WaitFor([&] { return player.GetTime() >= 1; }, 20s));
  EXPECT_LT(player.GetTime(), 7);
  EXPECT_EQ(player.GetVolume(), 188);  // the volume carries over
}

TEST_F(GstPlaybackTest, HttpTransportStreamPlaysAndADeadAddressFails) {
  test::EnvGuard shown("DISPLAY", server.display().c_str());
  const std::string ts = TestClip("ts");
  ASSERT_FALSE(ts.empty());
  test::HttpTestServer http;
  ASSERT_TRUE(http.ok());
  http.File("/live.ts", ts);
  GstPlayer player(window->id());
  ASSERT_TRUE(player.PlayMrl(http.Url("/live.ts")));
  ASSERT_TRUE(test::WaitFor([&] { return player.GetTime() >= 2 || player.Failed(); }, 20s));
  EXPECT_FALSE(player.Failed()) << player.ErrorText();
  EXPECT_TRUE(player.HasVideoFrame());
  EXPECT_TRUE(test::WaitFor([&] { return WindowShowsPicture(); }, 10s));
  // The player picks the X sink itself (Xvfb has no Xv, so the plain one): left to `playbin`,
  // the DRM sink is tried first and takes over a second to fail.
  EXPECT_EQ(player.VideoSinkName(), "ximagesink");

  player.PlayMrl(http.Url("/missing.ts"));  // 404
  EXPECT_TRUE(test::WaitFor([&] { return player.Failed(); }, 10s));
  EXPECT_FALSE(player.HasVideoFrame());
  player.Stop();
}

// Sends `file` to group:port from 127.0.0.1 in 7-packet datagrams at about 2 Mbit/s, from the
// start again at its end, until stopped or 60 s have passed.
class MulticastSender {
 public:
  MulticastSender(const std::string& file, const std::string& group, int port)
      : data_(test::ReadFile(file)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    in_addr local{};
    ::inet_pton(AF_INET, "127.0.0.1", &local);
    ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local);
    const unsigned char loop = 1;
    ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    to_.sin_family = AF_INET;
    to_.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, group.c_str(), &to_.sin_addr);
    thread_ = std::thread([this] { Run(); });
  }
  ~MulticastSender() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

 private:
  void Run() {
    constexpr size_t kDatagram = 7 * 188;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    size_t at = 0;
    while (!stop_ && std::chrono::steady_clock::now() < deadline && data_.size() >= kDatagram) {
      if (at + kDatagram > data_.size()) at = 0;
      ::sendto(fd_, data_.data() + at, kDatagram, 0, reinterpret_cast<sockaddr*>(&to_), sizeof to_);
      at += kDatagram;
      std::this_thread::sleep_for(5ms);  // pacing of the stream, not a synchronisation
    }
  }
  std::string data_;
  int fd_ = -1;
  sockaddr_in to_{};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(GstPlaybackTest, MulticastStreamOnLoopbackPlays) {
  test::EnvGuard shown("DISPLAY", server.display().c_str());
  const std::string ts = TestClip("ts");
  ASSERT_FALSE(ts.empty());
  std::mt19937 random{std::random_device{}()};
  const std::string group =
      "239.253." + std::to_string(random() % 200 + 20) + "." + std::to_string(random() % 200 + 20);
  const int port = 42000 + static_cast<int>(random() % 2000);
  const std::string mrl = GstMrl("udp://@" + group + ":" + std::to_string(port), "127.0.0.1");
  ASSERT_NE(mrl.find("multicast-iface=lo"), std::string::npos) << mrl;

  GstPlayer player(window->id());
  ASSERT_TRUE(player.PlayMrl(mrl));
  MulticastSender sender(ts, group, port);
  ASSERT_TRUE(test::WaitFor([&] { return player.HasVideoFrame() || player.Failed(); }, 20s));
  EXPECT_FALSE(player.Failed()) << player.ErrorText();
  EXPECT_TRUE(test::WaitFor([&] { return WindowShowsPicture(); }, 10s));
  player.Stop();
}

}  // namespace
}  // namespace strimora::playback
