/*
 * Loads the channel list in two steps that can run on different threads. FetchPlaylistText picks
 * the text (in-memory, cache, plugin answer, download or local file) and decides whether a fresh
 * text is usable, unchanged or failed, without touching the table or the settings store.
 * ApplyPlaylistText then parses the text into the table under its mutex, merges each channel's
 * stored settings with the list's own, writes the cache and the per-channel settings in one
 * settings batch, restores the user's view and the playing channel, and applies the header values.
 * BeginReload and ApplyPlaylistText bracket one reload through inFlight_; ReloadPlaylist runs both
 * in a loop that follows header redirects.
 */
#include "channels/playlist_loader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "app/log.h"
#include "app/profile.h"
#include "app/settings.h"
#include "app/switches.h"
#include "base/md5.h"
#include "base/text.h"
#include "channels/channel_views.h"
#include "channels/m3u_reader.h"
#include "platform/files.h"
#include "plugins/plugin_host.h"

namespace strimora::channels {
namespace {

// Each channel's definition hash is stored under this prefix plus its channel key; decideSettings
// compares it with the new hash to see whether the list changed the channel.
constexpr std::string_view kHashPrefix = "hash_";
constexpr std::string_view kFileScheme = "file://";

void Call(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

std::string LocalFilePath(const std::string& address) {
  if (address.starts_with("/")) return address;
  if (!base::StartsWithNoCase(address, kFileScheme)) return {};
  std::string rest = address.substr(kFileScheme.size());
  // 9 is the length of "localhost", so the slash is kept: "localhost/home" becomes "/home".
  if (base::StartsWithNoCase(rest, "localhost/")) rest = rest.substr(9);
  if (!rest.starts_with("/")) return {};
  // Percent-escapes are undone, but a "+" is a plus sign in a path.
  return net::UrlDecode(base::ReplaceAll(rest, "+", "%2B"));
}

namespace {

// "<title>" in any letter case: an HTML page, not a list. The needle is ASCII, so a byte-wise
// comparison is exact for UTF-8 text too (no multi-byte character contains an ASCII byte).
bool LooksLikeHtmlPage(std::string_view text) {
  constexpr std::string_view kNeedle = "<title>";
  // Each '<' is a candidate; fewer than 7 bytes after it means no later '<' can start the needle
  // either, so the scan ends with false.
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (text.size() - at < kNeedle.size()) return false;
    // Position 0 is the '<' already found, so the comparison starts at 1; only ASCII capitals are
    // lowered (+32).
    size_t i = 1;
    while (i < kNeedle.size()) {
      char c = text[at + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != kNeedle[i]) break;
      ++i;
    }
    if (i == kNeedle.size()) return true;
  }
  return false;
}

std::string DownloadPlaylist(const FetchJob& job, const std::string& address) {
  net::HttpOptions options;
  options.showErrorDialog = true;
  if (job.errorDialog) options.errorDialog = job.errorDialog;
  if (net::IsHomeSiteAddress(address)) options.userAgent = net::ExtendedUserAgent();
  // The flag is borrowed from the job's shared pointer, which outlives this call.
  options.cancel = job.cancel.get();
  options.maxBytes = net::kListSizeCap;
  net::HttpResult result;
  options.result = &result;
  // The request carries the current time as an HTTP date.
  const std::string headers = "Local-date: " + net::FormatHttpDate(std::time(nullptr), true);
  std::string text = net::HttpGet(address, "", job.timeoutSeconds, headers, options);
  // An error status is not a list, whatever its body says.
  if (result.status >= 400) text.clear();
  return text;
}

// Empty for an address that is not a local file, a missing path, a folder or an unreadable file.
std::string ReadLocalPlaylist(const std::string& address) {
  const std::string path = LocalFilePath(address);
  if (path.empty() || !platform::FileExists(path) || platform::FolderExists(path)) return {};
  auto text = platform::ReadWholeFile(path);
  return text ? std::move(*text) : std::string();
}

}  // namespace

std::string ReloadSuccessMessage(size_t textBytes) {
  char size[32];
  // One decimal of kilobytes: 12634 bytes gives "12.3".
  std::snprintf(size, sizeof size, "%.1f", static_cast<double>(textBytes) / 1024.0);
  return "Список каналов успешно обновлён (" + std::string(size) + " Kb)";
}

std::string ChannelsLeftOutMessage(int entriesLeftOut) {
  return "Загружены первые " + std::to_string(kMaxChannels) +
         " каналов, не загружено: " + std::to_string(entriesLeftOut);
}

// Answer 2 of the provider dialog forces the load and applies the list's settings; otherwise only
// auto-load without "/nosplash" forces it. For example (0, true, true) is not forced, so the cache
// is used when it holds a list.
ReloadRequest FirstLoadRequest(int preconfResponse, bool m3uAutoload, bool noSplash) {
  ReloadRequest request;
  request.afterPreconfiguration = preconfResponse == 2;
  request.forced = request.afterPreconfiguration || (m3uAutoload && !noSplash);
  request.running = false;
  return request;
}

FetchedPlaylist FetchPlaylistText(const FetchJob& job) {
  FetchedPlaylist out;
  out.job = job;
  // The previous text: the one kept in memory, else the cache file.
  std::string text = job.inMemoryText;
  if (text.empty() && !job.cacheFile.empty()) {
    if (auto cached = platform::ReadWholeFile(job.cacheFile)) text = std::move(*cached);
  }
  // The hash is taken before the no-channel check, so a discarded error cache still differs from
  // the text written at apply time, and the cache file gets replaced.
  out.atEntryMd5 = base::Md5Hex(text);
  // A cache that holds no channel (an error answer stored before answers were checked) counts
  // as no cache: it is replaced by the next list that loads.
  if (!text.empty() && !HoldsChannel(text)) text.clear();
  bool noText = text.empty();
  std::string address = job.address;

  // No fetch without an address, or when the load is not forced and a previous text exists; with
  // neither, the empty text makes ApplyPlaylistText parse EmptyPlaylistText.
  if (address.empty() || (!job.forced && !noText)) {
    out.text = std::move(text);
    return out;
  }

  out.fetchTried = true;
  std::string previous = std::move(text);
  text.clear();
  noText = true;
  bool downloaded = true;

  bool fromPlugin = false;
  // The plugins are asked first: their answer is either the whole list text or an address that
  // replaces the one to fetch.
  const std::string answer = job.askPlugins ? job.askPlugins(address)
                                            : plugins::PluginCall(plugins::GetM3uMessage(address));
  const plugins::GetM3uAnswer use = plugins::InterpretGetM3uAnswer(answer);
  if (use.kind == plugins::GetM3uAnswer::Kind::PlaylistText) {
    text = use.value;
    noText = false;
    fromPlugin = true;
  } else if (use.kind == plugins::GetM3uAnswer::Kind::Address) {
    address = use.value;
  }

  // Download and local read happen only when no plugin gave the text; each sets noText from its
  // own result.
  if (!fromPlugin && app::IsNetUrl(address, true)) {
    text = DownloadPlaylist(job, address);
    noText = text.empty();
  }
  if (!fromPlugin && !LocalFilePath(address).empty()) {
    text = ReadLocalPlaylist(address);
    noText = text.empty();
  }

  // Equal bytes count as unchanged only when the list's own settings are not due, so an
  // overwrite-all reload rebuilds even an identical text.
  const bool unchanged =
      !text.empty() && !previous.empty() && text == previous && !job.applyPlaylistSettings;
  // Only a text with at least one channel is a list: an error answer (a JSON or plain-text
  // error, an image, an HTML page) must not replace the table, the cache and the settings.
  const bool notAList = !text.empty() && (LooksLikeHtmlPage(text) || !HoldsChannel(text));
  if (notAList) {
    app::WriteLog("playlist refused: no channel in the answer from \"" + address +
                  "\" len=" + std::to_string(text.size()));
  }
  // Every rejected outcome falls back to the previous text or the empty list; failed is set for
  // all of them except unchanged.
  if (noText || text.empty() || notAList || unchanged) {
    downloaded = false;
    out.unchanged = unchanged;
    out.failed = !unchanged;
    text = previous.empty() ? std::string(EmptyPlaylistText) : std::move(previous);
    // Messages belong to forced loads only, and the unchanged one only while running.
    if (job.forced) {
      if (!unchanged) {
        out.immediateMessage = kReloadFailedMessage;
      } else if (job.running) {
        out.immediateMessage = kReloadUnchangedMessage;
      }
    }
    // While running the table stays as it is; at the first load the fallback text still goes on to
    // be parsed.
    if (job.running) {
      out.keepTable = true;
      out.text = std::move(text);
      return out;
    }
  } else if (job.forced && job.running) {
    // Prepared now but shown by ApplyPlaylistText only after the rebuild.
    out.preparedMessage = ReloadSuccessMessage(text.size());
  }
  out.downloaded = downloaded;
  // The log names the job's address, not an address a plugin substituted.
  app::WriteLog("playlist loaded from \"" + job.address +
                "\" len=" + std::to_string(text.size()));
  out.text = std::move(text);
  return out;
}

PlaylistLoader::PlaylistLoader(ChannelTable& table, ReloadHooks hooks)
    : table_(table), hooks_(std::move(hooks)) {}

PlaylistLoader::~PlaylistLoader() {
  logos_.Stop();
  logos_.Wait();
}

void PlaylistLoader::RequestOverwriteAll() { overwriteAllPending_ = true; }

std::optional<FetchJob> PlaylistLoader::BeginReload(const ReloadRequest& request,
                                                    app::FormSettings& form,
                                                    ReloadOutcome* refused) {
  // A running recording is reported ahead of a busy loader.
  if (request.recording || inFlight_) {
    if (refused) {
      *refused = ReloadOutcome{};
      refused->result =
          request.recording ? ReloadOutcome::Result::Skipped : ReloadOutcome::Result::Busy;
    }
    return std::nullopt;
  }
  // Every job returned must reach ApplyPlaylistText, which clears inFlight_ and enables the button
  // again; until then each call here answers Busy.
  if (hooks_.setReloadEnabled) hooks_.setReloadEnabled(false);
  if (form.urlM3u == kNoAddress) form.urlM3u.clear();

  FetchJob job;
  job.address = form.urlM3u;
  job.forced = request.forced;
  job.running = request.running;
  // The one-shot overwrite request is consumed by this job, whatever its outcome.
  job.applyPlaylistSettings = request.afterPreconfiguration || overwriteAllPending_;
  overwriteAllPending_ = false;
  job.redirectDepth = request.redirectDepth;
  // Copied so that the fetch step never reads the loader's own members.
  job.inMemoryText = inMemoryText_;
  job.cacheFile = app::AppFile(app::AppFileKind::PlaylistCache);
  inFlight_ = true;
  return job;
}

ReloadOutcome PlaylistLoader::ApplyPlaylistText(FetchedPlaylist fetched, app::FormSettings& form) {
  // Cleared first, so the kept-table path also ends the reload.
  inFlight_ = false;
  ReloadOutcome outcome;
  outcome.downloaded = fetched.downloaded;
  outcome.unchanged = fetched.unchanged;
  outcome.failed = fetched.failed;
  const FetchJob& job = fetched.job;
  const auto show = [&](const std::string& text) {
    if (text.empty()) return;
    outcome.messages.push_back(text);
    if (hooks_.showMessage) hooks_.showMessage(text);
  };
  show(fetched.immediateMessage);
  // Nothing was fetched that could replace the table: only the message is shown and the present
  // count reported.
  if (fetched.keepTable) {
    if (hooks_.setReloadEnabled) hooks_.setReloadEnabled(true);
    outcome.result = ReloadOutcome::Result::KeptPrevious;
    outcome.channelCount = table_.Count();
    return outcome;
  }

  // The text as it is kept and parsed.
  std::string text = ConvertUtf16Text(fetched.text);
  inMemoryText_ = text;
  // An empty text parses as the one-channel empty list, while inMemoryText_ stays empty.
  const std::string_view parsed = text.empty() ? EmptyPlaylistText : std::string_view(text);

  // The channel that plays now, to be found again by name after the rebuild.
  const bool restoreCurrent =
      job.forced && job.running && table_.currentIndex > 0 && table_.IsChannel(table_.currentIndex);
  const std::string currentMrl = restoreCurrent ? table_[table_.currentIndex].mrl : std::string();
  const std::string currentName = restoreCurrent ? table_[table_.currentIndex].name : std::string();

  ParseResult parse;
  int freshCount = 0;
  {
    // Every read and write of the per-channel settings below works on one copy of the user
    // settings file, which is replaced once at the end of this block.
    app::SettingsBatch batch;

    std::string collapsed;
    std::string favourites;
    bool showAll = true;
    // While running, the view comes from the live table before it is reset; at the first load from
    // the stored settings, where a "playlist-filter" of 1 turns show-all off.
    if (job.running) {
      collapsed = CollapsedGroupsText(table_).value_or(std::string());
      favourites = FavouritesText(table_);
      showAll = table_.showAllChannels;
    } else {
      collapsed = app::ReadPrefixedStr("playlist-collapse", "");
      favourites = app::ReadPrefixedStr("playlist-favs", "");
      showAll = app::ReadInt("playlist-filter", 0) != 1;
    }

    const bool apply = job.applyPlaylistSettings;
    const bool downloaded = fetched.downloaded;
    ParseOptions options;
    // A channel with attributes takes them when nothing is stored, when the list's settings are
    // applied, or when a downloaded list changed its definition hash; otherwise the stored string
    // is kept. Only the first and last cases count as fresh. A missing stored hash defaults to the
    // new one, so it never counts as changed.
    options.decideSettings = [&](const NewChannel& channel) -> std::string {
      const std::string key = channel.ChannelKey();
      const std::string stored = app::ReadChannelSettings(key, "");
      const std::string storedHash =
          app::ReadChannelSettings(std::string(kHashPrefix) + key, channel.definitionHash);
      const bool changed = storedHash != channel.definitionHash;
      const bool overwrite = changed && downloaded;
      if (channel.HasAttributes() && (stored.empty() || apply || overwrite)) {
        if (stored.empty() || overwrite) ++freshCount;
        if (overwrite) {
          app::WriteLog("m3u intelli update: settings for channel \"" + std::string(channel.name) +
                        "\" overwritten");
        }
        return channel.SettingsFromOwnAttributes();
      }
      return stored;
    };

    {
      // decideSettings runs inside ParsePlaylist, so the settings reads happen while the table is
      // held exclusively.
      std::unique_lock lock(table_.mutex);
      ResetTable(table_, StoredEntryZeroSettings());
      parse = ParsePlaylist(table_, parsed, options);
      // (A list whose groups come back after other groups was dissolved by the reader.)
    }

    const PlaylistValues& values = parse.values;
    // The header's auto-load value is taken only when the list's settings apply; "nocache" turns
    // auto-load on in any case.
    if (apply && values.m3uAutoload) form.m3uAutoload = *values.m3uAutoload;
    if (values.noCache) form.m3uAutoload = true;
    if (hooks_.setChannelSettingsExport) hooks_.setChannelSettingsExport(!values.noCache);

    // Cache: the text as parsed; under "nocache" an empty file.
    std::string cacheText = text;
    // The empty-list text and "nocache" lists leave an empty cache; the file is rewritten only
    // when its content differs from the text at entry.
    if (cacheText == EmptyPlaylistText || values.noCache) cacheText.clear();
    if (base::Md5Hex(cacheText) != fetched.atEntryMd5) {
      platform::WriteFileAtomic(job.cacheFile, cacheText);
    }

    // The section is erased before WriteAllChannelSettings writes every present channel back, so
    // only settings of channels no longer listed are lost.
    if (table_.Count() > 4 && platform::FileSize(app::AppFile(app::AppFileKind::UserSettings)) >
                                  kChannelSectionEraseSize) {
      app::EraseChannelSettings();
    }
    WriteAllChannelSettings(table_);

    {
      std::unique_lock lock(table_.mutex);
      // Collapsed groups from the view come first; the list's own "group-collapse" groups are
      // added when there were none or the list's settings apply.
      ApplyCollapsedGroups(table_, collapsed);
      if (collapsed.empty() || apply) ApplyCollapsedGroups(table_, parse.collapsedGroups);
      ApplyFavourites(table_, favourites);
      if (!showAll) SetShowAllChannels(table_, false);
    }
    // The settings file is replaced once, after all reads and writes above.
    batch.Commit();
  }

  const int count = table_.Count();
  outcome.channelCount = count;
  outcome.freshCount = freshCount;
  outcome.result = ReloadOutcome::Result::Loaded;
  if (hooks_.setReloadEnabled) hooks_.setReloadEnabled(true);
  // The views are rebuilt before the playing channel is looked up again.
  Call(hooks_.listRebuilt);

  if (restoreCurrent) {
    const int index = FindByName(table_, currentName);
    // The same name with the same address keeps the stream, so the player is not restarted; a
    // vanished name is passed as -1.
    const bool keepStream = index > 0 && table_[index].mrl == currentMrl;
    if (hooks_.switchChannel) {
      hooks_.switchChannel(index > 0 ? index : -1, keepStream);
    } else if (index > 0) {
      table_.currentIndex = index;
    }
  }
  show(fetched.preparedMessage);
  outcome.entriesLeftOut = parse.entriesLeftOut;
  if (parse.entriesLeftOut > 0) {
    app::WriteLog("playlist too long: " + std::to_string(parse.entriesLeftOut) +
                  " entries after channel " + std::to_string(kMaxChannels) + " left out");
    show(ChannelsLeftOutMessage(parse.entriesLeftOut));
  }

  const PlaylistValues& values = parse.values;
  const bool apply = job.applyPlaylistSettings;
  // All channels took their settings from the list in this load, i.e. the list is new to this
  // profile, so its header values may override the form.
  const bool everyChannelNew = freshCount == count;
  if (!values.cache.empty()) {
    const int64_t current = base::ReadNumber(form.cache);
    const int64_t wanted = base::ReadNumber(values.cache);
    // For example, a current cache of 0 is always replaced; 300 becomes a wanted 1000 under an
    // all-new list; 1000 is kept against 300 unless the list's settings apply.
    if (apply || current < 1 || (everyChannelNew && current < wanted)) form.cache = values.cache;
  }
  // The redirect sets the address field and returns before the guide address and the logos; the
  // caller reloads with the forced request. Past kMaxRedirects hops the header is ignored and the
  // load finishes here.
  if (!values.urlM3u.empty() && everyChannelNew && values.urlM3u != form.urlM3u) {
    if (job.redirectDepth < kMaxRedirects) {
      form.urlM3u = values.urlM3u;
      ReloadRequest next;
      next.forced = true;
      next.running = job.running;
      next.redirectDepth = job.redirectDepth + 1;
      outcome.redirect = next;
      outcome.result = ReloadOutcome::Result::Redirected;
      return outcome;
    }
    app::WriteLog("playlist redirect ignored: too many hops");
  }
  if (!values.urlTvg.empty() && (apply || form.urlTvg.empty() || everyChannelNew)) {
    // The guide update starts only when the address really changed.
    const bool changed = form.urlTvg != values.urlTvg;
    form.urlTvg = values.urlTvg;
    if (changed) Call(hooks_.startGuideUpdate);
  }

  // The logo loader works on the table as rebuilt above.
  logos_.Start(table_, form.playlistScale, hooks_.logosReady);
  app::WriteLog("reloadplaylist done " + std::to_string(count) + "ch");
  return outcome;
}

ReloadOutcome PlaylistLoader::ReloadPlaylist(const ReloadRequest& request,
                                             app::FormSettings& form) {
  // Messages of every hop are collected so the final outcome lists them all in order.
  ReloadRequest next = request;
  std::vector<std::string> messages;
  for (;;) {
    ReloadOutcome refused;
    std::optional<FetchJob> job = BeginReload(next, form, &refused);
    if (!job) return refused;
    ReloadOutcome outcome = ApplyPlaylistText(FetchPlaylistText(*job), form);
    messages.insert(messages.end(), outcome.messages.begin(), outcome.messages.end());
    if (!outcome.redirect) {
      outcome.messages = std::move(messages);
      return outcome;
    }
    next = *outcome.redirect;
  }
}

void WriteAllChannelSettings(const ChannelTable& table) {
  app::SettingsBatch batch;
  // A shared lock suffices: the table is only read.
  std::shared_lock lock(table.mutex);
  // Entry 0 is read under "?" at every load, so it is written there too (under a name-as-key
  // list its key would be the MD5 of its name, and the settings would never be read back).
  app::WriteChannelSettings(kEntryZeroMrl, table[0].settings);
  std::string hashKey;
  for (int i = 1; i <= table.lastIndex; ++i) {
    const std::string key = ChannelKey(table, i);
    app::WriteChannelSettings(key, table[i].settings);
    hashKey.assign(kHashPrefix);
    hashKey += key;
    // Hashes are indexed by entry number, like the table.
    app::WriteChannelSettings(hashKey, table.definitionHashes[static_cast<size_t>(i)]);
  }
  batch.Commit();
}

// For example 100 channels, height 1080, item height 20: 1080 / 19 = 56.8 rounds to 57, 100 / 57 =
// 1, so one break at 50; 200 channels give 3 columns and breaks at 57, 114 and 171.
std::vector<int> ChannelMenuBreaks(int channelCount, int smallestScreenHeight, int menuItemHeight) {
  std::vector<int> breaks;
  // An item height of 1 would divide by zero, so it yields one column.
  if (channelCount <= 0 || menuItemHeight <= 1 || smallestScreenHeight <= 0) return breaks;
  const int perColumn = static_cast<int>(
      std::lround(static_cast<double>(smallestScreenHeight) / (menuItemHeight - 1)));
  if (perColumn <= 0) return breaks;
  const int columns = channelCount / perColumn;
  if (columns >= 2) {
    for (int at = perColumn; at < channelCount; at += perColumn) breaks.push_back(at);
  } else if (columns == 1) {
    breaks.push_back((channelCount + 1) / 2);
  }
  return breaks;
}

std::string LastChannelValue(const ChannelTable& table, const std::string& playingMrl) {
  std::shared_lock lock(table.mutex);
  const int index = FindByMrl(table, playingMrl, true);
  // The value is the MD5 of the entry's own address; entry 0 or no match gives "?".
  return index >= 1 ? base::Md5Hex(table[index].mrl) : std::string("?");
}

}  // namespace strimora::channels
