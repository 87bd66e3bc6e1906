/*
 * Lists the provider profiles kept in the user settings file and switches between them by writing
 * "prefix" and asking the window to restart. Profiles other than the default are found by scanning
 * the "<name>_url-m3u=" lines of the first section that has any. Choosing, adding and deleting
 * each return a ProfileSwitch; the caller acts on it by closing the window and storing the restart
 * line.
 */
#include "channels/provider_profiles.h"

#include <cstdio>

#include "app/profile.h"
#include "app/settings.h"
#include "base/datetime.h"
#include "base/md5.h"
#include "base/text.h"
#include "channels/playlist_loader.h"
#include "platform/files.h"

namespace strimora::channels {
namespace {

// Found with FindNoCase; the text before it is the profile name.
constexpr std::string_view kAddressKey = "_url-m3u=";

std::string CurrentProfileName() {
  const std::string& prefix = app::Profile().providerPrefix;
  // An empty provider prefix means the default profile "-".
  return prefix.empty() ? std::string(kDefaultProfileName) : prefix;
}

bool IsHeader(std::string_view line) {
  const std::string t = base::Trim(line);
  // A header is a trimmed line of at least two characters that starts with "[" and has a "]"
  // anywhere.
  return t.size() >= 2 && t.front() == '[' && t.find(']') != std::string::npos;
}

ProfileSwitch Restart(const std::string& restartLine) {
  ProfileSwitch s;
  s.closeWindow = true;
  s.restartLine = restartLine;
  return s;
}

}  // namespace

std::string ProviderProfile::Caption() const {
  const std::string shown = address.empty() ? std::string(kNoAddress) : address;
  return base::ReplaceAll(shown, "&", "&&");
}

std::vector<ProviderProfile> ListProviderProfiles() {
  std::vector<ProviderProfile> profiles;
  const std::string current = CurrentProfileName();
  ProviderProfile standard;
  standard.name = kDefaultProfileName;
  // The default profile's address is the plain "url-m3u" value.
  standard.address = app::ReadStr("url-m3u", "");
  standard.current = current == kDefaultProfileName;
  profiles.push_back(standard);

  const auto text = platform::ReadWholeFile(app::AppFile(app::AppFileKind::UserSettings));
  if (!text) return profiles;
  bool found = false;  // the first section with such a line is the one that counts
  for (std::string line : base::Split(*text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (IsHeader(line)) {
      // A header ends the scan only after a matching line; earlier sections without such lines are
      // passed over.
      if (found) break;
      continue;
    }
    if (!base::WildcardMatch(line, "*" + std::string(kAddressKey) + "*")) continue;
    // `found` is set even when the name below turns out empty.
    found = true;
    const size_t at = base::FindNoCase(line, kAddressKey);
    const std::string name = line.substr(0, at);
    if (name.empty()) continue;
    ProviderProfile profile;
    profile.name = name;
    // The address is everything after the line's first "=".
    profile.address = line.substr(line.find('=') + 1);
    profile.current = name == current;
    profiles.push_back(std::move(profile));
  }
  return profiles;
}

bool CanDeleteCurrentProfile() { return CurrentProfileName() != kDefaultProfileName; }

ProfileSwitch ChooseProviderProfile(const std::string& name) {
  // An empty name or the current one returns a default ProfileSwitch, whose closeWindow is false.
  if (name.empty() || name == CurrentProfileName()) return {};
  app::WriteStr("prefix", name);
  return Restart(" ");
}

ProfileSwitch AddProviderProfile() {
  char now[64];
  // The current date-time number is formatted with 10 decimals before hashing; the hash's first 8
  // hex digits become the new prefix.
  std::snprintf(now, sizeof now, "%.10f", base::Now());
  app::WriteStr("prefix", base::Md5Hex(now).substr(0, 8));
  return Restart("/preconf");
}

std::string DeleteProfileQuestion(const std::string& menuItemText, const std::string& address) {
  return menuItemText + "\"" + address + "\" ?";
}

ProfileSwitch DeleteCurrentProviderProfile() {
  if (!CanDeleteCurrentProfile()) return {};
  // The prefix is read before "prefix" is overwritten, so removedPrefix names the profile being
  // left.
  const std::string prefix = app::Profile().providerPrefix;
  app::WriteStr("prefix", kDefaultProfileName);
  ProfileSwitch s = Restart(" ");
  s.removeProfileData = true;
  s.removedPrefix = prefix;
  return s;
}

}  // namespace strimora::channels
