// The XDG autostart entry that starts the standby agent with the desktop session
// ($XDG_CONFIG_HOME/autostart/strimora-agent.desktop, default ~/.config/autostart).
#pragma once

#include <string>

namespace strimora::platform {

std::string AutostartEntryPath();
bool AutostartEntryExists();
// Writes the entry that runs `executable` with "/agent"; the path is quoted for the Exec key.
bool WriteAutostartEntry(const std::string& executable);
bool RemoveAutostartEntry();
// The Exec value for a program path and one argument (desktop-entry quoting rules).
std::string DesktopExecLine(const std::string& executable, const std::string& argument);

}  // namespace strimora::platform
