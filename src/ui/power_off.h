// Shutting the computer down for the scheduler's at-end action: logind's PowerOff over the
// system bus, without interaction (no password prompt). When logind is not on the bus at all,
// "systemctl poweroff" is started instead; a refusal is reported and nothing else is tried.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace strimora::ui {

enum class PowerOffOutcome { Requested, Refused, FallbackStarted, Failed };

struct PowerOffRequest {
  // The bus to ask; empty for the system bus.
  std::string busAddress;
  // Started (without a shell) when logind cannot be reached.
  std::vector<std::string> fallback = {"systemctl", "poweroff"};
  // Called on the UI thread with the outcome and, for a refusal or failure, the reason.
  std::function<void(PowerOffOutcome, const std::string& reason)> done;
};

// Sends the request and returns at once (the UI thread never waits on the bus).
void RequestPowerOff(PowerOffRequest request);

}  // namespace strimora::ui
