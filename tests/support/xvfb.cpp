#include "support/xvfb.h"

#include <signal.h>

#include <chrono>

#include "platform/files.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace strimora::test {

Xvfb::Xvfb(const std::string& screen) {
  if (!HaveProgram("Xvfb")) return;
  for (int n = 57; n < 99 && display_.empty(); ++n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (platform::PathExists(socket) || platform::PathExists("/tmp/.X" + std::to_string(n) + "-lock")) {
      continue;
    }
    pid_ = platform::StartProcess("/usr/bin/Xvfb",
                                  {":" + std::to_string(n), "-screen", "0", screen, "-nolisten", "tcp"});
    if (pid_ <= 0) return;
    if (WaitFor([&] { return platform::PathExists(socket); }, std::chrono::seconds(5))) {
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
