// Small helpers shared by the channel tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "channels/channel_table.h"
#include "channels/m3u_reader.h"

namespace strimora::channels::testing {

// A fresh table (on the heap) filled from `text`.
struct Parsed {
  std::unique_ptr<ChannelTable> table = std::make_unique<ChannelTable>();
  ParseResult result;
  const TChannelRec& operator[](int i) const { return (*table)[i]; }
  int count() const { return table->Count(); }
  std::string field(int channel, int n) const {
    return SettingsField((*table)[channel].settings, n);
  }
};

inline Parsed Parse(std::string_view text, ParseOptions options = {}) {
  Parsed p;
  if (!options.zoneHours) options.zoneHours = 0;
  p.result = ParsePlaylist(*p.table, text, options);
  return p;
}

// Joins lines with CR LF.
inline std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  bool first = true;
  for (std::string_view l : lines) {
    if (!first) out += "\r\n";
    out += l;
    first = false;
  }
  return out;
}

inline int CountBars(std::string_view s) {
  int n = 0;
  for (char c : s) n += c == '|';
  return n;
}

}  // namespace strimora::channels::testing
