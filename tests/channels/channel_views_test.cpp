#include "channels/channel_views.h"

#include <gtest/gtest.h>

#include "channels_test_util.h"

namespace strimora::channels {
namespace {

using testing::Lines;

// $top: A; News: B C; Sport: D E.
testing::Parsed GroupedList() {
  return testing::Parse(
      Lines({"#EXTM3U", "#EXTINF:-1,A", "a", R"(#EXTINF:-1 group-title="News",Первый)", "b",
             R"(#EXTINF:-1 group-title="News",C)", "c", R"(#EXTINF:-1 group-title="Sport",D)", "d",
             R"(#EXTINF:-1 group-title="Sport",E)", "e"}));
}

// Rows as text: "[group]" / "[group+]" (collapsed) and channel names.
std::string Rows(const ChannelTable& t) {
  std::string out;
  for (const ListRow& r : ListRows(t)) {
    if (!out.empty()) out += " ";
    if (r.kind == ListRow::Kind::Group) {
      out += "[" + t[r.index].group + (r.collapsed ? "+]" : "]");
    } else {
      out += t[r.index].name;
    }
  }
  return out;
}

TEST(ChannelViews, GroupsCollapseExpandToggle) {
  auto p = GroupedList();
  ChannelTable& t = *p.table;
  EXPECT_EQ(Rows(t), "[$top] A [News] Первый C [Sport] D E");

  EXPECT_EQ(GroupOf(t, 3).first, 2);
  EXPECT_EQ(GroupOf(t, 3).last, 3);
  EXPECT_EQ(GroupOf(t, 5).first, 4);
  EXPECT_EQ(GroupOf(t, 5).last, 5);
  EXPECT_EQ(GroupOf(t, 0).last, -1);

  EXPECT_TRUE(ChangeGroup(t, 3, GroupAction::Collapse));  // a member collapses its group
  EXPECT_EQ(Rows(t), "[$top] A [News+] [Sport] D E");
  EXPECT_TRUE(IsGroupCollapsed(t, 2));
  EXPECT_EQ(t[2].open, 0);
  EXPECT_EQ(t[3].open, 0);
  EXPECT_TRUE(ChangeGroup(t, 4, GroupAction::Toggle));
  EXPECT_EQ(Rows(t), "[$top] A [News+] [Sport+]");
  EXPECT_TRUE(ChangeGroup(t, 2, GroupAction::Toggle));
  EXPECT_EQ(Rows(t), "[$top] A [News] Первый C [Sport+]");
  EXPECT_TRUE(ChangeGroup(t, 5, GroupAction::Expand));
  EXPECT_TRUE(CollapseAll(t));
  EXPECT_EQ(Rows(t), "[$top+] [News+] [Sport+]");
  EXPECT_TRUE(ExpandAll(t));
  EXPECT_EQ(Rows(t), "[$top] A [News] Первый C [Sport] D E");
}

TEST(ChannelViews, CollapsedGroupsTextBothWays) {
  auto p = GroupedList();
  ChannelTable& t = *p.table;
  ChangeGroup(t, 2, GroupAction::Collapse);
  ChangeGroup(t, 1, GroupAction::Collapse);
  EXPECT_EQ(CollapsedGroupsText(t), std::optional<std::string>("$top|News|"));

  auto q = GroupedList();
  ApplyCollapsedGroups(*q.table, "$top|News|");
  EXPECT_EQ(Rows(*q.table), "[$top+] [News+] [Sport] D E");

  // Names are matched between bars and with case.
  auto r = GroupedList();
  ApplyCollapsedGroups(*r.table, "news|Spo|Sport");
  EXPECT_EQ(Rows(*r.table), "[$top] A [News] Первый C [Sport] D E");
  ApplyCollapsedGroups(*r.table, std::vector<std::string>{"Sport"});
  EXPECT_EQ(Rows(*r.table), "[$top] A [News] Первый C [Sport+]");
}

TEST(ChannelViews, FavouritesView) {
  auto p = GroupedList();
  ChannelTable& t = *p.table;
  // Saved names match without regard to case (Cyrillic too).
  ApplyFavourites(t, "ПЕРВЫЙ|e|x|");
  EXPECT_EQ(FavouritesText(t), "Первый|E|");
  ChangeGroup(t, 4, GroupAction::Collapse);

  SetShowAllChannels(t, false);
  EXPECT_EQ(FilterSettingValue(t), 1);
  EXPECT_EQ(Rows(t), "Первый E");  // no group rows, collapse state gone
  EXPECT_EQ(CollapsedGroupsText(t), std::nullopt);
  EXPECT_FALSE(ChangeGroup(t, 2, GroupAction::Collapse));
  EXPECT_FALSE(CollapseAll(t));
  EXPECT_EQ(Rows(t), "Первый E");

  ToggleFavourite(t, 5);
  SetFavourite(t, 1, true);
  EXPECT_EQ(Rows(t), "A Первый");
  EXPECT_EQ(FavouritesText(t), "A|Первый|");

  SetShowAllChannels(t, true);
  EXPECT_EQ(FilterSettingValue(t), 0);
  EXPECT_EQ(Rows(t), "[$top] A [News] Первый C [Sport] D E");
  // In the all-channels view a favourite change does not hide anything.
  SetFavourite(t, 3, false);
  EXPECT_EQ(t[3].open, 1);

  // Applying a saved list also clears favourites that are not in it.
  ApplyFavourites(t, "c|");
  EXPECT_EQ(FavouritesText(t), "C|");
}

TEST(ChannelViews, ViewToSaveIsWhatTheTableHoldsNow) {
  // Read at start: a favourite and a fold that the list no longer has, in another case.
  const std::string savedCollapsed = "Old|Sport|";
  auto p = GroupedList();
  ChannelTable& t = *p.table;
  ApplyFavourites(t, "первый|gone|");
  ApplyCollapsedGroups(t, savedCollapsed);
  // This session: one more star, one more fold, one fold opened again.
  SetFavourite(t, 5, true);
  ChangeGroup(t, 2, GroupAction::Collapse);
  ChangeGroup(t, 4, GroupAction::Expand);
  SavedView view = ViewToSave(t, savedCollapsed);
  EXPECT_EQ(view.favourites, "Первый|E|");  // the names as the list spells them
  EXPECT_EQ(view.collapsed, "News|");
  EXPECT_EQ(view.filter, 0);

  // A list's own group-collapse="1" reaches the saved value.
  auto q = testing::Parse(Lines({"#EXTM3U", R"(#EXTINF:-1 group-title="Kids" group-collapse="1",K)",
                                 "k", R"(#EXTINF:-1 group-title="News",N)", "n"}));
  ApplyCollapsedGroups(*q.table, q.result.collapsedGroups);
  EXPECT_EQ(ViewToSave(*q.table, "").collapsed, "Kids|");

  // The favourites view shows no folds: the saved folds stay, less the groups that are gone.
  ChangeGroup(t, 4, GroupAction::Collapse);
  SetShowAllChannels(t, false);
  view = ViewToSave(t, savedCollapsed);
  EXPECT_EQ(view.collapsed, "Sport|");
  EXPECT_EQ(view.favourites, "Первый|E|");
  EXPECT_EQ(view.filter, 1);
}

TEST(ChannelViews, ResetRestoresDefaults) {
  auto p = GroupedList();
  ChannelTable& t = *p.table;
  ApplyFavourites(t, "A|");
  SetShowAllChannels(t, false);
  t.currentIndex = 3;
  t.previousIndex = 2;
  ResetTable(t, "|x|");
  EXPECT_EQ(t.lastIndex, 0);
  EXPECT_EQ(t.currentIndex, 0);
  EXPECT_EQ(t.previousIndex, -1);
  EXPECT_TRUE(t.showAllChannels);
  EXPECT_EQ(t[1].name, "");
  EXPECT_EQ(t[1].favourite, 0);
  EXPECT_EQ(t[1].open, 1);
  EXPECT_EQ(t.definitionHashes[1], "");
  EXPECT_EQ(t[0].name, kEntryZeroName);
  EXPECT_EQ(t[0].mrl, "?");
  EXPECT_EQ(t[0].settings, "|x|");
  EXPECT_TRUE(ListRows(t).empty());
}

}  // namespace
}  // namespace strimora::channels
