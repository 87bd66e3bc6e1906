// Relays a 200 MB VOD HLS source (200 segments of 1 MiB) from a loopback server to a local
// client and prints the throughput as a ratio against curl fetching the same segments in the
// same run, the time to the first byte at the client and the peak memory of the relay.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "net/relay.h"
#include "support/http_test_server.h"
#include "support/proc_status.h"

extern char** environ;

namespace {

// User and system parts are summed separately for seconds and microseconds, so a microsecond total
// above one million still comes out right after the division: 0.6 s plus 0.7 s gives 1300000 / 1e6
// = 1.3 s.
double CpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// RUSAGE_SELF counts every thread of this process, so the figure covers the loopback server, the
// relay and the client loop together.
double ProcessCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return CpuSeconds(u);
}

double Since(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

struct RelayRun {
  double seconds = 0, firstByte = 0;
  double cpu = 0;  // CPU seconds of the whole process (server, relay, client)
  size_t bytes = 0;
  bool paused = false;  // the getter paused for back-pressure ("STOR wait")
  long peakGrowthKiB = 0;
};

RelayRun RunRelay(const std::string& url) {
  RelayRun run;
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long before = strimora::test::ProcStatusKiB("VmRSS:");
  const double cpuBefore = ProcessCpu();
  const auto start = std::chrono::steady_clock::now();
  auto relay = std::make_shared<strimora::net::StreamRelay>();
  // Asks for a port between 40000 and 40999 derived from a free loopback port; the returned port
  // is the one connected to, and zero or less returns the empty run.
  const int port = strimora::net::StartRelay(relay, url, 40000 + strimora::test::FreeLoopbackPort() % 1000);
  if (port <= 0) return run;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connect also returns zero bytes, which main counts as an incomplete round.
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return run;
  std::vector<char> buf(1 << 16);
  // Reads until the relay closes the connection (recv gives 0) or fails; firstByte is set only on
  // the first nonempty read, while bytes is still zero.
  for (;;) {
    const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    if (run.bytes == 0) run.firstByte = Since(start);
    run.bytes += static_cast<size_t>(n);
  }
  run.seconds = Since(start);
  close(fd);
  while (!relay->Finished) usleep(1000);
  run.cpu = ProcessCpu() - cpuBefore;
  run.paused = relay->storeWaits > 0;
  run.peakGrowthKiB = strimora::test::ProcStatusKiB("VmHWM:") - before;
  return run;
}

struct CurlRun {
  double seconds = -1;
  double cpu = 0;  // CPU seconds of curl plus the server threads of this process
};

// One curl process gets an -o /dev/null for each segment URL and fetches all of them, with no
// playlist involved.
CurlRun RunCurl(const std::vector<std::string>& urls) {
  CurlRun run;
  std::vector<std::string> args = {"curl", "-s"};
  for (const auto& u : urls) {
    args.push_back("-o");
    args.push_back("/dev/null");
    args.push_back(u);
  }
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  // This process's server threads serve curl, so their CPU from here on is added to curl's own CPU
  // from wait4.
  const double serverBefore = ProcessCpu();
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return run;
  int status = 0;
  rusage child{};
  wait4(pid, &status, 0, &child);
  run.seconds = Since(start);
  run.cpu = CpuSeconds(child) + ProcessCpu() - serverBefore;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  // Each segment is 1 << 18 words of 4 bytes, exactly 1 MiB.
  const int segments = argc > 1 ? std::atoi(argv[1]) : 200;
  char templ[] = "/tmp/strimora-bench-relay-XXXXXX";
  const std::string dir = mkdtemp(templ);
  strimora::test::HttpTestServer server;
  std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-PLAYLIST-TYPE:VOD\n";
  std::vector<std::string> urls;
  std::mt19937 rng(3);
  std::vector<uint32_t> block(1 << 18);
  // Segment bytes come from a fixed seed, so every run serves the same data; the playlist names
  // segments relatively, next to index.m3u8.
  for (int i = 0; i < segments; ++i) {
    const std::string name = "s" + std::to_string(i) + ".ts";
    for (auto& v : block) v = rng();
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), 1 << 20);
    server.File("/vod/" + name, dir + "/" + name);
    playlist += "#EXTINF:4,\n" + name + "\n";
    urls.push_back(server.Url("/vod/" + name));
  }
  playlist += "#EXT-X-ENDLIST\n";
  server.Body("/vod/index.m3u8", playlist);

  RelayRun best;
  // Large starting values so that the first round's figures replace them through std::min.
  double bestCurl = 1e9;
  double relayCpu = 1e9, curlCpu = 1e9;
  long peak = 0;
  double firstByte = 1e9;
  bool complete = true;
  std::string relayTimes;
  int pausedRuns = 0;
  // Each of the three rounds runs the relay and then curl; the best time, lowest CPU and
  // first-byte figures are kept, and the largest memory growth.
  for (int round = 0; round < 3; ++round) {
    const RelayRun r = RunRelay(server.Url("/vod/index.m3u8"));
    // Complete means the exact byte count: 200 segments give 200 << 20 = 209715200 bytes.
    complete = complete && r.bytes == static_cast<size_t>(segments) << 20;
    if (best.seconds == 0 || r.seconds < best.seconds) best = r;
    char text[48];
    std::snprintf(text, sizeof text, " %.3f%s", r.seconds, r.paused ? "*" : "");
    relayTimes += text;
    pausedRuns += r.paused ? 1 : 0;
    peak = std::max(peak, r.peakGrowthKiB);
    firstByte = std::min(firstByte, r.firstByte);
    relayCpu = std::min(relayCpu, r.cpu);
    const CurlRun c = RunCurl(urls);
    if (c.seconds > 0) bestCurl = std::min(bestCurl, c.seconds);
    curlCpu = std::min(curlCpu, c.cpu);
  }
  // Sizes in MB for the rates: 1 MiB is 1.048576 MB, so 200 segments are about 209.7 MB.
  const double mb = segments * 1.048576;
  std::printf("relay of a %d MiB VOD HLS source from 127.0.0.1 (%d segments, best of 3)\n",
              segments, segments);
  std::printf("  relay to client: %.3f s (%.0f MB/s)%s\n", best.seconds, mb / best.seconds,
              complete ? "" : "  INCOMPLETE");
  std::printf("  curl segments:   %.3f s (%.0f MB/s)\n", bestCurl, mb / bestCurl);
  // Curl's time over the relay's, so a value above 1 means the relay was faster.
  std::printf("  throughput ratio relay / curl: %.2f (goal: at least 0.80)\n",
              bestCurl / best.seconds);
  std::printf("  relay runs (s):%s   (* = the getter paused for back-pressure)\n",
              relayTimes.c_str());
  if (pausedRuns > 0)
    std::printf("  %d of 3 runs: the source outran the client (more than %zu chunks waiting), so "
                "the getter paused 700 ms (\"STOR wait\") by the back-pressure rule\n",
                pausedRuns, strimora::net::StoreHighWater);
  std::printf("  CPU time (server included): relay path %.3f s, curl path %.3f s\n", relayCpu,
              curlCpu);
  std::printf("  time to first byte at the client: %.1f ms\n", firstByte * 1000);
  // The sender starts accepting 50 ms after the relay starts; this figure leaves that out.
  std::printf("  from the first byte on: %.3f s, ratio to curl %.2f\n",
              best.seconds - best.firstByte, bestCurl / (best.seconds - best.firstByte));
  std::printf("  peak memory growth of the relay process: %.1f MiB (goal: under 40 MiB)\n",
              peak / 1024.0);
  const std::string cleanup = "rm -rf '" + dir + "'";
  // Exits with 1 when the folder could not be removed or any round was incomplete.
  return std::system(cleanup.c_str()) == 0 && complete ? 0 : 1;
}
