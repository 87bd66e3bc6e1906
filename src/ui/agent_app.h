// The standby agent role ("/agent"): a hidden process with a tray icon that stays while the
// player is closed, starts the player for due scheduler tasks and can keep remote control
// reachable. Its decisions live in scheduler::AgentCore; this is the tray and the timer.
#pragma once

#include <string>
#include <vector>

namespace strimora::ui {

int RunAgent(int argc, char** argv, const std::vector<std::string>& args);

// The "Выход" question: with background recordings running, the warning with their number.
std::string AgentExitQuestion(int backgroundRecordings);

}  // namespace strimora::ui
