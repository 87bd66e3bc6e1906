// The guide as the user sees it: channel row texts, the on-screen summary, the day listing of a
// guide file read from a real guide folder, archive addresses, and the reader worker that
// keeps guide reads off the window's thread.
#include "guide/guide_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "guide/guide_reader.h"
#include "guide/guide_store.h"
#include "support/test_support.h"

using namespace strimora;
using namespace std::chrono_literals;
using channels::TProgNow;
using guide::DayLine;

namespace {

base::DateTime At(int y, int mo, int d, int h, int mi) {
  return base::EncodeDate(y, mo, d) + base::EncodeTime(h, mi, 0);
}

// The guide `name` from a text file of `text` in a fresh guide folder.
guide::GuidePtr LoadGuide(const test::TempDir& dir, const std::string& name,
                          const std::string& text) {
  test::WriteFile(dir.File(name + ".txt"), text);
  guide::GuideStore store(dir.path());
  store.LoadIndex();
  return store.Load(name);
}

std::vector<std::string> Texts(const guide::DayListing& listing) {
  std::vector<std::string> out;
  for (const DayLine& line : listing.lines) out.push_back(line.text);
  return out;
}

TProgNow OnAir(int progress, std::string title) {
  TProgNow now;
  now.state = 1;
  now.start = "19:00";
  now.stop = "19:30";
  now.progress = progress;
  now.title = std::move(title);
  return now;
}

}  // namespace

TEST(GuideDisplay, ChannelRowAndStatusSummary) {
  const std::string fifty = "Очень длинное название передачи, ровно пятьдесят!!";  // 50 chars
  ASSERT_EQ(std::count_if(fifty.begin(), fifty.end(), [](char c) { return (c & 0xC0) != 0x80; }),
            50);
  struct Case {
    TProgNow now;
    std::string row;
  } cases[] = {
      {OnAir(450, "Evening news"), "12. News && 24\t19:00-19:30, 45% Evening news"},
      {OnAir(7, "A & B"), "12. News && 24\t19:00-19:30, 01% A && B"},
      {OnAir(1000, "Late"), "12. News && 24\t19:00-19:30, 100% Late"},
      {OnAir(0, fifty),
       "12. News && 24\t19:00-19:30, 00% Очень длинное название передачи, ровно п…"},
      {TProgNow{}, "12. News && 24"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guide::ChannelRowText(12, "News & 24", c.now), c.row) << c.now.title;
  }
  EXPECT_EQ(guide::StatusSummary(12, OnAir(450, "Evening news")),
            "$ch|12|450|19:00|19:30|Evening news|");
  TProgNow exhausted;
  exhausted.state = 2;
  exhausted.start = exhausted.stop = "00:00";
  EXPECT_EQ(guide::StatusSummary(12, exhausted), "");
  EXPECT_EQ(guide::NowPlayingText(exhausted), "");
}

TEST(GuideDisplay, DayBlocksStartAt0459AndTheProgrammeOnAirIsSelected) {
  test::TempDir dir;
  const std::string fifty = "Очень длинное название передачи, ровно пятьдесят!!";
  const guide::GuidePtr list = LoadGuide(dir, "Chan",
                                         "2024-01-05 22:00 Late\\nshow\r\n"
                                         "2024-01-06 04:30 Night\r\n"
                                         "2024-01-06 05:00 " +
                                             fifty + "\r\n");
  ASSERT_TRUE(list);
  const guide::DayListing day = guide::BuildDayListing(list.get(), 0, At(2024, 1, 6, 4, 40));
  const std::vector<std::string> expected = {
      "", " Пятница, 5 января", "", "   22:00  Late show", "   04:30  Night",
      "", " Суббота, 6 января", "", "   05:00  " + fifty,  ""};
  EXPECT_EQ(Texts(day), expected);
  EXPECT_EQ(day.lines[3].entry, 1);
  EXPECT_EQ(day.lines[4].entry, 2);
  EXPECT_EQ(day.lines[8].entry, 3);
  EXPECT_EQ(day.lines[6].entry, 0);
  EXPECT_EQ(day.selected, 4);
  EXPECT_EQ(day.firstVisible, 0);

  // Later in the morning the last programme is on air; the top line is six above it.
  const guide::DayListing later = guide::BuildDayListing(list.get(), 0, At(2024, 1, 6, 9, 0));
  EXPECT_EQ(later.selected, 8);
  EXPECT_EQ(later.firstVisible, 2);

  // No guide at all.
  const guide::DayListing none = guide::BuildDayListing(nullptr, 0, At(2024, 1, 6, 9, 0));
  ASSERT_EQ(none.lines.size(), 1u);
  EXPECT_EQ(none.lines[0].text, "   Нет информации");
  EXPECT_EQ(none.selected, -1);
  EXPECT_FALSE(none.hasGuide);
}

