/*
 * Tests the scheduler's time rules: when a task's minute has come, the agent's 30-second
 * look-ahead, and recording length across midnight. It also tests how NextMinutes turns the last
 * handled minute and the current minute into the minutes still to run after the clock jumps. A
 * date task matches by day and minute. A weekday task matches by day of week whatever its date
 * holds.
 */
#include "scheduler/due.h"

#include <gtest/gtest.h>

namespace strimora::scheduler {
namespace {

using base::EncodeDate;
using base::EncodeTime;

// 2026-12-13 is a Sunday.
constexpr int kY = 2026, kM = 12;

SchedulerTask DateTask(int day, int h, int m) {
  SchedulerTask t;
  t.start = EncodeDate(kY, kM, 1) + EncodeTime(h, m, 0);   // the start's own date is not used
  t.date = EncodeDate(kY, kM, day) + EncodeTime(5, 0, 0);  // nor the date's time
  return t;
}
SchedulerTask WeekdayTask(int box, int h, int m) {  // box 0 = "Пн" … 6 = "Вс"
  SchedulerTask t = DateTask(1, h, m);
  // The table below checks index 0 against Sunday the 13th and index 6 against Saturday the 19th.
  t.weekdays[static_cast<size_t>(box)] = true;
  return t;
}
SchedulerTask Disabled(SchedulerTask t) {
  t.enabled = false;
  return t;
}

TEST(TaskDue, Table) {
  struct Case {
    const char* what;
    SchedulerTask task;
    base::DateTime at;
    bool due;
  };
  // A date task is due for its whole minute, from second 0 to second 59, and only on the day of
  // its date. A disabled task is never due.
  const Case cases[] = {
      {"date task at its minute", DateTask(13, 21, 30),
       EncodeDate(kY, kM, 13) + EncodeTime(21, 30, 0), true},
      {"date task, last second of its minute", DateTask(13, 21, 30),
       EncodeDate(kY, kM, 13) + EncodeTime(21, 30, 59), true},
      {"date task, next minute", DateTask(13, 21, 30),
       EncodeDate(kY, kM, 13) + EncodeTime(21, 31, 0), false},
      {"date task, minute before", DateTask(13, 21, 30),
       EncodeDate(kY, kM, 13) + EncodeTime(21, 29, 59), false},
      {"date task, other day", DateTask(13, 21, 30), EncodeDate(kY, kM, 14) + EncodeTime(21, 30, 0),
       false},
      {"midnight task", DateTask(14, 0, 0), EncodeDate(kY, kM, 14), true},
      {"first box fires on Sunday", WeekdayTask(0, 8, 0),
       EncodeDate(kY, kM, 13) + EncodeTime(8, 0, 0), true},
      {"first box not on Monday", WeekdayTask(0, 8, 0),
       EncodeDate(kY, kM, 14) + EncodeTime(8, 0, 0), false},
      {"last box fires on Saturday", WeekdayTask(6, 8, 0),
       EncodeDate(kY, kM, 19) + EncodeTime(8, 0, 0), true},
      {"weekday flags ignore the date", WeekdayTask(1, 8, 0),
       EncodeDate(kY, kM, 21) + EncodeTime(8, 0, 0), true},
      {"disabled date task", Disabled(DateTask(13, 21, 30)),
       EncodeDate(kY, kM, 13) + EncodeTime(21, 30, 0), false},
      {"disabled weekday task", Disabled(WeekdayTask(0, 8, 0)),
       EncodeDate(kY, kM, 13) + EncodeTime(8, 0, 0), false},
  };
  for (const auto& c : cases) EXPECT_EQ(TaskDue(c.task, c.at), c.due) << c.what;
}

TEST(TaskDue, AgentLooksThirtySecondsAhead) {
  const SchedulerTask t = DateTask(14, 0, 0);
  // Due soon means the moment 30 s later lies in the task's minute. 23:59:30 plus 30 s is midnight
  // on the 14th, while 23:59:29 gives 23:59:59 and 00:00:30 gives 00:01:00.
  EXPECT_TRUE(TaskDueSoon(t, EncodeDate(kY, kM, 13) + EncodeTime(23, 59, 30)));  // crosses the date
  EXPECT_TRUE(TaskDueSoon(t, EncodeDate(kY, kM, 14) + EncodeTime(0, 0, 29)));
  EXPECT_FALSE(TaskDueSoon(t, EncodeDate(kY, kM, 13) + EncodeTime(23, 59, 29)));
  EXPECT_FALSE(TaskDueSoon(t, EncodeDate(kY, kM, 14) + EncodeTime(0, 0, 30)));
}

TEST(TaskDue, DurationWrapsPastMidnight) {
  SchedulerTask t;
  t.start = EncodeDate(kY, kM, 13) + EncodeTime(23, 30, 0);
  // An end earlier in the day than the start adds a day: 23:30 to 00:15 is 45 minutes.
  t.end = EncodeDate(kY, kM, 13) + EncodeTime(0, 15, 0);
  EXPECT_EQ(TaskDurationMinutes(t), 45);
  // Only the end's time of day counts, so an end with no date still gives 23:30 to 01:00, which is
  // 90 minutes.
  t.end = EncodeTime(1, 0, 0);
  EXPECT_EQ(TaskDurationMinutes(t), 90);
  // Equal start and end give 0, not a whole day.
  t.end = t.start;
  EXPECT_EQ(TaskDurationMinutes(t), 0);
}

TEST(NextMinutes, ClockJumps) {
  const MinuteIndex m = MinuteOf(EncodeDate(kY, kM, 13) + EncodeTime(12, 0, 0));
  struct Case {
    const char* what;
    bool haveLast;
    MinuteIndex last, now;
    std::vector<MinuteIndex> run;
    MinuteIndex handled;
  };
  // A small forward jump runs each skipped minute once, while an hour-long jump runs only the
  // current minute. A step back keeps the handled minute so nothing repeats, but a full day back
  // starts afresh from the new minute.
  const Case cases[] = {
      {"first tick", false, 0, m, {m}, m},
      {"same minute again", true, m, m, {}, m},
      {"next minute", true, m, m + 1, {m + 1}, m + 1},
      {"jump of 3 minutes runs the skipped ones once",
       true,
       m,
       m + 3,
       {m + 1, m + 2, m + 3},
       m + 3},
      {"jump of 5 minutes still catches up",
       true,
       m,
       m + 5,
       {m + 1, m + 2, m + 3, m + 4, m + 5},
       m + 5},
      {"sleep of an hour: no late runs", true, m, m + 60, {m + 60}, m + 60},
      {"clock back 60 minutes: nothing reruns", true, m, m - 60, {}, m},
      {"clock back a day: fresh start", true, m, m - 1440, {m - 1440}, m - 1440},
  };
  for (const auto& c : cases) {
    const MinuteStep s = NextMinutes(c.haveLast, c.last, c.now);
    EXPECT_EQ(s.run, c.run) << c.what;
    EXPECT_EQ(s.handled, c.handled) << c.what;
  }
  // MinuteStart and MinuteOf round-trip for a whole minute.
  EXPECT_EQ(MinuteOf(MinuteStart(m)), m);
}

}  // namespace
}  // namespace strimora::scheduler
