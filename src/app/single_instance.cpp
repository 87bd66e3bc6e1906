/*
 * Keeps one player per instance key. The player marker's name joins the main window's class name
 * with the profile's instance key, and the process holds it in one file-level marker between
 * AcquirePlayerMarker and ReleasePlayerMarker. A second player turns its switches into command
 * numbers and sends them, after a Restore message, to the running player's message channel.
 */
#include "app/single_instance.h"

#include <algorithm>

#include "app/profile.h"
#include "app/switches.h"
#include "base/text.h"
#include "platform/marker.h"
#include "platform/message_channel.h"

namespace strimora::app {
namespace {
platform::NamedMarker gPlayerMarker;
}

std::string PlayerMarkerName() {
  return WindowClassName(WindowRole::Main) + "_Mutex_" + Profile().instanceKey;
}

std::string AgentMarkerName() {
  return WindowClassName(WindowRole::Agent) + "_Mutex_" + Profile().instanceKey;
}

bool AcquirePlayerMarker() { return gPlayerMarker.Acquire(PlayerMarkerName()); }

void ReleasePlayerMarker() { gPlayerMarker.Release(); }

std::vector<int> ForwardedCommands(const std::vector<std::string>& args) {
  std::vector<int> commands;
  const int ch = SwitchIndex(args, "/ch");
  if (ch > 0) {
    const std::string value = static_cast<size_t>(ch) < args.size() ? args[ch] : "";
    // The value is the argument at the index SwitchIndex returns, or empty past the end; numbers
    // below 1 count as 1, so "5" gives 73 and "0" gives 69.
    commands.push_back(68 + std::max<int>(static_cast<int>(base::ReadNumber(value)), 1));
  }
  if (SwitchIndex(args, "/fs") > 0) commands.push_back(0);
  if (SwitchIndex(args, "/cells") > 0) commands.push_back(3);
  if (SwitchIndex(args, "/tray") > 0) commands.push_back(62);
  return commands;
}

bool HandOverToRunningPlayer(const std::vector<std::string>& args) {
  const std::string channelName = WindowChannelName(WindowRole::Main);
  platform::WindowMessage restore;
  restore.kind = platform::MessageKind::Restore;
  // Only the Restore send decides the result; failed command sends are ignored.
  if (!platform::SendWindowMessage(channelName, restore)) return false;
  for (const int command : ForwardedCommands(args)) {
    platform::WindowMessage message;
    message.kind = platform::MessageKind::Command;
    message.value = command;
    platform::SendWindowMessage(channelName, message);
  }
  return true;
}

}  // namespace strimora::app
