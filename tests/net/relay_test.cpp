// The HLS and RTMP relay against real servers on 127.0.0.1, with media made by ffmpeg.
#include "net/relay.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "base/sanitizers.h"
#include "base/text.h"
#include "net/http.h"
#include "platform/files.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

// libvlc's plugins keep allocations of their own until the process ends; under the leak
// checker the instance stays loaded (see the libvlc test) and those reports are suppressed.
#ifdef STRIMORA_ASAN
extern "C" const char* __lsan_default_suppressions() {
  // Runs the stream relay end to end on loopback and also checks its playlist rules directly. HLS
  // comes from HttpTestServer, serving ffmpeg-made files or bodies built in the test. RTMP comes
  // from a spawned nginx, and one test plays the relay's output with libvlc. Each relay test
  // creates a StreamRelay with NewRelay and starts it with StartRelay on a free port. It then
  // connects a plain TCP client with Connect, drains it with ReadAll until the relay closes, and
  // waits for Finished. The relay's log reaches LogLines through a RelayLogWindow callback, and
  // substring counts over those lines check the steps taken. TearDown calls StopAllRelays so that
  // no relay outlives its test. The string returned here lists libraries whose leak reports are
  // suppressed.
  return "leak:libvlccore.so\nleak:libvlc.so\nleak:/vlc/plugins/\nleak:libdbus-1.so\n";
}
#endif

namespace strimora::net {
namespace {

using test::HttpTestServer;
using namespace std::chrono_literals;

// Returns -1 when nothing accepts on the port. Several tests use that to show a relay's listening
// socket is gone.
int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until the relay closes the connection (or `limit` passes, or `maxBytes` arrived).
std::string ReadAll(int fd, std::chrono::milliseconds limit, size_t maxBytes = SIZE_MAX) {
  std::string data;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[65536];
  while (std::chrono::steady_clock::now() < deadline && data.size() < maxBytes) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    // recv returns 0 once the relay closes the connection. That is how an empty result, or the end
    // of a stream, is seen.
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

// Collects every relay log line.
struct LogLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The callback captures this, so a LogLines must stay where it was built while its window is in
  // use.
  std::shared_ptr<RelayLogWindow> window =
      std::make_shared<RelayLogWindow>(nullptr, [this](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
      });
  // Counts lines containing needle anywhere, so a short needle such as "(8)s" matches inside
  // longer log lines.
  int Count(const std::string& needle) {
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(needle) != std::string::npos;
    }));
  }
  // Index of the first line containing `needle` at or after `from`, or -1.
  int Find(const std::string& needle, int from = 0) {
    std::lock_guard lock(mutex);
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < lines.size(); ++i)
      if (lines[i].find(needle) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
  std::string All() {
    std::lock_guard lock(mutex);
    return base::Join(lines, "\n");
  }
};

class Relay : public ::testing::Test {
 protected:
  void TearDown() override { StopAllRelays(); }

  // Tests scale the relay's waits with timeScale: 0.01 turns an 8 s poll into 80 ms, and 1.0 keeps
  // real time for relays that must stay running.
  std::shared_ptr<StreamRelay> NewRelay(double timeScale = 0.05) {
    auto r = std::make_shared<StreamRelay>();
    r->timeScale = timeScale;
    return r;
  }
  // Polls Finished until it is set or limit passes, and returns whether it was set.
  static bool WaitFinished(const std::shared_ptr<StreamRelay>& r,
                           std::chrono::milliseconds limit = 20s) {
    return test::WaitFor([&] { return r->Finished.load(); }, limit);
  }
};

// An ffmpeg-made VOD HLS stream in `dir`: index.m3u8 and its segments.
bool MakeVodHls(const std::string& dir, int seconds) {
  // Returns false when ffmpeg is absent. Segments are one second long, and with 25 frames per
  // second and a GOP of 25, each second can start a new segment. A four-second run gives at least
  // three segments, as the VOD test asserts.
  if (!test::HaveProgram("ffmpeg")) return false;
  const std::string cmd =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=duration=" +
      std::to_string(seconds) +
      ":size=160x120:rate=25 -c:v mpeg2video -g 25 -f hls -hls_time 1 -hls_playlist_type vod "
      "-hls_segment_filename '" +
      dir + "/seg%03d.ts' '" + dir + "/index.m3u8'";
  return test::RunShell(cmd) == 0;
}

// Non-empty, non-comment lines in playlist order. This is the order in which the relay must send
// the segments.
std::vector<std::string> SegmentNames(const std::string& playlist) {
  std::vector<std::string> names;
  for (const std::string& line : PlaylistLines(test::ReadFile(playlist)))
    if (!line.empty() && line[0] != '#') names.push_back(line);
  return names;
}

// Serves each file in dir under prefix + name.
void ServeFolder(HttpTestServer& server, const std::string& dir, const std::string& prefix) {
  for (const std::string& name : platform::ListFolder(dir))
    server.File(prefix + name, dir + "/" + name);
}

// ---- playlist rules ---------------------------------------------------------------------------

