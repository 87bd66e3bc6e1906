/*
 * Implements the due test and the clock-jump rule over date-time values counted in days, where the
 * fraction gives the time of day. A minute index is that value times 1440, rounded down. TaskDue
 * compares only hour and minute, then checks either the weekday flags or the calendar date.
 */
#include "scheduler/due.h"

#include <cmath>

namespace strimora::scheduler {
namespace {

constexpr double kMinutesPerDay = 1440.0;

// Minute of the day of a date-time value (its "HH:mm").
int MinuteOfDay(base::DateTime t) {
  const auto p = base::DecodeDateTime(t);
  return p.hour * 60 + p.minute;
}

bool SameDate(base::DateTime a, base::DateTime b) {
  const auto pa = base::DecodeDateTime(a), pb = base::DecodeDateTime(b);
  return pa.year == pb.year && pa.month == pb.month && pa.day == pb.day;
}

}  // namespace

MinuteIndex MinuteOf(base::DateTime t) {
  // A small margin keeps values stored as whole minutes from falling a hair short.
  return static_cast<MinuteIndex>(std::floor(t * kMinutesPerDay + 1e-6));
}

base::DateTime MinuteStart(MinuteIndex minute) {
  return static_cast<double>(minute) / kMinutesPerDay;
}

bool TaskDue(const SchedulerTask& task, base::DateTime t) {
  if (!task.enabled) return false;
  if (MinuteOfDay(task.start) != MinuteOfDay(t)) return false;
  if (task.HasWeekdays()) {
    const int k = base::DayOfWeek(t);  // 1 = Sunday … 7 = Saturday
    // k = 1 (Sunday) selects weekdays[0], and k = 7 selects weekdays[6].
    return task.weekdays[static_cast<size_t>(k - 1)];
  }
  return SameDate(task.date, t);
}

bool TaskDueSoon(const SchedulerTask& task, base::DateTime now) {
  return TaskDue(task, now + 30.0 / 86400.0);
}

int TaskDurationMinutes(const SchedulerTask& task) {
  int d = MinuteOfDay(task.end) - MinuteOfDay(task.start);
  // Example: start 23:30 and end 00:15 give 15 − 1410 = −1395, plus 1440 = 45 minutes. Equal times
  // give 0.
  if (d < 0) d += 1440;
  return d;
}

MinuteStep NextMinutes(bool haveLast, MinuteIndex last, MinuteIndex now) {
  if (!haveLast) return {{now}, now};
  const MinuteIndex step = now - last;
  if (step == 0) return {{}, last};
  if (step > 0 && step <= kMaxCatchUpMinutes) {
    MinuteStep out{{}, now};
    for (MinuteIndex m = last + 1; m <= now; ++m) out.run.push_back(m);
    return out;
  }
  if (step > 0) return {{now}, now};
  // Example: last = 600 and now = 590 give step −10, so nothing runs and handled stays 600.
  if (-step <= kMaxReplayGuardMinutes) return {{}, last};  // wait until the clock passes `last`
  return {{now}, now};
}

}  // namespace strimora::scheduler
