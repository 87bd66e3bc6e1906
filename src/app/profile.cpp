/*
 * Decides once per process where the program keeps its files and derives every file, folder and
 * window name from that. InitProfile resets the shared gProfile and fills it: the executable's
 * path, the instance key, and the choice between portable mode and a profile folder (a
 * "UseProfile" file beside the executable, "/pd" or StrimoraProfile, or a failed write probe). It
 * then creates the folder and turns logging on. BasePath, AppFile, the window names and
 * InstanceTempFolder read gProfile afterwards, so InitProfile has to run first.
 */
#include "app/profile.h"

#include <cstdlib>
#include <mutex>

#include "app/log.h"
#include "app/settings.h"
#include "app/switches.h"
#include "base/md5.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/process.h"

namespace strimora::app {
namespace {

// Reset and filled only by InitProfile; every other function here reads it.
ProfileState gProfile;

// A lone "/" is kept, so "/a/b//" becomes "/a/b" and "/" stays "/".
std::string StripTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string DefaultProfileFolder() {
  // An unset or empty XDG_CONFIG_HOME falls back to $HOME/.config, then to /tmp/.config;
  // HOME=/home/u gives /home/u/.config/Strimora.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.config";
  }
  return StripTrailingSlash(base) + "/" + kProductName;
}

// A plain file in the way of a folder is deleted first.
bool EnsureFolder(const std::string& path) {
  if (platform::FolderExists(path)) return true;
  if (platform::FileExists(path)) platform::DeleteFile(path);
  return platform::CreateFolders(path);
}

std::string ExeFile(const std::string& extension) {
  // Always beside the executable, whatever the mode.
  return platform::ChangeExtension(gProfile.exePath, extension);
}

}  // namespace

const ProfileState& Profile() { return gProfile; }

std::string ProfileInstanceKey(const std::string& profileDir, const std::string& exeName) {
  // Lower-casing and stripping slashes first make "/Cfg/" and "/cfg" give the same key.
  return base::Md5Hex(base::LowerText(StripTrailingSlash(profileDir) + "/" + exeName));
}

ProfileInitResult InitProfile(const std::vector<std::string>& args, const std::string& exePath) {
  ProfileInitResult result;
  gProfile = ProfileState{};
  gProfile.exePath = exePath;
  gProfile.exeFolder = platform::FolderOf(exePath);
  gProfile.exeName = platform::FileNameOf(exePath);
  // The key of a non-forced run hashes the lower-cased full executable path; a forced profile
  // replaces it below.
  gProfile.instanceKey = base::Md5Hex(base::LowerText(exePath));
  gProfile.useProfile = platform::FileExists(platform::JoinPath(gProfile.exeFolder, "UseProfile"));
  gProfile.profileDir = DefaultProfileFolder();

  // The path is stored as absolute in the environment, so processes started from here inherit the
  // same profile.
  const int pd = SwitchIndex(args, "/pd");
  if (pd > 0 && static_cast<size_t>(pd) < args.size()) {
    ::setenv("StrimoraProfile", platform::AbsolutePath(args[pd]).c_str(), 1);
  }
  // The variable wins whether set just above or inherited, and always switches to profile mode.
  const char* forced = std::getenv("StrimoraProfile");
  if (forced && *forced) {
    gProfile.profileDir = StripTrailingSlash(forced);
    gProfile.useProfile = true;
    gProfile.instanceKey = ProfileInstanceKey(gProfile.profileDir, gProfile.exeName);
  }

  if (!gProfile.useProfile) {
    // Portable-mode probe: the program stays portable only where it can write beside itself.
    const std::string cache = ExeFile(".m3u");
    const std::string user = ExeFile(".User.ini");
    // The probe runs only when neither the playlist cache nor the user settings exist beside the
    // executable; the empty file is removed again when it could be written.
    if (!platform::FileExists(cache) && !platform::FileExists(user)) {
      platform::WriteFileAtomic(user, "");
      if (!platform::FileExists(user)) {
        gProfile.useProfile = true;
      } else {
        platform::DeleteFile(user);
      }
    }
  }

  // Only profile mode can fail here; the caller shows `error` and gets ok false.
  if (gProfile.useProfile && !EnsureFolder(gProfile.profileDir)) {
    result.ok = false;
    result.error = "Не удаётся создать папку профиля!\r\r<" + gProfile.profileDir + ">";
    return result;
  }

  // Logging stays off unless the log file already exists.
  gProfile.logEnabled = platform::FileExists(AppFile(AppFileKind::LogFile));
  // The log holds the user's addresses: readable by the owner only, like the settings.
  if (gProfile.logEnabled) platform::RestrictToOwner(AppFile(AppFileKind::LogFile));
  SetLogEnabled(gProfile.logEnabled);

  // The "-" default tells a missing key from an empty one; the prefix is still empty during this
  // read because gProfile was reset.
  const std::string prefix = ReadStr("prefix", "-", SettingsSource::UserOnly);
  gProfile.providerPrefix = prefix == "-" ? std::string() : prefix;
  return result;
}

std::string BasePath() {
  // /home/u/.config/Strimora plus "strimora" gives /home/u/.config/Strimora/strimora, whose
  // extension AppFile then replaces.
  if (gProfile.useProfile) return gProfile.profileDir + "/" + gProfile.exeName;
  return gProfile.exePath;
}

