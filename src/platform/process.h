// Processes: the running executable, starting copies of it, and the per-user runtime folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace strimora::platform {

// Full path of the running executable (from /proc/self/exe).
std::string ExecutablePath();
// Where the markers and message channels live: $XDG_RUNTIME_DIR/strimora, else
// /tmp/strimora-<uid>, else $XDG_CACHE_HOME/strimora-runtime; the first that is (or can be
// made) a private folder (see EnsurePrivateFolder). Empty when none is.
std::string RuntimeFolder();
// The private base of temporary folders: $XDG_RUNTIME_DIR/strimora, else a folder this
// process makes with mkdtemp under $TMPDIR (kept for the life of the process and removed
// with everything in it when the process exits). Empty when neither can be made.
std::string PrivateTempBase();
// Removes this process's mkdtemp base when it is empty (at shut-down).
void ReleasePrivateTempBase();
// System temporary folder with a trailing "/" ($TMPDIR or /tmp/).
std::string SystemTempFolder();

// Starts `executable` with `args` (no shell involved). Returns the process id, or -1.
pid_t StartProcess(const std::string& executable, const std::vector<std::string>& args);
// The same with `variables` ("NAME=value") set in the child's environment, replacing the
// parent's values of those names. Unlike the arguments, the environment of a process can be
// read only by its own user.
pid_t StartProcess(const std::string& executable, const std::vector<std::string>& args,
                   const std::vector<std::string>& variables);
// Waits for a started process; returns its exit code, or -1.
int WaitProcess(pid_t pid);
bool ProcessAlive(pid_t pid);
// The command line as a user would type it: the quoted executable path, a blank, the arguments.
std::string QuotedCommandLine(const std::string& executable, const std::string& arguments);
// Splits a command line into words: blanks separate, double quotes group and are removed.
std::vector<std::string> SplitCommandLine(const std::string& line);

}  // namespace strimora::platform
