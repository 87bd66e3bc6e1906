// Now playing, the outdated test with its automatic-update rule, and the worker that runs it.
#include "guide/now_playing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/datetime.h"
#include "channels/channel_table.h"
#include "guide/outdated_monitor.h"
#include "support/test_support.h"

namespace strimora::guide {
namespace {

using namespace std::chrono_literals;
using base::EncodeDate;
using base::EncodeTime;
using test::TempDir;
using test::WaitFor;
using test::WriteFile;

// Every time in these tests is counted from this midnight; a DateTime is measured in days here, so
// adding 0.4 is 9.6 hours and 1/1440 is one minute.
const base::DateTime kDay = EncodeDate(2024, 1, 1);

// Despite the name there are four entries; the 13:00 one has an empty title, and the cases below
// expect Late to stop at 22:00, a stop that comes from the list's end rather than from an entry
// given here.
GuidePtr ThreeProgrammes() {
  return MakeGuideList("Ch", {{kDay + EncodeTime(10, 0, 0), "Morning\\nnews  today"},
                              {kDay + EncodeTime(11, 0, 0), "Film"},
                              {kDay + EncodeTime(13, 0, 0), ""},
                              {kDay + EncodeTime(14, 0, 0), "Late"}});
}

// State 0 means nothing to show, 1 a programme on air, 2 past the end of the guide, as the cases
// bear out; progress is in thousandths of the slot, e.g. 10:15 in 10:00–11:00 gives 15/60 = 250
// and 21:00 in 14:00–22:00 gives 7/8 = 875.
TEST(NowPlaying, StatesAlongTheDay) {
  const GuidePtr list = ThreeProgrammes();
  struct Case {
    int hour, minute, shift;
    int state;
    const char* title;
    const char* start;
    const char* stop;
    int progress;
  } cases[] = {
      {9, 0, 0, 0, "", "", "", 0},                                  // before the first
      {10, 15, 0, 1, "Morning news today", "10:00", "11:00", 250},  // "\n" and "  " cleaned
      {12, 0, 0, 1, "Film", "11:00", "13:00", 500},
      {13, 30, 0, 0, "", "", "", 0},                             // empty title on air
      {23, 0, 0, 2, "", "00:00", "00:00", 0},                    // past the end marker
      {21, 0, 0, 1, "Late", "14:00", "22:00", 875},              // before the marker
      {12, 0, 2, 1, "Morning news today", "12:00", "13:00", 0},  // shifted by 2 hours
      {9, 0, -1, 1, "Morning news today", "09:00", "10:00", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute));
    // The shift moves the whole guide by whole hours: with +2, Morning runs 12:00–13:00, so at
    // 12:00 its progress is 0; with -1 it runs 09:00–10:00 and is on air at 09:00.
    const TProgNow now = NowPlaying(list.get(), c.shift, kDay + EncodeTime(c.hour, c.minute, 0));
    EXPECT_EQ(now.state, c.state);
    EXPECT_EQ(now.title, c.title);
    EXPECT_EQ(now.start, c.start);
    EXPECT_EQ(now.stop, c.stop);
    EXPECT_EQ(now.progress, c.progress);
  }
  // A null list is not an error; it reads as nothing to show.
  EXPECT_EQ(NowPlaying(nullptr, 0, kDay).state, 0);
}

// The search used for ordered guides finds what the walk finds, at every minute of two days and
// with shifts; a guide whose starts go back is walked and still gives the first later entry.
TEST(NowPlaying, SearchAndWalkAgree) {
  const GuidePtr ordered = ThreeProgrammes();
  ASSERT_TRUE(ordered->ordered);
  // The copy has the same entries, so clearing the flag is the only difference and forces the walk
  // instead of the search.
  GuideList walked = *ordered;
  walked.ordered = false;
  for (int shift : {-3, 0, 2}) {
    for (int minute = 0; minute < 2 * 1440; minute += 7) {
      // Starting half a day early and stepping 7 minutes over two days covers before the first
      // entry, every slot, the empty title, the end and the next day, under each shift.
      const base::DateTime now = kDay - 0.5 + minute / 1440.0;
      const TProgNow a = NowPlaying(ordered.get(), shift, now);
      const TProgNow b = NowPlaying(&walked, shift, now);
      ASSERT_EQ(a.state, b.state) << minute;
      ASSERT_EQ(a.title, b.title) << minute;
      ASSERT_EQ(a.start, b.start) << minute;
      ASSERT_EQ(a.progress, b.progress) << minute;
    }
  }
  // The starts go back (10:00 then 9:00), so MakeGuideList must leave this list unordered and
  // NowPlaying must walk it.
  const GuidePtr back = MakeGuideList("B", {{kDay + EncodeTime(10, 0, 0), "Ten"},
                                            {kDay + EncodeTime(9, 0, 0), "Nine"},
                                            {kDay + EncodeTime(11, 0, 0), "Eleven"}});
  EXPECT_FALSE(back->ordered);
  // At 10:30 the walk answers with Nine, the entry listed after Ten, not with Ten.
  EXPECT_EQ(NowPlaying(back.get(), 0, kDay + EncodeTime(10, 30, 0)).title, "Nine");
}

// GuideRefOf reads the guide name and shift from the pipe-separated settings and falls back to the
// channel name when the template leaves them empty.
TEST(NowPlaying, GuideRefFromSettingsAndName) {
  channels::TChannelRec ch;
  ch.name = "Первый";
  ch.settings = std::string(channels::ChannelSettingsTemplate);
  EXPECT_EQ(GuideRefOf(ch, 3).name, "Первый");
  EXPECT_EQ(GuideRefOf(ch, 0).name, "");  // entry 0 has no fallback
  // The sixteenth and seventeenth fields hold the guide name and the hour shift; "+3" is read as
  // 3.
  ch.settings = "|1|100|100|0|100|100|1|None|0|||||0|first-id|+3|0|0||";
  EXPECT_EQ(GuideRefOf(ch, 3).name, "first-id");
  EXPECT_EQ(GuideRefOf(ch, 3).shiftHours, 3);
  // A shift that is not a number reads as 0, while a name such as "?" is kept as it stands.
  ch.settings = "|1|100|100|0|100|100|1|None|0|||||0|?|x|0|0||";
  EXPECT_EQ(GuideRefOf(ch, 3).name, "?");
  EXPECT_EQ(GuideRefOf(ch, 3).shiftHours, 0);
  TempDir dir;
  GuideStore store(dir.path());
  // The empty store has no guide named "?", so the lookup gives state 0 instead of failing.
  EXPECT_EQ(ComputeNowPlaying(store, {"?", 0}, kDay).state, 0);
}

// 20 guided channels, 3 of them run out (15 % > 10 %): an update is due at most every 12 hours.
TEST(OutdatedTest, CountsLogsAndStartsAnUpdateAtMostEveryTwelveHours) {
  TempDir dir;
  // Entry 0 stays empty so each index matches a channel number; refs has 23 entries, which is why
  // result.now is checked against refs.size().
  std::vector<GuideRef> refs{{"", 0}};  // entry 0
  for (int i = 1; i <= 22; ++i) {
    const std::string name = "C" + std::to_string(i);
    if (i <= 20) {
      // Channels 1 to 3 end on 30 December and are outdated at noon on 1 January; 3 of the 20 with
      // a guide is 15 %.
      const char* day = i <= 3 ? "2023-12-30" : "2024-01-01";
      WriteFile(dir.File(name + ".txt"), std::string(day) + "\n09:00 A\n18:00 B\n");
    }
    refs.push_back({name, 0});  // 21 and 22 have no guide
  }
  GuideStore store(dir.path());
  const base::DateTime now = kDay + EncodeTime(12, 0, 0);
  const OutdatedResult result = RunOutdatedTest(store, refs, now);
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.withGuide, 20);
  EXPECT_EQ(result.outdated, 3);
  EXPECT_EQ(result.logLine, "tvguide is outdated for 15% of channels");
  ASSERT_EQ(result.now.size(), refs.size());
  // C5 lists 09:00 A and 18:00 B, so A is on air at 12:00.
  EXPECT_EQ(result.now[5].title, "A");

