#include "channels/channel_views.h"

#include "base/text.h"

namespace strimora::channels {
namespace {

void SetOpen(ChannelTable& table, GroupSpan span, uint8_t open) {
  for (int i = span.first; i <= span.last; ++i) table[i].open = open;
}

}  // namespace

std::vector<ListRow> ListRows(const ChannelTable& table) {
  std::vector<ListRow> rows;
  rows.reserve(static_cast<size_t>(table.Count()) + 16);
  for (int i = 1; i <= table.lastIndex; ++i) {
    const TChannelRec& e = table[i];
    if (table.showAllChannels && !e.group.empty()) {
      rows.push_back({ListRow::Kind::Group, i, e.open == 0});
    }
    if (e.open) rows.push_back({ListRow::Kind::Channel, i, false});
  }
  return rows;
}

void SetShowAllChannels(ChannelTable& table, bool showAll) {
  table.showAllChannels = showAll;
  for (int i = 0; i <= table.lastIndex; ++i) {
    TChannelRec& e = table[i];
    e.open = (e.favourite || showAll) ? 1 : 0;
  }
}

GroupSpan GroupOf(const ChannelTable& table, int index) {
  if (!table.IsChannel(index)) return {};
  int first = index;
  while (first > 1 && table[first].group.empty()) --first;
  int last = index;
  while (last < table.lastIndex && table[last + 1].group.empty()) ++last;
  return {first, last};
}

bool IsGroupCollapsed(const ChannelTable& table, int index) {
  const GroupSpan span = GroupOf(table, index);
  return span.last >= span.first && table[span.first].open == 0;
}

bool ChangeGroup(ChannelTable& table, int index, GroupAction action) {
  if (!table.showAllChannels) return false;
  const GroupSpan span = GroupOf(table, index);
  if (span.last < span.first) return false;
  uint8_t open = action == GroupAction::Expand ? 1 : 0;
  if (action == GroupAction::Toggle) open = table[span.first].open ? 0 : 1;
  SetOpen(table, span, open);
  return true;
}

bool CollapseAll(ChannelTable& table) {
  if (!table.showAllChannels) return false;
  SetOpen(table, {1, table.lastIndex}, 0);
  return true;
}

bool ExpandAll(ChannelTable& table) {
  if (!table.showAllChannels) return false;
  SetOpen(table, {1, table.lastIndex}, 1);
  return true;
}

void SetFavourite(ChannelTable& table, int index, bool favourite) {
  if (!table.IsChannel(index)) return;
  TChannelRec& e = table[index];
  e.favourite = favourite ? 1 : 0;
  if (!table.showAllChannels) e.open = e.favourite;
}

void ToggleFavourite(ChannelTable& table, int index) {
  if (!table.IsChannel(index)) return;
  SetFavourite(table, index, table[index].favourite == 0);
}

std::optional<std::string> CollapsedGroupsText(const ChannelTable& table) {
  if (!table.showAllChannels) return std::nullopt;
  std::string text;
  for (int i = 1; i <= table.lastIndex; ++i) {
    const TChannelRec& e = table[i];
    if (!e.group.empty() && e.open == 0) {
      text += e.group;
      text += '|';
    }
  }
  return text;
}

void ApplyCollapsedGroups(ChannelTable& table, std::string_view saved) {
  if (saved.empty()) return;
  const std::string haystack = "|" + std::string(saved);
  for (int i = 1; i <= table.lastIndex; ++i) {
    const std::string& group = table[i].group;
    if (group.empty()) continue;
    if (haystack.find("|" + group + "|") != std::string::npos) {
      SetOpen(table, GroupOf(table, i), 0);
    }
  }
}

void ApplyCollapsedGroups(ChannelTable& table, const std::vector<std::string>& groups) {
  std::string saved;
  for (const std::string& g : groups) saved += g + "|";
  ApplyCollapsedGroups(table, saved);
}

std::string FavouritesText(const ChannelTable& table) {
  std::string text;
  for (int i = 1; i <= table.lastIndex; ++i) {
    if (table[i].favourite) {
      text += table[i].name;
      text += '|';
    }
  }
  return text;
}

void ApplyFavourites(ChannelTable& table, std::string_view saved) {
  const std::string haystack = "|" + base::LowerText(saved);
  for (int i = 1; i <= table.lastIndex; ++i) {
    TChannelRec& e = table[i];
    const bool found = haystack.find("|" + base::LowerText(e.name) + "|") != std::string::npos;
    e.favourite = found ? 1 : 0;
  }
}

}  // namespace strimora::channels