TEST(RelayRules, AddressesAndTimingRules) {
  // Relay addresses are those with an "hls:" or RTMP scheme in any letter case, or http(s)
  // addresses whose path ends in .m3u8 in any case, even with a query. Other schemes with .m3u8,
  // and plain .ts addresses, are not relay addresses.
  struct Case {
    const char* address;
    bool relay;
  } cases[] = {
      {"hls:http://h/x", true},     {"HLS:anything", true},
      {"rtmp://h/app/s", true},     {"RTMPE://h/app/s", true},
      {"http://h/live.m3u8", true}, {"https://h/live.M3U8?token=1", true},
      {"http://h/live.ts", false},  {"udp://@239.0.0.1:1234", false},
      {"ftp://h/live.m3u8", false}, {"rtsp://h/s", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsRelayAddress(c.address), c.relay) << c.address;

  // The figures in the comments are 0.85 of the target duration, rounded to the nearest integer
  // with halves going to even, as 8.5 → 8 and 25.5 → 26 show.
  EXPECT_EQ(PollSecondsFor(10), 8);   // 8.5 → 8 (halves to even)
  EXPECT_EQ(PollSecondsFor(5), 4);    // 4.25
  EXPECT_EQ(PollSecondsFor(3), 3);    // 2.55
  EXPECT_EQ(PollSecondsFor(6.0), 5);  // 5.1
  EXPECT_EQ(PollSecondsFor(30), 26);  // 25.5 → 26 (clamped to 15 later)
  // These counts set how many empty cycles are allowed: the live tests see the relay give up on
  // cycle GiveUpCycles + 1, logged as "[0(6)" for 5 and "[0(21)" for 20.
  EXPECT_EQ(GiveUpCycles(8), 5);
  EXPECT_EQ(GiveUpCycles(2), 20);
  EXPECT_EQ(GiveUpCycles(15), 3);

  // Media sequence arithmetic: 6 listed, sequence +2 → the last 2 are new.
  int64_t last = -1;
  // With no history it cannot tell which segments are new, so it returns -1 (keep all) and records
  // 100 + 6 = 106 as the next expected sequence. The next call sees 102 + 6 = 108 against 106,
  // which gives 2 new. Repeating it gives 0.
  EXPECT_EQ(NewSegmentCount(6, 100, last), -1);
  EXPECT_EQ(last, 106);
  EXPECT_EQ(NewSegmentCount(6, 102, last), 2);
  EXPECT_EQ(NewSegmentCount(6, 102, last), 0);
  EXPECT_EQ(NewSegmentCount(6, 50, last), -1);  // went backwards: keep all
  EXPECT_EQ(NewSegmentCount(3, -1, last), -1);  // no sequence: cannot tell
}

// Relative variant addresses resolve against the playlist's folder with its query dropped. The
// preferred variant is the last entry with the highest BANDWIDTH, and the quoted "1500000" counts
// as equal to 1500000. AVERAGE-BANDWIDTH=9000000 does not win, so only the BANDWIDTH attribute
// itself is read.
TEST(RelayRules, VariantChoiceAndEmbeddedAddresses) {
  const std::vector<std::string> master = {
      "#EXTM3U",
      "#EXT-X-STREAM-INF:PROGRAM-ID=1,AVERAGE-BANDWIDTH=9000000,BANDWIDTH=800000",
      "low/index.m3u8",
      "#EXT-X-STREAM-INF:BANDWIDTH=1500000,CODECS=\"avc1.4d401f,mp4a.40.2\"",
      "mid/index.m3u8",
      "#EXT-X-STREAM-INF:BANDWIDTH=\"1500000\",RESOLUTION=1280x720",
      "http://other.example/hi/index.m3u8",
  };
  bool isVod = false, isVariant = false;
  int poll = 0;
  PlaylistScan scan =
      ScanPlaylist(master, "http://h.example/tv/master.m3u8?k=1", isVod, isVariant, poll);
  EXPECT_TRUE(isVariant);
  EXPECT_TRUE(scan.sawHeader);
  EXPECT_EQ(scan.uriCount, 3);
  EXPECT_EQ(scan.segments[0], "http://h.example/tv/low/index.m3u8");
  EXPECT_EQ(scan.preferredVariant, "http://other.example/hi/index.m3u8");

  struct Case {
    const char* document;
    const char* address;
  } cases[] = {
      {"<video src=\"https://cdn.example/live/Index.m3u8?a=1&amp;b=2\"></video>",
       "https://cdn.example/live/Index.m3u8?a=1&b=2"},
      {R"({"hls":"https:\/\/cdn.example\/x\/pl.m3u8?t=9\u0026u=1","x":1})",
       "https://cdn.example/x/pl.m3u8?t=9&u=1"},
      {"<a href='http://p.example/play?url=http://cdn.example/a.m3u8'>",
       "http://cdn.example/a.m3u8"},
      {"<iframe src=\"http://p.example/embed?u=http://c.example/s.m3u8?k=1&amp;x=1\">",
       "http://c.example/s.m3u8?k=1"},  // a query parameter's value: cut before "&"
      {"no playlist here", ""},
      {"relative/path.m3u8 only", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FindEmbeddedPlaylist(c.document), c.address) << c.document;
}

// The URI counts the fixture list gives for each playlist file ("N URIs").
std::map<std::string, int> CorpusUriCounts() {
  std::map<std::string, int> counts;
  std::ifstream in(test::DataDir() + "/SOURCES.md");
  const std::regex row(R"(^\| `([^`]+\.m3u8)` \|.*?; (\d+) URIs)");
  std::string line;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, row)) counts[m[1]] = std::stoi(m[2]);
  return counts;
}

// Every file in the corpus must give as many URIs as segments, every one resolved to a web
// address, and a preferred variant whenever it is a master. Files listed in SOURCES.md must also
// match their listed count. The file and comparison thresholds make a missing or mostly empty
// corpus fail.
TEST(RelayRules, ThirdPartyPlaylistsGiveTheListsTheRulesGive) {
  const std::string root = test::DataDir() + "/hls";
  const auto expectedCounts = CorpusUriCounts();
  int files = 0, compared = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string rel = entry.path().lexically_relative(root).string();
    // Uses a made-up origin so that relative URIs have something to resolve against. Nothing is
    // fetched.
    const std::string base = "http://origin.example/tv/" + rel;
    bool isVod = false, isVariant = false;
    int poll = 0;
    const PlaylistScan scan =
        ScanPlaylist(PlaylistLines(test::ReadFile(entry.path())), base, isVod, isVariant, poll);
    ++files;
    EXPECT_EQ(scan.uriCount, static_cast<int>(scan.segments.size())) << rel;
    for (const std::string& s : scan.segments)
      EXPECT_TRUE(IsWebAddress(s)) << rel << ": " << s << " not resolved to an address";
    if (isVariant) {
      EXPECT_FALSE(scan.preferredVariant.empty()) << rel;
    }
    const auto it = expectedCounts.find(rel);
    if (it != expectedCounts.end()) {
      ++compared;
      EXPECT_EQ(scan.uriCount, it->second) << rel;
    }
  }
  EXPECT_GT(files, 100);
  EXPECT_GT(compared, 50);

  auto scanFile = [&](const std::string& rel, bool& isVod, bool& isVariant, int& poll) {
    return ScanPlaylist(PlaylistLines(test::ReadFile(root + "/" + rel)),
                        "http://origin.example/tv/" + rel, isVod, isVariant, poll);
  };
  bool isVod = false, isVariant = false;
  int poll = 0;
  // Master: the highest BANDWIDTH wins.
  PlaylistScan master = scanFile("grafov-m3u8/master.m3u8", isVod, isVariant, poll);
  EXPECT_TRUE(isVariant);
  EXPECT_FALSE(isVod);
  // Only checks that the master gives addresses. Which variant wins is covered by the server test
  // further down.
  ASSERT_FALSE(master.segments.empty());
  // Relative URIs resolve against the playlist's folder.
  isVod = isVariant = false;
  poll = 0;
  PlaylistScan rel = scanFile("globocom-m3u8/relative-playlist.m3u8", isVod, isVariant, poll);
  EXPECT_TRUE(isVod);
  EXPECT_FALSE(isVariant);
  for (const auto& s : rel.segments) EXPECT_TRUE(s.starts_with("http://origin.example/")) << s;
  // Invalid and empty files: no header, no URIs.
  isVod = isVariant = false;
  PlaylistScan empty = scanFile("videojs-m3u8-parser/empty.m3u8", isVod, isVariant, poll);
  EXPECT_FALSE(empty.sawHeader);
  EXPECT_EQ(empty.uriCount, 0);
  PlaylistScan noHeader =
      scanFile("videojs-m3u8-parser/manifestNoExtM3u.m3u8", isVod, isVariant, poll);
  EXPECT_FALSE(noHeader.sawHeader);
  // A large live playlist: sequence and poll interval.
  isVod = isVariant = false;
  poll = 0;
  PlaylistScan large = scanFile("grafov-m3u8/media-playlist-large.m3u8", isVod, isVariant, poll);
  // A single playlist with this many URIs has to be scanned in full.
  EXPECT_EQ(large.uriCount, 40001);
  EXPECT_GE(large.mediaSequence, 0);
  EXPECT_GT(poll, 0);
}

// ---- VOD --------------------------------------------------------------------------------------

