// Command-line switches: compared with arguments ignoring letter case; a switch's value is
// the argument after its last occurrence.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace strimora::app {

// The process's arguments after the program name, set once at start.
void SetArguments(std::vector<std::string> args);
const std::vector<std::string>& Arguments();

// Position (1-based, as on the command line) of the last argument equal to `name`, 0 when none.
int SwitchIndex(const std::vector<std::string>& args, std::string_view name);
int SwitchIndex(std::string_view name);
bool HasSwitch(std::string_view name);
// The argument after the switch, or empty.
std::string SwitchValue(std::string_view name);
std::string FirstArgument();

}  // namespace strimora::app

namespace strimora::app {

// "--help", "-h", "/?" and "--version" as the first argument ask for text on the terminal
// instead of a player: the usage or the version, after which the program exits.
enum class InfoRequest { None, Usage, Version };
InfoRequest DetectInfoRequest(const std::vector<std::string>& args);
// The usage text (switches a user gives by hand) and the version line, each ending in "\n".
std::string UsageText();
std::string VersionText();

}  // namespace strimora::app
