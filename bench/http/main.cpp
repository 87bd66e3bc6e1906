// Downloads a 200 MB file from a loopback server into a file with HttpGet and with
// `curl -o`, alternating, and prints the time ratio, the processor time and the peak memory of
// both.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor time of the calling thread (HttpGet runs its transfer on it).
double ThreadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return CpuSeconds(usage);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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

  // Rounds alternate which download goes first, so that neither always meets a warm or a
  // cold page cache. The machine is shared: the best and the median of the rounds are shown,
  // and the processor time each download used (less disturbed by other work on the machine).
  constexpr int kRounds = 9;
  std::vector<double> ours, curl, oursCpu, curlCpu, ratios;
  long oursPeakGrowth = 0, curlPeak = 0;
  bool ok = true;
  auto runOurs = [&] {
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = strimora::test::ProcStatusKiB("VmRSS:");
    const double cpuBefore = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    strimora::net::HttpResult result;
    strimora::net::HttpOptions options;
    options.result = &result;
    options.progress = [](int64_t, int64_t) {};
    strimora::net::HttpGet(url, dir + "/ours.bin", -1, "", options);
    ours.push_back(Seconds(start));
    oursCpu.push_back(ThreadCpuSeconds() - cpuBefore);
    oursPeakGrowth = std::max(oursPeakGrowth, strimora::test::ProcStatusKiB("VmHWM:") - before);
    ok = ok && result.toFile && result.received == static_cast<int64_t>(megabytes << 20);
  };
  auto runCurl = [&] {
    std::vector<std::string> args = {"curl", "-s", "-o", dir + "/curl.bin", url};
    std::vector<char*> argv2;
    for (auto& a : args) argv2.push_back(a.data());
    argv2.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv2.data(), environ) != 0) return false;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    curl.push_back(Seconds(start));
    curlCpu.push_back(CpuSeconds(usage));
    curlPeak = std::max(curlPeak, usage.ru_maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  for (int round = 0; round < kRounds; ++round) {
    bool curlOk = true;
    if (round % 2 == 0) {
      runOurs();
      curlOk = runCurl();
    } else {
      curlOk = runCurl();
      runOurs();
    }
    if (!curlOk) {
      std::printf("curl -o failed (is curl installed?)\n");
      return 1;
    }
    ratios.push_back(ours.back() / curl.back());
  }
  auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf("http download of %zu MB from 127.0.0.1 into a file (%d rounds)\n", megabytes,
              kRounds);
  std::printf(
      "  HttpGet:  best %.3f s, median %.3f s (%.0f MB/s)  cpu %.3f s  "
      "peak memory growth %.1f MiB%s\n",
      best(ours), Median(ours), megabytes / Median(ours), Median(oursCpu), oursPeakGrowth / 1024.0,
      ok ? "" : "  INCOMPLETE");
  std::printf(
      "  curl -o:  best %.3f s, median %.3f s (%.0f MB/s)  cpu %.3f s  peak memory %.1f MiB\n",
      best(curl), Median(curl), megabytes / Median(curl), Median(curlCpu), curlPeak / 1024.0);
  std::printf(
      "  time ratio HttpGet / curl: best %.2f, median of rounds %.2f (goal: at most 1.10)\n",
      best(ours) / best(curl), Median(ratios));
  std::printf("  cpu ratio HttpGet / curl: %.2f\n", Median(oursCpu) / Median(curlCpu));
  std::string cleanup = "rm -rf '" + dir + "'";
  return std::system(cleanup.c_str()) == 0 && ok ? 0 : 1;
}
