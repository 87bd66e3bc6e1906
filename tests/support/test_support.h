// Helpers shared by the test suites: temporary folders, environment guards, waiting with a
// bound, and the locations of the build and of the shared corpus.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace strimora::test {

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or with nullptr unsets) an environment variable for the life of the object.
class EnvGuard {
 public:
  EnvGuard(const std::string& name, const char* value);
  ~EnvGuard();

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

void WriteFile(const std::string& path, const std::string& contents);
std::string ReadFile(const std::string& path);
// Polls `done` every 10 ms until it holds or `timeout` passes.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

std::string SharedDir();  // ../shared beside the checkout
std::string BinDir();     // build/<preset>/bin
std::string SourceDir();  // the checkout

// Runs a command line through /bin/sh and returns its exit status (test set-up only).
int RunShell(const std::string& command);
bool HaveProgram(const std::string& name);

}  // namespace strimora::test
