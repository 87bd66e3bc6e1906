// Channel-list loading: where the list comes from (the in-memory text, the cache file, a
// plugin, an HTTP(S)/FTP download or a local file), whether a fresh download is usable, the
// merge of each channel's stored settings with the settings the list itself carries (the
// intelli update, keyed by "hash_" + channel key), the cache and per-channel settings writes,
// the user's view (favourites, collapsed groups, current channel) and the list-wide header
// values ("nocache", "m3uautoload", "cache", "url-m3u", "url-tvg").
//
// How the user interface calls it. The main window owns one PlaylistLoader over the process
// table (Channels()) and the FormSettings that hold its fields (address "url-m3u", guide
// address "url-tvg", network cache "cache", auto-load "m3uautoload"). Every member function
// runs on the UI thread; only FetchPlaylistText may run on a worker.
//
//   Blocking (scheduler task, tools without a window):
//     ReloadOutcome r = loader.ReloadPlaylist(request, form);
//
//   Keeping the window responsive (the first load at start-up with FirstLoadRequest(...),
//   command 58, the reload button, the reload menu):
//     if (overwriteAll) loader.RequestOverwriteAll();           // "Обновить и перезаписать …"
//     std::optional<FetchJob> job = loader.BeginReload(request, form);   // UI thread
//     if (job) worker: FetchedPlaylist f = FetchPlaylistText(*job);     // any thread
//              then on the UI thread:
//              ReloadOutcome r = loader.ApplyPlaylistText(std::move(f), form);
//     if (r.redirect) repeat with *r.redirect (the header sent the list elsewhere).
//   BeginReload disables the reload button through the hooks; ApplyPlaylistText enables it
//   again. While a job is out, BeginReload refuses another one (returns nothing).
//
// Messages ("Ошибка при обновлении списка каналов", "Список каналов не изменился",
// "Список каналов успешно обновлён (… Kb)") reach the window through ReloadHooks::showMessage,
// always from ApplyPlaylistText / ReloadPlaylist, i.e. on the UI thread.
//
// Shut-down: WriteAllChannelSettings(table) writes every channel's settings string (step
// "mrl-settings saved"); loader.StopLogoLoader() then loader.WaitForLogoLoader() (or just the
// destructor) ends the logo thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_keys.h"
#include "channels/channel_table.h"
#include "channels/logo_loader.h"
#include "net/http.h"

namespace strimora::channels {

// Parsed whenever there is nothing else: one channel "Список каналов пуст!" with address "?".
inline constexpr std::string_view EmptyPlaylistText =
    "#EXTM3U\r\n#EXTINF:-1,Список каналов пуст!\r\n?";
// Shown in the address field when no address is set; never fetched.
inline constexpr std::string_view kNoAddress = "<None>";
// A user settings file larger than this makes a load of more than 4 channels erase the
// per-channel section first, so settings of channels that left the list do not pile up.
inline constexpr long long kChannelSectionEraseSize = 65536;
// Time-out of the list download in seconds.
inline constexpr int kPlaylistDownloadTimeout = 5;
// Chains of lists whose header sends the load to yet another list end after this many hops.
inline constexpr int kMaxRedirects = 8;

inline constexpr std::string_view kReloadFailedMessage = "Ошибка при обновлении списка каналов";
inline constexpr std::string_view kReloadUnchangedMessage = "Список каналов не изменился";
// "Список каналов успешно обновлён (12.3 Kb)": the size in kilobytes with one decimal.
std::string ReloadSuccessMessage(size_t textBytes);
// A list longer than the table: "Загружены первые 100000 каналов, не загружено: <n>".
std::string ChannelsLeftOutMessage(int entriesLeftOut);

struct ReloadRequest {
  bool forced = false;   // the user or the scheduler asked for a fresh list
  bool running = false;  // the main form is created (a reload while running, not the first load)
  // The first load after the provider dialog returned 2: apply the list's own settings.
  bool afterPreconfiguration = false;
  bool recording = false;  // a recording runs: the reload is skipped
  int redirectDepth = 0;   // hops made through "url-m3u" headers
};

// The first load at start-up: forced when the provider dialog returned 2, or when auto-load is
// on and "/nosplash" is absent; otherwise cache first.
// An absolute path, or a file:// address ("file:///home/u/list.m3u",
// "file://localhost/home/u/list.m3u"); the result is the file's path, empty for anything else.
std::string LocalFilePath(const std::string& address);
ReloadRequest FirstLoadRequest(int preconfResponse, bool m3uAutoload, bool noSplash);

// Everything the fetch step needs, copied so that it can run on any thread.
struct FetchJob {
  std::string address;  // the address field ("<None>" already emptied)
  bool forced = false;
  bool running = false;
  bool applyPlaylistSettings = false;
  int redirectDepth = 0;
  std::string inMemoryText;  // the text parsed last (may be empty)
  std::string cacheFile;     // read when inMemoryText is empty
  int timeoutSeconds = kPlaylistDownloadTimeout;
  // The error dialog for this download (runs on the fetching thread; the UI marshals it).
  // Unset: the handler installed with net::SetErrorDialogHandler.
  net::ErrorDialogCallback errorDialog;
  // Set to true to abandon a download (the window closes).
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  // The getm3u question; unset: the loaded plugins (plugins::AskPluginsForPlaylist).
  std::function<std::string(std::string_view url)> askPlugins;
};

// The outcome of the fetch step.
struct FetchedPlaylist {
  FetchJob job;
  std::string text;         // the text to use (the new one, the previous one or empty)
  std::string atEntryMd5;   // MD5 of the text at entry (in-memory or cache), for the cache write
  bool fetchTried = false;  // a fetch was due (forced, or there was no text)
  bool downloaded = false;  // fetched fresh and accepted
  bool unchanged = false;   // the same bytes as before
  bool failed = false;      // nothing usable came (the previous text is kept)
  bool keepTable = false;   // failed while running: table, cache and settings stay as they are
  std::string immediateMessage;  // shown at once (failure, unchanged)
  std::string preparedMessage;   // shown after the list is rebuilt (success)
};

// Fetch step; thread-safe: touches neither the channel table nor the settings store. Asks the
// plugins (getm3u), downloads http(s)/ftp addresses through net::HttpGet (time-out 5 s,
// "Local-date: " header, error dialog on, home-site user agent), reads local files (absolute
// paths and file:// addresses), and applies the failure and unchanged rules. Logs
// "playlist loaded from "<address>" len=<n>" with credentials masked.
FetchedPlaylist FetchPlaylistText(const FetchJob& job);

// Callbacks into the window; all are called on the thread that calls the loader (UI thread),
// except LogoLoader's own callback (see logo_loader.h). Unset hooks are skipped.
struct ReloadHooks {
  std::function<void(bool enabled)> setReloadEnabled;
  std::function<void(const std::string& text)> showMessage;  // on-screen message
  // The table was rebuilt (groups collapsed, favourites marked, view restored): rebuild the
  // channel menu (see ChannelMenuBreaks) and the list views from scratch.
  std::function<void()> listRebuilt;
  // "Экспорт настроек" and the per-channel settings caption: off under a "nocache" list.
  std::function<void(bool enabled)> setChannelSettingsExport;
  // Restores the channel that played before a forced reload: select it and switch to it
  // (index -1 when its name is gone). With keepStream the entry's address is the one already
  // playing and must not be sent to the player again. Unset: the table's current index is set.
  std::function<void(int index, bool keepStream)> switchChannel;
  // The guide address field changed through the list header: start a guide update.
  std::function<void()> startGuideUpdate;
  // Logos fetched (called on the logo thread: post to the UI thread to redraw the list).
  std::function<void()> logosReady;
};

struct ReloadOutcome {
  enum class Result {
    Skipped,       // a recording runs
    Busy,          // another reload is in flight
    KeptPrevious,  // failed or unchanged while running: nothing was rebuilt
    Loaded,        // the table was rebuilt
    Redirected,    // rebuilt, and the header sends the load to another list (see redirect)
  };
  Result result = Result::Skipped;
  bool downloaded = false;
  bool unchanged = false;
  bool failed = false;
  int channelCount = 0;
  int freshCount = 0;      // channels whose settings were made from the list in this load
  int entriesLeftOut = 0;  // entries past kMaxChannels that were not read
  std::vector<std::string> messages;  // shown through showMessage, in order
  // Set with Result::Redirected: the forced load of the address now in the address field.
  std::optional<ReloadRequest> redirect;
};

class PlaylistLoader {
 public:
  PlaylistLoader(ChannelTable& table, ReloadHooks hooks);
  ~PlaylistLoader();  // stops and joins the logo loader
  PlaylistLoader(const PlaylistLoader&) = delete;
  PlaylistLoader& operator=(const PlaylistLoader&) = delete;

