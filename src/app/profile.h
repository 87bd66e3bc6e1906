// Where the program keeps its files: the base path (beside the executable in portable mode,
// in the profile folder otherwise), every file and folder name, the instance key that keeps
// installations apart, window class names and the per-instance temporary folder.
#pragma once

#include <string>
#include <vector>

namespace strimora::app {

inline constexpr const char* kProductName = "Strimora";

enum class AppFileKind {
  PlaylistCache = 0,
  SchedulerFile = 1,
  UserSettings = 2,
  VlcSettings = 3,
  ProviderListFile = 4,
  LogFile = 5,
  ProviderSettings = 6,
  GuideFolder = 7,
  GuideIndex = 8,
  LanguageFile = 9,
  ImagesFolder = 10,
};

enum class WindowRole { Par, Main, Video, Config, BgRec, BgPla, Agent, Splash, Other };

struct ProfileState {
  std::string exePath;    // full path of the executable
  std::string exeFolder;  // without trailing "/"
  std::string exeName;    // file name of the executable
  bool useProfile = false;
  std::string profileDir;  // without trailing "/"
  std::string instanceKey;
  std::string providerPrefix;  // empty when none
  bool logEnabled = false;
};

struct ProfileInitResult {
  bool ok = true;
  std::string error;  // the message box text when the profile folder cannot be created
};

// Sets up the paths once per process, before anything else. `args` are the command-line
// arguments after the program name ("/pd" is looked for among them).
ProfileInitResult InitProfile(const std::vector<std::string>& args, const std::string& exePath);
const ProfileState& Profile();
// The instance key of a profile folder ("StrimoraProfile") and executable file name.
std::string ProfileInstanceKey(const std::string& profileDir, const std::string& exeName);

std::string BasePath();
std::string AppFile(AppFileKind kind);
std::string WindowClassName(WindowRole role);
// The name of the message channel of a window role: the class name with the instance key, so
// that players, agents and recorders of other installations and profiles are never reached.
std::string WindowChannelName(WindowRole role);
// The per-instance temporary folder for `suffix` (".tmp", "_unp.tmp") in the private
// temporary base (platform::PrivateTempBase), else beside the settings file; both only when
// they pass the private-folder check. Empty, and `error` receives the message box text, when
// neither can be used.
std::string InstanceTempFolder(const std::string& suffix, std::string* error = nullptr);
bool IsNetUrl(const std::string& text, bool allowFtp);
// The window title: provider's "apptitle1" (default the product name) and "apptitle2".
std::string AppTitle();
// The folder of a shipped resource ("Images", "Icons", "Logos", "demo", "RC"): beside the
// executable first, then ../share/strimora/.
std::string ResourceFolder(const std::string& name);

}  // namespace strimora::app
