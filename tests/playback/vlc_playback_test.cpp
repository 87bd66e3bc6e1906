// Real playback through the installed libvlc: a generated 10-second clip with dummy outputs,
// stream output to a file, the engine's log, a snapshot of video drawn into an X window of a
// private Xvfb server, multicast membership, the facade, and calls from two threads.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "base/text.h"
#include "platform/process.h"
#include "playback/player_facade.h"
#include "playback/vlc_plugin.h"
#include "playback_fixture.h"

namespace strimora::playback {
namespace {

using namespace std::chrono_literals;
using testing::kDummyOutputs;
using testing::LoggedProfile;
using testing::TestClip;

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clip = TestClip();
    STRIMORA_NEED_PROGRAM("ffmpeg");
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the test clip";
  }
  LoggedProfile profile;
  std::string config = profile.dir().File("strimora.Vlc.ini");
  std::string clip;
};

TEST_F(PlaybackTest, ClipPlaysPausesResumesSeeksAndStops) {
  TVLCPlugin vlc(0, kDummyOutputs, config);
  ASSERT_EQ(vlc.status(), 0);
  EXPECT_EQ(vlc.Play(clip), 0);
  EXPECT_EQ(vlc.CurrentMrl(), clip);
  ASSERT_TRUE(test::WaitFor([&] { return vlc.GetState() == kStatePlaying; }, 10s));
  EXPECT_TRUE(vlc.IsPlaying());
  ASSERT_TRUE(test::WaitFor([&] { return vlc.GetTime() >= 1; }, 5s)) << vlc.GetTime();
  EXPECT_EQ(vlc.GetLength(), 10);
  EXPECT_GT(vlc.GetPosition(), 0.0f);

  vlc.Pause();
  ASSERT_TRUE(test::WaitFor([&] { return vlc.GetState() == kStatePaused; }, 3s));
  EXPECT_FALSE(vlc.IsPlaying());
  const float pausedAt = vlc.GetPosition();
  EXPECT_FALSE(test::WaitFor([&] { return vlc.GetPosition() != pausedAt; }, 400ms))
      << "a paused clip does not advance";

  vlc.Resume();  // continues the paused player rather than starting again
  ASSERT_TRUE(test::WaitFor([&] { return vlc.GetState() == kStatePlaying; }, 3s));
  EXPECT_GE(vlc.GetPosition(), pausedAt);

  vlc.SetTime(7);
  ASSERT_TRUE(test::WaitFor([&] { return vlc.GetTime() >= 7; }, 3s)) << vlc.GetTime();
  EXPECT_LE(vlc.GetTime(), 9);

  vlc.Stop();
  ASSERT_TRUE(test::WaitFor([&] { return !vlc.IsPlaying(); }, 3s));
  EXPECT_EQ(vlc.GetState(), kStateStopped);

  // Resume of a stopped player plays the current MRL again from the start.
  vlc.Resume();
  ASSERT_TRUE(test::WaitFor([&] { return vlc.GetState() == kStatePlaying; }, 10s));
  EXPECT_LE(vlc.GetTime(), 3);
}

TEST_F(PlaybackTest, StreamOutputOptionWritesTheFile) {
  TVLCPlugin vlc(0, kDummyOutputs, config);
  ASSERT_EQ(vlc.status(), 0);
  const std::string out = profile.dir().File("record.ts");
  vlc.SetVar("sout", "#std{access=file,mux=ts,dst=\"" + out + "\"}");
  vlc.SetVar("no-sout-file-append", "1");
  vlc.Play(clip);
  // Without a display the clip is remuxed as fast as it can be read, to its end.
  ASSERT_TRUE(test::WaitFor([&] { return vlc.GetState() == kStateEnded; }, 20s));
  vlc.Stop();
  EXPECT_GT(platform::FileSize(out), 500000);

  // Removing the stream output stops recording at the next play.
  vlc.SetVar("sout", "");
  platform::DeleteFile(out);
  vlc.Play(clip);
  ASSERT_TRUE(test::WaitFor([&] { return vlc.GetTime() >= 1; }, 10s));
  vlc.Stop();
  EXPECT_FALSE(platform::FileExists(out));
}