  AutoUpdateRule rule;
  // The first due answer marks the time: 0.4 days later (9.6 hours) is too soon, 0.6 days (14.4
  // hours) is past the 12 hours.
  EXPECT_TRUE(rule.Due(result, 10, now));
  EXPECT_FALSE(rule.Due(result, 10, now + 0.4));
  EXPECT_TRUE(rule.Due(result, 10, now + 0.6));
  // 15 % against a limit of 15 is not over it, so nothing is due even two days on.
  EXPECT_FALSE(rule.Due(result, 15, now + 2));  // not over the limit

  // No channel with a guide: nothing logged, nothing due.
  const OutdatedResult none = RunOutdatedTest(store, {{"", 0}, {"C21", 0}}, now);
  EXPECT_TRUE(none.logLine.empty());
  EXPECT_FALSE(rule.Due(none, 0, now + 5));

  std::atomic<bool> closing{true};
  // With the closing flag already set, the test stops early and reports itself incomplete.
  EXPECT_FALSE(RunOutdatedTest(store, refs, now, &closing).complete);
}

TEST(OutdatedMonitor, RunsOnStartAndOnRequestStartsTheUpdateAndStops) {
  TempDir dir;
  WriteFile(dir.File("Old.txt"), "2020-01-01\n09:00 A\n");
  GuideStore store(dir.path());
  std::mutex m;
  std::vector<OutdatedResult> results;
  std::atomic<int> updates{0};
  OutdatedMonitor::Hooks hooks;
  hooks.refs = [] { return std::vector<GuideRef>{{"", 0}, {"Old", 0}}; };
  hooks.limitPercent = [] { return 10; };
  hooks.updateEnabled = [] { return true; };
  hooks.startUpdate = [&] { updates.fetch_add(1); };
  hooks.done = [&](const OutdatedResult& r) {
    std::lock_guard lock(m);
    results.push_back(r);
  };
  // A fixed clock keeps both runs on the same day, so the second run must not start a second
  // update.
  hooks.clock = [] { return kDay; };
  auto count = [&] {
    std::lock_guard lock(m);
    return results.size();
  };
  OutdatedMonitor monitor(store, hooks, 3600s);
  EXPECT_EQ(count(), 0u);  // nothing before start-up has finished
  monitor.Start();
  ASSERT_TRUE(WaitFor([&] { return count() == 1; }, 10s));
  EXPECT_EQ(updates.load(), 1);
  monitor.RunSoon();
  ASSERT_TRUE(WaitFor([&] { return count() == 2; }, 10s));
  EXPECT_EQ(updates.load(), 1);  // the same day: not again
  {
    std::lock_guard lock(m);
    EXPECT_EQ(results[1].outdated, 1);
    // Old ends in 2020, so its channel is past the end of its guide.
    EXPECT_EQ(results[1].now[1].state, 2);
  }
  EXPECT_TRUE(monitor.WaitIdle(10s));
  monitor.Stop();
  // Requests after Stop are dropped; the count stays at the two runs made before it.
  monitor.RunSoon();  // after closing: nothing more runs
  EXPECT_EQ(monitor.CompletedRuns(), 2);
}

