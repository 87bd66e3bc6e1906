#include "support/xvfb.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>

#include "platform/files.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace strimora::test {

Xvfb::Xvfb(const std::string& screen) {
  if (!HaveProgram("Xvfb")) return;
  for (int n = 57; n < 99 && display_.empty(); ++n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (platform::PathExists(socket) || platform::PathExists(lock)) continue;
    pid_ = platform::StartProcess(
        "/usr/bin/Xvfb", {":" + std::to_string(n), "-screen", "0", screen, "-nolisten", "tcp"});
    if (pid_ <= 0) return;
    // Another test run may have taken the same number a moment earlier: the display is ours
    // only when its lock file names our server.
    const auto ours = [&] {
      return platform::PathExists(socket) &&
             std::strtol(ReadFile(lock).c_str(), nullptr, 10) == static_cast<long>(pid_);
    };
    if (WaitFor([&] { return ours() || !platform::ProcessAlive(pid_); }, std::chrono::seconds(5)) &&
        ours()) {
      display_ = ":" + std::to_string(n);
    } else {
      Kill();
    }
  }
}

Xvfb::~Xvfb() { Kill(); }

void Xvfb::Kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    platform::WaitProcess(pid_);
  }
  pid_ = -1;
}

}  // namespace strimora::test
