// Views, groups and favourites of the channel table. The state lives in the table (each
// entry's `open`, `favourite` and `group`, the table's `showAllChannels`); the list view of
// the user interface only draws ListRows() and calls the functions below on clicks and menu
// items, then redraws.
//
// Groups. A group is the run of channels from one whose `group` marker is not empty up to the
// next such channel; the marker holds the group's name ("$top" for the channels before the
// first named group). A channel is shown when its `open` is 1.
//
// Views. In the all-channels view (`showAllChannels`, the default after every load) a collapsed
// group has `open` 0 on all its channels, its first one included; its group row is still drawn.
// In the favourites view `open` equals `favourite` and groups are not drawn; collapsing and
// expanding do nothing there.
//
// Saved texts. "playlist-collapse" (per provider) holds the collapsed groups, "playlist-favs"
// (per provider) the favourites' names, each followed by "|"; "playlist-filter" is 1 in the
// favourites view. The loader writes and reads them with the functions below.
//
// All functions take the table's entries 1 … lastIndex; entry 0 is never drawn.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/channel_table.h"

namespace strimora::channels {

// One row of the channel list view, top to bottom.
struct ListRow {
  enum class Kind { Group, Channel };
  Kind kind = Kind::Channel;
  int index = 0;           // the channel (for a group row: its first channel)
  bool collapsed = false;  // group rows: the group is collapsed (draw it closed)
};

// Group rows (all-channels view only) for each channel with a group marker, followed by the
// group's channels whose `open` is 1. A group row's text is the marker, `table[index].group`;
// "$top" may be drawn as the user interface likes (for example without a caption).
std::vector<ListRow> ListRows(const ChannelTable& table);

// "Все каналы" (true) / "Любимые каналы" (false): sets the view and every entry's `open` to 1
// when the entry is a favourite or the view shows all channels, else 0.
void SetShowAllChannels(ChannelTable& table, bool showAll);

// First channel of the group that `index` belongs to (the nearest channel at or above it with
// a group marker), and its last channel. {0, -1} when `index` is not a channel.
struct GroupSpan {
  int first = 0;
  int last = -1;
};
GroupSpan GroupOf(const ChannelTable& table, int index);

enum class GroupAction { Collapse, Expand, Toggle };
// Collapses, expands or toggles (after the state of the group's first channel) the group that
// `index` belongs to. All-channels view only; returns false when nothing was done.
bool ChangeGroup(ChannelTable& table, int index, GroupAction action);
// "Свернуть всё" / "Развернуть всё": `open` 0 or 1 on every channel (all-channels view only).
bool CollapseAll(ChannelTable& table);
bool ExpandAll(ChannelTable& table);
bool IsGroupCollapsed(const ChannelTable& table, int index);

// Marks or unmarks a favourite; in the favourites view the channel's `open` follows.
void SetFavourite(ChannelTable& table, int index, bool favourite);
void ToggleFavourite(ChannelTable& table, int index);

// "playlist-collapse": the group of every channel that has a group marker and `open` 0,
// each followed by "|". No value (nothing to save) in the favourites view.
std::optional<std::string> CollapsedGroupsText(const ChannelTable& table);
// Collapses each group whose name, between bars, occurs in "|" + `saved` (case-sensitive).
void ApplyCollapsedGroups(ChannelTable& table, std::string_view saved);
// The same for a list of group names (the playlist's "group-collapse" groups).
void ApplyCollapsedGroups(ChannelTable& table, const std::vector<std::string>& groups);

// "playlist-favs": the names of the favourites, each followed by "|".
std::string FavouritesText(const ChannelTable& table);
// A channel is a favourite when "|" + its lower-cased name + "|" occurs in "|" + the
// lower-cased `saved` text; every other channel is not.
void ApplyFavourites(ChannelTable& table, std::string_view saved);

// "playlist-filter": 1 in the favourites view, 0 otherwise.
inline int FilterSettingValue(const ChannelTable& table) { return table.showAllChannels ? 0 : 1; }

// The view as it is saved at close: what the table holds now, not what was read at start.
struct SavedView {
  std::string favourites;  // "playlist-favs" (FavouritesText)
  std::string collapsed;   // "playlist-collapse"
  int filter = 0;          // "playlist-filter"
};
// In the all-channels view `collapsed` is CollapsedGroupsText. The favourites view does not
// show folds, so there it is the groups of `savedCollapsed` (the value read at start) that the
// list still has, in list order: groups that left the list are not kept.
SavedView ViewToSave(const ChannelTable& table, std::string_view savedCollapsed);

}  // namespace strimora::channels
