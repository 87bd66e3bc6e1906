// The external archivers: found on PATH, started without a shell, bounded in time, their output
// moved out of a private staging folder under the same checks as in-process extraction.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/log.h"
#include "archive/extract.h"
#include "archive/safe_output.h"
#include "base/text.h"
#include "platform/files.h"

extern char** environ;

namespace strimora::archive {
namespace {

// Returns the first regular, executable file with this name, trying PATH's entries in order. Empty
// entries are skipped and not taken as the current folder, and a missing PATH gives empty.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  for (const std::string& dir : base::Split(path, ':')) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

// Starts the program with its output discarded, in its own process group, with a UTF-8 locale
// (so that archivers write non-ASCII names as UTF-8).
pid_t Spawn(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  // Copies the environment without its LC_ALL entries and then appends one, so the child sees
  // exactly one LC_ALL. envStore owns the strings that envp points into, so it has to outlive the
  // spawn.
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "LC_ALL=", 7) != 0) envStore.emplace_back(*e);
  }
  envStore.emplace_back("LC_ALL=C.UTF-8");
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input, output and error all go to /dev/null, so the archiver can neither wait for
  // input nor fill a pipe.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A process group of 0 makes the child the leader of a new group whose id equals its pid. This
  // is what lets WaitWithDeadline use kill(-pid) to reach the archiver and any processes it
  // starts.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  // The full path is given, so no PATH search happens here. posix_spawn returns its error code
  // instead of setting errno, hence the rc check.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits for the process until the deadline; stops its whole group when it overruns.
bool WaitWithDeadline(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
  while (true) {
    // Polls without blocking every 20 ms. EINTR is retried; any other wait failure gives up
    // without killing the process.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      // After SIGKILL the child is reaped with a blocking wait so that it does not linger as a
      // zombie; the function still reports failure.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Moves the regular files of `staging` (recursively) into `dest`, skipping links and anything
// else, and stops at the size cap.
void MoveOut(const std::string& staging, const std::string& relative, const std::string& dest,
             const ExtractOptions& options, ExtractResult& r) {
  const std::string folder = relative.empty() ? staging : staging + "/" + relative;
  for (const std::string& name : platform::ListFolder(folder)) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    const std::string from = staging + "/" + rel;
    struct stat st {};
    // Uses lstat, not stat, so a symbolic link made by the archiver is seen as a link and skipped
    // below rather than followed.
    if (::lstat(from.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // A folder that cannot be made under dest is dropped together with everything inside it.
      if (MakeFoldersUnder(dest, rel)) MoveOut(staging, rel, dest, options, r);
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      ++r.skipped;
      app::WriteLog("archive entry skipped (not a file): " + rel);
      continue;
    }
    // The cap counts the bytes already moved plus this file. Reaching it stops the whole move, and
    // the rest stays in staging to be deleted.
    if (r.bytes + static_cast<uint64_t>(st.st_size) > options.maxTotalBytes) {
      r.code = kSizeCapReached;
      r.error = "unpacked size over the cap";
      return;
    }
    const std::string to = dest + "/" + rel;
    struct stat existing {};
    // An existing folder at the target is left alone and the file is counted as skipped. An
    // existing file at the target is replaced by the rename.
    if (::lstat(to.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
      ++r.skipped;
      continue;
    }
    // A failed rename marks the result as an output error, but the remaining files are still
    // tried.
    if (::rename(from.c_str(), to.c_str()) != 0) {
      r.code = kCannotCreateOutput;
      ++r.skipped;
      continue;
    }
    r.bytes += static_cast<uint64_t>(st.st_size);
    ++r.files;
  }
}

}  // namespace

std::vector<ExternalExtractor> FindExternalExtractors() {
  std::vector<ExternalExtractor> out;
  // Only the first 7-Zip name found is kept, so the list holds at most one 7-Zip entry followed by
  // at most one unrar entry.
  for (const char* name : {"7z", "7zz", "7za"}) {
    const std::string p = FindOnPath(name);
    if (!p.empty()) {
      out.push_back({ExternalExtractor::Kind::SevenZip, p});
      break;
    }
  }
  const std::string unrar = FindOnPath("unrar");
  if (!unrar.empty()) out.push_back({ExternalExtractor::Kind::Unrar, unrar});
  return out;
}

bool ExternalExtractorAvailable() { return !FindExternalExtractors().empty(); }

ExtractResult ExtractWithExternal(const ExternalExtractor& tool, const std::string& archive,
                                  const std::string& dest, const ExtractOptions& options) {
  ExtractResult r;
  r.external = true;
  if (archive.empty() || dest.empty()) {
    r.code = kMissingArgument;
    return r;
  }
  if (!platform::CreateFolders(dest)) {
    r.code = kCannotCreateOutput;
    return r;
  }
  std::string staging = dest + "/.external-XXXXXX";
  // mkdtemp fills in the X's in place, so afterwards staging holds the real name of the folder it
  // created inside dest.
  if (!::mkdtemp(staging.data())) {
    r.code = kCannotCreateOutput;
    return r;
  }
  const std::string source = platform::AbsolutePath(archive);
  std::vector<std::string> args;
  if (tool.kind == ExternalExtractor::Kind::SevenZip) {
    // "--" ends option parsing, so an archive name starting with a dash is not read as a switch.
    // 7-Zip takes the output folder attached to -o; unrar takes it as a trailing argument ending
    // in a slash.
    args = {"x", "-y", "-aoa", "-bd", "-o" + staging, "--", source};
  } else {
    args = {"x", "-y", "-o+", "-idq", "--", source, staging + "/"};
  }
  // A real mask is passed after the archive as a file filter; "*.*" or empty means everything and
  // adds no argument.
  if (!options.mask.empty() && options.mask != "*.*") args.push_back(options.mask);
  const pid_t pid = Spawn(tool.program, args);
  int status = 0;
  if (pid < 0) {
    r.code = kExternalFailed;
    r.error = "cannot start " + tool.program;
  } else {
    // No single file may outgrow the cap while the archiver writes it.
    const struct rlimit limit = {options.maxTotalBytes, options.maxTotalBytes};
    ::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + options.externalTimeout;
    if (!WaitWithDeadline(pid, deadline, status)) {
      r.code = kExternalFailed;
      r.error = platform::FileNameOf(tool.program) + " did not finish in time";
    } else {
      MoveOut(staging, "", dest, options, r);
      // A non-zero exit counts as failure only when nothing was moved and MoveOut reported no
      // error of its own. Files moved from a partly failed run are kept.
      if (r.files == 0 && r.ok() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        r.code = kExternalFailed;
        r.error = platform::FileNameOf(tool.program) + " failed";
      }
    }
  }
  // Staging is removed on every path after its creation, the timeout included, taking with it any
  // files MoveOut left behind.
  platform::RemoveFolderTree(staging);
  return r;
}

}  // namespace strimora::archive