TEST_F(Relay, VodSegmentsArriveInOrderThenTheConnectionCloses) {
  test::TempDir dir;
  STRIMORA_NEED_PROGRAM("ffmpeg");
  ASSERT_TRUE(MakeVodHls(dir.path(), 4));
  HttpTestServer server;
  ServeFolder(server, dir.path(), "/vod/");
  std::string expected;
  // Segments are appended in playlist order, which shows the relay sends their bytes unchanged,
  // one after another, with nothing between them.
  const auto names = SegmentNames(dir.File("index.m3u8"));
  ASSERT_GE(names.size(), 3u);
  for (const auto& n : names) expected += test::ReadFile(dir.File(n));

  LogLines log;
  auto relay = NewRelay();
  // StartRelay returns the port it listens on, or 0 when it cannot start.
  const int port = StartRelay(relay, "hls:" + server.Url("/vod/index.m3u8"),
                              test::FreeLoopbackPort(), log.window);
  ASSERT_GT(port, 0);
  EXPECT_EQ(relay->SourceUrl, server.Url("/vod/index.m3u8"));  // "hls:" stripped
  const int fd = Connect(port);
  ASSERT_GE(fd, 0);
  // The relay closes the connection after the last VOD segment, and that close ends the read.
  const std::string got = ReadAll(fd, 20s);
  close(fd);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "relayed bytes differ from the segments in order";
  ASSERT_TRUE(WaitFinished(relay));
  // BytesSent has to match what the client received byte for byte.
  EXPECT_EQ(relay->BytesSent.load(), static_cast<int64_t>(expected.size()));
  // Each segment fetched once; log lines carry the relay id and megabyte figures.
  for (const auto& n : names) EXPECT_EQ(server.Count("/vod/" + n), 1) << n;
  // One HEAD probe of the playlist, one segment fetch line per segment, and a single line each for
  // the getter, the socket and the end of the relay.
  EXPECT_EQ(log.Count("M3U8 Head ["), 1);
  EXPECT_EQ(log.Count("TS Get [127.0.0.1:"), static_cast<int>(names.size()));
  EXPECT_EQ(log.Count("GetProc\\"), 1);
  EXPECT_EQ(log.Count("Sock\\"), 1);
  EXPECT_EQ(log.Count("EndProc\\"), 1);
  // A four-hex-digit relay id, then two megabyte figures with two decimals each.
  const std::regex shape("#[0-9a-f]{4}: Sock [0-9]+\\.[0-9]{2}m [0-9]+\\.[0-9]{2}m");
  const int sock = log.Find(": Sock ");
  ASSERT_GE(sock, 0);
  EXPECT_TRUE(std::regex_match(log.lines[static_cast<size_t>(sock)], shape))
      << log.lines[static_cast<size_t>(sock)];
  // The window text: newest line on top, cut to 1,022 characters.
  const std::string text = log.window->Text();
  EXPECT_LE(text.size(), 1022u);
  // The newest line comes first, so the window text must start with this relay's final EndProc
  // line.
  EXPECT_TRUE(text.starts_with("#" + relay->RelayId + ": EndProc\\")) << text.substr(0, 80);
}

TEST_F(Relay, LocalPlaylistIsReadFromFiles) {
  test::TempDir dir;
  STRIMORA_NEED_PROGRAM("ffmpeg");
  ASSERT_TRUE(MakeVodHls(dir.path(), 2));
  std::string expected;
  for (const auto& n : SegmentNames(dir.File("index.m3u8")))
    expected += test::ReadFile(dir.File(n));
  for (const std::string& address : {dir.File("index.m3u8"), "file://" + dir.File("index.m3u8")}) {
    auto relay = NewRelay();
    const int port = StartRelay(relay, address, test::FreeLoopbackPort());
    ASSERT_GT(port, 0);
    const int fd = Connect(port);
    const std::string got = ReadAll(fd, 10s);
    close(fd);
    EXPECT_TRUE(got == expected) << address << ": " << got.size() << " of " << expected.size();
    EXPECT_TRUE(WaitFinished(relay));
  }
}

// ---- live -------------------------------------------------------------------------------------

TEST_F(Relay, LivePlaylistFetchesOnlyNewSegmentsAndSkipsDuplicates) {
  // Each segment body starts with its own name, so order and duplicates show up in the relayed
  // bytes.
  HttpTestServer server;
  std::mutex mutex;
  int version = 0;
  auto segmentBody = [](int n) {
    return "segment-" + std::to_string(n) + std::string(5000, 'a' + n % 26);
  };
  for (int n = 0; n < 12; ++n) server.Body("/live/s" + std::to_string(n) + ".ts", segmentBody(n));
  // Version 0: s0..s5 at sequence 0. Version 1: sequence 2, s2..s7. Version 2: sequence 4, with
  // an old address (s1) among the 2 new ones. Then it stays. The first request is the HEAD
  // probe, the second the first fetch; each later request advances one version.
  int calls = 0;
  server.Route("/live/index.m3u8", [&](const HttpTestServer::Request&) {
    std::lock_guard lock(mutex);
    // Request 0 (HEAD) and request 1 get version 0, request 2 gets version 1, and every later
    // request gets version 2.
    version = std::max(0, std::min(calls++ - 1, 2));
    std::vector<int> list;
    int sequence = 0;
    if (version == 0) {
      list = {0, 1, 2, 3, 4, 5};
    } else if (version == 1) {
      list = {2, 3, 4, 5, 6, 7}, sequence = 2;
    } else {
      list = {4, 5, 6, 7, 1, 8}, sequence = 4;
    }
    std::string body =
        "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(sequence) +
        "\n";
    for (int n : list) body += "#EXTINF:2.0,\ns" + std::to_string(n) + ".ts\n";
    HttpTestServer::Response r;
    r.body = body;
    return r;
  });
  LogLines log;
  auto relay = NewRelay(0.02);
  const int port =
      StartRelay(relay, server.Url("/live/index.m3u8"), test::FreeLoopbackPort(), log.window);
  ASSERT_GT(port, 0);
  const int fd = Connect(port);
  const std::string got = ReadAll(fd, 20s);
  close(fd);
  ASSERT_TRUE(WaitFinished(relay));

  std::string expected;
  // Version 0 gives s0–s5. Version 1, at sequence 2 with 6 listed, reaches 8 against 6, so s6 and
  // s7 are new. Version 2, at sequence 4, reaches 10 against 8, so s1 and s8 are new. s1 was
  // already sent, so it is logged as a duplicate and skipped.
  for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8}) expected += segmentBody(n);
  EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size();
  for (int n = 0; n <= 8; ++n)
    EXPECT_EQ(server.Count("/live/s" + std::to_string(n) + ".ts"), 1) << "s" << n;
  EXPECT_EQ(log.Count("TS URL Duplicate!"), 1);
  // Cycle 2 lists 2 segments of 6; cycle 3 as well (one of them the duplicate).
  EXPECT_GE(log.Count("[1/2/6]"), 2);
  // Poll interval of a 2 s target duration: 2 s (1.7 → 2); 20 empty cycles before giving up.
  EXPECT_GE(log.Count("(2)s"), 1);
  // After that the playlist stops changing. The give-up count of 20 ends the relay on empty cycle
  // 21, so "[0(21)" appears once and "[0(22)" never.
  EXPECT_EQ(log.Count("[0(21)/0/6]"), 1) << log.All();
  EXPECT_EQ(log.Count("[0(22)"), 0);
}

