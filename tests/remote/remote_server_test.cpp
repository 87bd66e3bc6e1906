// The remote-control server against real sockets on 127.0.0.1: every path with its status,
// content type and body, commands over HTTP and UDP, the limits and the binding rules.
#include "remote/remote_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "remote/control_page.h"
#include "remote/remote_client.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

namespace strimora::remote {
namespace {

using namespace std::chrono_literals;
using test::Exchange;
using test::Get;
using test::Split;

// Records what reaches the window, in order.
class RecordingSink : public RemoteCommandSink {
 public:
  std::vector<std::string> names;

  ChannelNameList ChannelNames() override {
    return std::make_shared<const std::vector<std::string>>(names);
  }
  void ChooseChannel(int index) override { Add("channel " + std::to_string(index)); }
  void PressKey(int vk) override { Add("key " + std::to_string(vk)); }
  void SendAppCommand(int command) override { Add("appcommand " + std::to_string(command)); }
  void PowerOff() override { Add("power"); }

  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool WaitForEvent(const std::string& event) {
    return strimora::test::WaitFor(
        [&] {
          auto e = Events();
          return std::find(e.begin(), e.end(), event) != e.end();
        },
        5s);
  }

 private:
  void Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

class RemoteServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.port = strimora::test::FreeLoopbackPort();
    config_.sink = &sink_;
    config_.playlistFile = dir_.File("playlist.m3u");
    config_.settingsFile = dir_.File("strimora.User.ini");
    config_.pageOverride = dir_.File("strimora.RC.html");
    config_.tvGuideAddress = [] { return std::string("http://guide.example/tv.xml.gz"); };
    config_.playerVersion = "0.1.0.1";
  }
  void StartServer() {
    server_ = std::make_unique<RemoteServer>(config_);
    server_->Start();
    ASSERT_TRUE(strimora::test::WaitFor([&] { return server_->Running(); }, 10s));
  }
  int port() const { return config_.port; }

