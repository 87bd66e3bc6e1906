/*
 * Maps a scheduler task record onto the window's controls and back. ActionItemOf and SetActionItem
 * translate between the seven-entry action drop-down and the pair of kind and action index.
 * FieldStatesOf decides which fields are enabled, and DurationOf and SetDuration tie the end time
 * to the start. TaskListEditor keeps the edited list with a selected row that every list operation
 * keeps within range or at -1. TasksToStore adds each task's "_mrl" MD5 key for saving.
 */
#include "scheduler/task_editor.h"

#include <algorithm>
#include <cmath>

#include "base/md5.h"

namespace strimora::scheduler {
namespace {

// The time of day of a date-time value, to the minute (seconds are not edited).
base::DateTime TimeOfDay(base::DateTime t) {
  // Only hour and minute are kept, so two values with different dates compare as times on one day.
  const auto p = base::DecodeDateTime(t);
  return base::EncodeTime(p.hour, p.minute, 0);
}

// A command that mentions a placeholder needs the field that fills it, so that field is enabled
// for command tasks too.
bool HasPlaceholder(const SchedulerTask& task, const char* placeholder) {
  return task.command.find(placeholder) != std::string::npos;
}

}  // namespace

int ActionItemOf(const SchedulerTask& task) {
  switch (task.kind) {
    case TaskKind::Switch:
      return 0;
    case TaskKind::Record:
      // Record actions 0..4 give entries 1..5; any other stored value is clamped, so -1 with kind
      // Record shows entry 1.
      return std::clamp(task.actionLess1 + 1, 1, 5);
    case TaskKind::Command:
      return kActionItemCommand;
  }
  // Reached only by an integer outside the enum's three values.
  return 0;
}

void SetActionItem(SchedulerTask& task, int item) {
  item = std::clamp(item, 0, kActionCount - 1);
  task.kind = item == 0                    ? TaskKind::Switch
              : item == kActionItemCommand ? TaskKind::Command
                                           : TaskKind::Record;
  // Entry 0 gives -1 (kActionSwitch), entries 1..5 give 0..4, and entry 6 gives 5
  // (kActionCommand).
  task.actionLess1 = item - 1;
  if (item >= 2 && item <= 5) task.atEnd = static_cast<int32_t>(AtEnd::Nothing);
}

FieldStates FieldStatesOf(const SchedulerTask& task) {
  const int item = ActionItemOf(task);
  const bool recording = item >= 1 && item <= 5;
  FieldStates s;
  s.date = !task.HasWeekdays();
  // Entries 0..5 all need a channel; a command needs one only when it uses "%mrl%".
  s.channel = item <= 5 || HasPlaceholder(task, "%mrl%");
  s.subFileName = recording || HasPlaceholder(task, "%subfn%");
  s.command = item == kActionItemCommand;
  s.endAndDuration = recording || HasPlaceholder(task, "%dur%");
  // Only recording in the player (entry 1) has a choice at its end; background entries were set to
  // "nothing" by SetActionItem.
  s.atEnd = item == 1;
  return s;
}

base::DateTime DurationOf(const SchedulerTask& task) {
  const base::DateTime start = TimeOfDay(task.start), end = TimeOfDay(task.end);
  // Start 23:00 (0.9583) and end 01:00 (0.0417) give 1 − 0.9167 = 0.0833, two hours. Equal times
  // give 1.0, a full day.
  return end > start ? end - start : 1.0 - (start - end);
}

// The end takes the start's date part along, which does no harm because only its hours and minutes
// are read.
void SetDuration(SchedulerTask& task, base::DateTime duration) { task.end = task.start + duration; }

SchedulerTask NewTask(const std::string& name, base::DateTime now) {
  SchedulerTask t;
  t.enabled = true;
  t.start = t.date = now;
  t.weekdays = {};
  t.kind = TaskKind::Record;
  t.channel = 0;
  t.actionLess1 = kActionRecord;
  // One twenty-fourth of a day is one hour.
  t.end = now + 1.0 / 24.0;
  t.atEnd = static_cast<int32_t>(AtEnd::Standby);
  t.name = CutToShortString(name);
  return t;
}

SchedulerTask* TaskListEditor::Selected() {
  // Covers both "no selection" (-1) and an index left behind by a list that shrank.
  if (selected < 0 || selected >= static_cast<int>(tasks.size())) return nullptr;
  return &tasks[static_cast<size_t>(selected)];
}

void TaskListEditor::Add(const SchedulerTask& task) {
  tasks.push_back(task);
  selected = static_cast<int>(tasks.size()) - 1;
}

void TaskListEditor::CopySelected() {
  // The explicit copy means Add is not handed a reference into the vector it appends to.
  if (const SchedulerTask* t = Selected()) Add(SchedulerTask(*t));
}

void TaskListEditor::DeleteSelected() {
  if (!Selected()) return;
  tasks.erase(tasks.begin() + selected);
  // Erasing leaves the next task at the same index; if the last task went, the previous one is
  // selected, and an emptied list gives -1.
  if (selected >= static_cast<int>(tasks.size())) selected = static_cast<int>(tasks.size()) - 1;
}

void TaskListEditor::DragSelectedOnto(int row) {
  if (!Selected() || row < 0 || row >= static_cast<int>(tasks.size()) || row == selected) return;
  std::swap(tasks[static_cast<size_t>(row)], tasks[static_cast<size_t>(selected)]);
  selected = row;
}

std::vector<StoredTask> TasksToStore(
    const std::vector<SchedulerTask>& tasks,
    const std::function<std::optional<std::string>(int channelLess1)>& channelAddress) {
  std::vector<StoredTask> out;
  out.reserve(tasks.size());
  for (const SchedulerTask& t : tasks) {
    StoredTask st{t, {}};
    // Command tasks, and calls without a lookup function, store an empty key.
    if (t.kind != TaskKind::Command && channelAddress) {
      if (auto address = channelAddress(t.channel)) st.mrlMd5 = base::Md5Hex(*address);
    }
    out.push_back(std::move(st));
  }
  return out;
}

bool SchedulerIndicator(bool enabled, const std::vector<SchedulerTask>& tasks) {
  return enabled &&
         std::any_of(tasks.begin(), tasks.end(), [](const SchedulerTask& t) { return t.enabled; });
}

}  // namespace strimora::scheduler
