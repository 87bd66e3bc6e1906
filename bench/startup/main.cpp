// bench_startup: wall time from process start to the "form created in" log line and from the
// "/close" request to the process's exit, for a player on a prepared profile (the demo channel
// list, splash shown) against the same build started with "/nosplash" on an empty profile.
// Also prints the form creation time the player logs itself.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/profile.h"
#include "platform/files.h"
#include "platform/message_channel.h"
#include "platform/process.h"

using namespace strimora;
using Clock = std::chrono::steady_clock;

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Run {
  double toFormCreated = 0;  // seconds
  double toExit = 0;         // seconds from the close request
  double formCreation = 0;   // the player's own figure
};

bool WaitUntil(const auto& done, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool MeasureOnce(const std::string& exe, const std::string& profile,
                 const std::vector<std::string>& args, Run& run) {
  const std::string log = profile + "/strimora.log";
  { std::ofstream(log, std::ios::trunc); }
  setenv("StrimoraProfile", profile.c_str(), 1);
  const auto start = Clock::now();
  const pid_t pid = platform::StartProcess(exe, args);
  if (pid <= 0) return false;
  size_t at = std::string::npos;
  std::string text;
  if (!WaitUntil(
          [&] {
            text = Slurp(log);
            at = text.find("form created in ");
            return at != std::string::npos && text.find('\n', at) != std::string::npos;
          },
          30)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
  }
  run.toFormCreated = std::chrono::duration<double>(Clock::now() - start).count();
  run.formCreation = std::atof(text.c_str() + at + 16);
  // The player's channel carries the instance key of its profile.
  const std::string channel =
      "StrimoraMainWndClass_" + app::ProfileInstanceKey(profile, "strimora");
  WaitUntil([&] { return platform::WindowExists(channel); }, 10);
  const auto closeStart = Clock::now();
  platform::WaitProcess(platform::StartProcess(exe, {"/close"}));
  platform::WaitProcess(pid);
  run.toExit = std::chrono::duration<double>(Clock::now() - closeStart).count();
  return true;
}

Run Median(std::vector<Run> runs) {
  auto pick = [&](auto member) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(r.*member);
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  return {pick(&Run::toFormCreated), pick(&Run::toExit), pick(&Run::formCreation)};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  const std::string exe = std::string(STRIMORA_BIN_DIR) + "/strimora";
  char runtimeTemplate[] = "/tmp/strimora-bench-rt-XXXXXX";
  char emptyTemplate[] = "/tmp/strimora-bench-empty-XXXXXX";
  char demoTemplate[] = "/tmp/strimora-bench-demo-XXXXXX";
  const std::string runtime = mkdtemp(runtimeTemplate);
  const std::string empty = mkdtemp(emptyTemplate);
  const std::string demo = mkdtemp(demoTemplate);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string prepare =
      "bash '" STRIMORA_SOURCE_DIR "/data/demo/make-demo.sh' '" + demo + "' >/dev/null";
  if (std::system(prepare.c_str()) != 0) {
    std::fprintf(stderr, "could not prepare the demo profile\n");
    return 1;
  }

  std::vector<Run> reference, measured;
  for (int i = 0; i < rounds; ++i) {
    // Alternate the two so that a noisy moment of the machine hits both alike.
    Run r;
    platform::RemoveFolderContents(empty);
    if (MeasureOnce(exe, empty, {"/nosplash"}, r)) reference.push_back(r);
    if (MeasureOnce(exe, demo, {}, r)) measured.push_back(r);
  }
  platform::RemoveFolderTree(empty);
  platform::RemoveFolderTree(demo);
  platform::RemoveFolderTree(runtime);
  if (reference.empty() || measured.empty()) {
    std::fprintf(stderr, "the player did not start\n");
    return 1;
  }
  const Run ref = Median(reference), got = Median(measured);
  std::printf(
      "start-up to \"form created\": %.3f s (reference /nosplash, empty profile: %.3f s, ratio "
      "%.2f)\n",
      got.toFormCreated, ref.toFormCreated, got.toFormCreated / ref.toFormCreated);
  std::printf("close to exit:              %.3f s (reference: %.3f s, ratio %.2f)\n", got.toExit,
              ref.toExit, got.toExit / ref.toExit);
  std::printf("form creation (player's own figure): %.2f s (goal below 0.30 s) — %s\n",
              got.formCreation, got.formCreation < 0.3 ? "met" : "NOT met");
  return 0;
}
