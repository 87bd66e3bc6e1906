// The guide line table, title cleaning, the day roll and XMLTV stamps in real zone rules.
#include "guide/guide_text.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "base/datetime.h"
#include "support/test_support.h"

namespace strimora::guide {
namespace {

using test::EnvGuard;

std::string Fmt(base::DateTime t) { return base::FormatDateTime("yyyy-MM-dd HH:mm", t); }

// A zone for the life of the object (POSIX rule strings need no zone database).
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) : env_("TZ", tz) { tzset(); }
  ~ZoneGuard() { tzset(); }

 private:
  EnvGuard env_;
};

struct RowCase {
  const char* text;  // a guide file of one or two lines
  const char* start;
  const char* title;
};

TEST(GuideLineTable, EachRowReadsItsStartAndTitle) {
  ZoneGuard zone("XST-2");  // UTC+2, no daylight saving
  const RowCase cases[] = {
      {"20240101203000 +0300 News", "2024-01-01 19:30", "News"},  // row 1, zone converted
      {"20240101203000 -0130 News", "2024-01-02 00:00", "News"},  // row 1, minutes signed
      {"20240101203000 News", "2024-01-01 20:30", "News"},        // row 2
      {"2024-01-01 20:30 Film", "2024-01-01 20:30", "Film"},      // row 3
      {"2024-01-01 20:30:45 Film", "2024-01-01 20:30", "Film"},   // row 4
      {"2024-03-05\n10:00 11:00 A Talk show", "2024-03-05 10:00", "Talk show"},  // row 5
      {"2024-03-05\n10:00 11:00 Ж Talk show", "2024-03-05 10:00", "Talk show"},  // row 5
      {"2024-03-05\n10:15 Sport", "2024-03-05 10:15", "Sport"},                  // row 6
      {"2024-03-05\n10.15 Sport", "2024-03-05 10:15", "Sport"},                  // row 7
      {"2024-03-05\n9:05 Morning", "2024-03-05 09:05", "Morning"},               // row 8
      {"2024-03-05\n9.05 Morning", "2024-03-05 09:05", "Morning"},               // row 9
      {"#PROGRAMDATE: 2024-03-06\n07:00 X", "2024-03-06 07:00", "X"},            // row 10
      {"#programdate: 2024-03-06\n07:00 X", "2024-03-06 07:00", "X"},            // row 10, any case
      {"06-03-2024\n07:00 X", "2024-03-06 07:00", "X"},                          // row 12
      {"06.03.2024\n07:00 X", "2024-03-06 07:00", "X"},                          // row 13
      {"Среда, 06 марта. Первый канал\n07:00 X", "2026-03-06 07:00", "X"},       // row 14
      {"Среда. 06 Март. Первый канал\n07:00 X", "2026-03-06 07:00", "X"},        // row 15
      {"Wednesday, 06 march. Channel\n07:00 X", "2026-03-06 07:00", "X"},        // English
      {"2024-03-05\r\n10:15 Sport\r\n", "2024-03-05 10:15", "Sport"},            // CRLF
      {"2024-03-05\n10:15 \xD0\xF3\xF1\xF1\xEA\xE8\xE9", "2024-03-05 10:15",
       "Русский"},  // a Windows-1251 line
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto progs = ParseGuideText(c.text, 2026);
    ASSERT_EQ(progs.size(), 1u);
    EXPECT_EQ(Fmt(progs[0].start), c.start);
    EXPECT_EQ(progs[0].title, c.title);
  }
}

TEST(GuideLineTable, LinesThatAreNoProgrammeOrHoldInvalidDatesAreSkipped) {
  ZoneGuard zone("XST-2");
  const char* texts[] = {
      "10:15 Sport",                         // a time without a current date
      "20241301203000 +0300 Month 13",       // row 1, month 13
      "20240101253000 +0300 Hour 25",        // row 1, hour 25
      "20240230120000 Feb 30",               // row 2, no such day
      "2024-01-01 24:00 Midnight",           // row 3, hour 24
      "2024-13-01\n10:00 Under a bad date",  // date header with month 13
      "2024-03-05\n10:61 Minute 61",
      "Среда, 06 мартобря. Канал\n07:00 Not a month",
      "Среда, 6x марта. Канал\n07:00 Day not digits",
      "2024-03-05\n10:15 ",  // empty title
      "plain text line",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(ParseGuideText(text, 2026).empty());
  }
}