TEST(GuideDisplay, ShiftMovesListingAndArchiveAlike) {
  test::TempDir dir;
  const guide::GuidePtr list = LoadGuide(dir, "Chan",
                                         "2024-01-06 18:00 News\r\n"
                                         "2024-01-06 19:00 Film\r\n");
  ASSERT_TRUE(list);
  const guide::DayListing day = guide::BuildDayListing(list.get(), 2, At(2024, 1, 7, 12, 0));
  EXPECT_EQ(day.lines[3].text, "   20:00  News");
  EXPECT_EQ(day.lines[4].text, "   21:00  Film");

  const guide::ArchiveRequest request{
      "http://rec.example/tv", "http://s/a b?x=1&y=ä", "Первый канал", 2, {}};
  EXPECT_EQ(guide::ArchiveAddress(request, list.get(), 1, At(2024, 1, 7, 12, 0)),
            "http://rec.example/tv?mrl=http%3A%2F%2Fs%2Fa+b%3Fx%3D1%26y%3D%C3%A4"
            "&tvg=%D0%9F%D0%B5%D1%80%D0%B2%D1%8B%D0%B9+%D0%BA%D0%B0%D0%BD%D0%B0%D0%BB"
            "&time=2024-01-06T20:00:00&end=2024-01-06T21:00:00");
  // The programme ends at 21:00 shifted: a minute earlier there is nothing to ask for.
  EXPECT_FALSE(guide::ArchiveAddress(request, list.get(), 1, At(2024, 1, 6, 20, 59)));
  EXPECT_TRUE(guide::ArchiveAddress(request, list.get(), 1, At(2024, 1, 6, 21, 0)));
  // The last programme ends at the end marker (8 hours on); header and marker are no
  // programmes; no service, no request.
  EXPECT_FALSE(guide::ArchiveAddress(request, list.get(), 2, At(2024, 1, 7, 4, 0)));
  EXPECT_TRUE(guide::ArchiveAddress(request, list.get(), 2, At(2024, 1, 7, 5, 0)));
  EXPECT_FALSE(guide::ArchiveAddress(request, list.get(), 0, At(2024, 1, 8, 0, 0)));
  EXPECT_FALSE(guide::ArchiveAddress(request, list.get(), 3, At(2024, 1, 8, 0, 0)));
  guide::ArchiveRequest off = request;
  off.service.clear();
  EXPECT_FALSE(guide::ArchiveAddress(off, list.get(), 1, At(2024, 1, 8, 0, 0)));
  EXPECT_EQ(guide::ArchiveEncode("Az09_*-. ~/%"), "Az09_*-.+%7E%2F%25");
}

// An XMLTV stamp in the guide file is local time of the zone the program runs in: in UTC+5 a
// programme at 18:00 +0300 is asked for at 20:00.
TEST(GuideDisplay, ArchiveTimeIsLocalToTheZone) {
  struct ZoneReset {
    ~ZoneReset() { tzset(); }  // after the guard below has put TZ back
  } zoneReset;
  test::EnvGuard tz("TZ", "Asia/Yekaterinburg");
  tzset();
  test::TempDir dir;
  const guide::GuidePtr list = LoadGuide(dir, "Chan",
                                         "20240106180000 +0300 News\r\n"
                                         "20240106190000 +0300 Film\r\n");
  ASSERT_TRUE(list);
  const auto address = guide::ArchiveAddress({"http://r/", "udp://@239.0.0.1:1234", "Chan", 0, {}},
                                             list.get(), 1, At(2024, 1, 8, 0, 0));
  EXPECT_EQ(address,
            "http://r/?mrl=udp%3A%2F%2F%40239.0.0.1%3A1234&tvg=Chan"
            "&time=2024-01-06T20:00:00&end=2024-01-06T21:00:00");
}

