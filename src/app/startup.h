// The pieces of the player's start-up and shut-down that need no window: the start-up log
// lines, the configuration test, the user identifier, the preconfiguration rule, the clean-up
// of temporary files, the removal of a provider's data and the follow-up process.
#pragma once

#include <string>
#include <vector>

namespace strimora::app {

inline constexpr const char* kLogRule = "------------------------------------";  // 36 dashes

std::string FileVersion();  // four numbers joined by points
void LogAppStart();         // the rule line and "appstart: " + product + " " + version
// No configuration: the user settings file is missing, or neither the (prefixed) "url-m3u"
// key nor the playlist cache exists.
bool HasConfiguration();
// Makes sure "uid" holds a 32-character identifier; returns it.
std::string EnsureUid();
bool NeedsPreconfiguration(const std::vector<std::string>& args, bool hasConfiguration);
// Seconds with two decimals ("0.27").
std::string FormatSeconds(double seconds);

// Shut-down: removes the guide folder's ".tmp" file and the instance's temporary folder.
void CleanTemporaryFiles();
// Shut-down: deletes a removed provider's cache, guide files and folder, per-channel section,
// prefixed keys and its section headers.
void RemoveProviderData(const std::string& prefix);

// The follow-up process after close: the stored restart line, else the agent when it is due.
// Returns the arguments started with, or nothing when no process was started.
struct FollowUp {
  bool start = false;
  std::vector<std::string> args;
};
FollowUp ChooseFollowUp(const std::string& restartLine, bool agentDue);
bool StartFollowUp(const FollowUp& followUp);

}  // namespace strimora::app
