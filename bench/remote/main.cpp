// The remote-control server of the real player under load. The player runs with a
// 2,000-channel list on Qt's offscreen platform; wrk asks "/channels/" and "/" for 10 s with 50
// (within the server's 64 slots), 100 and 1,000 connections; nginx serves the same bytes as
// static files, one request per connection as the remote does (keep-alive off), in the same
// run. Printed: requests per second as a ratio to nginx, errors, the player's memory growth
// while loaded, and round trips of a command through the window's message channel (it runs on
// the window's thread) during each load.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "remote/remote_client.h"
#include "support/http_test_server.h"
#include "support/proc_status.h"
#include "ui/player_channel.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Collects everything the command writes to standard output; stderr only when the command
// redirects it, as Wrk does with 2>&1. A failed popen and a command with no output both give an
// empty string, which main takes to mean "not installed" for `command -v`.
std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  return out;
}

// Polls every 20 ms and checks once more after the deadline, so a condition that turned true
// during the last sleep still counts.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// A field whose line is missing from wrk's output stays at zero; a zero rps then prints a ratio of
// 0.
struct WrkResult {
  double rps = 0;
  long errors = 0;  // socket errors and non-2xx answers
  long requests = 0;
};

// The subshell raises the open-file limit to 8192 so 1,000 connections fit, then runs wrk with two
// threads for 10 s and a 5 s timeout. Errors are the sum of the connect, read, write and timeout
// counts plus the non-2xx/3xx count; a missing line adds nothing.
WrkResult Wrk(int port, const std::string& path, int connections) {
  const std::string out =
      Run("sh -c 'ulimit -n 8192; wrk -t2 -c" + std::to_string(connections) +
          " -d10s --timeout 5s http://127.0.0.1:" + std::to_string(port) + path + "' 2>&1");
  WrkResult r;
  std::smatch m;
  if (std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))")))
    r.rps = std::stod(m[1]);
  if (std::regex_search(out, m, std::regex(R"((\d+) requests in)"))) r.requests = std::stol(m[1]);
  if (std::regex_search(out, m,
                        std::regex(R"(connect (\d+), read (\d+), write (\d+), timeout (\d+))"))) {
    r.errors += std::stol(m[1]) + std::stol(m[2]) + std::stol(m[3]) + std::stol(m[4]);
  }
  if (std::regex_search(out, m, std::regex(R"(Non-2xx or 3xx responses: (\d+))"))) {
    r.errors += std::stol(m[1]);
  }
  return r;
}

// Round trips of a no-op command (a channel number beyond the list) through the window.
struct RoundTrips {
  // Durations in ms of trips answered "OK"; every other answer, including a timeout, counts in
  // failed.
  std::vector<double> ms;
  int failed = 0;
};

