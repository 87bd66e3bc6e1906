#include "app/roles.h"

#include <chrono>
#include <thread>

#include "app/log.h"
#include "app/profile.h"
#include "app/single_instance.h"
#include "app/switches.h"
#include "base/text.h"
#include "platform/marker.h"
#include "platform/message_channel.h"
#include "platform/process.h"

namespace strimora::app {
namespace {

// How long the closer waits for a window to finish its shut-down.
constexpr auto kCloseWait = std::chrono::seconds(60);

// Sends close to the first window of `role` of this instance key and waits until its channel
// is gone and the marker is free, so that a restarted player never meets the old one still
// shutting down. Without such a window it returns at once.
void CloseWindowAndWait(WindowRole role, const std::string& marker) {
  const std::string channelName = WindowChannelName(role);
  const auto channels = platform::FindWindowChannels(channelName);
  if (channels.empty()) return;
  platform::WindowMessage close;
  close.kind = platform::MessageKind::Close;
  if (!platform::SendToChannel(channels.front(), close)) return;
  const auto deadline = std::chrono::steady_clock::now() + kCloseWait;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto now = platform::FindWindowChannels(channelName);
    const bool channelGone = now.empty() || now.front() != channels.front();
    if (channelGone && !platform::MarkerHeld(marker)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

ProcessRole DetectRole(const std::vector<std::string>& args) {
  const std::string first = args.empty() ? std::string() : args[0];
  if (base::EqualsNoCase(first, "/close")) return ProcessRole::Closer;
  if (base::EqualsNoCase(first, "/getvlc")) return ProcessRole::ComponentDownloader;
  if (base::EqualsNoCase(first, "/agent")) return ProcessRole::Agent;
  if (base::EqualsNoCase(first, "/bgrec")) return ProcessRole::BackgroundRecorder;
  return ProcessRole::Player;
}

int RunCloser(const std::vector<std::string>& args) {
  // The agent goes first, so that it cannot start the player again for a due task in the
  // moment between the player's close and its own; a player that leaves a new agent behind
  // at its close (standby on) has that one closed after it.
  CloseWindowAndWait(WindowRole::Agent, AgentMarkerName());
  CloseWindowAndWait(WindowRole::Main, PlayerMarkerName());
  CloseWindowAndWait(WindowRole::Agent, AgentMarkerName());
  if (SwitchIndex(args, "/restart") > 0) {
    platform::StartProcess(Profile().exePath, {});
  }
  return 0;
}

int RunStandbyAgent(const std::vector<std::string>& args) {
  // Only one agent per installation; the standby duties themselves are not in this build.
  platform::NamedMarker marker;
  if (!marker.Acquire(AgentMarkerName())) return 0;
  WriteLog("standby agent is not available in this build");
  return 0;
}

}  // namespace strimora::app