TEST(OutdatedMonitor, PeriodicRunsAndTableHelpers) {
  TempDir dir;
  WriteFile(dir.File("News.txt"), "2024-01-01\n09:00 Today\n");
  GuideStore store(dir.path());
  channels::ChannelTable table;
  // EnsureEntry and lastIndex give the table slots 1 and 2 for GuideRefsOf to turn into refs.
  table.EnsureEntry(2);
  table.lastIndex = 2;
  table[1].name = "News";
  table[2].name = "Without";
  std::mutex m;
  OutdatedResult last;
  OutdatedMonitor::Hooks hooks;
  hooks.refs = [&] { return GuideRefsOf(table); };
  hooks.clock = [] { return kDay + EncodeTime(10, 0, 0); };
  hooks.done = [&](const OutdatedResult& r) {
    std::lock_guard lock(m);
    last = r;
  };
  OutdatedMonitor monitor(store, hooks, 50ms);
  monitor.Start();
  // With a 50 ms period and no RunSoon, three finished runs can only come from the timer.
  ASSERT_TRUE(WaitFor([&] { return monitor.CompletedRuns() >= 3; }, 20s));  // by the timer
  monitor.Stop();
  std::lock_guard lock(m);
  // ApplyNowPlaying copies each result into the table entry of the same index; Without has no
  // guide file and stays at state 0.
  ApplyNowPlaying(table, last);
  EXPECT_EQ(table[1].now.title, "Today");
  EXPECT_EQ(table[1].now.state, 1);
  EXPECT_EQ(table[2].now.state, 0);
}

}  // namespace
}  // namespace strimora::guide