// A channel with its own three-day archive (no archive service): the past programmes of the
// last three days are marked and asked for by the channel's mode; older ones, the one on air
// and later ones are neither. Moscow time (UTC+3).
TEST(GuideDisplay, ChannelArchiveMarksAndAsksWithinItsDays) {
  struct ZoneReset {
    ~ZoneReset() { tzset(); }  // after the guard below has put TZ back
  } zoneReset;
  test::EnvGuard tz("TZ", "Europe/Moscow");
  tzset();
  test::TempDir dir;
  const guide::GuidePtr list = LoadGuide(dir, "Chan",
                                         "2024-01-03 10:00 Old\r\n"
                                         "2024-01-04 12:00 Edge\r\n"
                                         "2024-01-07 11:00 Recent\r\n"
                                         "2024-01-07 11:30 On air\r\n"
                                         "2024-01-07 12:30 Later\r\n");
  ASSERT_TRUE(list);
  const base::DateTime now = At(2024, 1, 7, 12, 0);
  const auto marked = [&](int days) {
    std::vector<int> entries;
    for (const DayLine& line : guide::BuildDayListing(list.get(), 0, now, days).lines) {
      if (line.inArchive) entries.push_back(line.entry);
    }
    return entries;
  };
  EXPECT_EQ(marked(3), (std::vector<int>{2, 3}));
  EXPECT_EQ(marked(0), std::vector<int>{});

  guide::ArchiveRequest request{
      "", "http://h/c/index.m3u8", "Chan", 0, {channels::CatchupMode::Shift, 3, ""}};
  // 11:00 in Moscow is 08:00 UTC; now is 09:00 UTC.
  EXPECT_EQ(guide::ArchiveAddress(request, list.get(), 3, now),
            "http://h/c/index.m3u8?utc=1704614400&lutc=1704618000");
  EXPECT_TRUE(guide::ArchiveAddress(request, list.get(), 2, now));
  EXPECT_FALSE(guide::ArchiveAddress(request, list.get(), 1, now));  // older than three days
  EXPECT_FALSE(guide::ArchiveAddress(request, list.get(), 4, now));  // not over yet
  EXPECT_FALSE(guide::ArchiveAddress(request, list.get(), 5, now));
  // The archive service, when the list names one, is asked instead.
  request.service = "http://rec.example/tv";
  const auto viaService = guide::ArchiveAddress(request, list.get(), 3, now);
  ASSERT_TRUE(viaService);
  EXPECT_EQ(viaService->rfind("http://rec.example/tv?mrl=", 0), 0u) << *viaService;
}

TEST(GuideReader, LaterJobOfAKindReplacesTheWaitingOneAndStopDropsWhatWaits) {
  guide::GuideReader reader;
  std::atomic<bool> release{false}, blockerRunning{false};
  std::atomic<int> ranFirst{0}, ranSecond{0}, ranOther{0};
  reader.Post(guide::GuideReader::Kind::NowPlaying, [&](const std::atomic<bool>& stop) {
    blockerRunning = true;
    test::WaitFor([&] { return release.load() || stop.load(); }, 10s);
  });
  ASSERT_TRUE(test::WaitFor([&] { return blockerRunning.load(); }, 10s));
  reader.Post(guide::GuideReader::Kind::DayListing, [&](const auto&) { ++ranFirst; });
  reader.Post(guide::GuideReader::Kind::DayListing, [&](const auto&) { ++ranSecond; });
  release = true;
  ASSERT_TRUE(test::WaitFor([&] { return ranSecond.load() == 1; }, 10s));
  EXPECT_EQ(ranFirst.load(), 0);

  // A job still waiting when the reader stops never runs; the running one sees the stop.
  release = false;
  blockerRunning = false;
  std::atomic<bool> sawStop{false};
  reader.Post(guide::GuideReader::Kind::NowPlaying, [&](const std::atomic<bool>& stop) {
    blockerRunning = true;
    test::WaitFor([&] { return stop.load(); }, 10s);
    sawStop = stop.load();
  });
  ASSERT_TRUE(test::WaitFor([&] { return blockerRunning.load(); }, 10s));
  reader.Post(guide::GuideReader::Kind::Archive, [&](const auto&) { ++ranOther; });
  reader.Stop();
  EXPECT_TRUE(sawStop.load());
  EXPECT_EQ(ranOther.load(), 0);
  reader.Post(guide::GuideReader::Kind::Archive, [&](const auto&) { ++ranOther; });
  EXPECT_EQ(ranOther.load(), 0);
}