TEST_F(PlaybackTest, NegatedOptionReachesLibvlcWithoutItsValue) {
  // libvlc ignores ":no-video=1" (no option has that name) but obeys ":no-video".
  TVLCPlugin vlc(0, kDummyOutputs, config);
  ASSERT_EQ(vlc.status(), 0);
  std::atomic<int> videoOutputs{0};
  vlc.SetEventHandler([&](PlayerEvent event) {
    if (event == PlayerEvent::VideoOutput) ++videoOutputs;
  });
  vlc.SetVar("no-video", "1");
  vlc.Play(clip);
  ASSERT_TRUE(test::WaitFor([&] { return vlc.GetTime() >= 2; }, 10s));
  EXPECT_EQ(videoOutputs.load(), 0);
  vlc.SetVar("no-video", "");
  vlc.Play(clip);
  EXPECT_TRUE(test::WaitFor([&] { return videoOutputs.load() > 0; }, 10s));
  vlc.Stop();
}

TEST_F(PlaybackTest, ReadLogReturnsEngineMessagesOnce) {
  TVLCPlugin vlc(0, kDummyOutputs, config);
  ASSERT_EQ(vlc.status(), 0);
  vlc.ReadLog();
  // An address that cannot be opened makes the engine complain.
  vlc.Play("file:///nonexistent/strimora-missing.mkv");
  std::string log;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        log += vlc.ReadLog();
        return log.find("strimora-missing.mkv") != std::string::npos;
      },
      10s))
      << log;
  EXPECT_NE(log.find("\r\n"), std::string::npos);
  vlc.Stop();
  // Once the engine has gone quiet after the stop, what was read is not handed out again.
  EXPECT_TRUE(test::WaitFor([&] { return vlc.ReadLog().empty(); }, 5s));
  EXPECT_EQ(vlc.ReadLog(), "");
}

// A private X server for the window test, on the first free display number.
class Xvfb {
 public:
  Xvfb() {
    if (!test::HaveProgram("Xvfb")) return;
    for (int n = 57; n < 99 && display_.empty(); ++n) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (platform::PathExists(socket) ||
          platform::PathExists("/tmp/.X" + std::to_string(n) + "-lock")) {
        continue;
      }
      pid_ = platform::StartProcess("/usr/bin/Xvfb", {":" + std::to_string(n), "-screen", "0",
                                                      "640x480x24", "-nolisten", "tcp"});
      if (pid_ <= 0) return;
      if (test::WaitFor([&] { return platform::PathExists(socket); }, 5s)) {
        display_ = ":" + std::to_string(n);
      } else {
        Kill();
      }
    }
  }
  ~Xvfb() { Kill(); }
  const std::string& display() const { return display_; }

 private:
  void Kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      platform::WaitProcess(pid_);
    }
    pid_ = -1;
  }
  std::string display_;
  pid_t pid_ = -1;
};

