// The scheduler window's editing model, free of any widget: the task list being edited (a copy
// of the stored tasks with their check marks), the action drop-down's mapping onto the task
// record, which fields are enabled for a task, the duration shown between start and end, and
// the list operations of the window's toolbar (add, copy, delete, drag to reorder). The window
// only shows this state and forwards the user's changes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "scheduler/task.h"

namespace strimora::scheduler {

// Entries of the "Действие" drop-down: 0 switch, 1 recording in the player, 2..5 the
// background variants, 6 command.
inline constexpr int kActionCount = 7;
inline constexpr int kActionItemCommand = 6;
// Entries of the "В конце" drop-down; the last is "nothing" (for background recordings).
inline constexpr int kAtEndCount = 6;
// The longest command the editable drop-down takes, in characters.
inline constexpr int kMaxCommandChars = 250;

// The drop-down entry that shows a task's kind and action.
int ActionItemOf(const SchedulerTask& task);
// Sets kind and action index from a drop-down entry; entries 2..5 (background) select the
// at-end entry "nothing".
void SetActionItem(SchedulerTask& task, int item);

struct FieldStates {
  bool date = true;  // only while no weekday is checked
  bool channel = false;
  bool subFileName = false;
  bool command = false;
  bool endAndDuration = false;
  bool atEnd = false;
};
FieldStates FieldStatesOf(const SchedulerTask& task);

// The duration shown: end − start of the times of day, or one day − (start − end) when the
// end is not later than the start. A fraction of a day.
base::DateTime DurationOf(const SchedulerTask& task);
// Editing the duration (or the start) moves the end: end = start + duration.
void SetDuration(SchedulerTask& task, base::DateTime duration);

// The task "Добавить задачу" adds: enabled, start = date = now, no weekdays, recording in the
// player of channel 0, end one hour later, at-end entry 2.
SchedulerTask NewTask(const std::string& name, base::DateTime now);

// The edited list: tasks with their names and check marks, and the selected row (-1: none).
class TaskListEditor {
 public:
  std::vector<SchedulerTask> tasks;
  int selected = -1;

  SchedulerTask* Selected();
  // Appends and selects.
  void Add(const SchedulerTask& task);
  void CopySelected();
  // Removes the selected task and selects its neighbour (the next one, else the previous).
  void DeleteSelected();
  // Dragging the selected task onto row `row` swaps the two; the moved task stays selected.
  void DragSelectedOnto(int row);
};

// What the window saves: the tasks with their "_mrl" keys (the MD5 of the channel's address;
// empty for command tasks and for a channel beyond the list). `channelAddress` gives the address of
// channel index less one, or nothing when out of range.
std::vector<StoredTask> TasksToStore(
    const std::vector<SchedulerTask>& tasks,
    const std::function<std::optional<std::string>(int channelLess1)>& channelAddress);

// Whether the main window's scheduler indicator shows: the scheduler is on and a task is
// enabled.
bool SchedulerIndicator(bool enabled, const std::vector<SchedulerTask>& tasks);

}  // namespace strimora::scheduler
