// Downloads a 200 MB file from a loopback server into a file with HttpGet and with
// `curl -o`, alternating, and prints the time ratio and the peak memory of both.
#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "net/http.h"
#include "support/http_test_server.h"
#include "support/proc_status.h"

extern char** environ;

namespace {

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 200;
  char templ[] = "/tmp/strimora-bench-http-XXXXXX";
  const std::string dir = mkdtemp(templ);
  const std::string source = dir + "/source.bin";
  {
    std::ofstream out(source, std::ios::binary);
    std::mt19937 rng(1);
    std::vector<uint32_t> block(1 << 18);
    for (size_t i = 0; i < megabytes; ++i) {
      for (size_t j = 0; j < block.size() / 4; ++j) block[j] = rng();
      out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
    }
  }
  strimora::test::HttpTestServer server;
  server.File("/big.bin", source);
  const std::string url = server.Url("/big.bin");

  double bestOurs = 1e9, bestCurl = 1e9;
  long oursPeakGrowth = 0, curlPeak = 0;
  bool ok = true;
  for (int round = 0; round < 5; ++round) {
    // ours
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = strimora::test::ProcStatusKiB("VmRSS:");
    auto start = std::chrono::steady_clock::now();
    strimora::net::HttpResult result;
    strimora::net::HttpOptions options;
    options.result = &result;
    options.progress = [](int64_t, int64_t) {};
    strimora::net::HttpGet(url, dir + "/ours.bin", -1, "", options);
    bestOurs = std::min(bestOurs, Seconds(start));
    oursPeakGrowth = std::max(oursPeakGrowth, strimora::test::ProcStatusKiB("VmHWM:") - before);
    ok = ok && result.received == static_cast<int64_t>(megabytes << 20);

    // curl -o
    std::vector<std::string> args = {"curl", "-s", "-o", dir + "/curl.bin", url};
    std::vector<char*> argv2;
    for (auto& a : args) argv2.push_back(a.data());
    argv2.push_back(nullptr);
    start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv2.data(), environ) != 0) {
      std::printf("curl not found\n");
      return 1;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    bestCurl = std::min(bestCurl, Seconds(start));
    curlPeak = std::max(curlPeak, usage.ru_maxrss);
  }
  std::printf("http download of %zu MB from 127.0.0.1 into a file (best of 5)\n", megabytes);
  std::printf("  HttpGet:  %.3f s  (%.0f MB/s)  peak memory growth %.1f MiB%s\n", bestOurs,
              megabytes / bestOurs, oursPeakGrowth / 1024.0, ok ? "" : "  INCOMPLETE");
  std::printf("  curl -o:  %.3f s  (%.0f MB/s)  peak memory %.1f MiB\n", bestCurl,
              megabytes / bestCurl, curlPeak / 1024.0);
  std::printf("  time ratio HttpGet / curl: %.2f (goal: at most 1.10)\n", bestOurs / bestCurl);
  std::string cleanup = "rm -rf '" + dir + "'";
  return std::system(cleanup.c_str()) == 0 && ok ? 0 : 1;
}