// A mapped top-level window through libX11, loaded at run time like libvlc.
class XWindow {
 public:
  explicit XWindow(const std::string& display) {
    lib_ = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib_) return;
    auto open = reinterpret_cast<void* (*)(const char*)>(::dlsym(lib_, "XOpenDisplay"));
    auto screen = reinterpret_cast<int (*)(void*)>(::dlsym(lib_, "XDefaultScreen"));
    auto root = reinterpret_cast<unsigned long (*)(void*, int)>(::dlsym(lib_, "XRootWindow"));
    auto create =
        reinterpret_cast<unsigned long (*)(void*, unsigned long, int, int, unsigned, unsigned,
                                           unsigned, unsigned long, unsigned long)>(
            ::dlsym(lib_, "XCreateSimpleWindow"));
    auto map = reinterpret_cast<int (*)(void*, unsigned long)>(::dlsym(lib_, "XMapWindow"));
    auto sync = reinterpret_cast<int (*)(void*, int)>(::dlsym(lib_, "XSync"));
    close_ = reinterpret_cast<int (*)(void*)>(::dlsym(lib_, "XCloseDisplay"));
    if (!open || !screen || !root || !create || !map || !sync || !close_) return;
    display_ = open(display.c_str());
    if (!display_) return;
    window_ = create(display_, root(display_, screen(display_)), 0, 0, 320, 240, 0, 0, 0);
    map(display_, window_);
    sync(display_, 0);
  }
  ~XWindow() {
    // libX11 stays loaded: its process-wide caches would otherwise show up as leaks.
    if (display_) close_(display_);
  }
  uint32_t id() const { return static_cast<uint32_t>(window_); }

 private:
  void* lib_ = nullptr;
  void* display_ = nullptr;
  int (*close_)(void*) = nullptr;
  unsigned long window_ = 0;
};

bool IsJpeg(const std::string& path) {
  const std::string data = test::ReadFile(path);
  return data.size() > 500 && static_cast<unsigned char>(data[0]) == 0xFF &&
         static_cast<unsigned char>(data[1]) == 0xD8 && static_cast<unsigned char>(data[2]) == 0xFF;
}

TEST_F(PlaybackTest, SnapshotOfVideoInAnXWindowIsAJpeg) {
  Xvfb server;
  STRIMORA_NEED_PROGRAM("Xvfb");
  ASSERT_FALSE(server.display().empty()) << "no Xvfb server could be started";
  test::EnvGuard display("DISPLAY", server.display().c_str());
  XWindow window(server.display());
  ASSERT_NE(window.id(), 0u) << "libX11 could not open " << server.display();

  // The plain X11 output and software decoding keep the test independent of OpenGL drivers.
  TVLCPlugin vlc(window.id(), "aout=dummy,vout=xcb_x11,avcodec-hw=none", config);
  ASSERT_EQ(vlc.status(), 0);
  vlc.SetVar("snapshot-format", "jpg");
  vlc.Play(clip);
  ASSERT_TRUE(test::WaitFor([&] { return vlc.GetTime() >= 1; }, 10s));
  const std::string shot = profile.dir().File("shot.jpg");
  // The path is cleaned of doubled separators first.
  EXPECT_TRUE(vlc.TakeSnapshot(profile.dir().path() + "//shot.jpg"));
  ASSERT_TRUE(test::WaitFor([&] { return IsJpeg(shot); }, 5s)) << platform::FileSize(shot);

  // Without a path the snapshot goes to the "snapshot-path" folder under a generated name.
  const std::string folder = profile.dir().File("shots");
  ASSERT_TRUE(platform::CreateFolder(folder));
  vlc.SetVar("snapshot-path", folder);
  EXPECT_TRUE(vlc.TakeSnapshot(""));
  std::string name;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        const auto files = platform::ListFolder(folder);
        if (files.size() != 1) return false;
        name = files[0];
        return IsJpeg(folder + "/" + name);
      },
      5s));
  const std::string pattern =
      "vlcsnap-" + std::string(8, '?') + "-" + std::string(6, '?') + "-*000.jpg";
  EXPECT_TRUE(base::WildcardMatch(name, pattern)) << name;
  vlc.Stop();
}

