// The roles of the one executable, chosen by the first command-line argument, and the roles
// that need no window: the closer and the placeholders of roles that arrive later.
#pragma once

#include <string>
#include <vector>

namespace strimora::app {

enum class ProcessRole { Closer, ComponentDownloader, Agent, BackgroundRecorder, Player };

ProcessRole DetectRole(const std::vector<std::string>& args);

// "/close": closes the player and the standby agent of this instance key (installation or
// profile); other profiles' players are not touched. With "/restart" starts a
// fresh player with no arguments afterwards. Returns the process exit code.
int RunCloser(const std::vector<std::string>& args);

// Roles that later parts of the program fill in; each returns the process exit code. (The
// background recorder is recording::RunBackgroundRecorder; the engine install of "/getvlc" is
// ui::RunEngineInstall.)
int RunStandbyAgent(const std::vector<std::string>& args);

}  // namespace strimora::app
