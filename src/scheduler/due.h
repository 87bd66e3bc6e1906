// When a task is due: the test shared by the runner in the player and the standby agent, the
// task's duration, and which minutes a tick hands to that test after the clock moved.
#pragma once

#include <cstdint>
#include <vector>

#include "base/datetime.h"
#include "scheduler/task.h"

namespace strimora::scheduler {

// A local minute counted from 1899-12-30 00:00 (a date-time value times 1440, rounded down).
using MinuteIndex = int64_t;
MinuteIndex MinuteOf(base::DateTime t);
base::DateTime MinuteStart(MinuteIndex minute);

// The task is enabled, its start "HH:mm" equals that of `t`, and either a weekday flag is set
// and the flag of t's weekday (1 = Sunday → first flag) is set, or no flag is set and t's
// date equals the task's date.
bool TaskDue(const SchedulerTask& task, base::DateTime t);
// The agent's look-ahead: due 30 seconds from `now`.
bool TaskDueSoon(const SchedulerTask& task, base::DateTime now);
// Duration end − start of the "HH:mm" parts, one day added when negative, in whole minutes.
int TaskDurationMinutes(const SchedulerTask& task);

// Clock-jump rule. The runner acts once per new minute. Given the last minute it handled and
// the minute now, this gives the minutes whose tasks are to be run, in order:
//  - first tick: the current minute;
//  - the clock moved forward by up to kMaxCatchUpMinutes (a slow tick or a small jump): every
//    minute after the last handled one up to now, so a skipped minute still runs once;
//  - a longer forward step (sleep, large jump): only the current minute — tasks of the minutes
//    the program was not running are not run late;
//  - the clock went back by up to kMaxReplayGuardMinutes (daylight-saving end, a correction):
//    nothing until the clock passes the last handled minute again, so no task runs twice;
//  - the clock went back further: the current minute, as after a fresh start.
inline constexpr int kMaxCatchUpMinutes = 5;
inline constexpr int kMaxReplayGuardMinutes = 120;
struct MinuteStep {
  std::vector<MinuteIndex> run;  // minutes to run, oldest first
  MinuteIndex handled;           // the new "last minute handled"
};
MinuteStep NextMinutes(bool haveLast, MinuteIndex last, MinuteIndex now);

}  // namespace strimora::scheduler
