// The settings store. Every read opens the file, reads one value and closes it; nothing is
// cached. Writes go to the "Settings" section of the user settings file. Keys are escaped
// ("" → "$empty", "=" → "%3D", "|" → "%7C").
#pragma once

#include <string>
#include <string_view>

#include "app/ini.h"

namespace strimora::app {

enum class SettingsSource { UserOnly = 0, ProviderOnly = 1, ProviderThenUser = 2 };

inline constexpr const char* kSettingsSection = "Settings";

std::string EscapeKey(std::string_view key);
std::string PrefixedKey(std::string_view key);  // prefix + "_" + key when a prefix is set

std::string ReadStr(std::string_view key, std::string_view def,
                    SettingsSource source = SettingsSource::UserOnly);
bool ReadBool(std::string_view key, bool def, SettingsSource source = SettingsSource::UserOnly);
int ReadInt(std::string_view key, int def, SettingsSource source = SettingsSource::UserOnly);
std::string ReadPrefixedStr(std::string_view key, std::string_view def,
                            SettingsSource source = SettingsSource::UserOnly);
bool ReadPrefixedBool(std::string_view key, bool def,
                      SettingsSource source = SettingsSource::UserOnly);
bool KeyExists(std::string_view key);  // in the user settings

void WriteStr(std::string_view key, std::string_view value);
void WriteBool(std::string_view key, bool value);
void WriteInt(std::string_view key, long long value);
void WritePrefixedStr(std::string_view key, std::string_view value);
void WritePrefixedBool(std::string_view key, bool value);

// The per-channel section: "Settings_MRLs", or "Settings_MRLs_" + prefix.
std::string ChannelSettingsSection();
std::string ReadChannelSettings(std::string_view channelKey, std::string_view def);
void WriteChannelSettings(std::string_view channelKey, std::string_view value);
void EraseChannelSettings();
// The engine answer remembered for a channel (same key as its settings) when libvlc could not
// open it: "gstreamer" (play it through GStreamer) or "vlc" (the offer was refused); empty
// when never asked. Kept in a section of its own ("Settings_Engines", + "_" + prefix).
std::string ReadChannelEngine(std::string_view channelKey);
void WriteChannelEngine(std::string_view channelKey, std::string_view engine);

// Collects the writes to the user settings file in memory and writes the file once when it
// ends; reads in between see the collected values.
class SettingsBatch {
 public:
  SettingsBatch();
  bool Commit() { return batch_.Commit(); }

 private:
  IniBatch batch_;
};

}  // namespace strimora::app