// The groups this host's interfaces have joined, per /proc/net/igmp ("lo 030201EF" …).
bool InterfaceHasGroup(const std::string& device, const std::string& group) {
  in_addr addr{};
  ::inet_pton(AF_INET, group.c_str(), &addr);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", addr.s_addr);
  std::ifstream in("/proc/net/igmp");
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '\t' && line[0] != ' ') {
      const auto words = base::Split(base::ReplaceAll(line, "\t", " "), ' ');
      current = words.size() > 1 ? words[1] : "";
    } else if (current == device && line.find(hex) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Whether `socket` holds a membership of `group` on `iface` (the kernel refuses the filter
// query for groups the socket has not joined).
bool SocketHasGroup(int socket, const std::string& group, const std::string& iface) {
  alignas(ip_msfilter) char buffer[IP_MSFILTER_SIZE(4)] = {};
  auto* filter = reinterpret_cast<ip_msfilter*>(buffer);
  ::inet_pton(AF_INET, group.c_str(), &filter->imsf_multiaddr);
  ::inet_pton(AF_INET, iface.c_str(), &filter->imsf_interface);
  filter->imsf_numsrc = 4;
  socklen_t size = sizeof buffer;
  return ::getsockopt(socket, IPPROTO_IP, IP_MSFILTER, filter, &size) == 0;
}

TEST_F(PlaybackTest, MulticastPlayJoinsTheGroupAndStopOrNextPlayLeavesIt) {
  std::mt19937 random{std::random_device{}()};
  const std::string groupA =
      "239.255." + std::to_string(random() % 200 + 20) + "." + std::to_string(random() % 200 + 20);
  const std::string groupB =
      "239.254." + std::to_string(random() % 200 + 20) + "." + std::to_string(random() % 200 + 20);
  const int port = 40000 + static_cast<int>(random() % 2000);
  const std::string mrlA = "udp://@" + groupA + ":" + std::to_string(port);
  const std::string mrlB = "udp://@" + groupB + ":" + std::to_string(port + 1);

  PlayerFacade facade;
  ASSERT_TRUE(facade.LoadEngine(0, kDummyOutputs, config));
  TVLCPlugin& vlc = *facade.primary();
  vlc.SetVar("miface-addr", "127.0.0.1");
  vlc.Play(mrlA);
  int socket = vlc.MulticastSocket();
  ASSERT_GE(socket, 0);
  EXPECT_TRUE(SocketHasGroup(socket, groupA, "127.0.0.1"));
  // The holder is bound to the group's own address, so that it takes no other datagrams
  // sent to that port.
  sockaddr_in bound{};
  socklen_t boundSize = sizeof bound;
  ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &boundSize), 0);
  char boundText[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &bound.sin_addr, boundText, sizeof boundText);
  EXPECT_EQ(std::string(boundText), groupA);
  EXPECT_EQ(ntohs(bound.sin_port), port);
  EXPECT_TRUE(InterfaceHasGroup("lo", groupA));

  // A live stream of unknown length at time 0: seeking must leave the position alone.
  facade.player_settime(30);
  EXPECT_FLOAT_EQ(vlc.GetPosition(), 0.0f);
  EXPECT_EQ(profile.CountLines("player_settime 30"), 1);

  // The next play leaves the first group before joining its own.
  vlc.Play(mrlB);
  const int second = vlc.MulticastSocket();
  ASSERT_GE(second, 0);
  EXPECT_TRUE(SocketHasGroup(second, groupB, "127.0.0.1"));
  EXPECT_TRUE(test::WaitFor([&] { return !InterfaceHasGroup("lo", groupA); }, 3s));
  EXPECT_TRUE(InterfaceHasGroup("lo", groupB));

  facade.player_stop();
  EXPECT_EQ(vlc.MulticastSocket(), -1);
  EXPECT_TRUE(test::WaitFor([&] { return !InterfaceHasGroup("lo", groupB); }, 3s));

  // Addresses without a group join nothing.
  vlc.Play("udp://" + groupA + ":" + std::to_string(port));
  EXPECT_EQ(vlc.MulticastSocket(), -1);
  vlc.Stop();
}

