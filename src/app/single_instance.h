// One player and one standby agent per installation or profile (per instance key). The
// markers are held for the life of the process; a second player hands its switches to the
// first one's window and exits.
#pragma once

#include <string>
#include <vector>

namespace strimora::app {

std::string PlayerMarkerName();  // StrimoraMainWndClass_Mutex_<key>
std::string AgentMarkerName();   // StrimoraAgentWndClass_Mutex_<key>

// Takes the player marker for this process; false when another player holds it.
bool AcquirePlayerMarker();
void ReleasePlayerMarker();

// The commands a second player forwards, in order: "/ch" → 68 + max(N, 1), "/fs" → 0,
// "/cells" → 3, "/tray" → 62.
std::vector<int> ForwardedCommands(const std::vector<std::string>& args);
// Restores the running player's window and forwards the commands; true when it was found.
bool HandOverToRunningPlayer(const std::vector<std::string>& args);

}  // namespace strimora::app