std::string AppFile(AppFileKind kind) {
  // A profile folder deleted while running is created again on the next call.
  if (gProfile.useProfile) EnsureFolder(gProfile.profileDir);
  const std::string base = BasePath();
  const std::string& prefix = gProfile.providerPrefix;
  switch (kind) {
    case AppFileKind::PlaylistCache:
      // Prefix "abc" turns base into base_abc.m3u; no prefix gives base.m3u.
      return platform::ChangeExtension(base, (prefix.empty() ? "" : "_" + prefix) + ".m3u");
    case AppFileKind::SchedulerFile:
      return platform::ChangeExtension(base, ".Shed.ini");
    case AppFileKind::UserSettings:
      return platform::ChangeExtension(base, ".User.ini");
    case AppFileKind::VlcSettings:
      return platform::ChangeExtension(base, ".Vlc.ini");
    case AppFileKind::ProviderListFile:
      return platform::ChangeExtension(base, ".ProvList.ini");
    case AppFileKind::LogFile:
      return platform::ChangeExtension(base, ".log");
    case AppFileKind::ProviderSettings: {
      // Provider.ini beside the base path wins over the one in the executable folder.
      const std::string beside = platform::JoinPath(platform::FolderOf(base), "Provider.ini");
      if (platform::FileExists(beside)) return beside;
      return platform::JoinPath(gProfile.exeFolder, "Provider.ini");
    }
    case AppFileKind::GuideFolder: {
      std::string folder = platform::JoinPath(platform::FolderOf(base), "TVGuide");
      if (!prefix.empty()) folder += "/" + prefix;
      return folder;
    }
    case AppFileKind::GuideIndex:
      return AppFile(AppFileKind::GuideFolder) + "/.index";
    case AppFileKind::LanguageFile:
      return ExeFile(".lng");
    case AppFileKind::ImagesFolder:
      return ResourceFolder("Images");
  }
  // Reached only for a value outside the enumerators.
  return {};
}

std::string WindowClassName(WindowRole role) {
  // Indexed by the enumerator's value, so this order must match WindowRole.
  static const char* const kWords[] = {"Par",   "Main",  "Video",  "Config", "BgRec",
                                       "BgPla", "Agent", "Splash", "Other"};
  std::string name = std::string(kProductName) + kWords[static_cast<int>(role)] + "WndClass";
  if (role == WindowRole::BgRec) name += "_" + gProfile.instanceKey;
  return name;
}

std::string WindowChannelName(WindowRole role) {
  const std::string className = WindowClassName(role);
  if (role == WindowRole::BgRec) return className;  // the key is already part of the class
  return className + "_" + gProfile.instanceKey;
}

std::string InstanceTempFolder(const std::string& suffix, std::string* error) {
  // The folder lives in a private per-user base, never directly in the shared temporary
  // folder, and is used only when it is a real folder of this user that no one else can
  // write to: a symlink or a folder planted by someone else is refused, never followed.
  const std::string base = platform::PrivateTempBase();
  const std::string stem = platform::ChangeExtension(gProfile.exeName, "");
  // Stem "strimora", key "1a2b…" and suffix ".tmp" give "stri1A2B.tmp".
  const std::string name =
      base::Utf8Prefix(stem, 4) + base::UpperText(gProfile.instanceKey.substr(0, 4)) + suffix;
  const std::string candidate = base.empty() ? std::string() : base + "/" + name;
  if (platform::EnsurePrivateFolder(candidate)) return candidate;
  // The second choice is beside the user settings file and must also pass the private-folder
  // check.
  const std::string fallback = platform::ChangeExtension(AppFile(AppFileKind::UserSettings), "");
  const std::string second = platform::ChangeExtension(fallback, ".User" + suffix);
  if (platform::EnsurePrivateFolder(second)) return second;
  // With no private base the message shows the system temporary folder joined with the name.
  if (error) {
    *error = "Не удаётся создать папку для временных файлов!\r\r<" +
             (candidate.empty() ? platform::SystemTempFolder() + name : candidate) + ">";
  }
  return {};
}

bool IsNetUrl(const std::string& text, bool allowFtp) {
  const std::string lower = base::LowerAscii(text);
  return lower.starts_with("http://") || lower.starts_with("https://") ||
         (allowFtp && lower.starts_with("ftp://"));
}

std::string AppTitle() {
  const std::string title = ReadStr("apptitle1", kProductName, SettingsSource::ProviderOnly) +
                            ReadStr("apptitle2", "", SettingsSource::ProviderOnly);
  std::string out = base::Trim(title);
  while (out.find("  ") != std::string::npos) out = base::ReplaceAll(out, "  ", " ");
  return out;
}

std::string ResourceFolder(const std::string& name) {
  const std::string beside = platform::JoinPath(gProfile.exeFolder, name);
  if (platform::FolderExists(beside)) return beside;
  const std::string shared = platform::FolderOf(gProfile.exeFolder) + "/share/strimora/" + name;
  if (platform::FolderExists(shared)) return shared;
  // Neither folder exists: the path beside the executable comes back anyway, so callers must still
  // check it.
  return beside;
}

}  // namespace strimora::app