namespace strimora::guide {
namespace {

// The window's own guide look-ups stay quick while the worker reads thousands of guide files
// for a cold outdated test: the cache is locked per look-up, never for a file read.
TEST(OutdatedMonitor, WindowLookupsStayQuickDuringAColdTest) {
  TempDir dir;
  std::vector<GuideRef> refs{{"", 0}};
  for (int ch = 1; ch <= 4000; ++ch) {
    std::string text = "2024-01-01\n";
    for (int slot = 0; slot < 100; ++slot) {
      // Slot s starts at hour s/6 and minute (s%6)*10, e.g. slot 13 at 2:10, so the 100 slots run
      // from 0:00 to 16:30.
      text += std::to_string(slot / 6 % 24) + ":" + std::to_string(slot % 6) +
              "0 Programme number " + std::to_string(slot) + " of channel " + std::to_string(ch) +
              "\n";
    }
    WriteFile(dir.File("C" + std::to_string(ch) + ".txt"), text);
    refs.push_back({"C" + std::to_string(ch), 0});
  }
  WriteFile(dir.File("Current.txt"), "2024-01-01\n09:00 On screen\n23:00 Late\n");
  GuideStore store(dir.path());
  // Loading Current before the monitor starts puts it in the cache, so each look-up below is
  // served from memory while the worker reads files.
  ASSERT_TRUE(store.Load("Current"));  // the channel on screen is cached

  OutdatedMonitor::Hooks hooks;
  hooks.refs = [&] { return refs; };
  hooks.clock = [] { return kDay + EncodeTime(12, 0, 0); };
  OutdatedMonitor monitor(store, hooks, 3600s);
  monitor.Start();
  int samplesWhileBusy = 0;
  double worstMs = 0;
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  while (monitor.CompletedRuns() == 0 && std::chrono::steady_clock::now() < deadline) {
    // Busy is read before the timing, so only look-ups made while the worker ran count toward the
    // worst time.
    const bool busy = monitor.Busy();
    const auto t0 = std::chrono::steady_clock::now();
    const TProgNow now = ComputeNowPlaying(store, {"Current", 0}, kDay + EncodeTime(12, 0, 0));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(now.title, "On screen");
    if (busy) {
      ++samplesWhileBusy;
      worstMs = std::max(worstMs, ms);
    }
    std::this_thread::yield();
  }
  ASSERT_EQ(monitor.CompletedRuns(), 1);
  // The 4000 channels plus Current give 4001 cached guides after the single run.
  EXPECT_EQ(store.CachedCount(), 4001u);
  EXPECT_GE(samplesWhileBusy, 20);
  EXPECT_LT(worstMs, 200.0);  // a test that held the cache would block for its whole run
  std::printf("window look-ups during a cold test of 4000 channels: %d, worst %.2f ms\n",
              samplesWhileBusy, worstMs);
}

}  // namespace
}  // namespace strimora::guide
