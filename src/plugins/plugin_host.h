// The plugin host: loads the provider's plugin libraries that sit beside the executable
// ("strimora.Plugin.*.so", see strimora_plugin.h for what a plugin exports) and passes the
// player's text messages to them.
//
// How the user interface calls it:
//   - start-up (UI thread, before the main form reads its settings): LoadPlugins(frmPar) with
//     the main window's native window id (QWidget::winId()); it logs one line per plugin file,
//     sends the init message and logs "loading plugins done".
//     The decryption plugin's effect on the user agent is applied at start by
//     net::ApplyStartupUserAgent(); the settings keys apply its effect on "hlsget" and
//     "update-check"; the settings window shows VersionCaption().
//   - shut-down (UI thread, after the settings were saved): NotifyPluginsOfQuit().
//   - PluginCall may be called from any thread (the playlist fetch runs on a worker, the
//     stream-address resolution on the play worker): calls are serialised, so a plugin never
//     sees two messages at once. A plugin that blocks blocks the caller (there is no time
//     limit), so callers that must stay responsive call it from a worker.
//
// Safe loading: only regular files owned by the user running the player (or by root) that
// neither the group nor others may write are loaded; the file is checked on an open
// descriptor and loaded through that descriptor, so it cannot be swapped between the check
// and the load. Other files are skipped with a log line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace strimora::plugins {

// What the host tells the plugins about itself.
struct PluginContextInfo {
  uint64_t frmPar = 0;           // main window's native id
  std::string version;           // four numbers joined by points
  std::string userSettings;      // full path of the user settings file
  std::string vlcSettings;       // full path of the engine settings file
  std::string providerSettings;  // full path of "Provider.ini" as the profile chooses it
};
// The values from the current profile (app::InitProfile must have run).
PluginContextInfo ContextInfoFromProfile(uint64_t frmPar);
// frmPar="…" ver="…" cfUser="…" cfVlc="…" cfProv="…" and a final blank.
std::string BuildPluginContext(const PluginContextInfo& info);

// Plugin files beside `exePath`: names "<executable name>.Plugin.*.so", sorted by name so the
// loading order (and so which answer wins) does not depend on the file system.
std::vector<std::string> FindPluginFiles(const std::string& exePath);

// Why a plugin file is refused; Trusted when it may be loaded.
enum class PluginFileCheck { Trusted, Missing, NotRegularFile, WrongOwner, WritableByOthers };
// Opens `path` without following a symbolic link and checks the open file. On Trusted,
// `*fd` receives the open descriptor (the caller closes it); otherwise it is -1.
PluginFileCheck OpenTrustedPluginFile(const std::string& path, int* fd);

struct LoadSummary {
  int filesFound = 0;
  int initialised = 0;  // version 1 entry point called
  int registered = 0;   // version 2 entry point entered into the plugin table
  int refused = 0;      // skipped by the ownership and permission check
};
// Empties the plugin table, builds the context, loads every plugin file beside `exePath`
// (empty: the profile's executable, else the running one), calls StrimoraPluginInit with
// " " + context, registers PluginExecute, then sends the init message and logs
// "loading plugins done". Libraries stay loaded for the life of the process.
LoadSummary LoadPlugins(uint64_t frmPar, const std::string& exePath = {});

// The context text built by the last LoadPlugins.
std::string PluginContext();
// At least one version-2 plugin is loaded (stream addresses are offered to plugins only then).
bool HasPlugins();

// Sends " " + trimmed message + " " to every registered plugin in loading order and returns
// the last non-empty answer (empty when none answered).
std::string PluginCall(std::string_view message);

// A value as it stands between the double quotes of a message: a double quote in it becomes
// "%22" (its URL form), so that an address or path cannot end its value early and add
// attributes of its own.
std::string MessageValue(std::string_view value);

// The four messages.
std::string InitMessage();                        // action="init" + context
std::string GetM3uMessage(std::string_view url);  // action="getm3u" url="…"
std::string GetMrlMessage(std::string_view mrl);  // action="getmrl" mrl="…"
inline constexpr std::string_view kQuitMessage = "action=\"quit\"";

// How an answer to getm3u is used.
struct GetM3uAnswer {
  enum class Kind { Ignored, PlaylistText, Address };
  Kind kind = Kind::Ignored;
  std::string value;  // the list text or the address
};
GetM3uAnswer InterpretGetM3uAnswer(std::string answer);
// Asks the plugins for the list at `url`.
GetM3uAnswer AskPluginsForPlaylist(std::string_view url);
// The stream address to open: a non-empty getmrl answer replaces `mrl`. Plugins are asked
// only when a version-2 plugin is loaded.
std::string ResolveMrlThroughPlugins(const std::string& mrl);
// Shut-down: sends the quit message.
void NotifyPluginsOfQuit();

// The decryption plugin "Morvane": its file beside the executable changes other parts by its
// mere presence (user agent, relay option, update check, version caption).
inline constexpr std::string_view kDecryptionPluginLabel = "Morvane";
std::string DecryptionPluginFile(const std::string& exePath = {});
bool DecryptionPluginPresent(const std::string& exePath = {});
// The settings window's version caption: `version`, followed by " + Morvane" when the
// decryption plugin file is present.
std::string VersionCaption(const std::string& version, const std::string& exePath = {});

}  // namespace strimora::plugins