TEST(GuideLineTable, XmltvStampFollowsDaylightSavingOfTheInstant) {
  // Central Europe: UTC+1 in winter, UTC+2 from the last Sunday of March.
  ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const auto progs = ParseGuideText(
      "20240115120000 +0000 Winter\n"
      "20240331005900 +0000 Before the change\n"
      "20240331010000 +0000 After the change\n"
      "20240715120000 +0200 Summer, stamp in summer time\n"
      "20241027005900 +0000 Before the way back\n"
      "20241027010000 +0000 After the way back\n",
      2024);
  ASSERT_EQ(progs.size(), 6u);
  EXPECT_EQ(Fmt(progs[0].start), "2024-01-15 13:00");
  EXPECT_EQ(Fmt(progs[1].start), "2024-03-31 01:59");
  EXPECT_EQ(Fmt(progs[2].start), "2024-03-31 03:00");  // one minute later, the clock skips 2:00
  EXPECT_EQ(Fmt(progs[3].start), "2024-07-15 12:00");
  EXPECT_EQ(Fmt(progs[4].start), "2024-10-27 02:59");
  // One minute later the clock goes back to 2:00: a line with its own date keeps its day.
  EXPECT_EQ(Fmt(progs[5].start), "2024-10-27 02:00");
}

TEST(GuideLineTable, DayRollAndHeaderYear) {
  ZoneGuard zone("XST-2");
  // After midnight under one date header: the second entry is on the next day.
  auto progs = ParseGuideText("2024-03-05\n23:30 Film\n00:40 Night news\n01:10 Later", 2026);
  ASSERT_EQ(progs.size(), 3u);
  EXPECT_EQ(Fmt(progs[1].start), "2024-03-06 00:40");
  EXPECT_EQ(Fmt(progs[2].start), "2024-03-06 01:10");
  // A header for 31 December read in January takes the current (new) year.
  progs = ParseGuideText("Вторник, 31 декабря. Канал\n21:00 Concert", 2025);
  ASSERT_EQ(progs.size(), 1u);
  EXPECT_EQ(Fmt(progs[0].start), "2025-12-31 21:00");
}

TEST(GuideTitleCleaning, Rules) {
  const std::pair<std::string, std::string> cases[] = {
      {"  \t News \r", "News"},
      {"ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqrst"},      // 20 capitals
      {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},                // 15: kept
      {"ХОККЕЙ. ЧЕМПИОНАТ МИРА", "хоккей. чемпионат мира"},  // Cyrillic capitals
      {"\"Титаник\"", "Титаник"},                            // quoted word
      {"\"One\" and \"Two\"", "\"One\" and \"Two\""},        // two quoted words
      {"\"Abcd\"", "Abcd"},                                  // 6 characters
      {"\"Abc\"", "\"Abc\""},                                // 5 characters: kept
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CleanTitle(in), out) << in;
  const std::string longTitle = CleanTitle(std::string(600, 'a') + std::string(600, 'b'));
  EXPECT_EQ(longTitle.size(), 1000u);
  EXPECT_TRUE(longTitle.ends_with("b..."));
  // Length counts characters, not bytes: 900 Cyrillic letters stay whole.
  std::string cyr;
  for (int i = 0; i < 900; ++i) cyr += "ж";
  EXPECT_EQ(CleanTitle(cyr), cyr);
}

TEST(GuideMonthNames, NominativeGenitiveEnglish) {
  EXPECT_EQ(MonthFromName("января"), 1);
  EXPECT_EQ(MonthFromName("Январь"), 1);
  EXPECT_EQ(MonthFromName("МАЯ"), 5);
  EXPECT_EQ(MonthFromName("December"), 12);
  EXPECT_EQ(MonthFromName("Dec"), 0);
  EXPECT_EQ(MonthFromName("мартобря"), 0);
}

}  // namespace
}  // namespace strimora::guide