// No ENDLIST tag, so the playlist is treated as live. A target of 10 s gives 8 s polls and a
// give-up count of 5, so the relay ends on the sixth empty cycle.
TEST_F(Relay, GiveUpAfterMoreThanFiveEmptyCyclesForTargetDurationTen) {
  HttpTestServer server;
  server.Body("/t10/a.ts", std::string(1000, 'x'));
  server.Body("/t10/index.m3u8",
              "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:7\n#EXTINF:10,\na.ts\n");
  LogLines log;
  auto relay = NewRelay(0.01);  // 8 s polls take 80 ms
  const int port =
      StartRelay(relay, server.Url("/t10/index.m3u8"), test::FreeLoopbackPort(), log.window);
  ASSERT_GT(port, 0);
  const int fd = Connect(port);
  const auto start = std::chrono::steady_clock::now();
  const std::string got = ReadAll(fd, 20s);
  close(fd);
  ASSERT_TRUE(WaitFinished(relay));
  // The single segment is sent once, even though the playlist lists it on every poll.
  EXPECT_EQ(got, std::string(1000, 'x'));
  EXPECT_GE(log.Count("(8)s"), 1) << log.All();
  EXPECT_EQ(log.Count("[0(6)/0/1]"), 1);
  EXPECT_EQ(log.Count("[0(7)"), 0);
  EXPECT_EQ(server.Count("/t10/index.m3u8"), 1 + 6 + 1);  // HEAD probe, first fetch, 6 empty
  // Six waits of 8 s on the scaled clock.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 6 * 80ms);
}

// Every request gets 404. No bytes reach the client, and the relay ends on the fifth failed cycle
// without trying a sixth.
TEST_F(Relay, UnreachablePlaylistEndsAfterFiveCycles) {
  HttpTestServer server;  // every path is 404
  LogLines log;
  auto relay = NewRelay(0.02);
  const int port =
      StartRelay(relay, server.Url("/nothing.m3u8"), test::FreeLoopbackPort(), log.window);
  ASSERT_GT(port, 0);
  const int fd = Connect(port);
  EXPECT_EQ(ReadAll(fd, 10s), "");
  close(fd);
  ASSERT_TRUE(WaitFinished(relay));
  EXPECT_EQ(log.Count("[0(5)/0/"), 1);
  EXPECT_EQ(log.Count("[0(6)"), 0);
}

// ---- variants, redirects, web pages ------------------------------------------------------------

TEST_F(Relay, MasterPlaylistPicksTheLastOfTheHighestBandwidthAfterAHead) {
  // v2 and v3 tie at the highest bandwidth, and the later one, v3, is the one played. v1 and v2
  // are never requested.
  HttpTestServer server;
  server.Body("/m/master.m3u8",
              "#EXTM3U\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=800000\nv1.m3u8\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=1500000\nv2.m3u8\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=1500000\nv3.m3u8\n");
  for (int v = 1; v <= 3; ++v) {
    server.Body("/m/v" + std::to_string(v) + ".m3u8",
                "#EXTM3U\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:1,\nseg" + std::to_string(v) +
                    ".ts\n#EXT-X-ENDLIST\n");
    server.Body("/m/seg" + std::to_string(v) + ".ts", "variant " + std::to_string(v));
  }
  LogLines log;
  auto relay = NewRelay();
  const int port =
      StartRelay(relay, server.Url("/m/master.m3u8"), test::FreeLoopbackPort(), log.window);
  const int fd = Connect(port);
  EXPECT_EQ(ReadAll(fd, 10s), "variant 3");
  close(fd);
  ASSERT_TRUE(WaitFinished(relay));
  EXPECT_EQ(server.Count("/m/v1.m3u8"), 0);
  EXPECT_EQ(server.Count("/m/v2.m3u8"), 0);
  EXPECT_EQ(server.Count("/m/v3.m3u8"), 2);  // the HEAD probe and the fetch
  // Order of the log: head and get of the master, then head before get of the variant.
  const int head2 = log.Find("M3U8 Head [", log.Find("M3U8 Get [") + 1);
  ASSERT_GE(head2, 0) << log.All();
  EXPECT_GT(log.Find("M3U8 Get [", head2), head2);
}

// "../b/next.m3u8" resolves against /a/ to /b/next.m3u8, which then gets a 301 to /c/list.m3u8.
// That is one HEAD line per address, and x.ts resolves against the final folder /c/.
TEST_F(Relay, RedirectsAreFollowedAndSelfRedirectIsLogged) {
  HttpTestServer server;
  server.Redirect("/a/start.m3u8", "../b/next.m3u8");
  server.Redirect("/b/next.m3u8", "/c/list.m3u8", 301);
  server.Body("/c/list.m3u8", "#EXTM3U\n#EXTINF:1,\nx.ts\n#EXT-X-ENDLIST\n");
  server.Body("/c/x.ts", "payload");
  LogLines log;
  auto relay = NewRelay();
  int port = StartRelay(relay, server.Url("/a/start.m3u8"), test::FreeLoopbackPort(), log.window);
  int fd = Connect(port);
  EXPECT_EQ(ReadAll(fd, 10s), "payload");
  close(fd);
  ASSERT_TRUE(WaitFinished(relay));
  EXPECT_EQ(log.Count("M3U8 Head ["), 3);
  EXPECT_EQ(log.Count("M3U8 self-redirect!"), 0);

  // The first answer points at itself: logged, and the playlist is fetched all the same.
  std::atomic<int> calls{0};
  // The first request answers with a redirect to the same path. Later requests return a playlist
  // whose segment is an absolute path.
  server.Route("/self.m3u8", [&](const HttpTestServer::Request&) {
    HttpTestServer::Response r;
    if (calls++ == 0) {
      r.status = 302;
      r.headers.emplace_back("Location", "/self.m3u8");
    } else {
      r.body = "#EXTM3U\n#EXTINF:1,\n/c/x.ts\n#EXT-X-ENDLIST\n";
    }
    return r;
  });
  LogLines log2;
  relay = NewRelay();
  port = StartRelay(relay, server.Url("/self.m3u8"), test::FreeLoopbackPort(), log2.window);
  fd = Connect(port);
  EXPECT_EQ(ReadAll(fd, 10s), "payload");
  close(fd);
  ASSERT_TRUE(WaitFinished(relay));
  EXPECT_EQ(log2.Count("M3U8 self-redirect!"), 1);
}

