// Fuzz target for the M3U reader: arbitrary bytes must never crash it or make it read out of
// bounds, and what it builds must keep the table's invariants (channel limit, unique names,
// 19-field settings strings, rewritten multicast addresses). The export of the result is read
// back too, and the view functions run over it.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "base/text.h"
#include "channels/attributes.h"
#include "channels/channel_table.h"
#include "channels/channel_views.h"
#include "channels/m3u_reader.h"
#include "channels/playlist_export.h"
#include "support/reference_attributes.h"

namespace {

using namespace strimora::channels;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckTable(const ChannelTable& t) {
  Check(t.lastIndex >= 0 && t.lastIndex <= kMaxChannels);
  std::set<std::string_view> names;
  for (int i = 1; i <= t.lastIndex; ++i) {
    const TChannelRec& e = t[i];
    // A channel named like entry 0 is not renamed (the lookup finds entry 0 first).
    if (e.name != kEntryZeroName) Check(names.insert(e.name).second);
    Check(e.name.find_first_of("|\"'") == std::string::npos);
    Check(e.mrl.find("udp://2") == std::string::npos);
    Check(e.mrl.find("igmp://") == std::string::npos);
    if (!e.settings.empty()) {
      int bars = 0;
      for (const char c : e.settings) bars += c == '|';
      Check(bars == kSettingsFieldCount + 1);
    }
    Check(t.definitionHashes[static_cast<size_t>(i)].size() == 32);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ChannelTable table;
  static ChannelTable second;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  ResetTable(table);
  const ParseResult result = ParsePlaylist(table, input, {.decideSettings = {}, .zoneHours = 3});
  Check(result.channelCount == table.lastIndex);
  CheckTable(table);

  // Views over whatever came out, with the input as saved texts.
  const std::string_view half = input.substr(0, size / 2);
  ApplyCollapsedGroups(table, half);
  ApplyFavourites(table, input.substr(size / 2));
  (void)ListRows(table);
  (void)CollapsedGroupsText(table);
  (void)FavouritesText(table);
  if (table.lastIndex > 0) {
    ChangeGroup(table, 1 + static_cast<int>(size % static_cast<size_t>(table.lastIndex)),
                GroupAction::Toggle);
  }
  SetShowAllChannels(table, false);
  (void)ListRows(table);

  // Attribute look-ups and settings on raw input.
  const AttributeText prepared(input);
  for (const std::string_view name : {"a", "tvg-id", "group-title", "A"}) {
    Check(prepared.Value(name) == strimora::test::ReferenceAttrValue(input, name));
  }
  const std::string_view name = input.substr(0, std::min<size_t>(size, 6));
  Check(AttrValue(input.substr(6 < size ? 6 : size), name) ==
        strimora::test::ReferenceAttrValue(input.substr(6 < size ? 6 : size), name));
  (void)SettingsFromAttributes(input, -12);
  for (int n = 0; n <= 21; ++n) (void)SettingsField(input, n);

  // The export reads back without breaking the invariants.
  const std::string exported = BuildExportText(table, half.substr(0, 64), "Auto");
  ResetTable(second);
  ParsePlaylist(second, exported, {.decideSettings = {}, .zoneHours = 3});
  CheckTable(second);
  return 0;
}
