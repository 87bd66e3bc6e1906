/*
 * Implements the view, group and favourite operations using only the table's `open`, `favourite`
 * and `group` fields and `showAllChannels`. ListRows() turns that state into rows, and the other
 * functions change it or convert it to and from the saved texts. GroupOf() finds groups by walking
 * the markers each time, so a reload leaves nothing to rebuild. The readers of saved texts share
 * SavedNames for bar-separated matching.
 */
#include "channels/channel_views.h"

#include <unordered_set>

#include "base/text.h"

namespace strimora::channels {
namespace {

// The range is inclusive, so an empty span such as {0, -1} or {1, 0} changes nothing.
void SetOpen(ChannelTable& table, GroupSpan span, uint8_t open) {
  for (int i = span.first; i <= span.last; ++i) table[i].open = open;
}

// A saved text of names, each followed by "|": Holds(name) is true when "|" + name + "|"
// occurs in "|" + the text. Names without "|" are looked up in a set of the text's pieces, so
// a list of any length is matched in one pass; a name with "|" in it is searched for.
class SavedNames {
 public:
  // Splits on "|": "News|Sport|" gives haystack "|News|Sport|" and pieces {News, Sport}. Text
  // after the last bar, such as "Spo" in "News|Spo", is not a piece, which keeps the rule that a
  // name needs a bar on both sides.
  explicit SavedNames(std::string_view text) : haystack_("|" + std::string(text)) {
    // (pieces_ views haystack_: the object is neither copied nor moved)
    std::string_view rest(haystack_);
    rest.remove_prefix(1);
    for (size_t bar = rest.find('|'); bar != std::string_view::npos; bar = rest.find('|')) {
      pieces_.insert(rest.substr(0, bar));
      rest.remove_prefix(bar + 1);
    }
  }
  SavedNames(const SavedNames&) = delete;
  SavedNames& operator=(const SavedNames&) = delete;

  bool Holds(std::string_view name) const {
    // A name that contains a bar could run across several pieces, so the set cannot answer for it
    // and the whole text is searched.
    if (name.find('|') == std::string_view::npos) return pieces_.contains(name);
    return haystack_.find("|" + std::string(name) + "|") != std::string::npos;
  }

 private:
  std::string haystack_;
  std::unordered_set<std::string_view> pieces_;  // views into haystack_
};

}  // namespace

std::vector<ListRow> ListRows(const ChannelTable& table) {
  std::vector<ListRow> rows;
  rows.reserve(static_cast<size_t>(table.Count()) + 16);
  for (int i = 1; i <= table.lastIndex; ++i) {
    const TChannelRec& e = table[i];
    // A collapsed group still gets its row, marked collapsed, while its channels (its first one
    // included) get no rows because their `open` is 0.
    if (table.showAllChannels && !e.group.empty()) {
      rows.push_back({ListRow::Kind::Group, i, e.open == 0});
    }
    if (e.open) rows.push_back({ListRow::Kind::Channel, i, false});
  }
  return rows;
}

void SetShowAllChannels(ChannelTable& table, bool showAll) {
  table.showAllChannels = showAll;
  // Entry 0 is included as well. Switching views drops every fold, because in the all-channels
  // view every entry opens.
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
  // The first channel's `open` stands for the whole group; when `index` is not a channel, the span
  // is empty and the result is false.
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
  // In the all-channels view `open` is left alone, so a collapsed group stays collapsed.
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
  const SavedNames names(saved);
  for (int i = 1; i <= table.lastIndex; ++i) {
    const std::string& group = table[i].group;
    // GroupOf() from a channel with a marker starts at that channel, so exactly its group is
    // closed; names are compared case-sensitively.
    if (!group.empty() && names.Holds(group)) SetOpen(table, GroupOf(table, i), 0);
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
  // Both sides are lower-cased, so a saved "News" matches a channel "NEWS". An empty text clears
  // every favourite.
  const SavedNames names(base::LowerText(saved));
  for (int i = 1; i <= table.lastIndex; ++i) {
    TChannelRec& e = table[i];
    e.favourite = names.Holds(base::LowerText(e.name)) ? 1 : 0;
  }
}

SavedView ViewToSave(const ChannelTable& table, std::string_view savedCollapsed) {
  SavedView view;
  view.favourites = FavouritesText(table);
  view.filter = FilterSettingValue(table);
  if (std::optional<std::string> collapsed = CollapsedGroupsText(table)) {
    view.collapsed = std::move(*collapsed);
    return view;
  }
  // In the favourites view `open` mirrors the favourites, so the folds come from the text read at
  // start, kept only for groups the list still has.
  const SavedNames names(savedCollapsed);
  for (int i = 1; i <= table.lastIndex; ++i) {
    const std::string& group = table[i].group;
    if (group.empty() || !names.Holds(group)) continue;
    view.collapsed += group;
    view.collapsed += '|';
  }
  return view;
}

}  // namespace strimora::channels
