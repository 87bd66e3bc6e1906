// Processes: the running executable, starting copies of it, and the per-user runtime folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace strimora::platform {

// Full path of the running executable (from /proc/self/exe).
std::string ExecutablePath();
// $XDG_RUNTIME_DIR/strimora, or /tmp/strimora-<uid>; created with mode 0700 when missing.
std::string RuntimeFolder();
// System temporary folder with a trailing "/" ($TMPDIR or /tmp/).
std::string SystemTempFolder();

// Starts `executable` with `args` (no shell involved). Returns the process id, or -1.
pid_t StartProcess(const std::string& executable, const std::vector<std::string>& args);
// Waits for a started process; returns its exit code, or -1.
int WaitProcess(pid_t pid);
bool ProcessAlive(pid_t pid);
// The command line as a user would type it: the quoted executable path, a blank, the arguments.
std::string QuotedCommandLine(const std::string& executable, const std::string& arguments);
// Splits a command line into words: blanks separate, double quotes group and are removed.
std::vector<std::string> SplitCommandLine(const std::string& line);

}  // namespace strimora::platform
