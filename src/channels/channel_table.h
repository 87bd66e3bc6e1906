// The channel table: one array of channel records that the player, the guide, the recorder and
// the remote control all index by position. Entry 0 is the pseudo-channel "Файл или поток" (a
// file or stream opened directly, address "?"); channels are entries 1 … n in playlist order
// (n at most kMaxChannels), and a position is the channel number the user sees. The array
// starts with kInitialTableSize records and grows while a list is read; it never shrinks, and a
// reload resets the records in place.
//
// The program has one table for the life of the process (`Channels()`); tests and tools build
// their own `ChannelTable` and pass it to the functions here and in m3u_reader.h,
// channel_views.h and playlist_export.h, which all take the table as their first argument.
//
// Threads: the table belongs to the user-interface thread, which fills and changes it. Code on
// another thread that reads it (the remote-control server, the logo loader) holds `mutex`
// shared while it reads; the user-interface thread holds it exclusively while it changes
// names, addresses or the entry count (around a reload).
#pragma once

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "channels/catchup.h"
#include "channels/stream_options.h"

namespace strimora::channels {

// Records allocated with the table; lists up to 2047 channels never make it grow.
inline constexpr int kInitialTableSize = 2048;
inline constexpr int kMaxChannels = 100000;  // highest channel number
inline constexpr std::string_view kEntryZeroName = "Файл или поток";
inline constexpr std::string_view kEntryZeroMrl = "?";
// Group marker of channel 1 when the list starts without a group.
inline constexpr std::string_view kTopGroup = "$top";

// Default channel settings string: 19 fields, each preceded by "|", the whole ended by "|".
// Fields: 1 fixed "1", 2 contrast, 3 brightness, 4 hue, 5 saturation, 6 gamma, 7 deinterlace
// mode, 8 aspect ratio ("None" = engine default), 9 crop on, 10 crop width, 11 crop height,
// 12 crop left, 13 crop top, 14 fixed "0", 15 guide name, 16 guide shift (hours), 17 audio
// track, 18 mono, 19 logo address.
inline constexpr std::string_view ChannelSettingsTemplate =
    "|1|100|100|0|100|100|1|None|0|||||0||0|0|0||";
inline constexpr int kSettingsFieldCount = 19;

// Settings fields other parts read by number.
enum SettingsFieldNumber : int {
  kFieldDeinterlace = 7,
  kFieldAspect = 8,
  kFieldCrop = 9,
  kFieldGuideName = 15,
  kFieldGuideShift = 16,
  kFieldAudioTrack = 17,
  kFieldMono = 18,
  kFieldLogo = 19,
};

// Now-playing summary from the guide, kept in each channel record; the guide fills it.
struct TProgNow {
  std::string title;
  std::string start;     // "HH:mm"
  std::string stop;      // "HH:mm"
  int32_t progress = 0;  // per mille of the programme elapsed
  int32_t state = 0;     // 0 nothing on air / no guide, 1 on air, 2 guide exhausted
};

struct TChannelRec {
  std::string mrl;       // stream address after the reader's rewriting; "?" for entry 0
  std::string name;      // unique display name
  std::string settings;  // channel settings string (empty: playback uses entry 0's)
  // Group marker: the group name on the first channel of a run with the same group-title,
  // "$top" on channel 1 when the list starts without a group, empty otherwise.
  std::string group;
  uint8_t open = 1;       // shown in the list (see channel_views.h)
  uint8_t favourite = 0;  // 1 = favourite
  TProgNow now;
};

struct ChannelTable {
  ChannelTable();  // kInitialTableSize empty entries, entry 0 set up with ChannelSettingsTemplate
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  // Records 0 … Size() - 1, reset in place; entries past lastIndex are always reset.
  std::vector<TChannelRec> entries;
  // One definition hash per entry (MD5 of a channel's attribute text and name); the loader
  // stores it beside the channel's settings and compares it on the next load.
  std::vector<std::string> definitionHashes;
  // One set of request options per entry (user agent, referrer, … that its stream needs), from
  // the list's "#EXTVLCOPT:" lines and its address's header suffix; empty for most channels.
  std::vector<StreamOptions> streamOptions;
  // One archive announcement per entry (see catchup.h); mode None for most channels.
  std::vector<CatchupInfo> catchup;

  int lastIndex = 0;       // last used entry; -1 while the table is being rebuilt
  int currentIndex = 0;    // channel playing or selected
  int previousIndex = -1;  // channel before it, -1 when none

  // The all-channels view (true) or the favourites view (false); see channel_views.h.
  bool showAllChannels = true;
  // Channel keys are the MD5 of the name instead of the address (header "nameaskey" or
  // "nocache"); cleared when the table is reset.
  bool nameAsKey = false;

  // Header values kept for the life of the table: the first non-empty value ever seen wins.
  std::string reportStat;  // "reportstat"
  std::string reportLog;   // "reportlog"
  std::string urlTvrec;    // "url-tvrec"

  mutable std::shared_mutex mutex;

  int Count() const { return lastIndex > 0 ? lastIndex : 0; }    // number of channels
  int Size() const { return static_cast<int>(entries.size()); }  // records allocated
  // Makes room for entry `index` (at most kMaxChannels), growing the array by doubling; the
  // caller holds `mutex` exclusively when other threads may read the table.
  void EnsureEntry(int index) {
    if (index >= Size()) Grow(index);
  }
  TChannelRec& operator[](int index) { return entries[static_cast<size_t>(index)]; }
  const TChannelRec& operator[](int index) const { return entries[static_cast<size_t>(index)]; }
  bool IsChannel(int index) const { return index >= 1 && index <= lastIndex; }

 private:
  void Grow(int index);
};

// The process-wide table, created on first use.
ChannelTable& Channels();

// Empties address, name, settings and group, sets open 1 and favourite 0, resets `now` (and
// the entry's definition hash, request options and archive announcement).
void ResetEntry(ChannelTable& table, int index);
// Entry 0 as the pseudo-channel with the given settings (the loader passes the settings stored
// under the key "?", with ChannelSettingsTemplate as default).
void SetUpEntryZero(ChannelTable& table, std::string_view settings);
// The settings entry 0 gets on a load: those stored under the key "?" in the per-channel
// section of the user settings, ChannelSettingsTemplate when there are none.
std::string StoredEntryZeroSettings();
// Resets all allocated entries in place, current 0, previous -1, last 0, all-channels view, the
// name-as-key flag off, and sets up entry 0 with `entryZeroSettings`.
void ResetTable(ChannelTable& table, std::string_view entryZeroSettings = ChannelSettingsTemplate);

// First entry 0 … last whose address equals `mrl` exactly; with `alsoByMd5`, a second pass
// accepts an entry whose lower-case hex MD5 of the address equals `mrl`. -1 when none.
int FindByMrl(const ChannelTable& table, std::string_view mrl, bool alsoByMd5 = false);
// First entry 0 … last whose name equals `name` exactly; -1 when none.
int FindByName(const ChannelTable& table, std::string_view name);
// `name`, or `name` + " (n)" with n = 2, 3, … until no channel (index > 0) has it.
std::string UniqueName(const ChannelTable& table, std::string_view name);

// The key under which a channel's settings are stored: its address, or the lower-case hex MD5
// of its name when `nameAsKey` is set.
std::string ChannelKey(const TChannelRec& channel, bool nameAsKey);
std::string ChannelKey(const ChannelTable& table, int index);

// Field n (1 … 19) of a settings string: the text between the n-th and the (n+1)-th "|".
// A field past the end is empty.
std::string SettingsField(std::string_view settings, int n);

}  // namespace strimora::channels