TEST_F(PlaybackTest, FacadeRoutesCommandsAndWritesItsLines) {
  PlayerFacade facade;
  ASSERT_TRUE(facade.LoadEngine(0, kDummyOutputs, config));
  int recorderStops = 0;
  facade.SetRecordingStopHook([&] { ++recorderStops; });
  const std::string rewind = platform::JoinPath(app::InstanceTempFolder(".tmp"), "rewind.tmp");
  test::WriteFile(rewind, "old rewind data");

  facade.primary()->Play(clip);
  ASSERT_TRUE(test::WaitFor([&] { return facade.player_gettime() >= 1; }, 10s));
  EXPECT_TRUE(facade.player_isplaying());
  EXPECT_EQ(facade.player_getlength(), 10);
  facade.player_pause();
  ASSERT_TRUE(test::WaitFor([&] { return !facade.player_isplaying(); }, 3s));
  facade.player_play();
  ASSERT_TRUE(test::WaitFor([&] { return facade.player_isplaying(); }, 3s));
  facade.player_settime(6);
  ASSERT_TRUE(test::WaitFor([&] { return facade.player_gettime() >= 6; }, 3s));
  facade.player_stop();
  EXPECT_FALSE(facade.player_isplaying());
  EXPECT_EQ(recorderStops, 1);
  EXPECT_FALSE(platform::FileExists(rewind));

  const std::string log = profile.Log();
  size_t at = 0;
  for (const char* line : {"player_pause", "player_play", "player_settime 6", "player_stop"}) {
    const size_t found = log.find(std::string(" ") + line + "\n", at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found;
  }
}

TEST_F(PlaybackTest, PlayFromAWorkerWhileTheInterfaceThreadPolls) {
  TVLCPlugin vlc(0, kDummyOutputs, config);
  ASSERT_EQ(vlc.status(), 0);
  std::atomic<int> events{0};
  vlc.SetEventHandler([&](PlayerEvent event) {
    if (event == PlayerEvent::Playing) ++events;
  });
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      vlc.SetVar("network-caching", std::to_string(300 + i));
      vlc.Play(clip);
      // Each play gets as far as playing before the next replaces it.
      test::WaitFor([&] { return vlc.GetState() == kStatePlaying; }, 10s);
    }
    done = true;
  });
  std::string log;
  const auto end = std::chrono::steady_clock::now() + 40s;
  while (!done && std::chrono::steady_clock::now() < end) {
    vlc.GetState();
    vlc.GetTime();
    vlc.GetLength();
    vlc.SetVolume(80);
    vlc.GetVar("network-caching");
    log += vlc.ReadLog();
    std::this_thread::yield();
  }
  worker.join();
  ASSERT_TRUE(test::WaitFor([&] { return vlc.GetState() == kStatePlaying; }, 10s));
  EXPECT_GE(events.load(), 1);
  EXPECT_EQ(vlc.GetVar("network-caching"), "302");
  EXPECT_EQ(vlc.GetVolume(), 80);
  vlc.Stop();
}

TEST_F(PlaybackTest, OverlappingPlaysAreEachCarriedOut) {
  TVLCPlugin vlc(0, kDummyOutputs, config);
  ASSERT_EQ(vlc.status(), 0);
  const std::string other = "file://" + clip;
  // Two threads call Play at the same moment, a few rounds: every call plays (the later one
  // waits for the earlier), none is dropped while its caller believes it started.
  for (int round = 0; round < 4; ++round) {
    const int before = vlc.playsStarted();
    std::atomic<int> ready{0};
    const auto play = [&](const std::string& mrl) {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      vlc.Play(mrl);
    };
    std::thread first(play, clip);
    std::thread second(play, other);
    first.join();
    second.join();
    EXPECT_EQ(vlc.playsStarted(), before + 2) << "round " << round;
    const std::string current = vlc.CurrentMrl();
    EXPECT_TRUE(current == clip || current == other) << current;
    EXPECT_TRUE(test::WaitFor([&] { return vlc.GetState() == kStatePlaying; }, 10s));
  }
  vlc.Stop();
}

}  // namespace
}  // namespace strimora::playback