// The page is HTML served under a .m3u8 path, and holds the playlist address with "&amp;". The
// route answers 403 unless the query has a plain "&", so playback shows the entity was decoded
// before the request.
TEST_F(Relay, WebPageWithEmbeddedPlaylistIsFollowedWithPlainAmpersands) {
  HttpTestServer server;
  const std::string target = server.Url("/hls/Live.m3u8") + "?token=AbC&amp;expires=99";
  server.Body("/page.m3u8",
              "<html><body><script>var player = {src: \"" + target + "\"};</script></body></html>",
              "text/html");
  server.Route("/hls/Live.m3u8", [](const HttpTestServer::Request& req) {
    HttpTestServer::Response r;
    if (req.query == "token=AbC&expires=99") {
      r.body = "#EXTM3U\n#EXTINF:1,\nseg.ts\n#EXT-X-ENDLIST\n";
    } else {
      r.status = 403;
    }
    return r;
  });
  server.Body("/hls/seg.ts", "from the page");
  LogLines log;
  auto relay = NewRelay();
  const int port =
      StartRelay(relay, server.Url("/page.m3u8"), test::FreeLoopbackPort(), log.window);
  const int fd = Connect(port);
  EXPECT_EQ(ReadAll(fd, 10s), "from the page");
  close(fd);
  ASSERT_TRUE(WaitFinished(relay));
  // Both requests, the HEAD probe and the fetch, carried the decoded query.
  EXPECT_EQ(server.Count("/hls/Live.m3u8"), 2);  // HEAD probe, then the fetch
  for (const auto& req : server.Requests()) {
    if (req.path == "/hls/Live.m3u8") {
      EXPECT_EQ(req.query, "token=AbC&expires=99");
    }
  }
}

// ---- back-pressure, shut-down, failures ---------------------------------------------------------

TEST_F(Relay, ClientThatDoesNotReadMakesTheGetterWait) {
  HttpTestServer server;
  // 48 segments of 1 MiB: 768 chunks, twice the high-water mark.
  std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n";
  std::string expected;
  // Each segment is 1 MiB. With 768 chunks for 48 segments, that is 16 chunks per segment and a
  // high-water mark of 384 chunks.
  for (int n = 0; n < 48; ++n) {
    std::string body(1 << 20, static_cast<char>('A' + n % 26));
    // Letters repeat every 26 segments, so the first byte marks each segment with its index. That
    // makes s0 and s26 distinct if they were swapped.
    body[0] = static_cast<char>(n);
    server.Body("/bp/s" + std::to_string(n) + ".ts", body);
    playlist += "#EXTINF:4,\ns" + std::to_string(n) + ".ts\n";
    expected += body;
  }
  playlist += "#EXT-X-ENDLIST\n";
  server.Body("/bp/index.m3u8", playlist);
  LogLines log;
  auto relay = NewRelay(0.02);
  const int port =
      StartRelay(relay, server.Url("/bp/index.m3u8"), test::FreeLoopbackPort(), log.window);
  const int fd = Connect(port);
  ASSERT_GE(fd, 0);
  // Do not read until the getter has been made to wait.
  ASSERT_TRUE(test::WaitFor([&] { return log.Count("STOR wait") >= 3; }, 20s)) << log.All();
  const size_t waiting = relay->WaitingChunks();
  // The store may go past the mark by at most one segment of 16 chunks plus one, and it must have
  // gone past it for the getter to wait.
  EXPECT_LE(waiting, StoreHighWater + 16 + 1);
  EXPECT_GT(waiting, StoreHighWater);
  // Now read everything: nothing is lost or reordered.
  const std::string got = ReadAll(fd, 30s);
  close(fd);
  ASSERT_TRUE(WaitFinished(relay));
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  // The peak of waiting chunks stays at the mark plus one segment (16 chunks).
  EXPECT_LE(relay->peakWaiting.load(), StoreHighWater + 16 + 1);
  // At least one purge line is required once the client drains the store.
  EXPECT_GE(log.Count("STOR purge ("), 1);
  // Every pause is counted once, as its log line.
  EXPECT_EQ(relay->storeWaits.load(), log.Count("STOR wait"));
}

// A segment address that streams without end (a live stream behind it) and a client that does
// not read: the getter waits inside the transfer, the store stays bounded.
TEST_F(Relay, EndlessSegmentStaysBoundedWhileTheClientDoesNotRead) {
  // The playlist names one segment. Its body repeats ChunkSize bytes 2^20 times without a
  // Content-Length, so it never ends within the test.
  HttpTestServer server;
  server.Body("/inf/index.m3u8", "#EXTM3U\n#EXTINF:10,\nlive.ts\n#EXT-X-ENDLIST\n");
  server.Route("/inf/live.ts", [](const HttpTestServer::Request&) {
    HttpTestServer::Response r;
    r.body = std::string(ChunkSize, 'L');
    r.repeat = size_t{1} << 20;  // 64 GiB, without Content-Length
    r.sendContentLength = false;
    return r;
  });
  LogLines log;
  auto relay = NewRelay(0.02);
  const int port =
      StartRelay(relay, server.Url("/inf/index.m3u8"), test::FreeLoopbackPort(), log.window);
  const int fd = Connect(port);
  ASSERT_GE(fd, 0);
  // (Ends early should the store grow past its bound, so a fault cannot fill the memory.)
  ASSERT_TRUE(test::WaitFor(
      [&] { return log.Count("STOR wait") >= 3 || relay->peakWaiting.load() > 4 * StoreHighWater; },
      30s))
      << log.All();
  // Here the bound is twice the mark plus one, since the getter waits in the middle of a single
  // endless transfer.
  ASSERT_LE(relay->peakWaiting.load(), 2 * StoreHighWater + 1);
  // The client reads a while: the stream goes on, still bounded.
  EXPECT_GE(ReadAll(fd, 20s, 64u << 20).size(), 64u << 20);
  EXPECT_LE(relay->peakWaiting.load(), 2 * StoreHighWater + 1);
  // Returns true because the relay is still running. The segment never ends on its own.
  EXPECT_TRUE(StopRelay(relay));
  close(fd);
}

