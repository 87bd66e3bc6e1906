#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/files.h"

extern char** environ;

namespace strimora::platform {

std::string ExecutablePath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

namespace {

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string();
}

std::string StripSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The mkdtemp base made by this process when there is no runtime folder, and the $TMPDIR it
// was made under (a changed $TMPDIR gets a base of its own).
std::mutex gTempBaseMutex;
std::string gTempBase;
std::string gTempBaseParent;

void RemoveTempBaseAtExit() {
  std::lock_guard lock(gTempBaseMutex);
  if (!gTempBase.empty()) RemoveFolderTree(gTempBase);
  gTempBase.clear();
}

}  // namespace

std::string RuntimeFolder() {
  // Every process of the user must arrive at the same folder, so the candidates are fixed
  // names; each one is used only when it passes the private-folder check.
  std::vector<std::string> candidates;
  if (const std::string xdg = EnvText("XDG_RUNTIME_DIR"); !xdg.empty()) {
    candidates.push_back(StripSlashes(xdg) + "/strimora");
  }
  candidates.push_back("/tmp/strimora-" + std::to_string(::getuid()));
  std::string cache = EnvText("XDG_CACHE_HOME");
  if (cache.empty() && !EnvText("HOME").empty()) cache = StripSlashes(EnvText("HOME")) + "/.cache";
  if (!cache.empty()) candidates.push_back(StripSlashes(cache) + "/strimora-runtime");
  for (const auto& folder : candidates) {
    if (EnsurePrivateFolder(folder)) return folder;
  }
  return {};
}

std::string PrivateTempBase() {
  if (const std::string xdg = EnvText("XDG_RUNTIME_DIR"); !xdg.empty()) {
    const std::string folder = StripSlashes(xdg) + "/strimora";
    if (EnsurePrivateFolder(folder)) return folder;
  }
  const std::string parent = SystemTempFolder();
  std::lock_guard lock(gTempBaseMutex);
  if (!gTempBase.empty() && gTempBaseParent == parent && IsPrivateFolder(gTempBase)) {
    return gTempBase;
  }
  std::string templ = parent + "strimora-XXXXXX";
  if (!::mkdtemp(templ.data())) return {};
  // No other process can find this folder, so it goes with the process at the latest.
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(RemoveTempBaseAtExit); });
  if (!gTempBase.empty()) RemoveFolderTree(gTempBase);  // made under a $TMPDIR since changed
  gTempBase = templ;
  gTempBaseParent = parent;
  return gTempBase;
}

void ReleasePrivateTempBase() {
  std::lock_guard lock(gTempBaseMutex);
  if (gTempBase.empty()) return;
  ::rmdir(gTempBase.c_str());  // only when empty
  gTempBase.clear();
}

std::string SystemTempFolder() {
  std::string folder = EnvText("TMPDIR");
  if (folder.empty()) folder = "/tmp";
  if (folder.back() != '/') folder.push_back('/');
  return folder;
}

pid_t StartProcess(const std::string& executable, const std::vector<std::string>& args) {
  return StartProcess(executable, args, {});
}

pid_t StartProcess(const std::string& executable, const std::vector<std::string>& args,
                   const std::vector<std::string>& variables) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The parent's environment without the names `variables` sets, then `variables`.
  std::vector<char*> envp;
  const auto replaced = [&](const char* entry) {
    for (const std::string& v : variables) {
      const size_t name = v.find('=');
      if (name != std::string::npos && std::strncmp(entry, v.c_str(), name + 1) == 0) return true;
    }
    return false;
  };
  for (char** e = environ; e && *e; ++e) {
    if (!replaced(*e)) envp.push_back(*e);
  }
  for (const std::string& v : variables) envp.push_back(const_cast<char*>(v.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts in its own process group so that a terminal's Ctrl+C on the parent does
  // not take a background recorder or the standby agent down with it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  const int rc = posix_spawn(&pid, executable.c_str(), nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

int WaitProcess(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ProcessAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::string QuotedCommandLine(const std::string& executable, const std::string& arguments) {
  return "\"" + executable + "\" " + arguments;
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

}  // namespace strimora::platform
