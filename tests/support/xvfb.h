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

}  // namespace strimora::test
