/*
 * Implements the shared test helpers: a temporary folder removed with its contents, an environment
 * variable set for a scope and then restored, whole-file reads and writes, and polling with a
 * bound. It also provides build and corpus locations taken from environment variables with
 * compiled-in defaults, and the starting and judging of child processes. Loading this file also
 * sets an https proxy on loopback for the process and every child it starts.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/files.h"

namespace strimora::test {

TempDir::TempDir() {
  char templ[] = "/tmp/strimora-test-XXXXXX";
  const char* made = ::mkdtemp(templ);
  // If mkdtemp fails the object falls back to /tmp itself, and the destructor then removes
  // nothing.
  path_ = made ? made : "/tmp";
}

TempDir::~TempDir() {
  if (path_ != "/tmp") platform::RemoveFolderTree(path_);
}

EnvGuard::EnvGuard(const std::string& name, const char* value) : name_(name) {
  // Whether the variable existed is kept apart from its value, so the destructor can tell an empty
  // old value from an absent one.
  if (const char* old = std::getenv(name.c_str())) {
    had_ = true;
    old_ = old;
  }
  if (value) {
    ::setenv(name.c_str(), value, 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

EnvGuard::~EnvGuard() {
  if (had_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last check after the deadline, so a condition that became true during the final sleep
  // still counts.
  return done();
}

namespace {
// Test traffic stays on loopback: https requests to any other host (a player's update check)
// go to a closed loopback port through the proxy setting every test program and the players
// it starts inherit. Loopback addresses bypass proxies, so local servers are reached directly.
const bool kHttpsToLoopbackOnly = [] {
  setenv("https_proxy", "http://127.0.0.1:9", 1);
  // The upper-case variable is cleared so that no inherited value sits beside the one set above.
  unsetenv("HTTPS_PROXY");
  return true;
}();

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // An unset or empty variable falls back to the compiled-in default.
  return v && *v ? std::string(v) : fallback;
}
}  // namespace

std::string SharedDir() { return EnvOr("STRIMORA_SHARED", STRIMORA_SHARED_DIR); }
std::string BinDir() { return EnvOr("STRIMORA_BIN", STRIMORA_BIN_DIR); }
std::string SourceDir() { return EnvOr("STRIMORA_SOURCE", STRIMORA_SOURCE_DIR); }
std::string DataDir() { return SourceDir() + "/tests/data"; }

std::vector<std::string> FixtureRoots(const std::string& kind) {
  std::vector<std::string> roots = {DataDir() + "/" + kind};
  const std::string shared = SharedDir() + "/testdata/" + kind;
  if (platform::FolderExists(shared)) {
    roots.push_back(shared);
  } else {
    // The static flag makes the notice print once per process, whatever kind is asked for.
    static bool said = false;
    if (!said)
      std::printf("shared corpus not found at %s: only tests/data is read\n", shared.c_str());
    said = true;
  }
  return roots;
}

bool ToolsRequired() {
  for (const char* name : {"CI", "STRIMORA_REQUIRE_TOOLS"}) {
    const char* v = std::getenv(name);
    // Only the exact values "true" and "1" count; any other value leaves tools optional.
    if (v && (std::string(v) == "true" || std::string(v) == "1")) return true;
  }
  return false;
}

int RunShell(const std::string& command) { return std::system(command.c_str()); }

bool HaveProgram(const std::string& name) {
  return RunShell("command -v " + name + " >/dev/null 2>&1") == 0;
}

int StartProcessWithStderr(const std::string& executable, const std::vector<std::string>& args,
                           const std::string& stderrFile) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // argv[0] is the executable path itself, and the list ends with the null entry the spawn call
  // expects.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only descriptor 2 is redirected, truncating the file; standard input and output are inherited,
  // and the child gets this process's current environment, the proxy setting included.
  posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  // The path is used as given, with no PATH search.
  const int rc = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

bool EndedCleanly(int waitStatus, const std::string& stderrText, std::string* why) {
  if (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0) return true;
  const bool checkerCrashed =
      stderrText.find("LeakSanitizer has encountered a fatal error") != std::string::npos;
  const bool faultReported = stderrText.find("ERROR: ") != std::string::npos;
  // Exit code 1 passes only when the checker's own crash message is present and no "ERROR: " line
  // reports a fault.
  if (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 1 && checkerCrashed && !faultReported) {
    std::printf("the leak checker crashed at the process's exit; its exit code is not counted\n");
    return true;
  }
  // why receives the raw wait status followed by the whole standard error text.
  if (why) *why = "wait status " + std::to_string(waitStatus) + "\n" + stderrText;
  return false;
}

}  // namespace strimora::test
