// The M3U reader: fills the channel table from a playlist text in one pass.
//
// It accepts plain extended M3U and the provider dialects: attributes on header lines
// (list-wide defaults and values), "#EXTGRP:" group lines, "#EXT-INETRA-…:" attribute lines,
// "#EXTIPTVOPT" option lines, "#XMLTVID:" guide-id lines; foreign tag lines are skipped.
// "#EXTVLCOPT:" lines and a "|"-suffix of the address give the channel's request options
// (see stream_options.h) without changing its attributes, address or hash.
// Lines that are valid UTF-8 stay as they are, other lines are taken as Windows-1251; a text
// starting with a UTF-16 byte-order mark (LE or BE) is converted first. Multicast addresses are
// normalised ("udp://2…" → "udp://@2…", "igmp://" → "udp://@"), duplicates by address are
// dropped, and every channel name is made unique.
//
// The loader resets the table (ResetTable), calls ParsePlaylist, and decides each channel's
// settings through ParseOptions::decideSettings. The reader computes the definition hashes of
// a window of channels at once (see base/md5_batch.h), so it asks for the settings of those
// channels, in channel order, once their hashes are known: a little after each channel was
// read, at the latest before ParsePlaylist returns.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/attributes.h"
#include "channels/channel_table.h"
#include "channels/stream_options.h"

namespace strimora::channels {

// A text that starts with FF FE (UTF-16 LE) or FE FF (UTF-16 BE) and is at least 4 bytes long
// comes back as UTF-8 without the byte-order mark. Any other text comes back unchanged.
std::string ConvertUtf16Text(std::string_view text);

// The text holds at least one channel as ParsePlaylist reads it: an #EXTINF entry (not on the
// first line, which is the header, nor on the last) followed, after any "#" lines, by a
// non-empty address line. Error answers (a JSON or plain-text error, an image) hold none.
bool HoldsChannel(std::string_view text);

// A channel about to be created, as the settings decision sees it.
struct NewChannel {
  int index = 0;
  std::string_view attributes;      // final attribute text (may be blank)
  std::string_view name;            // unique name
  std::string_view mrl;             // rewritten address
  std::string_view definitionHash;  // MD5 of attributes followed by the name
  bool nameAsKey = false;           // the name-as-key flag as known at this point of the text
  std::string ChannelKey() const;   // address, or MD5 of the name under nameAsKey
  bool HasAttributes() const;       // attribute text not blank
  // The settings string built from the attributes (SettingsFromAttributes with the parse's
  // zone offset).
  std::string SettingsFromOwnAttributes() const;

  const AttributeText* parsedAttributes = nullptr;  // the attributes, prepared for look-ups
  int zoneHours = 0;
};

// Settings for a channel when nobody decides otherwise: built from its attributes when it has
// any, else empty.
std::string DefaultChannelSettings(const NewChannel& channel);

struct ParseOptions {
  // Returns the settings string of each new channel, called in channel order (see above: the
  // table may already hold a few more channels). Unset: DefaultChannelSettings.
  std::function<std::string(const NewChannel&)> decideSettings;
  // Local zone offset in hours for "tz" guide shifts; unset: LocalZoneHours() at the start of
  // the parse.
  std::optional<int> zoneHours;
  // Keep each channel's request options ("#EXTVLCOPT:" lines, address header suffix) in the
  // table's streamOptions. Off: they are ignored (the corpus test compares both ways).
  bool readStreamOptions = true;
};

// List-wide values read from this text's header lines. (reportstat, reportlog and url-tvrec
// go into the table, where the first value ever seen is kept.)
struct PlaylistValues {
  std::string urlTvg;  // every header's "url-tvg" and "x-tvg-url", joined with ", "
  // The guide source addresses of urlTvg, one each (split at "," and blanks, no repeats).
  std::vector<std::string> guideSources;
  std::string urlM3u;               // "url-m3u", the last value wins
  std::string cache;                // "cache", the last value wins
  bool nameAsKey = false;           // "nameaskey" is "1" or "yes"
  bool noCache = false;             // "nocache" has a value
  std::optional<bool> m3uAutoload;  // "m3uautoload": "1"/"yes" on, "0"/"no" off, else unset
};

struct ParseResult {
  int channelCount = 0;
  PlaylistValues values;
  // A group came back after another group: grouping was dissolved (channel 1 "$top", all
  // other Group markers empty).
  bool groupsNotContiguous = false;
  // Groups of the channels whose "group-collapse" attribute is "1", in order, without
  // repeats. The loader applies them only when it applies the playlist's settings.
  std::vector<std::string> collapsedGroups;
  // The table was full (kMaxChannels): the number of #EXTINF entries in the rest of the text,
  // which were not read.
  int entriesLeftOut = 0;
};

// Reads `text` into entries 1 … n of `table` (which the caller has reset), up to kMaxChannels
// channels (the table grows as needed); fills the definition hashes, the table's first-wins header
// values, and sets the table's name-as-key flag when a header has "nameaskey" or "nocache".
ParseResult ParsePlaylist(ChannelTable& table, std::string_view text,
                          const ParseOptions& options = {});

// Channel 1 gets the Group "$top", every other channel an empty Group.
void DissolveGroups(ChannelTable& table);

}  // namespace strimora::channels