TEST_F(Relay, ShutDownStopsRunningRelaysAndClosesTheirSockets) {
  HttpTestServer server;
  // A live playlist with 10 s targets at timeScale 1.0 keeps both relays running long past the
  // checks.
  server.Body("/s/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\na.ts\n");
  server.Body("/s/a.ts", std::string(100, 'z'));
  auto waiting = NewRelay(1.0);  // no client ever connects
  auto streaming = NewRelay(1.0);
  const int port1 = StartRelay(waiting, server.Url("/s/index.m3u8"), test::FreeLoopbackPort());
  const int port2 = StartRelay(streaming, server.Url("/s/index.m3u8"), test::FreeLoopbackPort());
  ASSERT_GT(port1, 0);
  ASSERT_GT(port2, 0);
  const int fd = Connect(port2);
  EXPECT_EQ(ReadAll(fd, 5s, 100), std::string(100, 'z'));
  EXPECT_EQ(RunningRelayCount(), 2u);
  const auto start = std::chrono::steady_clock::now();
  // Returns how many relays it stopped, and has to finish within 3 s even though the polls are 8 s
  // long.
  EXPECT_EQ(StopAllRelays(), 2u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(waiting->Finished);
  EXPECT_TRUE(streaming->Finished);
  EXPECT_EQ(RunningRelayCount(), 0u);
  EXPECT_EQ(ReadAll(fd, 2s), "");  // closed by the relay
  close(fd);
  // Connection refused shows that the waiting relay's listening socket was closed too.
  EXPECT_EQ(Connect(port1), -1);  // nothing listens any more
}

TEST_F(Relay, ClientThatNeverConnectsStopsTheRelayAndLogsIt) {
  HttpTestServer server;
  // A live playlist that keeps the getter busy for as long as the relay runs.
  server.Body("/n/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\na.ts\n");
  server.Body("/n/a.ts", std::string(1000, 'n'));
  LogLines log;
  auto relay = NewRelay(1.0);
  // Gives the relay 400 ms to get a client. When none connects it logs a socket timeout, its
  // getter ends, and its port stops listening.
  relay->clientWaitMs = 400;
  const auto start = std::chrono::steady_clock::now();
  const int port =
      StartRelay(relay, server.Url("/n/index.m3u8"), test::FreeLoopbackPort(), log.window);
  ASSERT_GT(port, 0);
  ASSERT_TRUE(WaitFinished(relay, 10s)) << log.All();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
  EXPECT_EQ(log.Count(": Sock timeout"), 1) << log.All();
  EXPECT_EQ(log.Count("GetProc\\"), 1);
  EXPECT_EQ(RunningRelayCount(), 0u);
  EXPECT_EQ(Connect(port), -1);  // nothing listens any more
}

// Master playlists that name each other and redirects that point at each other both count as hops.
// Eight redirects (1 → 9) still play, while a ninth (0 → 9) ends the relay with a "too many hops"
// line. Each case allows at most 9 HEAD lines.
TEST_F(Relay, RedirectAndVariantChainsEndAfterEightHops) {
  HttpTestServer server;
  server.Body("/x.ts", "payload");
  const std::string playlist = "#EXTM3U\n#EXTINF:1,\n/x.ts\n#EXT-X-ENDLIST\n";
  // Two master playlists naming each other.
  server.Body("/v/a.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nb.m3u8\n");
  server.Body("/v/b.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8\n");
  // Two addresses redirecting to each other.
  server.Redirect("/r/a.m3u8", "/r/b.m3u8");
  server.Redirect("/r/b.m3u8", "/r/a.m3u8");
  // A chain of exactly eight redirects, and one of nine.
  for (int i = 0; i < 9; ++i)
    server.Redirect("/c/" + std::to_string(i) + ".m3u8", "/c/" + std::to_string(i + 1) + ".m3u8");
  server.Body("/c/9.m3u8", playlist);

  struct Case {
    const char* path;
    bool plays;
  } cases[] = {
      {"/v/a.m3u8", false},
      {"/r/a.m3u8", false},
      {"/c/1.m3u8", true},   // 1 → 9: eight hops
      {"/c/0.m3u8", false},  // 0 → 9: nine
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    LogLines log;
    auto relay = NewRelay();
    const int port = StartRelay(relay, server.Url(c.path), test::FreeLoopbackPort(), log.window);
    ASSERT_GT(port, 0);
    const int fd = Connect(port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadAll(fd, 10s), c.plays ? "payload" : "");
    close(fd);
    ASSERT_TRUE(WaitFinished(relay)) << log.All();
    EXPECT_EQ(log.Count("M3U8 too many hops!"), c.plays ? 0 : 1) << log.All();
    EXPECT_LE(log.Count("M3U8 Head ["), 9);
  }
}

TEST_F(Relay, StopRelayEndsOneRelayAndLeavesTheOthers) {
  HttpTestServer server;
  server.Body("/s/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\na.ts\n");
  server.Body("/s/a.ts", std::string(100, 'z'));
  auto first = NewRelay(1.0);
  auto second = NewRelay(1.0);
  auto third = NewRelay(1.0);
  const int port1 = StartRelay(first, server.Url("/s/index.m3u8"), test::FreeLoopbackPort());
  const int port2 = StartRelay(second, server.Url("/s/index.m3u8"), test::FreeLoopbackPort());
  const int port3 = StartRelay(third, server.Url("/s/index.m3u8"), test::FreeLoopbackPort());
  ASSERT_TRUE(port1 > 0 && port2 > 0 && port3 > 0);
  // fd1 reads the first 100 bytes and nothing more. fd2 is read again only after its relay is
  // stopped.
  const int fd1 = Connect(port1);  // a client that reads nothing more after the first bytes
  const int fd2 = Connect(port2);
  ASSERT_EQ(ReadAll(fd1, 5s, 100), std::string(100, 'z'));
  ASSERT_EQ(ReadAll(fd2, 5s, 100), std::string(100, 'z'));
  EXPECT_EQ(RunningRelayCount(), 3u);

  // By port: the relay ends and its client sees the end of the stream.
  const auto start = std::chrono::steady_clock::now();
  // Stopping by port must finish within 2 s. It must end the first relay and close its client,
  // while leaving the second's Finished and stop flags untouched.
  EXPECT_TRUE(StopRelay(port1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(first->Finished);
  EXPECT_EQ(ReadAll(fd1, 2s), "");
  EXPECT_EQ(RunningRelayCount(), 2u);
  EXPECT_FALSE(second->Finished);
  EXPECT_FALSE(second->stop);
  // By handle, also one still waiting for its client.
  EXPECT_TRUE(StopRelay(third));
  EXPECT_EQ(Connect(port3), -1);
  EXPECT_EQ(RunningRelayCount(), 1u);
  // Unknown or already stopped: nothing to do.
  EXPECT_FALSE(StopRelay(port1));
  EXPECT_FALSE(StopRelay(0));
  EXPECT_FALSE(StopRelay(std::make_shared<StreamRelay>()));
  EXPECT_TRUE(StopRelay(second));
  EXPECT_EQ(ReadAll(fd2, 2s), "");
  EXPECT_EQ(RunningRelayCount(), 0u);
  close(fd1);
  close(fd2);
}

// Relays that end by themselves while they are being stopped: the stopping side shuts down
// only sockets the relay still holds, never a number the relay has closed and the process has
// given to another descriptor. Other threads' sockets, opened and used meanwhile, must not be
// disturbed.
TEST_F(Relay, StoppingRelaysThatEndByThemselvesLeavesOtherSocketsAlone) {
  HttpTestServer server;
  server.Body("/e/index.m3u8", "#EXTM3U\n#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n");
  server.Body("/e/a.ts", "e");
  std::atomic<bool> done{false};
  std::atomic<int> pairs{0}, disturbed{0};
  std::thread bystander([&] {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done && std::chrono::steady_clock::now() < until) {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) continue;
      char c = 'p';
      // MSG_NOSIGNAL makes a send on a shut-down socket return an error instead of raising
      // SIGPIPE.
      bool ok = send(sv[0], &c, 1, MSG_NOSIGNAL) == 1;
      pollfd p{sv[1], POLLIN, 0};
      // A 2 s poll means a pair whose other end was shut down shows up as a failure instead of
      // blocking forever.
      ok = ok && poll(&p, 1, 2000) == 1 && recv(sv[1], &c, 1, 0) == 1;
      ok = ok && send(sv[1], &c, 1, MSG_NOSIGNAL) == 1 && recv(sv[0], &c, 1, 0) == 1;
      if (!ok) ++disturbed;
      ++pairs;
      close(sv[0]);
      close(sv[1]);
    }
  });
  for (int round = 0; round < 30; ++round) {
    std::vector<std::shared_ptr<StreamRelay>> relays;
    for (int i = 0; i < 4; ++i) {
      auto relay = NewRelay();
      relay->clientWaitMs = 50 + 10 * i;  // they end by themselves, one after the other
      ASSERT_GT(StartRelay(relay, server.Url("/e/index.m3u8"), test::FreeLoopbackPort()), 0);
      relays.push_back(relay);
    }
    // Wait until the first has ended on its own, then stop the others as they end too.
    ASSERT_TRUE(WaitFinished(relays.front(), 10s));
    StopAllRelays();
    for (const auto& relay : relays) EXPECT_TRUE(relay->Finished);
  }
  done = true;
  bystander.join();
  EXPECT_GT(pairs.load(), 0);
  EXPECT_EQ(disturbed.load(), 0) << "a socket of another thread was shut down";
}

// Binding to port 0 takes a free port, and getsockname reads which one. The blocker never listens,
// but binding alone keeps the relay off that port, so the relay has to take a higher port within
// 100 of it.
TEST_F(Relay, PortSearchMovesPastBusyPortsAndFailsWhenAllAreTaken) {
  HttpTestServer server;
  server.Body("/p/index.m3u8", "#EXTM3U\n#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n");
  server.Body("/p/a.ts", "x");
  // Occupy the base port.
  const int blocker = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  getsockname(blocker, reinterpret_cast<sockaddr*>(&addr), &len);
  const int base = ntohs(addr.sin_port);
  auto relay = NewRelay();
  const int port = StartRelay(relay, server.Url("/p/index.m3u8"), base);
  EXPECT_GT(port, base);
  EXPECT_LE(port, base + 100);
  const int fd = Connect(port);
  EXPECT_EQ(ReadAll(fd, 5s), "x");
  close(fd);
  close(blocker);
  // Every port of the window outside the valid range: no relay.
  EXPECT_EQ(StartRelay(NewRelay(), server.Url("/p/index.m3u8"), 70000), 0);
}

// ---- RTMP ---------------------------------------------------------------------------------------

// nginx with its RTMP module on 127.0.0.1 and ffmpeg publishing a test picture to
// "/live/test". With an `onPlay` address, nginx asks it before each play and refuses the play
// unless the answer is 2xx.
class NginxRtmp {
 public:
  static constexpr const char* kModule = "/usr/lib/nginx/modules/ngx_rtmp_module.so";

  // Writes a config that runs nginx in the foreground with no master and one worker. Its pid and
  // info-level error log go into the temp folder, it serves RTMP on the chosen loopback port with
  // a "live" application, and it adds on_play only when an address is given.
  explicit NginxRtmp(const std::string& onPlay = "") : port_(test::FreeLoopbackPort()) {
    test::WriteFile(dir_.File("nginx.conf"),
                    std::string("load_module ") + kModule +
                        ";\n"
                        "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                        "pid " +
                        dir_.File("nginx.pid") +
                        ";\n"
                        "error_log " +
                        dir_.File("error.log") +
                        " info;\n"
                        "events { worker_connections 64; }\n"
                        "rtmp { server { listen 127.0.0.1:" +
                        std::to_string(port_) +
                        ";\n"
                        "  application live { live on; record off; " +
                        (onPlay.empty() ? "" : "on_play " + onPlay + "; ") + "} } }\n");
    nginx_ = Spawn(
        {"nginx", "-p", dir_.path(), "-e", dir_.File("error.log"), "-c", dir_.File("nginx.conf")});
  }
  // Ends the publisher before nginx, waiting for each. A pid of -1 (never spawned, or a failed
  // fork) is skipped.
  ~NginxRtmp() {
    for (const pid_t pid : {publisher_, nginx_}) {
      if (pid <= 0) continue;
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  std::string Url() const { return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/test"; }
  std::string ErrorLog() const { return test::ReadFile(dir_.File("error.log")); }
  // Waits for the server, starts the publisher and waits until nginx has its stream.
  bool Publish() {
    if (!test::WaitFor(
            [&] {
              const int fd = Connect(port_);
              if (fd >= 0) close(fd);
              return fd >= 0;
            },
            10s)) {
      return false;
    }
    publisher_ = Spawn({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                        "testsrc=size=160x120:rate=25", "-t", "30", "-c:v", "flv", "-g", "25", "-f",
                        "flv", Url()});
    return test::WaitFor(
        [&] { return ErrorLog().find("publish: name='test'") != std::string::npos; }, 15s);
  }

 private:
  // The parent gets the child's pid, or -1 if fork fails. The child silences its output and runs
  // argv. If exec fails it leaves with _exit(127), so none of the parent's exit handlers run in
  // the child.
  static pid_t Spawn(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }

  test::TempDir dir_;
  int port_;
  pid_t nginx_ = -1;
  pid_t publisher_ = -1;
};

// Groups the three requirements of the RTMP tests. The do/while(0) form lets the macro be used as
// one statement followed by a semicolon.
#define STRIMORA_NEED_NGINX_RTMP()                                 \
  do {                                                             \
    STRIMORA_NEED_PROGRAM("nginx");                                \
    STRIMORA_NEED_TOOL(platform::FileExists(NginxRtmp::kModule),   \
                       "nginx's rtmp module (libnginx-mod-rtmp)"); \
    STRIMORA_NEED_PROGRAM("ffmpeg");                               \
  } while (0)

TEST_F(Relay, RtmpStreamFromNginxArrivesAsFlvWithVideo) {
  STRIMORA_NEED_NGINX_RTMP();
  STRIMORA_NEED_PROGRAM("ffprobe");
  test::TempDir dir;
  NginxRtmp nginx;
  ASSERT_TRUE(nginx.Publish()) << nginx.ErrorLog();

  LogLines log;
  auto relay = NewRelay(1.0);
  // " live=1" is carried in the address as an option after a space, as the RtmpSessionAddress
  // cases below show.
  const int port = StartRelay(relay, nginx.Url() + " live=1", test::FreeLoopbackPort(), log.window);
  ASSERT_GT(port, 0) << "librtmp could not be loaded";
  const int fd = Connect(port);
  ASSERT_GE(fd, 0);
  // Reads up to 100 KiB and then closes. The relay must then finish with one end line.
  const std::string flv = ReadAll(fd, 15s, 100 * 1024);
  close(fd);
  ASSERT_TRUE(WaitFinished(relay, 15s)) << log.All();
  EXPECT_GE(log.Count(": Conn "), 1) << log.All();
  EXPECT_EQ(log.Count("End\\"), 1);
  ASSERT_GT(flv.size(), 20000u) << log.All();
  EXPECT_EQ(flv.substr(0, 3), "FLV");
  test::WriteFile(dir.File("out.flv"), flv);
  const std::string probe = dir.File("probe.txt");
  // ffprobe prints one codec type per stream, and at least one must be video.
  test::RunShell("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" +
                 dir.File("out.flv") + "' > '" + probe + "' 2>/dev/null");
  EXPECT_NE(test::ReadFile(probe).find("video"), std::string::npos) << test::ReadFile(probe);
}

// The Referer header, matched in any letter case and with or without a space after the colon,
// becomes a pageUrl option. Spaces and backslashes in it are written as \20 and \5c. An existing
// PageUrl option in any case is kept, and no second one is added.
TEST(RtmpAddress, ReferrerBecomesThePageUrlOption) {
  const std::string headers = "User-Agent: Player/1.0\r\nReferer: http://p.example/a b\\c\r\n";
  EXPECT_EQ(RtmpSessionAddress("rtmp://h/app/s", headers),
            "rtmp://h/app/s pageUrl=http://p.example/a\\20b\\5cc");
  EXPECT_EQ(RtmpSessionAddress("rtmp://h/app/s live=1", "referer:http://p/\r\n"),
            "rtmp://h/app/s live=1 pageUrl=http://p/");
  // The address's own page wins; without a referrer nothing is added.
  EXPECT_EQ(RtmpSessionAddress("rtmp://h/app/s PageUrl=http://own/", headers),
            "rtmp://h/app/s PageUrl=http://own/");
  EXPECT_EQ(RtmpSessionAddress("rtmp://h/app/s", "User-Agent: x\r\nCookie: a=b"), "rtmp://h/app/s");
  EXPECT_EQ(RtmpSessionAddress("rtmp://h/app/s", ""), "rtmp://h/app/s");
}

// A server that plays a stream only to clients from the right page: nginx asks the test's
// HTTP server before each play, which answers 403 unless the page address is the referrer.
TEST_F(Relay, RtmpReferrerReachesTheServerAsThePageAddress) {
  STRIMORA_NEED_NGINX_RTMP();
  const std::string referrer = "http://portal.example/watch.html";
  HttpTestServer gate;
  // nginx posts a form before each play. The gate decodes its pageurl field and answers 200 only
  // when it equals the referrer.
  gate.Route("/on_play", [&](const HttpTestServer::Request& r) {
    std::string page;
    for (const std::string& pair : base::Split(r.body, '&')) {
      if (pair.starts_with("pageurl=")) page = UrlDecode(pair.substr(8));
    }
    HttpTestServer::Response out;
    out.status = page == referrer ? 200 : 403;
    return out;
  });
  NginxRtmp nginx(gate.Url("/on_play"));
  ASSERT_TRUE(nginx.Publish()) << nginx.ErrorLog();

  // Sets the request headers before starting, reads up to 50 KiB for 10 s, then sets stop and
  // waits for the relay to finish.
  const auto play = [&](const std::string& headers) {
    auto relay = NewRelay(1.0);
    relay->RequestHeaders = headers;
    const int port = StartRelay(relay, nginx.Url() + " live=1", test::FreeLoopbackPort());
    if (port <= 0) return std::string("(no relay)");
    const int fd = Connect(port);
    const std::string flv = fd >= 0 ? ReadAll(fd, 10s, 50 * 1024) : "";
    if (fd >= 0) close(fd);
    relay->stop = true;
    WaitFinished(relay, 15s);
    return flv;
  };
  const std::string flv = play("User-Agent: StrimoraTest/1.0\r\nReferer: " + referrer + "\r\n");
  EXPECT_GT(flv.size(), 20000u) << nginx.ErrorLog();
  EXPECT_EQ(flv.substr(0, 3), "FLV");
  // Without a Referer the gate answers 403 and nginx refuses the play, so almost nothing arrives.
  EXPECT_LT(play("User-Agent: StrimoraTest/1.0\r\n").size(), 1000u);
  EXPECT_EQ(gate.Count("/on_play"), 2) << "nginx asked before each play";
}

// ---- libvlc
// ---------------------------------------------------------------------------------------

TEST_F(Relay, LibvlcPlaysTheRelayedVodStreamToItsEnd) {
  // libvlc is loaded by name at run time, and each function is looked up with dlsym. All nine must
  // be found before any is called.
  void* vlc = dlopen("libvlc.so.5", RTLD_NOW | RTLD_LOCAL);
  STRIMORA_NEED_TOOL(vlc != nullptr, "libvlc (libvlc5)");
  STRIMORA_NEED_PROGRAM("ffmpeg");
  test::TempDir dir;
  ASSERT_TRUE(MakeVodHls(dir.path(), 3));
  HttpTestServer server;
  ServeFolder(server, dir.path(), "/vlc/");
  size_t total = 0;
  for (const auto& n : SegmentNames(dir.File("index.m3u8")))
    total += test::ReadFile(dir.File(n)).size();

  using New = void* (*)(int, const char* const*);
  using MediaNew = void* (*)(void*, const char*);
  using PlayerNew = void* (*)(void*);
  using Play = int (*)(void*);
  using State = int (*)(void*);
  using Release = void (*)(void*);
  auto vlcNew = reinterpret_cast<New>(dlsym(vlc, "libvlc_new"));
  auto mediaNew = reinterpret_cast<MediaNew>(dlsym(vlc, "libvlc_media_new_location"));
  auto playerNew = reinterpret_cast<PlayerNew>(dlsym(vlc, "libvlc_media_player_new_from_media"));
  auto play = reinterpret_cast<Play>(dlsym(vlc, "libvlc_media_player_play"));
  auto state = reinterpret_cast<State>(dlsym(vlc, "libvlc_media_player_get_state"));
  auto stopPlayer = reinterpret_cast<Release>(dlsym(vlc, "libvlc_media_player_stop"));
  auto releasePlayer = reinterpret_cast<Release>(dlsym(vlc, "libvlc_media_player_release"));
  auto releaseMedia = reinterpret_cast<Release>(dlsym(vlc, "libvlc_media_release"));
  auto releaseVlc = reinterpret_cast<Release>(dlsym(vlc, "libvlc_release"));
  ASSERT_TRUE(vlcNew && mediaNew && playerNew && play && state && stopPlayer && releasePlayer &&
              releaseMedia && releaseVlc);

  auto relay = NewRelay();
  const int port = StartRelay(relay, server.Url("/vlc/index.m3u8"), test::FreeLoopbackPort());
  ASSERT_GT(port, 0);
  // Dummy video and audio outputs let playback run without a display. The 5 passed to vlcNew is
  // this array's length.
  const char* args[] = {"--vout=dummy", "--aout=dummy", "--no-video-title-show", "--quiet",
                        "--no-xlib"};
  void* instance = vlcNew(5, args);
  ASSERT_NE(instance, nullptr);
  // libvlc reads the relay's raw output over TCP, the same way the test's own client does.
  void* media = mediaNew(instance, ("tcp://127.0.0.1:" + std::to_string(port)).c_str());
  void* player = playerNew(media);
  ASSERT_EQ(play(player), 0);
  // The libvlc player states for ended and error; the wait below stops at either one.
  constexpr int kEnded = 6, kError = 7;
  int last = 0;
  const bool ended = test::WaitFor(
      [&] {
        last = state(player);
        return last == kEnded || last == kError;
      },
      30s);
  stopPlayer(player);
  releasePlayer(player);
  releaseMedia(media);
#ifndef STRIMORA_ASAN
  releaseVlc(instance);  // unloads the plugins; under the leak checker they stay loaded
#endif
  EXPECT_TRUE(ended);
  EXPECT_EQ(last, kEnded);
  EXPECT_TRUE(WaitFinished(relay));
  // BytesSent must equal the total of all segments, which shows libvlc read the stream to its end.
  EXPECT_EQ(relay->BytesSent.load(), static_cast<int64_t>(total));
}

}  // namespace
}  // namespace strimora::net
