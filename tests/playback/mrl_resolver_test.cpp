// Address resolution: the rewrite chain, the relay hand-over (a real relay on a local HLS
// list), the proxy option, the interface options and the alternative engine's address form.
#include "playback/mrl_resolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "net/http.h"
#include "net/relay.h"
#include "playback/player_options.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

namespace strimora::playback {
namespace {

using namespace std::chrono_literals;

TEST(ResolveMrlTest, RewriteTable) {
  struct Case {
    const char* address;
    const char* multicast;
    const char* expected;
  } cases[] = {
      {"acestream://0123abcd", "Auto", "http://127.0.0.1:6878/ace/getstream?id=0123abcd"},
      // The LAN proxy takes udp and rtp multicast addresses alike.
      {"udp://@239.0.0.1:1234", "192.168.1.1:4022", "http://192.168.1.1:4022/udp/239.0.0.1:1234"},
      {"rtp://@233.1.1.1:5000", "192.168.1.1:4022", "http://192.168.1.1:4022/udp/233.1.1.1:5000"},
      // A setting typed with its scheme: the doubled scheme is reduced.
      {"rtp://@233.1.1.1:5000", "http://10.0.0.1:81", "http://10.0.0.1:81/udp/233.1.1.1:5000"},
      {"UDP://@239.0.0.1:1234", "10.0.0.1:81", "http://10.0.0.1:81/udp/239.0.0.1:1234"},
      // "Auto" and a local interface leave multicast addresses alone.
      {"udp://@239.0.0.1:1234", "Auto", "udp://@239.0.0.1:1234"},
      {"udp://@239.0.0.1:1234", "10.0.0.5", "udp://@239.0.0.1:1234"},
      // Only the address's own prefix is rewritten.
      {"http://host/udp://@1.2.3.4:5", "10.0.0.1:81", "http://host/udp://@1.2.3.4:5"},
      // Capture addresses become libvlc's capture device.
      {"dshow://5-cable", "Auto", "v4l2://"},
      {"my tuner dshow://12-air", "Auto", "v4l2://"},
      // Scrambled addresses stay as they are (no unscrambling routine).
      {"enc://x?sid=abc&hash=def", "Auto", "enc://x?sid=abc&hash=def"},
      {"http://example.org/live.m3u8", "Auto", "http://example.org/live.m3u8"},
  };
  // Streaming the address and the setting into the failure message names the failing row, since
  // the loop itself has no case number.
  for (const Case& c : cases) {
    ResolveContext context;
    context.multicast = c.multicast;
    EXPECT_EQ(ResolveMrl(c.address, context), c.expected) << c.address << " / " << c.multicast;
  }
}

// Bytes that are not valid UTF-8 are read as Windows-1251 and converted. An address that is
// already valid UTF-8 comes back unchanged, so the conversion is never applied twice.
TEST(ResolveMrlTest, Windows1251AddressBecomesUtf8) {
  // "http://host/канал" written in Windows-1251.
  const std::string cp1251 = "http://host/\xEA\xE0\xED\xE0\xEB";
  EXPECT_EQ(ResolveMrl(cp1251, {}), "http://host/канал");
  EXPECT_EQ(ResolveMrl("http://host/канал", {}), "http://host/канал");
}

// Every address is offered to pluginCall as a getmrl message, including a plain http one. A
// non-empty answer replaces the address before the remaining rewrites run.
TEST(ResolveMrlTest, PluginAnswerReplacesTheAddressAndAnEmptyAnswerKeepsIt) {
  std::vector<std::string> messages;
  ResolveContext context;
  // The lambda records each message by reference and answers only messages that contain "plugin:".
  // Every other message gets an empty string.
  context.pluginCall = [&](const std::string& message) {
    messages.push_back(message);
    return message.find("plugin:") != std::string::npos ? std::string("acestream://feed")
                                                        : std::string();
  };
  // The plugin's answer goes through the rest of the chain.
  EXPECT_EQ(ResolveMrl("plugin:42", context), "http://127.0.0.1:6878/ace/getstream?id=feed");
  // This address's message contains no "plugin:", so the plugin answers empty and the address is
  // returned as given.
  EXPECT_EQ(ResolveMrl("http://a/b", context), "http://a/b");
  // Exactly one message per ResolveMrl call is expected, in call order, with the address quoted
  // inside mrl="…".
  EXPECT_EQ(messages, (std::vector<std::string>{R"(action="getmrl" mrl="plugin:42")",
                                                R"(action="getmrl" mrl="http://a/b")"}));
}

// Registering the loopback server as a video-service host makes a /watch?v= page resolve through a
// get_video_info request for the v value. The stream map lists itag 22 first, yet format 18's url
// is the one returned.
TEST(ResolveMrlTest, VideoServicePageResolvesThroughItsInfoRequest) {
  test::HttpTestServer server;
  ASSERT_TRUE(server.ok());
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::string stream = "http://media.example/v.mp4?a=1&b=2";
  // The stream map holds several formats; format 18's address is taken.
  const std::string map = "itag=22&url=" + net::UrlEncode("http://other/22") +
                          ",itag=18&url=" + net::UrlEncode(stream) + "&quality=medium";
  // The route answers status=ok only when the query starts with exactly this parameter string
  // (find == 0). Any change to the request's parameters or their order gets status=fail, and the
  // first expectation then fails.
  server.Route("/get_video_info", [&](const test::HttpTestServer::Request& request) {
    test::HttpTestServer::Response r;
    r.body = request.query.find("video_id=abc123&el=embedded&ps=default&eurl=&hl=ru") == 0
                 ? "status=ok&url_encoded_fmt_stream_map=" + net::UrlEncode(map) + "&x=y"
                 : "status=fail";
    return r;
  });
  ResolveContext context;
  context.videoServiceHosts = {host};
  // The stream address contains "a=1&b=2" and is URL-encoded twice, once inside the map and again
  // when the map goes into the body. An exact match proves that each layer is decoded exactly
  // once.
  EXPECT_EQ(ResolveMrl("http://" + host + "/watch?v=abc123&feature=x", context), stream);
  // Resolving one page must cost exactly one info request.
  EXPECT_EQ(server.Count("/get_video_info"), 1);

  // An answer without the stream map plays nothing rather than a piece of the answer.
  server.Body("/get_video_info", "status=fail&reason=gone");
  // The replaced body has no url_encoded_fmt_stream_map, so the result is an empty string.
  EXPECT_EQ(ResolveMrl("http://" + host + "/watch?v=abc123", context), "");
  // Other pages of the host are not touched.
  EXPECT_EQ(ResolveMrl("http://" + host + "/watchlist?v=1", context),
            "http://" + host + "/watchlist?v=1");
  // The default host list must match the real host exactly: a host that only begins with
  // youtube.com is rejected.
  EXPECT_TRUE(
      IsVideoServicePage("https://www.youtube.com/watch?v=x", ResolveContext{}.videoServiceHosts));
  EXPECT_FALSE(
      IsVideoServicePage("https://youtube.com.evil/watch?v=x", ResolveContext{}.videoServiceHosts));
}

// Returns a connected descriptor, or -1 when connect fails.
int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // A receive timeout of 10 s and 0 µs makes recv fail instead of blocking forever when the relay
  // never closes the connection.
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

// Reads until recv returns 0 (the peer closed) or an error, a timeout included. The loop bound of
// 1000 reads of 4096 bytes caps the result at about 4 MB.
std::string ReadUntilClosed(int fd) {
  std::string out;
  char buf[4096];
  for (int i = 0; i < 1000; ++i) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// The list is a VOD playlist with one segment and an ENDLIST tag, so the relay sends the segment's
// bytes and then closes. That close lets ReadUntilClosed finish.
TEST(RelayMrlTest, HlsPrefixUsesTheRelayEvenWithTheSwitchOff) {
  test::HttpTestServer server;
  ASSERT_TRUE(server.ok());
  server.Body("/live.m3u8",
              "#EXTM3U\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:1,\nseg.ts\n#EXT-X-ENDLIST\n");
  server.Body("/seg.ts", "segment bytes");
  const std::string list = server.Url("/live.m3u8");

  RelayContext off;
  off.relayOn = false;
  // Without the prefix the switch decides.
  EXPECT_EQ(RelayMrl(list, off), list);
  // A default RelayContext does not relay a udp multicast address.
  EXPECT_EQ(RelayMrl("udp://@239.0.0.1:1234", RelayContext{}), "udp://@239.0.0.1:1234");

  const std::string relayed = RelayMrl("hls:" + list, off);
  ASSERT_TRUE(relayed.starts_with("tcp://127.0.0.1:")) << relayed;
  const int port = std::stoi(relayed.substr(16));
  EXPECT_GE(port, 40000);
  EXPECT_LE(port, 41100);
  const int fd = ConnectLoopback(port);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadUntilClosed(fd), "segment bytes");
  ::close(fd);

  // The default RelayContext has the switch on, so the same list without the prefix is relayed
  // here.
  RelayContext on;
  const std::string second = RelayMrl(list, on);
  ASSERT_TRUE(second.starts_with("tcp://127.0.0.1:")) << second;
  const int fd2 = ConnectLoopback(std::stoi(second.substr(16)));
  ASSERT_GE(fd2, 0);
  EXPECT_EQ(ReadUntilClosed(fd2), "segment bytes");
  ::close(fd2);
  // Stops the relays both plays started, so they do not outlive this test.
  net::StopAllRelays(5000);
}

// The proxy lists one entry per scheme, separated by ';', and the scheme is matched regardless of
// case. The saved settings are written back at the end, so the proxy set here does not reach later
// tests.
TEST(RelayMrlTest, ProxyOptionFollowsTheHttpClientSettings) {
  const net::HttpSettings saved = net::GetHttpSettings();
  net::UpdateHttpSettings([](net::HttpSettings& s) {
    s.AccessType = net::kAccessProxy;
    s.Proxy = "http=10.1.1.1:3128;https=10.1.1.2:3129";
  });
  EXPECT_EQ(HttpProxyOption("http://example.org/a.ts"), "10.1.1.1:3128");
  EXPECT_EQ(HttpProxyOption("HTTPS://example.org/a.ts"), "10.1.1.2:3129");
  // Anything else removes the option.
  EXPECT_EQ(HttpProxyOption("tcp://127.0.0.1:40001"), "");
  EXPECT_EQ(HttpProxyOption("udp://@239.0.0.1:1234"), "");
  // Direct access removes the option even for an http address.
  net::UpdateHttpSettings([](net::HttpSettings& s) { s.AccessType = net::kAccessDirect; });
  EXPECT_EQ(HttpProxyOption("http://example.org/a.ts"), "");
  // Captures saved by reference and copies the whole struct back.
  net::UpdateHttpSettings([&](net::HttpSettings& s) { s = saved; });
}

// Only a bare address fills miface and miface-addr. "Auto", a host:port proxy and a plain number
// leave both empty, and ipv4 is "1" in all four cases.
TEST(InterfaceOptionsTest, AutoProxyAndLocalAddress) {
  using L = OptionList;
  EXPECT_EQ(InterfaceOptions("Auto"), (L{{"ipv4", "1"}, {"miface", ""}, {"miface-addr", ""}}));
  EXPECT_EQ(InterfaceOptions("10.0.0.5"),
            (L{{"ipv4", "1"}, {"miface", "10.0.0.5"}, {"miface-addr", "10.0.0.5"}}));
  EXPECT_EQ(InterfaceOptions("192.168.1.1:4022"),
            (L{{"ipv4", "1"}, {"miface", ""}, {"miface-addr", ""}}));
  EXPECT_EQ(InterfaceOptions("12345"), (L{{"ipv4", "1"}, {"miface", ""}, {"miface-addr", ""}}));
}

TEST(ElecardMrlTest, MulticastAddressesOnly) {
  EXPECT_EQ(ElecardMrl("udp://@239.0.0.1:1234", "10.0.0.5"),
            "elecard://239.0.0.1:1234:i=10.0.0.5/udp");
  EXPECT_EQ(ElecardMrl("rtp://@239.0.0.1:1234", "Auto"), "elecard://239.0.0.1:1234/rtp");
  EXPECT_EQ(ElecardMrl("udp://@239.0.0.1:1234", "10.0.0.1:81"), "elecard://239.0.0.1:1234/udp");
  EXPECT_EQ(ElecardMrl("http://host/x.ts", "10.0.0.5"), "http://host/x.ts");
}

}  // namespace
}  // namespace strimora::playback
