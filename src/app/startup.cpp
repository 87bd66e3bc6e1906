/*
 * Startup and shutdown helpers for the player's process: logging the start, deciding whether the
 * user has a configuration or must run preconfiguration, creating a lasting uid, clearing
 * temporary files, deleting a provider's files and settings, and starting a follow-up process with
 * new arguments.
 */
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#include "app/ini.h"
#include "app/log.h"
#include "app/profile.h"
#include "app/settings.h"
#include "app/switches.h"
#include "base/datetime.h"
#include "base/md5.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/process.h"

namespace strimora::app {

std::string FileVersion() {
#ifdef STRIMORA_VERSION
  return STRIMORA_VERSION;
#else
  return "0.0.0.0";
#endif
}

void LogAppStart() {
  WriteLog(kLogRule);
  WriteLog(std::string("appstart: ") + kProductName + " " + FileVersion());
}

bool HasConfiguration() {
  // A configuration needs the user file plus either a list address for the current prefix or a
  // cached playlist.
  if (!platform::FileExists(AppFile(AppFileKind::UserSettings))) return false;
  if (!KeyExists(PrefixedKey("url-m3u")) &&
      !platform::FileExists(AppFile(AppFileKind::PlaylistCache))) {
    return false;
  }
  return true;
}

std::string EnsureUid() {
  std::string uid = ReadStr("uid", "", SettingsSource::UserOnly);
  // Any 32-character value is kept as is; anything else is replaced and written to the user file.
  if (uid.size() == 32) return uid;
  std::random_device seed;
  std::mt19937 random(seed());
  char now[64];
  std::snprintf(now, sizeof now, "%.10f", base::Now());
  // The MD5 hex digest of the current time and two random numbers gives a new 32-character value.
  uid = base::Md5Hex(std::string(now) + std::to_string(random() % 1000000) +
                     std::to_string(random() % 1000000));
  WriteStr("uid", uid);
  return uid;
}

bool NeedsPreconfiguration(const std::vector<std::string>& args, bool hasConfiguration) {
  if (SwitchIndex(args, "/preconf") > 0) return true;
  if (hasConfiguration) return false;
  const std::string first = args.empty() ? std::string() : args[0];
  // Example: without a configuration, no arguments or "/PD" first need it and "/fs" first does
  // not; "/preconf" needs it in every case.
  return first.empty() || base::EqualsNoCase(first, "/pd");
}

std::string FormatSeconds(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", seconds);
  return buf;
}

void CleanTemporaryFiles() {
  platform::DeleteFile(AppFile(AppFileKind::GuideFolder) + ".tmp");
  const std::string temp = InstanceTempFolder(".tmp");
  if (!temp.empty()) platform::RemoveFolderTree(temp);
  platform::ReleasePrivateTempBase();
}

void RemoveProviderData(const std::string& prefix) {
  // Nothing is deleted without a prefix.
  if (prefix.empty()) return;
  const std::string base = BasePath();
  platform::DeleteFile(platform::ChangeExtension(base, "_" + prefix + ".m3u"));
  const std::string guide = platform::JoinPath(platform::FolderOf(base), "TVGuide") + "/" + prefix;
  platform::DeleteFile(guide + ".tmp");
  platform::RemoveFolderTree(guide);
  const std::string userFile = AppFile(AppFileKind::UserSettings);
  const auto text = platform::ReadWholeFile(userFile);
  // An unreadable user file ends the removal after the files above are gone.
  if (!text) return;
  IniDocument doc(*text);
  doc.EraseSection("Settings_MRLs_" + prefix);
  // Keys of the provider and any section made for it ("[…_prefix]") go line by line.
  const std::string keyStart = prefix + "_";
  // Example with prefix "abc": a line "ABC_mrl=…" and a line "[Settings_Engines_abc]" both go.
  doc.RemoveLinesIf([&](std::string_view line) {
    return base::StartsWithNoCase(line, keyStart) ||
           base::WildcardMatch(base::Trim(line), "[*_" + prefix + "]");
  });
  platform::WriteFileAtomic(userFile, doc.Text());
}

FollowUp ChooseFollowUp(const std::string& restartLine, bool agentDue) {
  FollowUp f;
  // A restart line wins over the agent; with neither, start stays false and nothing is launched.
  if (!restartLine.empty()) {
    f.start = true;
    f.args = platform::SplitCommandLine(base::Trim(restartLine));
  } else if (agentDue) {
    f.start = true;
    f.args = {"/agent"};
  }
  return f;
}

bool StartFollowUp(const FollowUp& followUp) {
  if (!followUp.start) return false;
  // A positive return from StartProcess counts as started.
  return platform::StartProcess(Profile().exePath, followUp.args) > 0;
}

}  // namespace strimora::app
