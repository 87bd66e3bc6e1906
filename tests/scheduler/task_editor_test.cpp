// The scheduler window's editing model: action entries onto the record, enabled fields,
// durations across midnight, the toolbar's list operations and what a save stores.
#include "scheduler/task_editor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/md5.h"
#include "scheduler/due.h"
#include "support/test_support.h"

using namespace strimora;
using namespace strimora::scheduler;

namespace {

// Every time falls on 2 March 2026, so only the time of day differs between calls.
base::DateTime At(int h, int m) { return base::EncodeDate(2026, 3, 2) + base::EncodeTime(h, m, 0); }

TEST(TaskEditorTest, ActionEntriesMapOntoKindAndActionIndexAndBack) {
  struct Case {
    int item;
    TaskKind kind;
    int actionLess1;
    int atEndAfter;  // at-end index after choosing the entry (from 1)
  };
  // Entries 1 to 5 are all Record with actionLess1 0 to 4, and entries 2 to 5 force at-end index
  // 5. The switch entry sets actionLess1 to -1 and keeps at-end, as do entries 1 and 6.
  const Case cases[] = {
      {0, TaskKind::Switch, -1, 1}, {1, TaskKind::Record, 0, 1}, {2, TaskKind::Record, 1, 5},
      {3, TaskKind::Record, 2, 5},  {4, TaskKind::Record, 3, 5}, {5, TaskKind::Record, 4, 5},
      {6, TaskKind::Command, 5, 1},
  };
  for (const Case& c : cases) {
    SchedulerTask t;
    t.atEnd = 1;
    SetActionItem(t, c.item);
    EXPECT_EQ(t.kind, c.kind) << c.item;
    EXPECT_EQ(t.actionLess1, c.actionLess1) << c.item;
    EXPECT_EQ(t.atEnd, c.atEndAfter) << c.item;
    // ActionItemOf gives back the chosen entry, so the mapping is one-to-one for these seven
    // entries.
    EXPECT_EQ(ActionItemOf(t), c.item);
    // Exactly one kind byte is set in the stored record.
    const TaskBytes bytes = PackTask(t);
    EXPECT_EQ(
        bytes[offsets::kKindSwitch] + bytes[offsets::kKindRecord] + bytes[offsets::kKindCommand],
        1);
  }
}

TEST(TaskEditorTest, EnabledFieldsFollowActionCommandAndWeekdays) {
  struct Case {
    const char* name;
    int item;
    std::string command;
    bool weekday;
    FieldStates want;  // date, channel, subFileName, command, endAndDuration, atEnd
  };
  // A checked weekday, index 6 here, turns the date field off. A command enables channel, sub-file
  // name and end/duration only when it contains placeholders such as %mrl%, %subfn% and %dur%.
  const Case cases[] = {
      {"switch", 0, "", false, {true, true, false, false, false, false}},
      {"recording in the player", 1, "", false, {true, true, true, false, true, true}},
      {"background", 3, "", true, {false, true, true, false, true, false}},
      {"plain command", 6, "/bin/true", false, {true, false, false, true, false, false}},
      {"command with placeholders",
       6,
       "rec %mrl% %subfn% %dur%",
       false,
       {true, true, true, true, true, false}},
  };
  for (const Case& c : cases) {
    SchedulerTask t;
    SetActionItem(t, c.item);
    t.command = c.command;
    t.weekdays[6] = c.weekday;
    const FieldStates s = FieldStatesOf(t);
    EXPECT_EQ(s.date, c.want.date) << c.name;
    EXPECT_EQ(s.channel, c.want.channel) << c.name;
    EXPECT_EQ(s.subFileName, c.want.subFileName) << c.name;
    EXPECT_EQ(s.command, c.want.command) << c.name;
    EXPECT_EQ(s.endAndDuration, c.want.endAndDuration) << c.name;
    EXPECT_EQ(s.atEnd, c.want.atEnd) << c.name;
  }
}

TEST(TaskEditorTest, DurationAcrossMidnightAndEditingItMovesTheEnd) {
  struct Case {
    int sh, sm, eh, em;
    int shown;    // minutes shown between start and end
    int minutes;  // the "%dur%" value
  };
  // Each row holds start hour and minute, end hour and minute, minutes shown, and %dur% minutes.
  // For example, 23:30 to 01:00 wraps to 90.
  const Case cases[] = {
      {23, 30, 1, 0, 90, 90},
      {23, 30, 0, 15, 45, 45},
      {10, 0, 12, 5, 125, 125},
      {10, 0, 10, 0, 1440, 0},  // the end not later than the start: a whole day is shown
  };
  for (const Case& c : cases) {
    SchedulerTask t;
    t.start = At(c.sh, c.sm);
    t.end = At(c.eh, c.em);
    EXPECT_EQ(std::lround(DurationOf(t) * 1440), c.shown) << c.shown;
    EXPECT_EQ(TaskDurationMinutes(t), c.minutes) << c.shown;
  }
  SchedulerTask t;
  t.start = At(22, 10);
  // A 2 h 30 min duration from 22:10 moves the end past midnight to 00:40.
  SetDuration(t, base::EncodeTime(2, 30, 0));
  EXPECT_EQ(base::FormatDateTime("HH:mm", t.end), "00:40");
  EXPECT_EQ(std::lround(DurationOf(t) * 1440), 150);
}

TEST(TaskEditorTest, ToolbarAddsCopiesDeletesAndDragsKeepingTheSelection) {
  TaskListEditor list;
  const base::DateTime now = At(20, 15);
  list.Add(NewTask("Новая задача", now));
  const SchedulerTask& added = list.tasks[0];
  EXPECT_TRUE(added.enabled);
  EXPECT_EQ(added.kind, TaskKind::Record);
  EXPECT_EQ(added.actionLess1, kActionRecord);
  EXPECT_EQ(added.atEnd, 2);
  EXPECT_FALSE(added.HasWeekdays());
  // A new task ends one hour after now, 20:15 to 21:15.
  EXPECT_EQ(base::FormatDateTime("HH:mm", added.end), "21:15");
  list.Add(NewTask("B", now));
  list.Add(NewTask("C", now));
  list.selected = 0;
  // The copy is appended at the end of the list and becomes the selection.
  list.CopySelected();
  ASSERT_EQ(list.tasks.size(), 4u);
  EXPECT_EQ(list.selected, 3);
  EXPECT_EQ(list.tasks[3].name, "Новая задача");
  // Dragging the selected task over rows swaps it along; it stays selected.
  list.selected = 1;  // B
  list.DragSelectedOnto(2);
  // The order starts as the first task, B, C, copy. Dragging B onto row 2 gives first, C, B, copy;
  // dragging onto row 3 gives first, C, copy, B.
  list.DragSelectedOnto(3);
  EXPECT_EQ(list.selected, 3);
  EXPECT_EQ(list.tasks[3].name, "B");
  EXPECT_EQ(list.tasks[1].name, "C");
  EXPECT_EQ(list.tasks[2].name, "Новая задача");
  // Deleting selects the neighbour: the next, or the previous at the end.
  list.selected = 1;
  // Deleting C at row 1 moves the copy into row 1, and row 1 stays selected.
  list.DeleteSelected();
  EXPECT_EQ(list.selected, 1);
  EXPECT_EQ(list.Selected()->name, "Новая задача");
  list.selected = 2;
  // B was the last row, so the selection moves back to row 1.
  list.DeleteSelected();
  EXPECT_EQ(list.selected, 1);
  list.DeleteSelected();
  list.DeleteSelected();
  // Deleting the only row leaves the selection at -1 and Selected() null.
  EXPECT_TRUE(list.tasks.empty());
  EXPECT_EQ(list.selected, -1);
  EXPECT_EQ(list.Selected(), nullptr);
}

TEST(TaskEditorTest, SavedTaskFollowsItsChannelWhenTheListIsReordered) {
  test::TempDir dir;
  const std::string ini = dir.File("strimora.User.ini");
  std::vector<std::string> addresses = {"http://a/1", "http://a/2", "http://a/3", "http://a/4",
                                        "http://a/B"};
  // Maps a zero-based channel to its address, or nullopt outside the list.
  auto address = [&](int less1) -> std::optional<std::string> {
    if (less1 < 0 || less1 >= static_cast<int>(addresses.size())) return std::nullopt;
    return addresses[static_cast<size_t>(less1)];
  };
  std::vector<SchedulerTask> tasks(3);
  SetActionItem(tasks[0], 0);
  tasks[0].channel = 4;  // B at position 5
  SetActionItem(tasks[1], 6);
  tasks[1].channel = 4;
  SetActionItem(tasks[2], 1);
  tasks[2].channel = 40;  // beyond the list
  // Only the switch task gets a key, the MD5 hex of its channel's address. The command task and
  // the out-of-range channel store an empty key.
  const auto stored = TasksToStore(tasks, address);
  EXPECT_EQ(stored[0].mrlMd5, base::Md5Hex("http://a/B"));
  EXPECT_EQ(stored[1].mrlMd5, "") << "command tasks have no channel key";
  EXPECT_EQ(stored[2].mrlMd5, "");
  ASSERT_TRUE(SaveStoredTasks(ini, true, stored));
  // B moves to the front.
  addresses = {"http://a/B", "http://a/1", "http://a/2", "http://a/3", "http://a/4"};
  // The loader asks for the new position of each stored key, and -1 means the key is not in the
  // list.
  const auto loaded = LoadTasksFollowingChannels(ini, [&](const std::string& md5) {
    for (size_t i = 0; i < addresses.size(); ++i) {
      if (base::Md5Hex(addresses[i]) == md5) return static_cast<int>(i);
    }
    return -1;
  });
  ASSERT_EQ(loaded.tasks.size(), 3u);
  // The switch task follows B from position 4 to 0. Tasks without a key keep the channel they were
  // saved with.
  EXPECT_EQ(loaded.tasks[0].task.channel, 0);
  EXPECT_EQ(loaded.tasks[1].task.channel, 4);
  EXPECT_EQ(loaded.tasks[2].task.channel, 40);
}

TEST(TaskEditorTest, IndicatorNeedsTheSchedulerOnAndAnEnabledTask) {
  std::vector<SchedulerTask> tasks(2);
  tasks[0].enabled = false;
  tasks[1].enabled = true;
  // The indicator is on only when the scheduler is on and at least one task is enabled, so an
  // empty list keeps it off.
  EXPECT_TRUE(SchedulerIndicator(true, tasks));
  EXPECT_FALSE(SchedulerIndicator(false, tasks));
  tasks[1].enabled = false;
  EXPECT_FALSE(SchedulerIndicator(true, tasks));
  EXPECT_FALSE(SchedulerIndicator(true, {}));
}

}  // namespace
