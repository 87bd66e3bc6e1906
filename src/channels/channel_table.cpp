/*
 * Holds the channel table as four parallel vectors (records, definition hashes, stream options,
 * catch-up info) that always have the same length, with entry zero reserved for a fixed record.
 * The functions here grow and reset the table, keeping the vectors aligned. They find channels by
 * mrl or name, make names unique, derive a channel's key and read one field of a settings string.
 * Lookups scan entries 0 … lastIndex.
 */
#include "channels/channel_table.h"

#include <algorithm>

#include "app/settings.h"
#include "base/md5.h"

namespace strimora::channels {

ChannelTable::ChannelTable()
    : entries(static_cast<size_t>(kInitialTableSize)),
      definitionHashes(static_cast<size_t>(kInitialTableSize)),
      streamOptions(static_cast<size_t>(kInitialTableSize)),
      catchup(static_cast<size_t>(kInitialTableSize)) {
  // Entry zero exists from construction, filled with the template settings.
  SetUpEntryZero(*this, ChannelSettingsTemplate);
}

void ChannelTable::Grow(int index) {
  // An index past kMaxChannels leaves the table as it is, so callers must check Size() before
  // writing.
  if (index > kMaxChannels) return;
  size_t size = entries.size();
  while (size <= static_cast<size_t>(index)) size *= 2;
  size = std::min(size, static_cast<size_t>(kMaxChannels) + 1);
  entries.resize(size);
  definitionHashes.resize(size);
  streamOptions.resize(size);
  catchup.resize(size);
}

ChannelTable& Channels() {
  // Built on first call and shared by every caller afterwards.
  static ChannelTable table;
  return table;
}

namespace {

void ResetRecord(TChannelRec& e) {
  // clear() keeps the strings' storage, so a reload reuses it.
  e.mrl.clear();
  e.name.clear();
  e.settings.clear();
  e.group.clear();
  e.open = 1;
  e.favourite = 0;
  e.now.title.clear();
  e.now.start.clear();
  e.now.stop.clear();
  e.now.progress = 0;
  e.now.state = 0;
}

}  // namespace

void ResetEntry(ChannelTable& table, int index) {
  // Out-of-range indices are ignored.
  if (index < 0 || index >= table.Size()) return;
  ResetRecord(table[index]);
  table.definitionHashes[static_cast<size_t>(index)].clear();
  table.streamOptions[static_cast<size_t>(index)].options.clear();
  table.catchup[static_cast<size_t>(index)] = {};
}

void SetUpEntryZero(ChannelTable& table, std::string_view settings) {
  ResetEntry(table, 0);
  TChannelRec& e = table[0];
  e.mrl = kEntryZeroMrl;
  e.name = kEntryZeroName;
  e.settings = settings;
}

std::string StoredEntryZeroSettings() {
  // Reads the settings stored under entry zero's mrl, passing ChannelSettingsTemplate as the
  // second argument.
  return app::ReadChannelSettings(kEntryZeroMrl, ChannelSettingsTemplate);
}

void ResetTable(ChannelTable& table, std::string_view entryZeroSettings) {
  for (TChannelRec& e : table.entries) ResetRecord(e);
  for (std::string& hash : table.definitionHashes) hash.clear();
  for (StreamOptions& options : table.streamOptions) options.options.clear();
  for (CatchupInfo& info : table.catchup) info = {};
  table.currentIndex = 0;
  // -1 means there is no previous channel.
  table.previousIndex = -1;
  table.lastIndex = 0;
  table.showAllChannels = true;
  table.nameAsKey = false;
  SetUpEntryZero(table, entryZeroSettings);
}

int FindByMrl(const ChannelTable& table, std::string_view mrl, bool alsoByMd5) {
  for (int i = 0; i <= table.lastIndex; ++i) {
    if (table[i].mrl == mrl) return i;
  }
  if (alsoByMd5) {
    // The second pass treats `mrl` as an MD5 hex string and compares it with each entry's hashed
    // mrl.
    for (int i = 0; i <= table.lastIndex; ++i) {
      if (base::Md5Hex(table[i].mrl) == mrl) return i;
    }
  }
  return -1;
}

int FindByName(const ChannelTable& table, std::string_view name) {
  for (int i = 0; i <= table.lastIndex; ++i) {
    if (table[i].name == name) return i;
  }
  return -1;
}

std::string UniqueName(const ChannelTable& table, std::string_view name) {
  std::string candidate(name);
  // A match at entry zero does not count. The suffix is always added to the original name, so
  // "News" becomes "News (2)", then "News (3)".
  for (int n = 2; FindByName(table, candidate) > 0; ++n) {
    candidate = std::string(name) + " (" + std::to_string(n) + ")";
  }
  return candidate;
}

std::string ChannelKey(const TChannelRec& channel, bool nameAsKey) {
  return nameAsKey ? base::Md5Hex(channel.name) : channel.mrl;
}

std::string ChannelKey(const ChannelTable& table, int index) {
  return ChannelKey(table[index], table.nameAsKey);
}

// Field n lies between the n-th and (n+1)-th "|". For "|1|100|…", n = 1 gives "1". Field 0 and a
// last field with no closing "|" give an empty string.
std::string SettingsField(std::string_view settings, int n) {
  if (n < 1) return {};
  size_t pos = 0;
  int bars = 0;
  // Find the n-th "|".
  while (bars < n) {
    const size_t hit = settings.find('|', pos);
    if (hit == std::string_view::npos) return {};
    ++bars;
    pos = hit + 1;
  }
  const size_t end = settings.find('|', pos);
  if (end == std::string_view::npos) return {};
  return std::string(settings.substr(pos, end - pos));
}

}  // namespace strimora::channels
