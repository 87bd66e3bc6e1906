// A private X server for window tests, on the first free display number from 57 on. The
// display is empty when Xvfb is missing or would not start.
#pragma once

#include <sys/types.h>

#include <string>

namespace strimora::test {

class Xvfb {
 public:
  explicit Xvfb(const std::string& screen = "640x480x24");
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& display() const { return display_; }

 private:
  void Kill();
  std::string display_;
  pid_t pid_ = -1;
};

// A session-bus address inside `folder` where no bus listens. Code that reaches GLib's session
// bus (GStreamer's HTTP source asks for the proxy settings) would otherwise start a bus tied to
// the private X server; when the server stops, that bus ends and GLib's connection to it
// raises SIGTERM in the test process. Set it as DBUS_SESSION_BUS_ADDRESS next to DISPLAY.
inline std::string UnreachableSessionBus(const std::string& folder) {
  return "unix:path=" + folder + "/no-session-bus";
}

}  // namespace strimora::test
