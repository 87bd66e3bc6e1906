// Provider profiles: several provider lists kept side by side in one user settings file,
// each under its own prefix (keys "<prefix>_url-m3u", its own cache, guide folder and
// per-channel section). The channel context menu's submenu "Списки" lists them, "Добавить"
// makes a new one, "Удалить" removes the current one.
//
// How the user interface calls it (UI thread): ListProviderProfiles() builds the submenu
// (Caption() is the item text, `current` the check mark, CanDeleteCurrentProfile() the state of
// "Удалить"). Choosing, adding and deleting write "prefix" and return what the window does next:
// store `restartLine` as the restart command line and close the main window; the shut-down
// calls RemoveProviderData(prefix) (app/startup.h) when `removeProfileData` was set.
#pragma once

#include <string>
#include <vector>

namespace strimora::channels {

inline constexpr const char* kDefaultProfileName = "-";

struct ProviderProfile {
  std::string name;     // the prefix; "-" for the default profile
  std::string address;  // its "url-m3u" value
  bool current = false;
  // The menu text: the address ("<None>" when empty) with "&" doubled.
  std::string Caption() const;
};

// The default profile first, then every "<name>_url-m3u=" line of the first section of the
// user settings file that has one (lines with an empty name skipped).
std::vector<ProviderProfile> ListProviderProfiles();
// "Удалить" is available unless the default profile is current.
bool CanDeleteCurrentProfile();

struct ProfileSwitch {
  bool closeWindow = false;        // close the main window (the program restarts)
  std::string restartLine;         // the restart command line to store
  bool removeProfileData = false;  // shut-down removes the current profile's files and keys
  std::string removedPrefix;       // the prefix whose data goes
};

// Choosing another profile: "prefix" = its name, restart with a blank command line. Choosing the
// current profile does nothing.
ProfileSwitch ChooseProviderProfile(const std::string& name);
// "Добавить": "prefix" = the first 8 hex digits of the MD5 of the current date-time number,
// restart with "/preconf".
ProfileSwitch AddProviderProfile();
// The question asked before "Удалить": the item text, the current address in double quotes, " ?".
std::string DeleteProfileQuestion(const std::string& menuItemText, const std::string& address);
// "Удалить" answered Yes: "prefix" = "-", the current profile's data marked for removal at
// shut-down, restart with a blank command line.
ProfileSwitch DeleteCurrentProviderProfile();

}  // namespace strimora::channels