  // "Обновить и перезаписать настройки всех каналов": the next reload applies the list's own
  // settings to every channel (a one-shot request, consumed by that reload).
  void RequestOverwriteAll();
  bool OverwriteAllPending() const { return overwriteAllPending_; }

  // Steps before the fetch: skips while recording, disables the reload button, empties a
  // "<None>" address and consumes the one-shot request. Nothing when skipped or busy.
  std::optional<FetchJob> BeginReload(const ReloadRequest& request, app::FormSettings& form,
                                      ReloadOutcome* refused = nullptr);
  // Steps after the fetch: parse, intelli update, cache, per-channel settings, view, current
  // channel, messages, header effects, logo loader. Ends the reload started by BeginReload.
  ReloadOutcome ApplyPlaylistText(FetchedPlaylist fetched, app::FormSettings& form);
  // The whole reload on the calling thread, redirects included.
  ReloadOutcome ReloadPlaylist(const ReloadRequest& request, app::FormSettings& form);
  bool Busy() const { return inFlight_; }

  // The last text parsed (kept for the life of the process).
  const std::string& InMemoryText() const { return inMemoryText_; }

  LogoLoader& Logos() { return logos_; }
  void StopLogoLoader() { logos_.Stop(); }
  void WaitForLogoLoader() { logos_.Wait(); }

 private:
  ChannelTable& table_;
  ReloadHooks hooks_;
  std::string inMemoryText_;
  bool overwriteAllPending_ = false;
  bool inFlight_ = false;
  LogoLoader logos_;
};

// Writes every entry's settings string under its channel key (entry 0 under "?") and, for
// channels, its definition hash under "hash_" + key; one replacement of the settings file.
void WriteAllChannelSettings(const ChannelTable& table);

// Where the channel menu starts a new column: item positions (0-based channel positions in
// the menu) that begin a column. perColumn = smallest monitor height / (menu item height - 1),
// rounded; channels / perColumn ≥ 2: a column every perColumn channels; 1: two columns split
// at the middle (the first gets the larger half); 0: one column (no breaks).
std::vector<int> ChannelMenuBreaks(int channelCount, int smallestScreenHeight, int menuItemHeight);

// "mrl" saved at close: the MD5 of the playing address when it belongs to a channel of the list
// (entry 1 or later, found by address or by MD5), otherwise "?".
std::string LastChannelValue(const ChannelTable& table, const std::string& playingMrl);

}  // namespace strimora::channels
