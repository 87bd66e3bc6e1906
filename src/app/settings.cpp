/*
 * Reads and writes single settings values in INI files. Every key is escaped by EscapeKey, and
 * ReadFrom picks the user file, the provider file or both, while every write goes to the user
 * file. Typed reads convert through ReadInt, so a boolean is any non-zero integer. Prefixed keys
 * and the per-channel sections add the profile's provider prefix, so several providers share one
 * user file.
 */
#include "app/settings.h"

#include "app/profile.h"
#include "base/text.h"

namespace strimora::app {
namespace {

std::string UserFile() { return AppFile(AppFileKind::UserSettings); }

// For ProviderThenUser the provider's value, or def when the provider file lacks the key, becomes
// the default of the user read, so a user value overrides both.
std::string ReadFrom(std::string_view key, std::string_view def, SettingsSource source) {
  const std::string k = EscapeKey(key);
  switch (source) {
    case SettingsSource::UserOnly:
      return IniReadString(UserFile(), kSettingsSection, k, def);
    case SettingsSource::ProviderOnly:
      return IniReadString(AppFile(AppFileKind::ProviderSettings), kSettingsSection, k, def);
    case SettingsSource::ProviderThenUser: {
      const std::string provider =
          IniReadString(AppFile(AppFileKind::ProviderSettings), kSettingsSection, k, def);
      return IniReadString(UserFile(), kSettingsSection, k, provider);
    }
  }
  // Reached only when source holds a value outside the three enumerators.
  return std::string(def);
}

}  // namespace

std::string EscapeKey(std::string_view key) {
  if (key.empty()) return "$empty";
  // Example: "a=b|c" becomes "a%3Db%7Cc".
  return base::ReplaceAll(base::ReplaceAll(key, "=", "%3D"), "|", "%7C");
}

std::string PrefixedKey(std::string_view key) {
  const std::string& prefix = Profile().providerPrefix;
  // Example: prefix "abc" and key "mrl" give "abc_mrl"; without a prefix the key is used as is.
  if (prefix.empty()) return std::string(key);
  return prefix + "_" + std::string(key);
}

std::string ReadStr(std::string_view key, std::string_view def, SettingsSource source) {
  return ReadFrom(key, def, source);
}

int ReadInt(std::string_view key, int def, SettingsSource source) {
  // The default goes through the file read as text, so a missing key parses back to def.
  const std::string text = ReadFrom(key, std::to_string(def), source);
  int64_t v;
  if (base::TryParseInt(text, v)) return static_cast<int>(v);
  // Like the system's integer read: leading digits count, anything else is the default.
  const std::string t = base::Trim(text);
  if (!t.empty() && ((t[0] >= '0' && t[0] <= '9') || t[0] == '-' || t[0] == '+'))
    return static_cast<int>(base::ReadNumber(t));
  return def;
}

bool ReadBool(std::string_view key, bool def, SettingsSource source) {
  // Any non-zero integer counts as true and "0" as false; text such as "yes" falls back to def
  // through ReadInt.
  return ReadInt(key, def ? 1 : 0, source) != 0;
}

std::string ReadPrefixedStr(std::string_view key, std::string_view def, SettingsSource source) {
  return ReadStr(PrefixedKey(key), def, source);
}

bool ReadPrefixedBool(std::string_view key, bool def, SettingsSource source) {
  return ReadBool(PrefixedKey(key), def, source);
}

bool KeyExists(std::string_view key) {
  // Checks only the user file, even for keys that reads take from the provider file.
  return IniKeyExists(UserFile(), kSettingsSection, EscapeKey(key));
}

void WriteStr(std::string_view key, std::string_view value) {
  IniWriteString(UserFile(), kSettingsSection, EscapeKey(key), value);
}

void WriteBool(std::string_view key, bool value) { WriteStr(key, value ? "1" : "0"); }

void WriteInt(std::string_view key, long long value) { WriteStr(key, std::to_string(value)); }

void WritePrefixedStr(std::string_view key, std::string_view value) {
  WriteStr(PrefixedKey(key), value);
}

void WritePrefixedBool(std::string_view key, bool value) { WriteBool(PrefixedKey(key), value); }

std::string ChannelSettingsSection() {
  const std::string& prefix = Profile().providerPrefix;
  // Example: prefix "abc" gives "Settings_MRLs_abc", so each provider keeps its own channel
  // values.
  return prefix.empty() ? "Settings_MRLs" : "Settings_MRLs_" + prefix;
}

std::string ReadChannelSettings(std::string_view channelKey, std::string_view def) {
  return IniReadString(UserFile(), ChannelSettingsSection(), EscapeKey(channelKey), def);
}

void WriteChannelSettings(std::string_view channelKey, std::string_view value) {
  IniWriteString(UserFile(), ChannelSettingsSection(), EscapeKey(channelKey), value);
}

namespace {
std::string ChannelEngineSection() {
  const std::string& prefix = Profile().providerPrefix;
  return prefix.empty() ? "Settings_Engines" : "Settings_Engines_" + prefix;
}
}  // namespace

std::string ReadChannelEngine(std::string_view channelKey) {
  return IniReadString(UserFile(), ChannelEngineSection(), EscapeKey(channelKey), "");
}

void WriteChannelEngine(std::string_view channelKey, std::string_view engine) {
  IniWriteString(UserFile(), ChannelEngineSection(), EscapeKey(channelKey), engine);
}

// Removes the whole channel section of the current prefix; sections of other prefixes stay.
void EraseChannelSettings() { IniEraseSection(UserFile(), ChannelSettingsSection()); }

// Binds the batch to the user file, the only file the write functions here change.
SettingsBatch::SettingsBatch() : batch_(UserFile()) {}

}  // namespace strimora::app