// Nearest rank by index p*size, clamped to the last element. Example with 5 values: p=0.5 picks
// index 2, the median; p=1.0 picks min(4, 5)=4, the maximum. Empty input gives -1.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main() {
  using namespace strimora;
  if (Run("command -v wrk").empty() || Run("command -v nginx").empty()) {
    std::printf("wrk and nginx are needed (scripts/setup.sh installs them)\n");
    return 1;
  }
  // A private folder in the build tree (not the shared /tmp).
  std::string profileTemplate = std::string(STRIMORA_BIN_DIR) + "/../bench-remote-XXXXXX";
  // mkdtemp fills in the XXXXXX inside the string's own buffer, so the string then holds the
  // created folder's path.
  if (!mkdtemp(profileTemplate.data())) return 1;
  const std::string dir = profileTemplate;
  // The player's remote-control server is told to listen here through its settings below.
  const int port = test::FreeLoopbackPort();
  const int nginxPort = test::FreeLoopbackPort() + 1;

  // n/100 puts channels 1 to 99 in group 0, then 100 channels per group, up to group 20 for
  // channel 2000.
  std::string list = "#EXTM3U\n";
  for (int n = 1; n <= 2000; ++n) {
    list += "#EXTINF:-1 group-title=\"Группа " + std::to_string(n / 100) + "\",Канал \"" +
            std::to_string(n) + "\" HD\nhttp://127.0.0.1:9/" + std::to_string(n) + ".ts\n";
  }
  platform::WriteFileAtomic(dir + "/list.m3u", list);
  // rcserv=1 with rcserv-port turns on the player's remote-control server on `port`; the list file
  // named here is the 2,000-channel list.
  platform::WriteFileAtomic(dir + "/strimora.User.ini", "[Settings]\nurl-m3u=" + dir +
                                                            "/list.m3u\nm3uautoload=0\nrcserv=1\n"
                                                            "rcserv-port=" +
                                                            std::to_string(port) + "\n");
  // The started player inherits these: the profile and runtime folder are both `dir`, and
  // offscreen needs no display.
  setenv("StrimoraProfile", dir.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const pid_t player =
      platform::StartProcess(std::string(STRIMORA_BIN_DIR) + "/strimora", {"/nosplash"});
  auto get = [&](int p, const std::string& path) {
    return remote::test::Split(remote::test::Get(p, path)).body;
  };
  // A body over 20,000 bytes is taken as the list being loaded and served; the player gets 30 s.
  if (!WaitFor([&] { return get(port, "/channels/").size() > 20000; }, 30s)) {
    std::printf("the player's remote-control server did not answer with the list\n");
    kill(player, SIGKILL);
    return 1;
  }
  // nginx serves the same bytes as files.
  const std::string root = dir + "/www";
  platform::CreateFolders(root + "/channels");
  // Copies of what the player serves; nginx's index directive maps "/" to index.html and
  // "/channels/" to channels/index.txt.
  platform::WriteFileAtomic(root + "/index.html", get(port, "/"));
  platform::WriteFileAtomic(root + "/channels/index.txt", get(port, "/channels/"));
  // Foreground, one process, one worker; keepalive_timeout 0 closes each connection after one
  // request, like the player's remote; no access log, so logging costs nothing.
  platform::WriteFileAtomic(
      dir + "/nginx.conf",
      "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + dir +
          "/nginx.pid;\n"
          "error_log " +
          dir +
          "/nginx-error.log warn;\nworker_rlimit_nofile 8192;\n"
          "events { worker_connections 4096; }\n"
          "http { access_log off; keepalive_timeout 0; types { text/html html; text/plain txt; }\n"
          "  server { listen 127.0.0.1:" +
          std::to_string(nginxPort) + "; root " + root +
          ";\n"
          "    index index.html index.txt; } }\n");
  // The child silences its output and runs nginx through a shell that first raises the file limit;
  // _exit(127) runs only if exec failed and skips the parent's stdio flushing.
  const pid_t nginx = fork();
  if (nginx == 0) {
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execlp("sh", "sh", "-c",
           ("ulimit -n 8192; exec nginx -p " + dir + " -e " + dir + "/nginx-error.log -c " + dir +
            "/nginx.conf")
               .c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // A mismatch only prints a note; the runs go on.
  if (!WaitFor([&] { return get(nginxPort, "/channels/") == get(port, "/channels/"); }, 10s)) {
    std::printf("nginx did not serve the copied bytes\n");
  }

  // Baseline for the growth column: peakRss starts here for every run.
  const long idleRss = test::ProcStatusKiB("VmRSS:", player);
  std::printf("player idle: VmRSS %ld KiB, VmHWM %ld KiB; /channels/ %zu bytes, / %zu bytes\n",
              idleRss, test::ProcStatusKiB("VmHWM:", player), get(port, "/channels/").size(),
              get(port, "/").size());
  std::printf("%-11s %5s %12s %12s %7s %9s %9s %10s %10s %9s\n", "path", "conns", "player r/s",
              "nginx r/s", "ratio", "errors", "nginx err", "+RSS MiB", "rt p50 ms", "rt max ms");
  // For each path and connection count: a watcher thread sends a no-op through the window channel
  // about every 100 ms while wrk loads the player. It records trip times and peak RSS. nginx is
  // loaded afterwards, alone, so the two never compete.
  for (const std::string path : {"/channels/", "/"}) {
    for (const int connections : {50, 100, 1000}) {
      // Atomic because the watcher reads it while main writes it.
      std::atomic<bool> loaded{true};
      long peakRss = idleRss;
      RoundTrips trips;
      std::thread watcher([&] {
        platform::WindowMessage noop;
        noop.kind = platform::MessageKind::Command;
        noop.value = 68 + 999999;  // no such channel: runs on the window's thread, does nothing
        while (loaded) {
          const auto start = Clock::now();
          // Waits up to 5 s; anything but "OK" counts as a failed trip.
          const auto answer = platform::SendWindowMessage(strimora::test::PlayerChannel(), noop, 5000);
          const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
          if (answer == "OK")
            trips.ms.push_back(ms);
          else
            ++trips.failed;
          // main reads peakRss and trips only after join, which orders these writes before those
          // reads.
          peakRss = std::max(peakRss, test::ProcStatusKiB("VmRSS:", player));
          std::this_thread::sleep_for(100ms);
        }
      });
      const WrkResult mine = Wrk(port, path, connections);
      // Cleared before join so the watcher ends after at most one more trip.
      loaded = false;
      watcher.join();
      const WrkResult theirs = Wrk(nginxPort, path, connections);
      // Growth in MiB is (peak - idle) / 1024; e.g. 151,552 KiB over 102,400 KiB prints 48.0. The
      // temporary string behind c_str lives until the end of the full expression, so printf sees
      // it intact.
      std::printf("%-11s %5d %12.0f %12.0f %6.2fx %9ld %9ld %10.1f %10.2f %9.2f%s\n", path.c_str(),
                  connections, mine.rps, theirs.rps, theirs.rps > 0 ? mine.rps / theirs.rps : 0,
                  mine.errors, theirs.errors, static_cast<double>(peakRss - idleRss) / 1024.0,
                  Percentile(trips.ms, 0.5), Percentile(trips.ms, 1.0),
                  trips.failed
                      ? (" (" + std::to_string(trips.failed) + " round trips failed)").c_str()
                      : "");
      // Each row appears as soon as it is measured, even when output is piped.
      std::fflush(stdout);
    }
  }
  std::printf("player VmHWM after the runs: %ld KiB (idle VmRSS %ld KiB)\n",
              test::ProcStatusKiB("VmHWM:", player), idleRss);
  kill(nginx, SIGTERM);
  waitpid(nginx, nullptr, 0);
  platform::WindowMessage close;
  close.kind = platform::MessageKind::Close;
  // Close is asked through the window channel. waitpid with WNOHANG both detects and reaps the
  // exit; after 20 s the player is killed.
  platform::SendWindowMessage(strimora::test::PlayerChannel(), close, 3000);
  if (!WaitFor([&] { return waitpid(player, nullptr, WNOHANG) == player; }, 20s))
    kill(player, SIGKILL);
  // Removes the profile, the nginx files and the copied pages together.
  platform::RemoveFolderTree(dir);
  return 0;
}