  strimora::test::TempDir dir_;
  RecordingSink sink_;
  RemoteServerConfig config_;
  std::unique_ptr<RemoteServer> server_;
};

// The header lines every answer carries (libmicrohttpd chooses their order).
bool HasHeaders(const std::string& headers, const std::string& type) {
  for (const std::string& line : {"Content-type: " + type, std::string("Pragma: no-cache"),
                                  std::string("Connection: close")}) {
    if (headers.find(line + "\r\n") == std::string::npos) return false;
  }
  return true;
}

TEST_F(RemoteServerTest, EveryPathAnswersItsTypeAndBody) {
  strimora::test::WriteFile(config_.playlistFile, "#EXTM3U\n#EXTINF:-1,One\nhttp://a/1\n");
  strimora::test::WriteFile(
      config_.settingsFile,
      "[Settings]\nurl-m3u=http://bob:secret@tv.example/list.m3u\nvolume=7\n");
  sink_.names = {"One", "Two"};
  StartServer();

  struct Case {
    std::string target, status, type, body;
  };
  const std::vector<Case> cases = {
      {"/channels/", "HTTP/1.0 200 OK", "text/plain", "[\"One\",\"Two\"]"},
      {"/favicon.ico", "HTTP/1.0 200 OK", "image/x-icon", FaviconIcon()},
      {"/settings/", "HTTP/1.0 200 OK", "text/xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<settings version=\"1\">\r\n"
       "<playlist>/playlist/</playlist>\r\n<tvguide>http://guide.example/tv.xml.gz</tvguide>\r\n"
       "</settings>"},
      {"/about/", "HTTP/1.0 200 OK", "text/xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<server>\r\n<description>Strimora Remote "
       "Server</description>\r\n<version>2.1</version>\r\n<playerversion>0.1.0.1"
       "</playerversion>\r\n</server>"},
      {"/playlist/", "HTTP/1.0 200 OK", "text/plain", "#EXTM3U\n#EXTINF:-1,One\nhttp://a/1\n"},
      // The settings file leaves the machine without the credentials in it.
      {"/ini/", "HTTP/1.0 200 OK", "text/plain",
       "[Settings]\nurl-m3u=http://***@tv.example/list.m3u\nvolume=7\n"},
      {"/send/1/38/", "HTTP/1.0 200 OK", "text/plain", "ok"},
      {"/SEND/3/10/", "HTTP/1.0 200 OK", "text/plain", "ok"},
      {"/nothing-here", "HTTP/1.0 404 Not Found", "text/plain", "404 Not Found"},
      // Query strings are part of the path.
      {"/settings/?x=1", "HTTP/1.0 404 Not Found", "text/plain", "404 Not Found"},
      {"/Channels/", "HTTP/1.0 404 Not Found", "text/plain", "404 Not Found"},
      // "%3A" stands for ":" (and no other escape is decoded).
      {"/send%3A/1/", "HTTP/1.0 404 Not Found", "text/plain", "404 Not Found"},
      {"/%2Fchannels/", "HTTP/1.0 404 Not Found", "text/plain", "404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto answer = Split(Get(port(), c.target));
    ASSERT_TRUE(answer.complete);
    EXPECT_EQ(answer.statusLine, c.status);
    EXPECT_TRUE(HasHeaders(answer.headers, c.type)) << answer.headers;
    EXPECT_NE(answer.headers.find("Content-Length: " + std::to_string(c.body.size()) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(answer.body, c.body);
  }
  EXPECT_EQ(FaviconIcon().size(), 198u);
  EXPECT_EQ(sink_.Events(), (std::vector<std::string>{"key 38", "appcommand 10"}));
}

TEST_F(RemoteServerTest, MissingFilesGiveEmptyBodies) {
  StartServer();
  for (const char* path : {"/playlist/", "/ini/", "/channels/"}) {
    const auto answer = Split(Get(port(), path));
    EXPECT_EQ(answer.statusLine, "HTTP/1.0 200 OK") << path;
    EXPECT_EQ(answer.body, std::string(path) == "/channels/" ? "[]" : "") << path;
  }
}

TEST_F(RemoteServerTest, ControlPageBuiltInOrBesideTheProgram) {
  StartServer();
  const auto builtIn = Split(Get(port(), "/"));
  EXPECT_EQ(builtIn.statusLine, "HTTP/1.0 200 OK");
  EXPECT_TRUE(HasHeaders(builtIn.headers, "text/html"));
  EXPECT_NE(builtIn.body.find("<title>Strimora Control</title>"), std::string::npos);
  EXPECT_NE(builtIn.body.find("charset=\"UTF-8\""), std::string::npos);
  EXPECT_TRUE(base::IsValidUtf8(builtIn.body));
  // The program carries it compressed.
  EXPECT_EQ(BuiltInControlPageGzip().substr(0, 2), "\x1f\x8b");
  EXPECT_LT(BuiltInControlPageGzip().size(), builtIn.body.size() / 2);

  strimora::test::WriteFile(config_.pageOverride, "<html>my own remote</html>");
  EXPECT_EQ(Split(Get(port(), "/")).body, "<html>my own remote</html>");
}

TEST_F(RemoteServerTest, ChannelNamesEvaluateAsAnArrayInJavaScript) {
  STRIMORA_NEED_PROGRAM("node");
  sink_.names = {"Первый канал", "Say \"hi\" TV", "C:\\TV\\",  "ends\\",
                 "tab\there",    "line\u2028sep", "</script>", "Ü"};
  StartServer();
  const auto answer = Split(Get(port(), "/channels/"));
  ASSERT_EQ(answer.statusLine, "HTTP/1.0 200 OK");
  const std::string bodyFile = dir_.File("channels.txt");
  strimora::test::WriteFile(bodyFile, answer.body);
  // The page evaluates the answer; both an eval and JSON.parse must give the names, one per
  // line of the output (newline-free names; the tab is shown as \t).
  const std::string script = dir_.File("eval.js");
  strimora::test::WriteFile(
      script,
      "const fs = require('fs');\n"
      "const text = fs.readFileSync(process.argv[2], 'utf8');\n"
      "const a = eval(text);\n"
      "const b = JSON.parse(text);\n"
      "if (!Array.isArray(a) || JSON.stringify(a) !== JSON.stringify(b)) process.exit(3);\n"
      "fs.writeFileSync(process.argv[3], a.map(s => s.replace(/\\t/g, '\\\\t')).join('\\n'));\n");
  const std::string out = dir_.File("names.txt");
  ASSERT_EQ(strimora::test::RunShell("node '" + script + "' '" + bodyFile + "' '" + out + "'"), 0)
      << answer.body;
  EXPECT_EQ(strimora::test::ReadFile(out),
            "Первый канал\nSay hi TV\nC:\\TV\\\nends\\\ntab\\there\nline\u2028sep\n</script>\nÜ");
}

TEST_F(RemoteServerTest, SendCommandsAndTheirEdges) {
  StartServer();
  const std::vector<std::string> targets = {
      "/send/0/5/",   "/send/0/0/",     "/send/0/-3/",  "/send/0/99999999999999/",
      "/send/1/13/",  "/send/1/0/",     "/send/1/255/", "/send/1/-38/",
      "/send/3/52/",  "/send/3/65536/", "/send/3/-1/",  "/send/3/0x10/",
      "/send/2/0/",   "/send/7/1/",     "/send/x/y/",   "/send/1/40/extra/",
      "/send/3/4097/"};
  for (const auto& target : targets) {
    EXPECT_EQ(Split(Get(port(), target)).body, "ok") << target;
  }
  EXPECT_EQ(sink_.Events(),
            (std::vector<std::string>{"channel 5", "channel 2147483647", "key 13", "appcommand 52",
                                      "appcommand 0", "power", "key 40", "appcommand 1"}));
}

TEST_F(RemoteServerTest, OnlyGetAndHeadAreAnswered) {
  StartServer();
  EXPECT_EQ(Exchange(port(), "POST /send/1/38/ HTTP/1.0\r\nContent-Length: 0\r\n\r\n"), "");
  EXPECT_EQ(Exchange(port(), "DELETE / HTTP/1.1\r\nHost: x\r\n\r\n"), "");
  // HEAD gets the same status and headers (HTTP forbids a body on it).
  const auto head = Split(Exchange(port(), "HEAD /about/ HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(head.statusLine, "HTTP/1.0 200 OK");
  EXPECT_TRUE(HasHeaders(head.headers, "text/xml"));
  EXPECT_EQ(head.body, "");
  // A client that leaves before the end of its headers gets nothing.
  EXPECT_EQ(Exchange(port(), "GET /about/ HTTP/1.0\r\nHost", 5s, true), "");
  EXPECT_TRUE(sink_.Events().empty());
}

TEST_F(RemoteServerTest, OverlongRequestIsRefusedAndTheServerGoesOn) {
  StartServer();
  const std::string longPath = "/send/1/38/" + std::string(20000, 'a');
  const std::string answer = Exchange(port(), "GET " + longPath + " HTTP/1.0\r\n\r\n");
  EXPECT_EQ(answer.find("200 OK"), std::string::npos) << answer.substr(0, 80);
  const std::string longHeader =
      "GET /about/ HTTP/1.0\r\nX-Big: " + std::string(20000, 'b') + "\r\n\r\n";
  EXPECT_EQ(Exchange(port(), longHeader).find("200 OK"), std::string::npos);
  EXPECT_EQ(Split(Get(port(), "/about/")).statusLine, "HTTP/1.0 200 OK");
  EXPECT_TRUE(sink_.Events().empty());
}

TEST_F(RemoteServerTest, DatagramsAreCommands) {
  StartServer();
  test::SendDatagram(port(), std::string("\x01\x26", 2));      // up arrow
  test::SendDatagram(port(), std::string("\x03", 1));          // application command 0
  test::SendDatagram(port(), std::string());                   // ignored
  test::SendDatagram(port(), std::string("\x00\x03\xff", 3));  // channel 3, extra byte ignored
  test::SendDatagram(port(), std::string("\x01\x00", 2));      // key 0: ignored
  test::SendDatagram(port(), std::string(1000, '\x01'));       // key 1 (long datagram)
  test::SendDatagram(port(), std::string("\x01\x28", 2));      // down arrow: the last one
  ASSERT_TRUE(sink_.WaitForEvent("key 40"));
  EXPECT_EQ(sink_.Events(),
            (std::vector<std::string>{"key 38", "appcommand 0", "channel 3", "key 1", "key 40"}));
}

TEST_F(RemoteServerTest, WithoutWindowOnlyPowerAndEnterWakeTheAgent) {
  std::atomic<int> wakes{0};
  config_.sink = nullptr;
  config_.wakeAgent = [&] { ++wakes; };
  StartServer();
  EXPECT_EQ(Split(Get(port(), "/channels/")).body, "[]");
  for (const char* t : {"/send/1/38/", "/send/0/1/", "/send/3/10/", "/send/2/0/", "/send/1/13/"}) {
    EXPECT_EQ(Split(Get(port(), t)).body, "ok");
  }
  test::SendDatagram(port(), std::string("\x02", 1));
  EXPECT_TRUE(strimora::test::WaitFor([&] { return wakes == 3; }, 5s));
  EXPECT_EQ(wakes, 3);
}

TEST_F(RemoteServerTest, BindingIsRetriedWhileThePortIsBusy) {
  // Another program holds the TCP port for a while: the server binds once it is free.
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port()));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  server_ = std::make_unique<RemoteServer>(config_);
  server_->Start();
  ASSERT_TRUE(strimora::test::WaitFor([&] { return server_->UdpReady(); }, 5s));
  EXPECT_FALSE(server_->TcpReady());
  EXPECT_FALSE(server_->Running());
  close(holder);
  EXPECT_TRUE(strimora::test::WaitFor([&] { return server_->Running(); }, 5s));
  EXPECT_EQ(Split(Get(port(), "/about/")).statusLine, "HTTP/1.0 200 OK");
}

TEST_F(RemoteServerTest, APortBusyForEveryAttemptLeavesThatListenerOff) {
  const int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port()));
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  config_.bindAttempts = 3;
  config_.bindRetryDelay = 50ms;
  server_ = std::make_unique<RemoteServer>(config_);
  server_->Start();
  ASSERT_TRUE(strimora::test::WaitFor([&] { return server_->TcpReady(); }, 5s));
  // Three attempts 50 ms apart are over well within a second; the UDP side stays off.
  EXPECT_FALSE(strimora::test::WaitFor([&] { return server_->UdpReady(); }, 1s));
  EXPECT_FALSE(server_->Running());
  EXPECT_EQ(Split(Get(port(), "/about/")).statusLine, "HTTP/1.0 200 OK");
  close(holder);
}

TEST_F(RemoteServerTest, StopFreesThePortAtOnce) {
  StartServer();
  // A connection that is still open when the server stops does not hold it up.
  const int idle = test::ConnectTcp(port());
  ASSERT_GE(idle, 0);
  const auto before = std::chrono::steady_clock::now();
  server_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_FALSE(server_->Running());
  close(idle);
  RemoteServer second(config_);
  second.Start();
  EXPECT_TRUE(strimora::test::WaitFor([&] { return second.Running(); }, 5s));
  EXPECT_EQ(Split(Get(port(), "/about/")).statusLine, "HTTP/1.0 200 OK");
}

TEST_F(RemoteServerTest, AConnectionWithoutRequestIsClosedAtTheDeadline) {
  config_.requestDeadline = 1s;
  StartServer();
  const int fd = test::ConnectTcp(port());
  ASSERT_GE(fd, 0);
  const auto before = std::chrono::steady_clock::now();
  send(fd, "GET /ab", 7, MSG_NOSIGNAL);
  EXPECT_EQ(test::ReadUntilClosed(fd, 6s), "");
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 5s);
  close(fd);
}

TEST_F(RemoteServerTest, SlowClientsDoNotKeepANormalClientWaiting) {
  StartServer();
  // 100 connections that send one byte a second, as a slow-headers attack does.
  constexpr int kSlow = 100;
  std::vector<int> slow;
  for (int i = 0; i < kSlow; ++i) {
    const int fd = test::ConnectTcp(port());
    if (fd >= 0) slow.push_back(fd);
  }
  ASSERT_EQ(slow.size(), static_cast<size_t>(kSlow));
  std::atomic<bool> done{false};
  std::atomic<int> maxOpen{0};
  std::thread dribble([&] {
    const char* request = "GET /about/ HTTP/1.0\r\nX-Slow: 1";
    for (int second = 0; second < 30 && !done; ++second) {
      for (const int fd : slow) send(fd, request + (second % 20), 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      maxOpen = std::max(maxOpen.load(), server_->OpenConnections());
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(100ms);  // pacing, not sync
    }
  });
  // Three normal clients during the attack, each answered within a second.
  for (int round = 0; round < 3; ++round) {
    // The slow connections hold (nearly) every slot: a few may be between shut-down and start.
    ASSERT_TRUE(strimora::test::WaitFor(
        [&] { return server_->OpenConnections() >= config_.maxConnections - 8; }, 5s))
        << server_->OpenConnections();
    const auto before = std::chrono::steady_clock::now();
    const auto answer = Split(Exchange(port(), "GET /about/ HTTP/1.0\r\n\r\n", 3s));
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(answer.statusLine, "HTTP/1.0 200 OK") << "round " << round;
    EXPECT_LT(took, 1s) << "round " << round;
  }
  done = true;
  dribble.join();
  EXPECT_LE(maxOpen.load(), config_.maxConnections + 2);
  for (const int fd : slow) close(fd);
}

// A window that holds a key press until the test lets it go (at most 20 s).
class HoldingSink : public RecordingSink {
 public:
  void PressKey(int vk) override {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, 20s, [&] { return released_; });
    (void)vk;
  }
  bool WaitEntered(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return entered_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

TEST_F(RemoteServerTest, SwitchStartsMovesAndStopsTheServerWithoutTheCallerWaiting) {
  HoldingSink holding;
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  RemoteServerSwitch::Hooks hooks;
  hooks.config = [&](int port) {
    RemoteServerConfig c = config_;
    c.port = port;
    c.sink = &holding;
    return c;
  };
  hooks.beforeStart = [&] { ++starts; };
  hooks.beforeStop = [&] { ++stops; };
  RemoteServerSwitch power(hooks);
  const int first = port();
  const int second = strimora::test::FreeLoopbackPort();
  const auto about = [](int p) { return Split(Get(p, "/about/")).statusLine; };

  power.Request(true, first);
  ASSERT_TRUE(power.WaitIdle(10s));
  ASSERT_TRUE(strimora::test::WaitFor([] { return RemoteServerRunning(); }, 10s));
  EXPECT_EQ(about(first), "HTTP/1.0 200 OK");
  // The state already applied restarts nothing.
  power.Request(true, first);
  ASSERT_TRUE(power.WaitIdle(10s));
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(stops, 0);

  // Another port while the window holds a key press: the old server cannot stop before the
  // window lets the press go, yet neither the request nor asking whether the server runs waits
  // for that.
  std::thread phone([&] { Get(first, "/send/1/38/"); });
  ASSERT_TRUE(holding.WaitEntered(10s));
  auto before = std::chrono::steady_clock::now();
  power.Request(true, second);
  const auto requestTook = std::chrono::steady_clock::now() - before;
  ASSERT_TRUE(strimora::test::WaitFor([&] { return stops == 1; }, 10s));
  before = std::chrono::steady_clock::now();
  EXPECT_FALSE(RemoteServerRunning());
  const auto askTook = std::chrono::steady_clock::now() - before;
  EXPECT_FALSE(power.WaitIdle(300ms)) << "the old server's stop waits for the window";
  EXPECT_LT(requestTook, 250ms);
  EXPECT_LT(askTook, 250ms);
  holding.Release();
  phone.join();
  ASSERT_TRUE(power.WaitIdle(10s));
  ASSERT_TRUE(strimora::test::WaitFor([] { return RemoteServerRunning(); }, 10s));
  EXPECT_EQ(about(second), "HTTP/1.0 200 OK");
  EXPECT_LT(test::ConnectTcp(first), 0);
  EXPECT_EQ(starts, 2);

  // Requests that come faster than they are carried out end in the last one.
  power.Request(true, first);
  power.Request(false, first);
  ASSERT_TRUE(power.WaitIdle(10s));
  EXPECT_FALSE(RemoteServerRunning());
  EXPECT_LT(test::ConnectTcp(first), 0);
  EXPECT_LT(test::ConnectTcp(second), 0);
}

TEST(RemoteProtocol, PathsCommandsAndPeers) {
  EXPECT_EQ(RequestPath("  /a%3Ab%3a  "), "/a:b%3a");
  EXPECT_EQ(ParseSendPath("/send/1/38/"), (RemoteCommand{1, 38}));
  EXPECT_EQ(ParseSendPath("/Send/+3/-2x/"), (RemoteCommand{3, -2}));
  EXPECT_EQ(ParseSendPath("/send/1/2/3/"), (RemoteCommand{1, 2}));
  EXPECT_EQ(ParseSendPath("/send//abc/"), (RemoteCommand{0, 0}));
  EXPECT_FALSE(ParseSendPath("/send/1/"));
  EXPECT_FALSE(ParseSendPath("/send/1/2"));
  EXPECT_FALSE(ParseDatagram(""));
  EXPECT_EQ(ParseDatagram("\xff"), (RemoteCommand{255, 0}));
  EXPECT_EQ(ChannelsArray({}), "[]");
  EXPECT_EQ(ChannelsArray({"\"\""}), "[\"\"]");
  EXPECT_EQ(ChannelsArray({"a\x01"}), "[\"a\\u0001\"]");

  struct PeerCase {
    int family;
    const char* address;
    bool allowed;
  };
  const PeerCase peers[] = {
      {AF_INET, "127.0.0.1", true},
      {AF_INET, "127.255.0.9", true},
      {AF_INET, "10.1.2.3", true},
      {AF_INET, "172.16.0.1", true},
      {AF_INET, "172.31.255.255", true},
      {AF_INET, "172.32.0.1", false},
      {AF_INET, "172.15.0.1", false},
      {AF_INET, "192.168.7.7", true},
      {AF_INET, "192.169.0.1", false},
      {AF_INET, "169.254.1.1", true},
      {AF_INET, "8.8.8.8", false},
      {AF_INET, "203.0.113.5", false},
      {AF_INET, "0.0.0.0", false},
      {AF_INET6, "::1", true},
      {AF_INET6, "fe80::1", true},
      {AF_INET6, "fd12:3456::1", true},
      {AF_INET6, "fc00::1", true},
      {AF_INET6, "2001:db8::1", false},
      {AF_INET6, "::ffff:192.168.1.2", true},
      {AF_INET6, "::ffff:1.2.3.4", false},
  };
  for (const PeerCase& p : peers) {
    sockaddr_storage s{};
    socklen_t length = 0;
    if (p.family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&s);
      v4->sin_family = AF_INET;
      inet_pton(AF_INET, p.address, &v4->sin_addr);
      length = sizeof(sockaddr_in);
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&s);
      v6->sin6_family = AF_INET6;
      inet_pton(AF_INET6, p.address, &v6->sin6_addr);
      length = sizeof(sockaddr_in6);
    }
    EXPECT_EQ(IsAllowedPeer(reinterpret_cast<sockaddr*>(&s), length), p.allowed) << p.address;
    EXPECT_EQ(PeerText(reinterpret_cast<sockaddr*>(&s), length), p.address);
  }
  EXPECT_FALSE(IsAllowedPeer(nullptr, 0));
}

TEST(RemoteProtocol, GzipInflationRejectsDamage) {
  const std::string page = InflateGzip(BuiltInControlPageGzip());
  ASSERT_FALSE(page.empty());
  std::string damaged(BuiltInControlPageGzip());
  damaged[damaged.size() / 2] ^= 0x55;
  EXPECT_EQ(InflateGzip(damaged), "");
  EXPECT_EQ(InflateGzip(BuiltInControlPageGzip().substr(0, 40)), "");
  EXPECT_EQ(InflateGzip(BuiltInControlPageGzip(), 100), "");
  EXPECT_EQ(InflateGzip("plain text"), "");
}

}  // namespace
}  // namespace strimora::remote

namespace strimora::remote {
namespace {

TEST(RemoteProtocol, ChannelArrayIsBuiltAgainOnlyForAnotherList) {
  ChannelArrayCache cache;
  auto first = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"A"});
  const auto array = cache.ArrayOf(first);
  EXPECT_EQ(*array, "[\"A\"]");
  EXPECT_EQ(cache.ArrayOf(first), array);  // the same list: the same answer object
  auto second = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"B"});
  EXPECT_EQ(*cache.ArrayOf(second), "[\"B\"]");
  EXPECT_EQ(*cache.ArrayOf(nullptr), "[]");
}

}  // namespace
}  // namespace strimora::remote
