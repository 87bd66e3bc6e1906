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
std::string DataDir();    // tests/data in the checkout: fixtures written by others, kept here

// Folders that hold a kind of fixture ("m3u", "hls", "xmltv", ...): the checkout's own
// tests/data/<kind> always, then the wider shared corpus ../shared/testdata/<kind> when it is
// beside the checkout. Its absence is said once on standard output, so a run shows which
// inputs it covered.
std::vector<std::string> FixtureRoots(const std::string& kind);

// Whether a missing outside program (ffmpeg, nginx, Xvfb, libvlc, ...) fails a test instead of
// skipping it: under CI=true and under `make test` (STRIMORA_REQUIRE_TOOLS=1), where the setup
// script has installed them all.
bool ToolsRequired();

// Runs a command line through /bin/sh and returns its exit status (test set-up only).
int RunShell(const std::string& command);
bool HaveProgram(const std::string& name);

// Starts a program (no shell) with its standard error written to `stderrFile`. Returns the
// process id, or -1.
int StartProcessWithStderr(const std::string& executable, const std::vector<std::string>& args,
                           const std::string& stderrFile);
// Whether a waited-for process ended cleanly: exit code 0, or exit code 1 where its standard
// error shows only the leak checker's own crash at exit (an intermittent fault of the checker
// while a library's threads wind down) and no report of a leak or a memory error. `why` says
// what was found otherwise.
bool EndedCleanly(int waitStatus, const std::string& stderrText, std::string* why);

}  // namespace strimora::test

// In a test body: stops the test when an outside program it needs is missing. Where tools are
// required the test fails naming the program; elsewhere it is skipped (ctest shows it skipped).
#define STRIMORA_NEED_TOOL(available, what)                               \
  do {                                                                    \
    if (!(available)) {                                                   \
      if (::strimora::test::ToolsRequired()) {                            \
        FAIL() << (what) << " is missing (scripts/setup.sh installs it)"; \
      } else {                                                            \
        GTEST_SKIP() << (what) << " is missing";                          \
      }                                                                   \
    }                                                                     \
  } while (0)
#define STRIMORA_NEED_PROGRAM(name) STRIMORA_NEED_TOOL(::strimora::test::HaveProgram(name), name)
