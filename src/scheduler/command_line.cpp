/*
 * Turns a task's command line into an argument vector and starts it. SplitCommandWords splits the
 * line with shell-like quoting, SubstitutePlaceholders fills each word on its own, and
 * StartCommand spawns the program in a new process group through posix_spawnp. Each started pid
 * goes into a process-wide list guarded by a mutex. ReapFinishedCommands collects those children
 * without blocking, and a pid stays listed until waitpid reports it ended or no longer a child.
 */
#include "scheduler/command_line.h"

#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <mutex>

extern char** environ;

namespace strimora::scheduler {

std::optional<std::vector<std::string>> SplitCommandWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // A moved-from string is valid but unspecified, so the clear is what makes the next word
      // start empty.
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      ++i;
    } else if (c == '\'') {
      // Single quotes have no escapes: the text up to the next quote is appended as is, so 'a\b'
      // yields a\b.
      const size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      word.append(line.substr(i + 1, close - i - 1));
      inWord = true;
      i = close + 1;
    } else if (c == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char d = line[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        // Inside double quotes a backslash is dropped only before ", \, $ or `. In "a\n" both the
        // backslash and the n stay.
        if (d == '\\' && i + 1 < line.size() &&
            std::string_view("\"\\$`").find(line[i + 1]) != std::string_view::npos) {
          word.push_back(line[i + 1]);
          i += 2;
          continue;
        }
        word.push_back(d);
        ++i;
      }
      if (!closed) return std::nullopt;
      // This is set even for "", so an empty quoted pair still yields an empty word.
      inWord = true;
    } else if (c == '\\') {
      if (i + 1 >= line.size()) return std::nullopt;
      word.push_back(line[i + 1]);
      inWord = true;
      i += 2;
    } else {
      word.push_back(c);
      inWord = true;
      ++i;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::string SubstitutePlaceholders(std::string_view word, const PlaceholderValues& v) {
  // Every key begins with '%', so the table is searched only at a '%', and the first matching key
  // wins.
  const std::array<std::pair<std::string_view, const std::string*>, 11> table{{
      {"%self%", &v.self},
      {"%ip%", &v.ip},
      {"%subfn%", &v.subfn},
      {"%capdir%", &v.capdir},
      {"%mrl%", &v.mrl},
      {"%name%", &v.name},
      {"%dur%", &v.dur},
      {"%time%", &v.time},
      {"%date%", &v.date},
      {"%mux%", &v.mux},
      {"%temp%", &v.temp},
  }};
  std::string out;
  size_t i = 0;
  while (i < word.size()) {
    bool replaced = false;
    if (word[i] == '%') {
      for (const auto& [key, value] : table) {
        if (word.substr(i, key.size()) == key) {
          out += *value;
          // The input index jumps past the key, so text appended from *value is never scanned for
          // keys again.
          i += key.size();
          replaced = true;
          break;
        }
      }
    }
    // A '%' that begins no known key, as in "50%", is copied through unchanged.
    if (!replaced) out.push_back(word[i++]);
  }
  return out;
}

std::optional<std::vector<std::string>> BuildCommand(std::string_view line,
                                                     const PlaceholderValues& values) {
  auto words = SplitCommandWords(line);
  if (!words || words->empty()) return std::nullopt;
  for (auto& w : *words) w = SubstitutePlaceholders(w, values);
  // A first word that becomes empty after substitution, such as "%mrl%" with an empty address or
  // '', leaves no program to start.
  if ((*words)[0].empty()) return std::nullopt;
  return words;
}

std::string CaptureFolderPlaceholder(std::string_view folder) {
  // An empty folder stands for the current directory.
  if (folder.empty()) return "./";
  std::string out(folder);
  if (out.back() != '/') out.push_back('/');
  return out;
}

std::string InterfacePlaceholder(std::string_view interfaceText) {
  // Any colon marks the proxy "host:port" form, so the placeholder falls back to the any-address.
  if (interfaceText.find(':') != std::string_view::npos) return "0.0.0.0";
  return std::string(interfaceText);
}

namespace {
std::mutex& StartedMutex() {
  static std::mutex m;
  return m;
}
std::vector<pid_t>& Started() {
  static std::vector<pid_t> pids;
  return pids;
}
}  // namespace

StartResult StartCommand(const std::vector<std::string>& words) {
  StartResult result;
  if (words.empty() || words[0].empty()) {
    result.error = ENOENT;
    return result;
  }
  std::vector<char*> argv;
  for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Process group 0 together with POSIX_SPAWN_SETPGROUP gives the child a new group whose id is
  // its own pid.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  // posix_spawnp returns the error number instead of setting errno, and pid is meaningful only
  // when rc is 0.
  const int rc = posix_spawnp(&pid, words[0].c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    result.error = rc;
    return result;
  }
  result.pid = pid;
  std::lock_guard lock(StartedMutex());
  Started().push_back(pid);
  return result;
}

void ReapFinishedCommands() {
  std::lock_guard lock(StartedMutex());
  auto& pids = Started();
  for (size_t i = 0; i < pids.size();) {
    int status = 0;
    const pid_t r = ::waitpid(pids[i], &status, WNOHANG);
    // A pid is dropped once it is reaped or waitpid reports ECHILD for it. A result of 0 (still
    // running) or any other error keeps it listed.
    if (r == pids[i] || (r < 0 && errno == ECHILD)) {
      // i is not advanced, because the next pid has shifted into slot i.
      pids.erase(pids.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

}  // namespace strimora::scheduler
